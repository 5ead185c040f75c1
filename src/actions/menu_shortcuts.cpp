// A key chord that names a command of the application's menu bar is run by pressing that menu item
// through accessibility rather than by posting keys, in the window the key was aimed at or not at all.
#include <set>
#include <string_view>

#include "accessibility/ax_calls.h"
#include "actions/driver.h"
#include "actions/menu_work.h"
#include "base/tolka_error.h"
#include "input/background_focus.h"
#include "input/key_delivery.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace tolka {

using platform::AXAny;
using platform::Element;

namespace {

// Applies to one search; menuForShortcut may search twice, so the whole can take about double.
constexpr double kSearchSeconds = 1.5;
// Select all, copy, paste, cut, redo and undo act on the focused control, whatever a menu says.
constexpr std::string_view kKeptAsKeys = "acvxyz";
// Bits as compared with the item's "AXMenuItemCmdModifiers". Command has no bit here because
// qualifies has already demanded it.
constexpr std::int64_t kShiftBit = 1;
constexpr std::int64_t kOptionBit = 2;
constexpr std::int64_t kControlBit = 4;

std::set<std::string> lowered(const std::vector<std::string>& names) {
  std::set<std::string> set;
  for (const std::string& name : names) set.insert(platform::lowercase(name));
  return set;
}

bool isOneCharacter(const std::string& key) {
  int count = 0;
  // Stops at the second character, so a long key name such as "return" is not walked to its end.
  // An empty key gives 0 and does not qualify.
  platform::forEachCharacter(key, [&](std::string_view) { return ++count < 2; });
  return count == 1;
}

bool qualifies(const std::string& key, const std::set<std::string>& modifiers) {
  if (!modifiers.contains("cmd") && !modifiers.contains("command")) return false;
  // The length test has to come first: find would report an empty key as present and would match a
  // run such as "vx". Other modifiers are not considered, so command-shift-Z stays a key press
  // too.
  return isOneCharacter(key) && kKeptAsKeys.find(platform::lowercase(key)) == std::string_view::npos;
}

// Command alone gives 0, and shift with option gives 1 | 2 = 3. The aliases of one modifier set
// the same bit, so naming both changes nothing.
std::int64_t maskOf(const std::set<std::string>& modifiers) {
  std::int64_t mask = 0;
  if (modifiers.contains("shift")) mask |= kShiftBit;
  if (modifiers.contains("alt") || modifiers.contains("opt") || modifiers.contains("option")) mask |= kOptionBit;
  if (modifiers.contains("ctrl") || modifiers.contains("control")) mask |= kControlBit;
  return mask;
}

const AXAny* valueOf(const std::map<std::string, AXAny>& values, const std::string& name) {
  const auto found = values.find(name);
  return found == values.end() ? nullptr : &found->second;
}

bool isShortcutItem(const std::map<std::string, AXAny>& values, const std::string& key, std::int64_t mask) {
  const AXAny* role = valueOf(values, "AXRole");
  const AXAny* character = valueOf(values, "AXMenuItemCmdChar");
  if (!role || role->get<std::string>() == nullptr || *role->get<std::string>() != "AXMenuItem") return false;
  if (!character || !character->get<std::string>()) return false;
  // Case is ignored on both sides, so "N" and "n" are the same key; whether shift belongs to the
  // chord is decided by the mask alone.
  if (platform::lowercase(*character->get<std::string>()) != platform::lowercase(key)) return false;
  const AXAny* modifiers = valueOf(values, "AXMenuItemCmdModifiers");
  // A missing or unreadable modifier value counts as 0, the plain command chord. The masks must be
  // equal, so command-N does not match an item that also wants shift.
  if ((modifiers ? integerOf(*modifiers).value_or(0) : 0) != mask) return false;
  const AXAny* enabled = valueOf(values, "AXEnabled");
  // Only an explicit false rules the item out; an item that does not tell its state is taken as
  // enabled.
  return booleanOf(enabled ? std::optional(*enabled) : std::nullopt) != false;
}

std::string refusal(const std::string& path, const Element& window) {
  const std::optional<std::string> title = orNone([&] { return axString(window, "AXTitle"); });
  return "that shortcut is the menu command " + path + ", which the app would run in its active window" +
         (title ? " \"" + *title + "\"" : "") +
         ", not in the window the key was aimed at. Click in the window you mean to make it the active one, then "
         "send the key again.";
}

}  // namespace

// Walks the menus depth first with an explicit stack and returns the matching item with its path.
// The last entry pushed is taken first, so menus are visited from last to first, and of two
// matching items the later one is found.
std::optional<Driver::FoundItem> Driver::shortcutItem(const Element& app, const std::string& key, std::int64_t mask) {
  const std::optional<Element> menuBar = axElement(app, "AXMenuBar");
  if (!menuBar) return std::nullopt;
  const double deadline = platform::uptime() + kSearchSeconds;
  struct Entry {
    Element element;
    std::vector<std::string> titles;
  };
  std::vector<Entry> stack;
  for (Element& menu : axChildren(*menuBar)) stack.push_back({std::move(menu), {}});
  while (!stack.empty()) {
    Entry entry = std::move(stack.back());
    stack.pop_back();
    // Running out of time gives the same answer as finding no item.
    if (platform::uptime() > deadline) return std::nullopt;
    std::map<std::string, AXAny> values;
    try {
      values = axAttributes(entry.element, {"AXRole", "AXTitle", "AXMenuItemCmdChar", "AXMenuItemCmdModifiers",
                                            "AXEnabled", "AXChildren"});
    } catch (const TolkaError&) {
      // An element that cannot be read is skipped together with everything below it, and the
      // search goes on with the rest.
      continue;
    }
    const AXAny* title = valueOf(values, "AXTitle");
    // Containers without a title add nothing to the path, so an untitled menu between "File" and
    // "New" still gives "File > New".
    if (title && title->get<std::string>() && !title->get<std::string>()->empty()) {
      entry.titles.push_back(*title->get<std::string>());
    }
    if (isShortcutItem(values, key, mask)) return FoundItem{entry.element, joined(entry.titles, " > ")};
    const AXAny* children = valueOf(values, "AXChildren");
    for (Element& child :
         elements(children ? std::optional(*children) : std::nullopt).value_or(std::vector<Element>{})) {
      // Each child gets its own copy of the titles, so sibling branches do not mix their paths.
      stack.push_back({std::move(child), entry.titles});
    }
  }
  return std::nullopt;
}

// Gives the window the command would run in when that is not one of the given windows, and none
// when menuAim says it lands. The result can also be none because the application names neither a
// focused nor a main window.
std::optional<Element> Driver::menuCommandWindow(const Element& app, const std::vector<Element>& unlessOneOf) {
  // A sheet's commands run in the window it hangs from.
  const auto window = [&](const std::string& attribute) -> std::optional<Element> {
    const std::optional<Element> found = axElement(app, attribute);
    if (!found || axString(*found, "AXRole") != "AXSheet") return found;
    // A sheet whose parent is not given stands for itself.
    return axElement(*found, "AXParent").value_or(*found);
  };
  const std::optional<Element> key = window("AXFocusedWindow");
  const std::optional<Element> main = window("AXMainWindow");
  const std::optional<Element> focused = axElement(app, "AXFocusedUIElement");
  const bool namesOwnFocus = !focused || axString(*focused, "AXRole") != "AXWindow";
  if (menuAim(key, main, unlessOneOf, namesOwnFocus) == MenuAim::lands) return std::nullopt;
  return key ? key : main;
}

// Returns the path of the pressed item, or none when the chord does not qualify, no item matches
// or the press is not accepted. Throws the refusal when the command would run in another window.
std::optional<std::string> Driver::menuForShortcut(pid_t pid, const std::string& key,
                                                   const std::vector<std::string>& modifiers,
                                                   const std::optional<std::vector<WindowInfo>>& aimedAt) {
  const std::set<std::string> names = lowered(modifiers);
  if (!qualifies(key, names)) return std::nullopt;
  const std::int64_t mask = maskOf(names);
  const Element app = appElement(pid);
  std::optional<FoundItem> found = shortcutItem(app, key, mask);
  if (!found) return std::nullopt;
  std::vector<Element> aimed;
  for (const WindowInfo& window : aimedAt.value_or(std::vector<WindowInfo>{})) aimed.push_back(window.element);
  const auto elsewhere = [&]() -> std::optional<Element> {
    // Without a target list there is no window to hold the command to, so neither check below can
    // refuse.
    if (!aimedAt) return std::nullopt;
    return menuCommandWindow(app, aimed);
  };
  if (const std::optional<Element> other = elsewhere(); other && !aimed.empty()) {
    // The test above guarantees at least one window. Landing in any of the aimed windows is
    // accepted, but the first is the one made key.
    const WindowInfo& window = aimedAt->front();
    try {
      // Raising is kept to an application that is already in front; one in the background only has
      // its key window changed.
      if (frontPID() == pid) {
        axSet(window.element, "AXMain", AXAny(true));
        raiseForInput(pid, window);
      }
      makeKey(pid, window, KeyFocus::given);
    } catch (const TolkaError& error) {
      // These two kinds mean the window could not be made the target, so the caller gets the
      // refusal with advice. Other failures pass through unchanged.
      if (error.kind != TolkaError::Kind::appCouldNot && error.kind != TolkaError::Kind::addressedInput) throw;
      throw TolkaError{refusal(found->path, *other)};
    }
    // Searched again because a change of key window can change which items exist and are enabled.
    found = shortcutItem(app, key, mask);
    if (!found) return std::nullopt;
  }
  const bool pressed = axDo(found->element, "AXPress", [&] {
    // Asked again along with the press, since the active window may have moved since the first
    // check or the change of key window may not have taken hold.
    if (const std::optional<Element> other = elsewhere()) throw TolkaError{refusal(found->path, *other)};
    return true;
  });
  if (!pressed) return std::nullopt;
  return found->path;
}

}  // namespace tolka
