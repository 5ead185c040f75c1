// Quartz events, and the AppKit events that are turned into them: making events from a source, their
// type, flags, locations, timestamp and numbered fields, and posting them to one process or into the
// event stream. One function per platform call, with the platform's conventions: what cannot be made
// is null, nothing here throws.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/geometry.h"

namespace tolka::platform {

using CGEventType = std::uint32_t;
using CGEventFlags = std::uint64_t;
using CGEventField = std::uint32_t;
using CGEventSourceStateID = std::int32_t;
using CGEventTapLocation = std::uint32_t;
using CGMouseButton = std::uint32_t;
using CGScrollEventUnit = std::uint32_t;
using CGKeyCode = std::uint16_t;

inline constexpr CGEventType kCGEventNull = 0;
inline constexpr CGEventType kCGEventLeftMouseDown = 1;
inline constexpr CGEventType kCGEventLeftMouseUp = 2;
inline constexpr CGEventType kCGEventRightMouseDown = 3;
inline constexpr CGEventType kCGEventRightMouseUp = 4;
inline constexpr CGEventType kCGEventMouseMoved = 5;
inline constexpr CGEventType kCGEventLeftMouseDragged = 6;
inline constexpr CGEventType kCGEventRightMouseDragged = 7;
inline constexpr CGEventType kCGEventKeyDown = 10;
inline constexpr CGEventType kCGEventKeyUp = 11;
inline constexpr CGEventType kCGEventFlagsChanged = 12;
inline constexpr CGEventType kCGEventScrollWheel = 22;
inline constexpr CGEventType kCGEventOtherMouseDown = 25;
// Delivered to a tap's callback, never posted.
inline constexpr CGEventType kCGEventTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr CGEventType kCGEventTapDisabledByUserInput = 0xFFFFFFFF;

inline constexpr CGEventFlags kCGEventFlagMaskShift = 0x20000;
inline constexpr CGEventFlags kCGEventFlagMaskControl = 0x40000;
inline constexpr CGEventFlags kCGEventFlagMaskAlternate = 0x80000;
inline constexpr CGEventFlags kCGEventFlagMaskCommand = 0x100000;
inline constexpr CGEventFlags kCGEventFlagMaskSecondaryFn = 0x800000;

// The documented fields; others are addressed by their number.
inline constexpr CGEventField kCGMouseEventNumber = 0;
inline constexpr CGEventField kCGMouseEventClickState = 1;
inline constexpr CGEventField kCGMouseEventPressure = 2;
inline constexpr CGEventField kCGMouseEventButtonNumber = 3;
inline constexpr CGEventField kCGMouseEventDeltaX = 4;
inline constexpr CGEventField kCGMouseEventDeltaY = 5;
inline constexpr CGEventField kCGMouseEventSubtype = 7;
inline constexpr CGEventField kCGKeyboardEventAutorepeat = 8;
inline constexpr CGEventField kCGKeyboardEventKeycode = 9;
inline constexpr CGEventField kCGScrollWheelEventDeltaAxis1 = 11;
inline constexpr CGEventField kCGScrollWheelEventDeltaAxis2 = 12;
inline constexpr CGEventField kCGEventTargetUnixProcessID = 40;
inline constexpr CGEventField kCGEventSourceUnixProcessID = 41;
inline constexpr CGEventField kCGEventSourceStateID = 45;
inline constexpr CGEventField kCGScrollWheelEventIsContinuous = 88;
inline constexpr CGEventField kCGMouseEventWindowUnderMousePointer = 91;
inline constexpr CGEventField kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent = 92;
inline constexpr CGEventField kCGScrollWheelEventPointDeltaAxis1 = 96;
inline constexpr CGEventField kCGScrollWheelEventPointDeltaAxis2 = 97;
inline constexpr CGEventField kCGScrollWheelEventPointDeltaAxis3 = 98;

inline constexpr CGEventSourceStateID kCGEventSourceStatePrivate = -1;
inline constexpr CGEventSourceStateID kCGEventSourceStateCombinedSessionState = 0;
inline constexpr CGEventSourceStateID kCGEventSourceStateHIDSystemState = 1;

inline constexpr CGEventTapLocation kCGHIDEventTap = 0;
inline constexpr CGEventTapLocation kCGSessionEventTap = 1;
inline constexpr CGEventTapLocation kCGAnnotatedSessionEventTap = 2;

inline constexpr CGMouseButton kCGMouseButtonLeft = 0;
inline constexpr CGMouseButton kCGMouseButtonRight = 1;
inline constexpr CGMouseButton kCGMouseButtonCenter = 2;

inline constexpr CGScrollEventUnit kCGScrollEventUnitPixel = 0;
inline constexpr CGScrollEventUnit kCGScrollEventUnitLine = 1;

// AppKit event types (NSEventType) and modifier flags (NSEventModifierFlags).
using NSEventType = std::uint32_t;
using NSEventModifierFlags = std::uint64_t;
inline constexpr NSEventType NSEventTypeAppKitDefined = 13;

// What the platform's references point at; only the backend that made one looks inside.
struct EventObject {
  virtual ~EventObject() = default;
};
struct EventSourceObject {
  virtual ~EventSourceObject() = default;
};
struct AppKitEventObject {
  virtual ~AppKitEventObject() = default;
};

// CGEventRef, CGEventSourceRef and NSEvent: copies refer to the one object, as retained references do;
// null where the platform makes nothing.
using Event = std::shared_ptr<EventObject>;
using EventSource = std::shared_ptr<EventSourceObject>;
using AppKitEvent = std::shared_ptr<AppKitEventObject>;

class EventsBackend {
 public:
  virtual ~EventsBackend() = default;

  // CGEventSourceCreate.
  virtual EventSource sourceCreate(CGEventSourceStateID state) = 0;
  // CGEventSourceSetLocalEventsSuppressionInterval.
  virtual void sourceSetLocalEventsSuppressionInterval(const EventSource& source, double seconds) = 0;

  // The creating calls take a source that may be null.
  // CGEventCreateKeyboardEvent.
  virtual Event createKeyboardEvent(const EventSource& source, CGKeyCode virtualKey, bool keyDown) = 0;
  // CGEventCreateMouseEvent.
  virtual Event createMouseEvent(const EventSource& source, CGEventType type, Point location, CGMouseButton button) = 0;
  // CGEventCreateScrollWheelEvent2: `wheelCount` (1 to 3) of the wheel values count.
  virtual Event createScrollWheelEvent2(const EventSource& source, CGScrollEventUnit units, std::uint32_t wheelCount,
                                        std::int32_t wheel1, std::int32_t wheel2, std::int32_t wheel3) = 0;
  // CGEventCreateCopy.
  virtual Event createCopy(const Event& event) = 0;

  // The accessors take an event that is not null.
  virtual CGEventType getType(const Event& event) = 0;
  virtual void setType(const Event& event, CGEventType type) = 0;
  virtual CGEventFlags getFlags(const Event& event) = 0;
  virtual void setFlags(const Event& event, CGEventFlags flags) = 0;
  // Screen points, top-left origin.
  virtual void setLocation(const Event& event, Point location) = 0;
  // CGEventSetWindowLocation (undocumented): the location relative to the event's window.
  virtual void setWindowLocation(const Event& event, Point location) = 0;
  // Nanoseconds of monotonic uptime.
  virtual std::uint64_t getTimestamp(const Event& event) = 0;
  virtual void setTimestamp(const Event& event, std::uint64_t timestamp) = 0;
  virtual std::int64_t getIntegerValueField(const Event& event, CGEventField field) = 0;
  virtual void setIntegerValueField(const Event& event, CGEventField field, std::int64_t value) = 0;
  virtual void setDoubleValueField(const Event& event, CGEventField field, double value) = 0;
  // CGEventKeyboardSetUnicodeString, UTF-16 code units.
  virtual void keyboardSetUnicodeString(const Event& event, const std::u16string& string) = 0;

  // CGEventPostToPid: into the stream of that one process, just before its own taps.
  virtual void postToPid(pid_t pid, const Event& event) = 0;
  // CGEventPost: into the stream just before the taps at `location`.
  virtual void post(CGEventTapLocation location, const Event& event) = 0;

  // NSEvent mouseEventWithType:location:modifierFlags:timestamp:windowNumber:context:eventNumber:
  // clickCount:pressure:, with no graphics context. `timestamp` in seconds of system uptime.
  virtual AppKitEvent mouseEvent(NSEventType type, Point location, NSEventModifierFlags flags, double timestamp,
                                 long windowNumber, long eventNumber, long clickCount, float pressure) = 0;
  // NSEvent otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:subtype:data1:data2:,
  // with no graphics context.
  virtual AppKitEvent otherEvent(NSEventType type, Point location, NSEventModifierFlags flags, double timestamp,
                                 long windowNumber, std::int16_t subtype, long data1, long data2) = 0;
  // NSEvent.CGEvent.
  virtual Event cgEvent(const AppKitEvent& event) = 0;
  // NSEvent.doubleClickInterval, seconds.
  virtual double doubleClickInterval() = 0;
};

// The backend in force (installed by the server's start-up or a test fixture).
EventsBackend& events();
void installEvents(EventsBackend* backend);

}  // namespace tolka::platform
