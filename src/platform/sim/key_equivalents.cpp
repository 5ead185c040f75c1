// Key equivalents: a command or control chord that reaches an app which believes it is active and has
// a key window runs the menu-bar item whose shortcut it is, before the focused control sees the key.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - The menus are searched in the menu bar's order, depth first, each menu from the top; the first
//   enabled item whose shortcut matches runs. Its shortcut is its "AXMenuItemCmdChar" compared without
//   case with the key's character (the event's own string, else what the key types under command), or,
//   for an item without a character, its "AXMenuItemCmdVirtualKey" compared with the key code; and its
//   "AXMenuItemCmdModifiers" equal to the chord's (shift 1, option 2, control 4, 8 while command is up).
// - A matching item runs its reaction: no menu opens and no notification names it. An item that sends a
//   standard action (Copy, Paste, Select All...) sends it to the focused control of the key window. An
//   item with neither lets the chord go on to the focused control, where a chord types nothing: the
//   text controls bind none of their own, so an app without an Edit menu has no select all or undo.
#include <cctype>

#include "platform/sim/app_model.h"
#include "platform/sim/control_model.h"
#include "platform/text.h"

namespace tolka::sim {

namespace {

constexpr std::int64_t kShiftBit = 1;
constexpr std::int64_t kOptionBit = 2;
constexpr std::int64_t kControlBit = 4;
constexpr std::int64_t kNoCommandBit = 8;

std::int64_t chordMask(platform::CGEventFlags flags) {
  std::int64_t mask = 0;
  if (flags & platform::kCGEventFlagMaskShift) mask |= kShiftBit;
  if (flags & platform::kCGEventFlagMaskAlternate) mask |= kOptionBit;
  if (flags & platform::kCGEventFlagMaskControl) mask |= kControlBit;
  if (!(flags & platform::kCGEventFlagMaskCommand)) mask |= kNoCommandBit;
  return mask;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Chord {
  std::string character;  // lower-cased
  std::int64_t keyCode = 0;
  std::int64_t mask = 0;
};

bool matches(const World::State& s, const NodeState& item, const Chord& chord) {
  AXAny value;
  std::int64_t mask = 0;
  if (s.read(item, "AXMenuItemCmdModifiers", value) == platform::kAXErrorSuccess && value.get<std::int64_t>()) {
    mask = *value.get<std::int64_t>();
  }
  if (mask != chord.mask) return false;
  if (s.read(item, "AXMenuItemCmdChar", value) == platform::kAXErrorSuccess && value.get<std::string>() &&
      !value.get<std::string>()->empty()) {
    return lowered(*value.get<std::string>()) == chord.character;
  }
  return s.read(item, "AXMenuItemCmdVirtualKey", value) == platform::kAXErrorSuccess && value.get<std::int64_t>() &&
         *value.get<std::int64_t>() == chord.keyCode;
}

// The enabled item under `id` whose shortcut is the chord; null for none.
const NodeState* shortcutItem(const World::State& s, std::uint64_t id, const Chord& chord) {
  const NodeState& n = s.nodes.at(id);
  if (n.destroyed) return nullptr;
  if (n.role == "AXMenuItem" && isEnabled(s, n) && matches(s, n, chord)) return &n;
  for (std::uint64_t child : n.children) {
    if (const NodeState* found = shortcutItem(s, child, chord)) return found;
  }
  return nullptr;
}

}  // namespace

bool takeKeyEquivalent(World::State& s, AppState& a, const EventRecord& e, const std::u16string& text,
                       std::vector<Work>& later) {
  constexpr platform::CGEventFlags kChord = platform::kCGEventFlagMaskCommand | platform::kCGEventFlagMaskControl;
  if (e.type != platform::kCGEventKeyDown || !(e.flags & kChord) || !a.menuBar) return false;
  const Chord chord{lowered(platform::fromUtf16(text)), e.integer(platform::kCGKeyboardEventKeycode),
                    chordMask(e.flags)};
  const NodeState* item = shortcutItem(s, a.menuBar, chord);
  if (!item) return false;
  if (item->sends != EditAction::none) {
    sendToFocused(s, a, item->sends);
    return true;
  }
  if (!item->onPress) return false;
  later.push_back(item->onPress);
  return true;
}

void sendToFocused(World::State& s, AppState& a, EditAction action) {
  const std::uint64_t focused = a.focusedWindow ? s.nodes.at(a.focusedWindow).firstResponder : 0;
  NodeState* n = focused ? s.find({a.pid, focused}) : nullptr;
  if (!n || !isEnabled(s, *n) || !s.modelOf(*n).edit) return;
  s.modelOf(*n).edit(s, *n, action);
}

}  // namespace tolka::sim
