// Keys while one of the app's menus is open: the menu's tracking takes the keyboard, so no key reaches
// a control of the key window and no key equivalent runs. A letter highlights the next enabled item of
// the innermost open menu whose title begins with it (after the highlighted one, round to the top);
// Return picks the highlighted item, as a press does; Escape closes the open menus.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - The menu takes the keys whether or not the app believes it is active: its tracking reads every
//   event that reaches the app's queue, the ones other processes post to it included. Unless its
//   OpenMenuInput is queued, an app also gets the seller's keys while its menu is open, and the seller's
//   press outside its menus closes them and goes nowhere (taps.cpp).
// - Type-select goes by one letter at a time; the arrow keys move no highlight; Return, with nothing
//   highlighted, picks nothing and leaves the menu open.
#include <cctype>

#include "platform/sim/app_model.h"
#include "platform/sim/control_model.h"
#include "platform/text.h"

namespace tolka::sim {

namespace {

constexpr std::int64_t kEscapeKey = 53;
constexpr std::int64_t kReturnKey = 36;

bool beginsWith(const NodeState& item, char letter) {
  const std::string* title = storedText(item, "AXTitle");
  return title && !title->empty() &&
         std::tolower(static_cast<unsigned char>(title->front())) == std::tolower(static_cast<unsigned char>(letter));
}

void typeSelect(World::State& s, AppState& a, char letter) {
  const std::vector<std::uint64_t>& items = s.nodes.at(a.openMenus.back()).children;
  std::size_t from = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == a.highlighted) from = i + 1;
  }
  for (std::size_t step = 0; step < items.size(); ++step) {
    const NodeState& item = s.nodes.at(items[(from + step) % items.size()]);
    if (!item.destroyed && isEnabled(s, item) && beginsWith(item, letter)) {
      a.highlighted = item.key.id;
      return;
    }
  }
}

}  // namespace

bool takeMenuKey(World::State& s, AppState& a, const EventRecord& e, const std::u16string& typed,
                 std::vector<Work>& later) {
  if (a.openMenus.empty()) return false;
  if (e.type != platform::kCGEventKeyDown) return true;
  const std::int64_t code = e.integer(platform::kCGKeyboardEventKeycode);
  if (code == kEscapeKey) {
    s.closeMenus(a);
  } else if (code == kReturnKey) {
    if (NodeState* item = a.highlighted ? s.find({a.pid, a.highlighted}) : nullptr) s.perform(*item, "AXPress", later);
  } else if (const std::string text = platform::fromUtf16(typed);
             text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]))) {
    typeSelect(s, a, text[0]);
  }
  return true;
}

AppState* menuTakingHardware(World::State& s) {
  for (auto& [pid, a] : s.apps) {
    if (a.alive && !a.openMenus.empty() && a.variants.openMenuInput == OpenMenuInput::takesHardware &&
        s.active != pid) {
      return &a;
    }
  }
  return nullptr;
}

}  // namespace tolka::sim
