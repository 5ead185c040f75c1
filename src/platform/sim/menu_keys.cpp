// Keys while one of the app's menus is open: the menu's tracking takes the keyboard, so no key reaches
// a control of the key window and no key equivalent runs. Escape closes the open menus.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - The menu takes the keys whether or not the app believes it is active: its tracking reads every
//   event that reaches the app's queue, the ones other processes post to it included.
// - Type-select and the arrow keys move a highlight this model does not keep; Return, with nothing
//   highlighted, picks nothing and leaves the menu open.
#include "platform/sim/app_model.h"

namespace tolka::sim {

namespace {

constexpr std::int64_t kEscapeKey = 53;

}  // namespace

bool takeMenuKey(World::State& s, AppState& a, const EventRecord& e) {
  if (a.openMenus.empty()) return false;
  if (e.type == platform::kCGEventKeyDown && e.integer(platform::kCGKeyboardEventKeycode) == kEscapeKey) {
    s.closeMenus(a);
  }
  return true;
}

}  // namespace tolka::sim
