#include "input/key_delivery.h"

#include <array>

#include "accessibility/ax_calls.h"
#include "accessibility/waits.h"
#include "base/connection.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "platform/workspace.h"

namespace tolka {

namespace {

constexpr double kRowFocusSeconds = 0.1;
constexpr double kComeForwardSeconds = 0.3;
constexpr double kAfterForegroundKey = 0.05;

constexpr std::array<const char*, 4> kTextRoles = {"AXTextField", "AXTextArea", "AXSearchField", "AXComboBox"};

// The "AXWindow" of the application's focused element; none when it has none.
std::optional<platform::Element> focusedElementWindow(const platform::Element& app) {
  const std::optional<platform::Element> focused = axElement(app, "AXFocusedUIElement");
  if (!focused) return std::nullopt;
  return axElement(*focused, "AXWindow");
}

bool isFocusedWindow(const WindowInfo& window, const platform::Element& app) {
  if (const std::optional<platform::Element> focused = axElement(app, "AXFocusedWindow")) {
    return same(focused, window.element);
  }
  return same(focusedElementWindow(app), window.element);
}

std::optional<pid_t> frontmostPid() {
  const std::optional<platform::RunningApplication> front = platform::workspace().frontmostApplication();
  if (!front) return std::nullopt;
  return front->processIdentifier;
}

// Unless the application already owns keyboard focus, asks it to the front for the key; the guard
// brings the seller's application back when the action ends. The workspace learns of the activation
// after the window server does, and the key is refused while it still reports another application
// frontmost: the wait covers both, also when no write was needed.
void comeForward(pid_t pid, const platform::Element& app) {
  const auto forward = [pid] { return frontPID() == pid && frontmostPid() == pid; };
  const bool asked = frontPID() == pid || axSet(app, "AXFrontmost", platform::AXAny(true));
  if (!asked || !waitUntil(kComeForwardSeconds, forward)) {
    throw TolkaError{kNotForward};
  }
}

}  // namespace

std::optional<platform::Element> focusedWindow(const platform::Element& app) {
  if (std::optional<platform::Element> window = axElement(app, "AXFocusedWindow")) return window;
  return focusedElementWindow(app);
}

void checkKeyWindow(const WindowInfo& window, const platform::Element& app) {
  if (!isFocusedWindow(window, app)) {
    throw TolkaError{kNotConfirmedWindow};
  }
}

bool holdsFocus(const platform::Element& row, const platform::Element& app) {
  if (const std::optional<platform::Element> focused = axElement(app, "AXFocusedUIElement")) {
    if (same(focused, row) || same(axElement(*focused, "AXParent"), row)) return true;
  }
  return booleanOf(ax(row, "AXFocused")).value_or(false);
}

void focusRow(const platform::Element& row, const platform::Element& app) {
  if (holdsFocus(row, app)) return;
  if (axSet(row, "AXFocused", platform::AXAny(true)) &&
      waitUntil(kRowFocusSeconds, [&] { return holdsFocus(row, app); })) {
    return;
  }
  throw TolkaError{kRowRefused};
}

void postChord(pid_t pid, const WindowInfo& window, const std::optional<platform::Element>& row,
               const std::vector<platform::Event>& events, AppInFront front) {
  const platform::Element app = appElement(pid);
  checkKeyWindow(window, app);
  if (row && !holdsFocus(*row, app)) throw TolkaError{kRowLostFocus};
  checkConnected();
  FocusGuard::checkAction(pid);
  if (front == AppInFront::required && frontmostPid() != pid) {
    throw TolkaError{kLostForeground};
  }
  for (const platform::Event& event : events) postKey(event, pid);
}

std::string foregroundKey(pid_t pid, const WindowInfo& window, const std::optional<platform::Element>& row,
                          const std::vector<platform::Event>& events, const std::function<void()>& confirmRow) {
  const platform::Element app = appElement(pid);
  comeForward(pid, app);
  if (!isFocusedWindow(window, app)) {
    axSet(window.element, "AXMain", platform::AXAny(true));
    raiseForInput(pid, window);
  }
  if (row) {
    focusRow(*row, app);
    if (confirmRow) confirmRow();
  }
  postChord(pid, window, row, events, AppInFront::required);
  sleepConnected(kAfterForegroundKey);
  return kPressedInForeground;
}

bool isTextRole(const platform::Element& element) {
  const std::optional<std::string> role = axString(element, "AXRole");
  return role && among(kTextRoles, *role);
}

bool isTextFieldApart(const platform::Element& element, const platform::Element& other) {
  if (!isTextRole(element) || !isTextRole(other)) return false;
  const std::optional<platform::Rect> a = axFrame(element);
  const std::optional<platform::Rect> b = axFrame(other);
  if (!a || !b) return true;
  return !a->intersects(*b);
}

}  // namespace tolka
