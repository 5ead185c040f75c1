// press_key: one key chord for a window in the background. Before any key goes out, the routes that do
// the job better or more safely: a Return the Name Box already had, the key sent in the foreground when
// asked, Escape closing an open menu, cmd+l focusing a browser's address field, and the menu command a
// chord names. Otherwise the keys go to the process once keyboard focus is confirmed where they land.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "accessibility/waits.h"
#include "actions/driver.h"
#include "actions/driver_calc.h"
#include "actions/menu_work.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "calc/calc_window.h"
#include "input/background_focus.h"
#include "input/key_chords.h"
#include "input/key_delivery.h"
#include "platform/text.h"

namespace tolka {

using platform::Element;

namespace {

struct PressKeyArguments {
  Aim aim;
  std::string key;                     // empty when not text
  std::vector<std::string> modifiers;  // none unless a list of strings
  bool foreground = false;

  explicit PressKeyArguments(const Json& arguments);
  bool keyIsOneOf(std::span<const std::string_view> keys) const;
  // The chord as the agent wrote it: "cmd+shift+s".
  std::string written() const { return joined(modifiers, "+") + (modifiers.empty() ? "" : "+") + key; }
};

PressKeyArguments::PressKeyArguments(const Json& arguments) : aim(arguments) {
  const auto found = arguments.find("key");
  if (found != arguments.end() && found->is_string()) key = found->get<std::string>();
  const auto names = arguments.find("modifiers");
  if (names != arguments.end() && names->is_array() &&
      std::all_of(names->begin(), names->end(), [](const Json& name) { return name.is_string(); })) {
    for (const Json& name : *names) modifiers.push_back(name.get<std::string>());
  }
  foreground = arguments.value("delivery_mode", Json()) == "foreground";
}

bool PressKeyArguments::keyIsOneOf(std::span<const std::string_view> keys) const {
  return among(keys, platform::lowercase(key));
}

constexpr double kRowFocusGrace = 0.5;
constexpr std::array<std::string_view, 4> kReturnKeys = {"return", "ret", "enter", "kpenter"};
constexpr std::array<std::string_view, 2> kEscapeKeys = {"escape", "esc"};
constexpr std::array<std::string_view, 2> kCommandNames = {"cmd", "command"};
constexpr const char* kCalcUnconfirmed =
    "Calc did not confirm focus on the sheet or that cell's editor. Look again before sending a key.";

// The row that must hold focus, if any, and the window the key is for.
struct KeyAim {
  std::optional<Element> row;
  WindowInfo window;
};

bool isCommandL(const PressKeyArguments& arguments) {
  return platform::lowercase(arguments.key) == "l" && !arguments.modifiers.empty() &&
         std::ranges::all_of(arguments.modifiers,
                             [](const std::string& name) { return among(kCommandNames, platform::lowercase(name)); });
}

std::string ran(const std::string& path, const PressKeyArguments& arguments) {
  return "ran " + path + " (" + arguments.written() + ").";
}

// Focus that sits in another text field of the window takes the keys meant for a row that could not be
// focused, whatever the row is; focus on or inside the row, or on no text field, does not.
bool focusIsApart(const Element& focused, const Element& row) {
  if (isTextRole(row)) return isTextFieldApart(focused, row);
  return isTextRole(focused) && !hasAXAncestor(focused, row);
}

// cmd+l into a browser's address field: its reply, or none.
std::optional<std::string> focusAddressField(Driver& driver, pid_t pid, const PressKeyArguments& arguments,
                                             const WindowInfo& window) {
  if (!isCommandL(arguments)) return std::nullopt;
  const std::optional<Element> field = Driver::addressField(pid, window);
  if (!field) return std::nullopt;
  std::string label;
  for (const char* attribute : {"AXDescription", "AXTitle"}) {
    if (const std::optional<std::string> text = axString(*field, attribute); text && !text->empty()) {
      label = *text;
      break;
    }
  }
  Driver::showCursor(*field, window, AgentCursor::Cue::point);
  if (!driver.clickWithoutMouse(*field, "AXTextField", pid, window)) {
    throw TolkaError{"the address field \"" + label + "\" did not take focus."};
  }
  return "focused the address field \"" + label + "\" (cmd+l).";
}

// Where the keys for a row land; none: wherever the app's focus is.
std::optional<Element> rowKeyTarget(Driver& driver, pid_t pid, const Element& row, const WindowInfo& window) {
  const Element app = appElement(pid);
  if (moveCellCursor(driver, row, pid, window, CursorMove::unlessThere)) {
    const std::optional<Element> table = axElement(row, "AXParent");
    const std::optional<std::string> address = axString(row, "AXTitle");
    std::optional<Element> cell =
        table && address ? calcKeyTarget(app, window, *table, *address, CellMatch::exact) : std::nullopt;
    if (!cell) throw TolkaError{kCalcUnconfirmed};
    return cell;
  }
  makeKeyForKeys(pid, window, KeyTarget::field);
  std::optional<Element> target = row;
  try {
    focusRow(row, app);
  } catch (const TolkaError&) {
    const std::optional<Element> focused = axElement(app, "AXFocusedUIElement");
    if (!focused || !same(axElement(*focused, "AXWindow"), window.element)) throw;
    if (!focusIsApart(*focused, row)) {
      target.reset();
    } else if (!waitUntil(kRowFocusGrace, [&] { return holdsFocus(row, app); })) {
      throw;
    }
  }
  requireCellCursor(row, pid, window);
  return target;
}

// Where the keys for the window land; none: wherever the app's focus is.
std::optional<Element> bareKeyTarget(Driver& driver, pid_t pid, const WindowInfo& window) {
  reclaimSheetKeys(driver, pid, window);
  makeKeyForKeys(pid, window, KeyTarget::bare);
  return recoverBareCalcKey(driver, appElement(pid), window);
}

// A chord for a row or window gone stale, run as a menu command: its reply.
std::string pressForStaleWindow(Driver& driver, pid_t pid, const PressKeyArguments& arguments,
                                const TolkaError& stale) {
  std::optional<std::uint32_t> id = arguments.aim.window;
  if (!id && arguments.aim.token) id = driver.snapshots.windowID(pid, *arguments.aim.token);
  if (!id) throw stale;
  std::optional<WindowInfo> living;
  for (WindowInfo& window : windowInfos(pid).windows) {
    if (window.id == *id) living = std::move(window);
  }
  std::optional<std::vector<WindowInfo>> aimed;
  switch (staleShortcut(living.has_value(), cameUpInAction.contains(*id))) {
    case StaleShortcut::refused:
      throw stale;
    case StaleShortcut::inWindow:
      aimed = std::vector<WindowInfo>{*living};
      break;
    case StaleShortcut::appWide:
      break;
  }
  const std::optional<std::string> path = Driver::menuForShortcut(pid, arguments.key, arguments.modifiers, aimed);
  if (!path) throw stale;
  return ran(*path, arguments);
}

}  // namespace

Json Driver::pressKey(const ToolCall& call) {
  const PressKeyArguments arguments(call.arguments);
  if ((arguments.key == "a" || arguments.key == "A") && !arguments.aim.token) nameBoxChosen = call.nameBoxChosen;
  const std::vector<platform::Event> events = chord(arguments.key, arguments.modifiers);
  const pid_t pid = call.pid;
  const Aim& aim = arguments.aim;
  KeyAim target;
  try {
    if (aim.token) {
      auto [row, window] = snapshots.row(pid, *aim.token);
      if (aim.window && *aim.window != window.id) throw TolkaError{"that row belongs to another window."};
      target = {std::move(row), std::move(window)};
    } else {
      target.window = dialogOver(pid, chooseWindow(pid, aim.window));
    }
  } catch (const TolkaError& error) {
    if (error.message != kStale) throw;
    return reply(pressForStaleWindow(*this, pid, arguments, error));
  }
  if (target.row) showCursor(*target.row, target.window, AgentCursor::Cue::point);
  if (nameBoxEdit == target.window.id) {
    nameBoxEdit.reset();
    // Typing into the Name Box pressed its Return already.
    if (arguments.modifiers.empty() && arguments.keyIsOneOf(kReturnKeys) &&
        (!target.row || nameBoxParts(*target.row, pid, target.window))) {
      return reply(kPressed);
    }
  }
  const bool escape = arguments.modifiers.empty() && arguments.keyIsOneOf(kEscapeKeys);
  // Escape is the one key an open menu is to have: it closes the menu.
  if (!escape) requireNoMenuTakingKeys(appElement(pid), target.row);
  if (arguments.foreground) {
    std::string pressed = foregroundKey(pid, target.window, target.row, events,
                                        [&] { requireCellCursor(*target.row, pid, target.window); });
    didPressCalcKey(*this, arguments.key, arguments.modifiers, target.window);
    return reply(std::move(pressed));
  }
  if (escape && cancelOpenMenu(pid, target.window, [&] {
        if (aim.token) snapshots.row(pid, *aim.token);
      })) {
    return reply("closed the menu.");
  }
  if (!target.row) {
    if (auto focused = focusAddressField(*this, pid, arguments, target.window)) return reply(*focused);
    std::optional<std::vector<WindowInfo>> aimed;
    if (aim.window) aimed = std::vector<WindowInfo>{target.window, chooseWindow(pid, aim.window)};
    if (auto path = menuForShortcut(pid, arguments.key, arguments.modifiers, aimed)) {
      return reply(ran(*path, arguments));
    }
  }
  const std::optional<Element> keyTarget =
      target.row ? rowKeyTarget(*this, pid, *target.row, target.window) : bareKeyTarget(*this, pid, target.window);
  postChord(pid, target.window, keyTarget, events);
  didPressCalcKey(*this, arguments.key, arguments.modifiers, target.window);
  return reply(kPressed);
}

}  // namespace tolka
