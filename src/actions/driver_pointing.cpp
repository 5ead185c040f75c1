// Pointing targets shared by the pointing tools, and the click and double_click tools: a click takes the
// accessibility route that does the job without the mouse where one applies, else a mouse click
// addressed to the window.
#include <algorithm>
#include <array>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "actions/driver.h"
#include "actions/element_clicks.h"
#include "actions/menu_work.h"
#include "base/connection.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "calc/calc_window.h"
#include "input/background_focus.h"
#include "platform/clock.h"
#include "platform/window_server.h"

namespace tolka {

namespace {

using platform::Element;

constexpr const char* lookAgainMessage = "look again and use a numbered row at that point.";
constexpr const char* notRaisedMessage =
    "another app's window lies in front of that window, so it was not raised. Ask the seller to bring it up, or "
    "act on its rows.";
constexpr std::array<const char*, 5> clickFocusRoles = {"AXTextField", "AXTextArea", "AXSearchField",
                                                        "AXSecureTextField", "AXComboBox"};
constexpr std::array<const char*, 3> mouseClickRoles = {"AXRow", "AXCell", "AXGroup"};
constexpr double kCursorReadTime = 0.005;
constexpr double kFocusWait = 0.2;
constexpr double kFullScreenWait = 3.0;
constexpr double kFullScreenPoll = 0.05;

template <std::size_t N>
bool among(const std::array<const char*, N>& roles, const std::string& role) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

bool offers(const Element& element, const std::string& action) {
  const std::vector<std::string> actions = axActions(element);
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// The truth of a number read from the application; none for anything else.
std::optional<bool> numberTruth(const std::optional<platform::AXAny>& value) {
  if (!value) return std::nullopt;
  if (const bool* flag = value->get<bool>()) return *flag;
  if (const std::int64_t* number = value->get<std::int64_t>()) return *number != 0;
  if (const double* number = value->get<double>()) return *number != 0;
  return std::nullopt;
}

std::optional<std::int64_t> integerOf(const platform::WindowInfoList& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

// After the raise step: fails when the target's own windows still lie in front of it together with
// another application's, so the raise was skipped for the other one.
void requireRaised(pid_t pid, const WindowInfo& window) {
  const auto list = platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
  if (!list || !list->is_array()) return;
  const auto target = std::find_if(list->begin(), list->end(), [&](const platform::WindowInfoList& entry) {
    return integerOf(entry, "kCGWindowNumber") == static_cast<std::int64_t>(window.id);
  });
  if (target == list->end()) return;
  const std::int64_t layer = integerOf(*target, "kCGWindowLayer").value_or(0);
  bool own = false;
  bool other = false;
  for (auto entry = list->begin(); entry != target; ++entry) {
    const auto owner = integerOf(*entry, "kCGWindowOwnerPID");
    const auto above = integerOf(*entry, "kCGWindowLayer");
    if (!owner || !above || *above > layer) continue;
    (*owner == pid ? own : other) = true;
  }
  if (own && other) throw TolkaError{notRaisedMessage};
}

// The window element of a full-screen button the click is about to press on a window not yet full
// screen and not yet the agent's; none otherwise, whatever fails.
std::optional<Element> fullScreenToTrack(Driver& driver, pid_t pid, const Json& arguments) {
  const auto token = arguments.find("element_token");
  const auto action = arguments.find("action");
  if (token == arguments.end() || !token->is_string()) return std::nullopt;
  if (action != arguments.end() && *action == "raise") return std::nullopt;
  try {
    const auto [element, window] = driver.snapshots.row(pid, token->get<std::string>());
    if (axString(element, "AXSubrole") != "AXFullScreenButton") return std::nullopt;
    if (numberTruth(ax(window.element, "AXFullScreen")) != false) return std::nullopt;
    const auto& made = driver.madeFullScreen;
    if (std::find(made.begin(), made.end(), window.element) != made.end()) return std::nullopt;
    return window.element;
  } catch (const TolkaError&) {
  } catch (const AXDeadlineReached&) {
  }
  return std::nullopt;
}

// Whether the application's focus is the element or lies directly inside it.
bool holdsFocus(const Element& app, const Element& element) {
  const std::optional<Element> focused = axElement(app, "AXFocusedUIElement");
  if (!focused) return false;
  if (*focused == element) return true;
  const std::optional<Element> parent = axElement(*focused, "AXParent");
  return parent && *parent == element;
}

// The element itself or its nearest ancestor whose role is "AXRow".
std::optional<Element> rowOf(const Element& element) {
  std::optional<Element> at = element;
  for (int step = 0; at && step < ancestorWalkLimit; ++step) {
    if (axString(*at, "AXRole") == "AXRow") return at;
    at = axElement(*at, "AXParent");
  }
  return std::nullopt;
}

}  // namespace

Spot Driver::target(pid_t pid, const Json& arguments, const std::string& token, const std::string& x,
                    const std::string& y) {
  const std::optional<std::uint32_t> id = windowID(arguments);
  const auto row = arguments.find(token);
  if (row != arguments.end() && row->is_string()) {
    auto [point, window] = snapshots.rowPoint(pid, row->get<std::string>());
    if (id && *id != window.id) throw TolkaError{staleMessage};
    return {point, window};
  }
  const auto xs = arguments.find(x);
  const auto ys = arguments.find(y);
  if (xs != arguments.end() && ys != arguments.end() && xs->is_number() && ys->is_number()) {
    const auto snapshot = arguments.find("snapshot_id");
    if (snapshot == arguments.end() || !snapshot->is_string()) {
      throw TolkaError{"include the snapshot_id of the screenshot that supplied these coordinates."};
    }
    const std::uint32_t window = id ? *id : chooseWindow(pid, std::nullopt).id;
    auto [point, in] = snapshots.point(pid, window, snapshot->get<std::string>(), xs->get<double>(), ys->get<double>());
    return {point, in};
  }
  throw TolkaError{"use a numbered row or x and y from a window screenshot."};
}

std::pair<Element, WindowInfo> Driver::hit(pid_t pid, const Json& arguments, std::optional<AgentCursor::Cue> cue) {
  const Spot spot = target(pid, arguments);
  Element at;
  const platform::AXError code = platform::axBackend().copyElementAtPosition(
      appElement(pid), static_cast<float>(spot.point.x), static_cast<float>(spot.point.y), at);
  if (code != platform::kAXErrorSuccess || at.isNull()) throw TolkaError{lookAgainMessage};
  const std::optional<Element> window = axElement(at, "AXWindow");
  if (!window || !(*window == spot.window.element)) throw TolkaError{lookAgainMessage};
  if (cue) AgentCursor::shared().show(spot.point, *cue);
  return {at, spot.window};
}

void Driver::showCursor(const Element& element, const WindowInfo& window, AgentCursor::Cue cue) {
  if (!window.isOnScreen || !AgentCursor::shared().enabled()) return;
  {
    const NarrowedDeadline narrowed(platform::uptime() + kCursorReadTime);
    std::optional<platform::Rect> frame;
    try {
      frame = axFrame(element);
    } catch (const TolkaError&) {
    } catch (const AXDeadlineReached&) {
    }
    const auto shown = frame ? platform::intersection(*frame, window.frame) : std::nullopt;
    if (shown) AgentCursor::shared().show({shown->midX(), shown->midY()}, cue);
  }
  try {
    axPrepare(element);
  } catch (const TolkaError&) {
  } catch (const AXDeadlineReached&) {
  }
}

std::optional<std::string> Driver::clickWithoutMouse(const Element& element, const std::string& role, pid_t pid,
                                                     const WindowInfo& window) {
  if (role == "AXTextField") {
    if (auto moved = moveCellCursor(element, pid, window, false)) return moved;
  }
  if (among(clickFocusRoles, role) && axSettable(element, "AXFocused")) {
    const Element app = appElement(pid);
    syntheticFocus(pid, window, false);
    if (!axSet(element, "AXFocused", platform::AXAny(true))) return std::nullopt;
    if (waitUntil(kFocusWait, [&] { return holdsFocus(app, element); })) return "focused it.";
    return std::nullopt;
  }
  if (role == "AXRadioButton") {
    if (auto switched = switchSheetTab(element, pid, window)) return switched;
  }
  if (role == "AXRow" || role == "AXCell") {
    const std::optional<Element> row = rowOf(element);
    return row ? selectRow(*row, window.element) : std::nullopt;
  }
  return std::nullopt;
}

Json Driver::click(pid_t pid, const Json& arguments, bool twice) {
  const std::optional<Element> tracked = fullScreenToTrack(*this, pid, arguments);
  Json result = clickOnce(pid, arguments, twice);
  if (!tracked) return result;
  try {
    const bool full =
        waitUntil(kFullScreenWait, [&] { return numberTruth(ax(*tracked, "AXFullScreen")) == true; }, kFullScreenPoll);
    if (full) madeFullScreen.push_back(*tracked);
  } catch (const TolkaError&) {
  } catch (const AXDeadlineReached&) {
  }
  return result;
}

Json Driver::mouseClickOn(pid_t pid, const Json& arguments, const WindowInfo& window,
                          const std::optional<Element>& element, bool twice) {
  mouseClick(pid, window, false, twice ? 2 : 1, element, [&] { return target(pid, arguments); });
  return reply(twice ? "double-clicked." : "clicked.");
}

Json Driver::clickOnce(pid_t pid, const Json& arguments, bool twice) {
  const auto token = arguments.find("element_token");
  if (token == arguments.end() || !token->is_string()) {
    return mouseClickOn(pid, arguments, target(pid, arguments).window, std::nullopt, twice);
  }
  const auto [element, window] = snapshots.row(pid, token->get<std::string>());
  const auto action = arguments.find("action");
  if (action != arguments.end() && *action == "raise") {
    showCursor(element, window, AgentCursor::Cue::point);
    raiseForInput(pid, window);
    requireRaised(pid, window);
    return reply("raised the window.");
  }
  if (twice) return mouseClickOn(pid, arguments, window, element, true);
  const std::string role = axString(element, "AXRole").value_or("");
  if (role == "AXMenuItem") {
    const bool picked = withMenuLookup([&] {
      syntheticFocus(pid, window, false);
      showCursor(element, window, AgentCursor::Cue::click);
      return pickMenuItem(element, [&] { snapshots.row(pid, token->get<std::string>()); });
    });
    if (!picked) throw TolkaError{"the menu item could not be selected."};
    return reply("picked the menu item.");
  }
  if (isCalcWindow(pid, window) && nameBox(window.element) == element) {
    showCursor(element, window, AgentCursor::Cue::click);
    nameBoxChosen = window.id;
    return reply("chose the Name Box: the next words typed go into it, with their return.");
  }
  if (role == "AXPopUpButton") throw TolkaError{"this is a pop-up: set_value with its item as the value sets it."};
  if (auto answer = clickWithoutMouse(element, role, pid, window)) {
    showCursor(element, window, AgentCursor::Cue::click);
    return reply(*answer);
  }
  if (!among(mouseClickRoles, role) && offers(element, "AXPress")) {
    syntheticFocus(pid, window, false);
    showCursor(element, window, AgentCursor::Cue::click);
    if (auto pressed = pressElement(element)) return reply(*pressed);
  }
  return mouseClickOn(pid, arguments, window, element, false);
}

}  // namespace tolka
