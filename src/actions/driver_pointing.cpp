// Pointing targets shared by the pointing tools, and the click and double_click tools: a click
// takes the accessibility route that does the job without the mouse where one applies, else a mouse click
// addressed to the window.
#include <algorithm>
#include <array>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "accessibility/window_records.h"
#include "actions/driver.h"
#include "actions/driver_calc.h"
#include "actions/element_clicks.h"
#include "actions/menu_work.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "calc/calc_window.h"
#include "input/background_focus.h"
#include "platform/clock.h"

namespace tolka {

namespace {

using platform::Element;

// click's and double_click's arguments.
struct ClickArguments {
  Aim aim;
  bool raise = false;  // "action": "raise"

  explicit ClickArguments(const Json& arguments) : aim(arguments) {
    const auto action = arguments.find("action");
    raise = action != arguments.end() && *action == "raise";
  }
};

// A click, or a double click.
enum class Clicks { once, twice };

constexpr std::array<const char*, 5> kClickFocusRoles = {"AXTextField", "AXTextArea", "AXSearchField",
                                                         "AXSecureTextField", "AXComboBox"};
constexpr std::array<const char*, 3> kMouseClickRoles = {"AXRow", "AXCell", "AXGroup"};
constexpr double kCursorReadTime = 0.005;
constexpr double kFocusWait = 0.2;
constexpr double kFullScreenWait = 3.0;
constexpr double kFullScreenPoll = 0.05;

// After the raise step: fails when the target's own windows still lie in front of it together with
// another application's, so the raise was skipped for the other one.
void requireRaised(pid_t pid, const WindowInfo& window) {
  const std::optional<Covering> cover = covering(window.id, pid);
  if (cover && cover->own && cover->others) throw TolkaError{kInFront};
}

// The window element of a full-screen button the click is about to press on a window not yet full
// screen and not yet the agent's; none otherwise, whatever fails.
std::optional<Element> fullScreenToTrack(Driver& driver, pid_t pid, const ClickArguments& arguments) {
  if (!arguments.aim.token || arguments.raise) return std::nullopt;
  return orNone([&]() -> std::optional<Element> {
    const auto [element, window] = driver.snapshots.row(pid, *arguments.aim.token);
    if (axString(element, "AXSubrole") != "AXFullScreenButton") return std::nullopt;
    if (numberTruth(ax(window.element, "AXFullScreen")) != false) return std::nullopt;
    const auto& made = driver.madeFullScreen;
    if (std::find(made.begin(), made.end(), window.element) != made.end()) return std::nullopt;
    return window.element;
  });
}

// Whether the application's focus is the element or lies directly inside it.
bool focusIsOrDirectlyInside(const Element& app, const Element& element) {
  const std::optional<Element> focused = axElement(app, "AXFocusedUIElement");
  if (!focused) return false;
  if (*focused == element) return true;
  const std::optional<Element> parent = axElement(*focused, "AXParent");
  return parent && *parent == element;
}

// The element itself or its nearest ancestor whose role is "AXRow".
std::optional<Element> rowOf(const Element& element) {
  std::optional<Element> at = element;
  for (int step = 0; at && step < kAncestorWalkLimit; ++step) {
    if (axString(*at, "AXRole") == "AXRow") return at;
    at = axElement(*at, "AXParent");
  }
  return std::nullopt;
}

// A mouse click on the row or pixels of the call: "clicked." or "double-clicked.".
Json mouseClickOn(Driver& driver, pid_t pid, const Aim& aim, const WindowInfo& window,
                  const std::optional<Element>& element, Clicks clicks) {
  const bool twice = clicks == Clicks::twice;
  mouseClick(pid, window, Button::left, twice ? 2 : 1, element, [&] { return driver.target(pid, aim); });
  return reply(twice ? kDoubleClicked : kClicked);
}

// One click or double click, by the first route that applies to the target.
Json clickOnce(Driver& driver, pid_t pid, const ClickArguments& arguments, Clicks clicks) {
  const Aim& aim = arguments.aim;
  if (!aim.token) return mouseClickOn(driver, pid, aim, driver.target(pid, aim).window, std::nullopt, clicks);
  const auto [element, window] = driver.snapshots.row(pid, *aim.token);
  if (arguments.raise) {
    Driver::showCursor(element, window, AgentCursor::Cue::point);
    raiseForInput(pid, window);
    requireRaised(pid, window);
    return reply(kRaised);
  }
  if (clicks == Clicks::twice) return mouseClickOn(driver, pid, aim, window, element, Clicks::twice);
  const std::string role = axString(element, "AXRole").value_or("");
  if (role == "AXMenuItem") {
    const bool picked = withMenuLookup([&] {
      syntheticFocus(pid, window, KeyFocus::withheld);
      Driver::showCursor(element, window, AgentCursor::Cue::click);
      return pickMenuItem(element, [&] { driver.snapshots.row(pid, *aim.token); });
    });
    if (!picked) throw TolkaError{kMenuItemNotSelected};
    return reply(kPickedMenuItem);
  }
  if (isCalcWindow(pid, window) && nameBox(window.element) == element) {
    Driver::showCursor(element, window, AgentCursor::Cue::click);
    driver.nameBoxChosen = window.id;
    return reply("chose the Name Box: the next words typed go into it, with their return.");
  }
  if (role == "AXPopUpButton") throw TolkaError{kPopUp};
  if (auto answer = driver.clickWithoutMouse(element, role, pid, window)) {
    Driver::showCursor(element, window, AgentCursor::Cue::click);
    return reply(*answer);
  }
  if (!among(kMouseClickRoles, role) && offers(element, "AXPress")) {
    syntheticFocus(pid, window, KeyFocus::withheld);
    Driver::showCursor(element, window, AgentCursor::Cue::click);
    if (auto pressed = pressElement(element)) return reply(*pressed);
  }
  return mouseClickOn(driver, pid, aim, window, element, Clicks::once);
}

// The click, and the window it made full screen kept, so that a later call can take it back.
Json clickWith(Driver& driver, pid_t pid, const ClickArguments& arguments, Clicks clicks) {
  const std::optional<Element> tracked = fullScreenToTrack(driver, pid, arguments);
  Json result = clickOnce(driver, pid, arguments, clicks);
  if (!tracked) return result;
  const auto full = orNone([&] {
    return waitUntil(
        kFullScreenWait, [&] { return numberTruth(ax(*tracked, "AXFullScreen")) == true; }, kFullScreenPoll);
  });
  if (full == true) driver.madeFullScreen.push_back(*tracked);
  return result;
}

}  // namespace

Spot Driver::target(pid_t pid, const Aim& aim) {
  if (aim.token) {
    auto [point, window] = snapshots.rowPoint(pid, *aim.token);
    if (aim.window && *aim.window != window.id) throw TolkaError{kStale};
    return {point, window};
  }
  if (aim.pixels) {
    if (!aim.snapshot) throw TolkaError{kNoSnapshotId};
    const std::uint32_t window = aim.window ? *aim.window : chooseWindow(pid, std::nullopt).id;
    auto [point, in] = snapshots.point(pid, window, *aim.snapshot, aim.pixels->x, aim.pixels->y);
    return {point, in};
  }
  throw TolkaError{kUseRowOrPixels};
}

std::pair<Element, WindowInfo> Driver::hit(pid_t pid, const Aim& aim, std::optional<AgentCursor::Cue> cue) {
  const Spot spot = target(pid, aim);
  const std::optional<Element> at = elementAt(pid, spot.point);
  if (!at) throw TolkaError{kUseRowAtPoint};
  const std::optional<Element> window = axElement(*at, "AXWindow");
  if (!window || !(*window == spot.window.element)) throw TolkaError{kUseRowAtPoint};
  if (cue) AgentCursor::shared().show(spot.point, *cue);
  return {*at, spot.window};
}

void Driver::showCursor(const Element& element, const WindowInfo& window, AgentCursor::Cue cue) {
  if (!window.isOnScreen || !AgentCursor::shared().enabled()) return;
  {
    const NarrowedDeadline narrowed(platform::uptime() + kCursorReadTime);
    const std::optional<platform::Rect> frame = orNone([&] { return axFrame(element); });
    const auto shown = frame ? platform::intersection(*frame, window.frame) : std::nullopt;
    if (shown) AgentCursor::shared().show({shown->midX(), shown->midY()}, cue);
  }
  orNone([&] { axPrepare(element); });
}

std::optional<std::string> Driver::clickWithoutMouse(const Element& element, const std::string& role, pid_t pid,
                                                     const WindowInfo& window) {
  if (role == "AXTextField") {
    if (auto moved = moveCellCursor(*this, element, pid, window, CursorMove::always)) return moved;
  }
  if (among(kClickFocusRoles, role) && axSettable(element, "AXFocused")) {
    const Element app = appElement(pid);
    syntheticFocus(pid, window, KeyFocus::withheld);
    if (!axSet(element, "AXFocused", platform::AXAny(true))) return std::nullopt;
    if (!waitUntil(kFocusWait, [&] { return focusIsOrDirectlyInside(app, element); })) return std::nullopt;
    requireCellCursor(element, pid, window);
    return kFocusedIt;
  }
  if (role == "AXRadioButton") {
    if (auto switched = switchSheetTab(*this, element, pid, window)) return switched;
  }
  if (role == "AXRow" || role == "AXCell") {
    const std::optional<Element> row = rowOf(element);
    return row ? selectRow(*row, window.element) : std::nullopt;
  }
  return std::nullopt;
}

Json Driver::click(const ToolCall& call) {
  return clickWith(*this, call.pid, ClickArguments(call.arguments), Clicks::once);
}

Json Driver::doubleClick(const ToolCall& call) {
  return clickWith(*this, call.pid, ClickArguments(call.arguments), Clicks::twice);
}

}  // namespace tolka
