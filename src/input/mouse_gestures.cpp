#include "input/mouse_gestures.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "accessibility/ax_calls.h"
#include "base/connection.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "cursor/agent_cursor.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "input/seller_on_top.h"
#include "platform/clock.h"

namespace tolka {

namespace {

using platform::Event;

constexpr double kMoveToDown = 0.012;
constexpr double kDownToUp = 0.01;
constexpr double kRowTestTime = 0.035;
constexpr int kRowTestSteps = 20;
constexpr platform::CGEventField kWindowNumberField = 51;

platform::NSEventType downType(Button button) {
  return button == Button::right ? platform::kCGEventRightMouseDown : platform::kCGEventLeftMouseDown;
}
platform::NSEventType upType(Button button) {
  return button == Button::right ? platform::kCGEventRightMouseUp : platform::kCGEventLeftMouseUp;
}

// The caller's target again: still the given window, and on the screen.
Spot current(const Resolve& resolve, const WindowInfo& window) {
  Spot spot = resolve();
  if (spot.window.id != window.id || !(spot.window.element == window.element)) throw TolkaError{kStale};
  if (!spot.window.isOnScreen) throw TolkaError{kAway};
  return spot;
}

void postMove(pid_t pid, const Spot& at) {
  postInput(windowMouse(platform::kCGEventMouseMoved, at.point, at.window, 0), pid);
}

// A release at the same point in an unmoved window may carry the release count the caller chose; any
// other carries the press's own count.
long upCount(const Spot& pressed, const Spot& down, long release, long count) {
  const bool unmoved = down.point == pressed.point && down.window.frame == pressed.window.frame;
  return unmoved ? release : count;
}

// The row test's walk from the hit element up to the window.
struct RowWalk {
  std::optional<platform::Element> element;  // the row or cell the point must lie on, when given
  bool matched = false;
  bool rowSeen = false;
  bool inTable = false;

  // One element of the walk: the answer, or none to go on to `next`.
  std::optional<bool> step(const platform::Element& at, platform::Element& next) {
    const auto values = axAttributes(at, {"AXRole", "AXParent"});
    const auto role = values.find("AXRole");
    const auto parent = values.find("AXParent");
    if (role == values.end() || parent == values.end()) return false;
    const std::string* name = role->second.get<std::string>();
    const platform::Element* up = parent->second.get<platform::Element>();
    if (!name || !up) return false;
    next = *up;
    if (*name == "AXWebArea" || *name == "AXWindow") return false;
    if (inTable) return std::nullopt;
    if (*name == "AXCell" || *name == "AXRow") {
      if (element && *element == at) matched = true;
      if (*name == "AXRow") rowSeen = true;
    } else if (*name == "AXTable" || *name == "AXOutline") {
      if (!rowSeen) return false;
      inTable = true;
    } else if (*name == "AXStaticText" || *name == "AXImage" || *name == "AXGroup") {
      if (offers(at, "AXPress")) return false;
    } else {
      return false;
    }
    return std::nullopt;
  }
};

bool rowAt(platform::Point point, pid_t pid, const std::optional<platform::Element>& element,
           const WindowInfo& window) {
  std::optional<platform::Element> hit = elementAt(pid, point);
  if (!hit) return false;
  platform::Element at = std::move(*hit);
  RowWalk walk{element, !element};
  for (int step = 0; step < kRowTestSteps; ++step) {
    if (at == window.element) return walk.rowSeen && walk.inTable && walk.matched;
    platform::Element next;
    if (const auto answer = walk.step(at, next)) return *answer;
    at = next;
  }
  return false;
}

// The scroll event with its wheels, addressed to the window at `point`.
Event scrollEvent(const WindowInfo& window, platform::Point point, std::int32_t vertical, std::int32_t horizontal) {
  platform::EventsBackend& events = platform::events();
  const platform::EventSource source = events.sourceCreate(platform::kCGEventSourceStatePrivate);
  if (!source) throw TolkaError{kNoEventSource};
  events.sourceSetLocalEventsSuppressionInterval(source, 0);
  const Event event =
      events.createScrollWheelEvent2(source, platform::kCGScrollEventUnitPixel, 2, vertical, horizontal, 0);
  if (!event) throw TolkaError{kNoScrollEvent};
  events.setLocation(event, point);
  events.setFlags(event, 0);
  events.setIntegerValueField(event, platform::kCGMouseEventWindowUnderMousePointer, window.id);
  events.setIntegerValueField(event, platform::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent, window.id);
  events.setWindowLocation(event, {point.x - window.frame.minX(), point.y - window.frame.minY()});
  events.setIntegerValueField(event, kWindowNumberField, window.id);
  return event;
}

}  // namespace

void clickAt(pid_t pid, const WindowInfo& window, Button button, long count, const Resolve& resolve,
             const std::function<long(const Spot& moved)>& release, std::optional<AgentCursor::Cue> cue) {
  // A click is a press held for the pause between down and up, and let go where it went down.
  std::function<int(const Spot&)> releaseCount;
  if (release) releaseCount = [&](const Spot& moved) { return static_cast<int>(release(moved)); };
  pressMouse(pid, window, button, static_cast<int>(count), releaseCount, resolve, [&](const Spot& down, Spot&) {
    if (cue) AgentCursor::shared().show(down.point, *cue);
    sleepConnected(kDownToUp);
  });
}

void mouseClick(pid_t pid, const WindowInfo& window, Button button, int count,
                const std::optional<platform::Element>& element, const Resolve& resolve) {
  raiseForInput(pid, window);
  makeKeyForMouse(pid, window);
  const int clicks = std::max(count, 1);
  const bool doubleLeft = clicks == 2 && button == Button::left;
  const auto rowTest = [&](const Spot& moved) -> long {
    return nativeRowAt(moved.point, pid, element, moved.window) ? 0 : 1;
  };
  std::exception_ptr failure;
  try {
    for (long n = 1; n <= clicks; ++n) {
      std::function<long(const Spot&)> release;
      if (n == 1 && doubleLeft) {
        const std::optional<pid_t> front = frontPID();
        if (front && *front != pid) release = rowTest;
      }
      clickAt(pid, window, button, n, resolve, release, n == 1 ? std::optional(AgentCursor::Cue::click) : std::nullopt);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  keepSellerOnTop(pid);
  if (failure) std::rethrow_exception(failure);
}

void pressMouse(pid_t pid, const WindowInfo& in, Button button, int count,
                const std::function<int(const Spot&)>& releaseCount, const Resolve& resolve,
                const std::function<void(const Spot& down, Spot& release)>& hold) {
  const Spot start = current(resolve, in);
  FocusGuard::requireProtectedInput(pid);
  postMove(pid, start);
  sleepConnected(kMoveToDown);
  const long release = releaseCount ? releaseCount(start) : count;
  const Spot down = current(resolve, in);
  const Event downEvent = windowMouse(downType(button), down.point, down.window, count);
  const long up = upCount(start, down, release, count);
  const Event upEvent = windowMouse(upType(button), down.point, down.window, up);
  FocusGuard::withFocusChange(pid, Activation::background, [&] { postInput(downEvent, pid); });
  Spot releaseSpot = down;
  std::exception_ptr held;
  try {
    hold(down, releaseSpot);
  } catch (...) {
    held = std::current_exception();
  }
  postButtonUp(pid, upType(button), releaseSpot.point, releaseSpot.window, up, upEvent);
  if (held) std::rethrow_exception(held);
}

void wheel(pid_t pid, const WindowInfo& window, platform::Point point, const std::string& direction, double distance) {
  if (!std::isfinite(distance) || !(distance > 0)) throw TolkaError{kNotPositive};
  const auto n = static_cast<std::int32_t>(std::clamp(std::round(distance), 1.0, 2147483647.0));
  std::int32_t vertical = 0;
  std::int32_t horizontal = 0;
  if (direction == "up") {
    vertical = n;
  } else if (direction == "down") {
    vertical = -n;
  } else if (direction == "left") {
    horizontal = n;
  } else if (direction == "right") {
    horizontal = -n;
  } else {
    throw TolkaError{kNoDirection};
  }
  const Event scroll = scrollEvent(window, point, vertical, horizontal);
  FocusGuard::checkAction(pid);
  postMove(pid, {point, window});
  postInput(scroll, pid);
}

bool nativeRowAt(platform::Point point, pid_t pid, const std::optional<platform::Element>& element,
                 const WindowInfo& window) {
  NarrowedDeadline narrowed(platform::uptime() + kRowTestTime);
  try {
    return rowAt(point, pid, element, window);
  } catch (...) {
    return false;
  }
}

}  // namespace tolka
