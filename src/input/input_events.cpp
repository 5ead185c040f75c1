#include "input/input_events.h"

#include "base/sentences.h"
#include "base/tolka_error.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace tolka {

namespace {

constexpr platform::CGEventField kWindowServerEventNumber = 58;
constexpr std::int64_t kWindowAddressedSubtype = 3;
constexpr platform::CGKeyCode kReturnKey = 36;
constexpr platform::CGKeyCode kKeypadEnterKey = 76;

// AppKit numbers its mouse types as Quartz does.
bool isButtonDown(platform::NSEventType type) {
  return type == platform::kCGEventLeftMouseDown || type == platform::kCGEventRightMouseDown;
}

}  // namespace

bool sentReturn = false;
std::int64_t mouseNumber = 0;

void resetInputEvents() {
  sentReturn = false;
  mouseNumber = 0;
}

void postInput(const platform::Event& event, pid_t pid) {
  platform::EventsBackend& events = platform::events();
  events.setIntegerValueField(event, platform::kCGEventSourceUnixProcessID, platform::processIdentifier());
  events.setTimestamp(event, platform::uptimeNanoseconds());
  events.setIntegerValueField(event, platform::kCGEventTargetUnixProcessID, pid);
  events.postToPid(pid, event);
}

void postKey(const platform::Event& event, pid_t pid) {
  platform::EventsBackend& events = platform::events();
  if (events.getType(event) == platform::kCGEventKeyDown) {
    const std::int64_t code = events.getIntegerValueField(event, platform::kCGKeyboardEventKeycode);
    if (code == kReturnKey || code == kKeypadEnterKey) sentReturn = true;
  }
  postInput(event, pid);
}

platform::Event windowMouse(platform::NSEventType type, platform::Point point, const WindowInfo& window, long count) {
  if (isButtonDown(type)) ++mouseNumber;
  // The offset from the frame's top-left corner, y growing downward.
  const platform::Point inWindow{point.x - window.frame.minX(), point.y - window.frame.minY()};
  platform::EventsBackend& events = platform::events();
  const platform::AppKitEvent appKit =
      events.mouseEvent(type, inWindow, 0, platform::uptime(), window.id, static_cast<long>(mouseNumber), count, 1.0f);
  const platform::Event event = appKit ? events.cgEvent(appKit) : nullptr;
  if (!event) throw TolkaError(kNoMouseEvent);
  events.setLocation(event, point);
  events.setFlags(event, 0);
  events.setIntegerValueField(event, platform::kCGMouseEventWindowUnderMousePointer, window.id);
  events.setIntegerValueField(event, platform::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent, window.id);
  events.setWindowLocation(event, inWindow);
  events.setIntegerValueField(event, kWindowServerEventNumber, mouseNumber);
  events.setIntegerValueField(event, platform::kCGMouseEventSubtype, kWindowAddressedSubtype);
  return event;
}

void postButtonUp(pid_t pid, platform::NSEventType type, platform::Point point, const WindowInfo& window, long count,
                  const platform::Event& built) {
  platform::Event up = built;
  try {
    up = windowMouse(type, point, window, count);
  } catch (const TolkaError&) {
    // The one made with the down serves.
  }
  postInput(up, pid);
}

}  // namespace tolka
