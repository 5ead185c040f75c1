/*
 * Builds simulated events, lets callers read and change them, and posts them. A handle leads to an
 * object holding an EventRecord: setters write into that object, while createCopy, cgEvent and a
 * post work on a copy of the record. Creation calls first go through makes(), which counts them
 * and asks the staged faults whether they may succeed. Posts by pid and by tap meet in record(),
 * which stamps a snapshot and passes it to the HID state, the taps and then the journal. One mutex
 * guards faults, counts, settings and journal; it does not cover the contents of events.
 */
#include "platform/sim/events.h"

#include <cmath>
#include <memory>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sim/hid_state.h"
#include "platform/sim/taps.h"

namespace tolka::sim {

namespace {

using platform::CGEventField;
using platform::Event;

struct QuartzEvent final : platform::EventObject {
  EventRecord record;
};

// Holds just the state id, which made() copies into the event's fields, so an event keeps no link
// to its source.
struct Source final : platform::EventSourceObject {
  explicit Source(platform::CGEventSourceStateID s) : state(s) {}
  platform::CGEventSourceStateID state;
};

// The complete Quartz record is built when the AppKit event is made, which leaves cgEvent() with
// nothing but a copy to do.
struct AppKitEvent final : platform::AppKitEventObject {
  EventRecord quartz;
};

// The cast is unchecked, so the event must be non-null and created by this backend. A const handle
// still gives a mutable record, which is how the setters below write through their const
// parameter.
EventRecord& recordOf(const Event& event) { return static_cast<QuartzEvent&>(*event).record; }

// A new Quartz event, made now by `source` (which may be null).
std::shared_ptr<QuartzEvent> made(const platform::EventSource& source, platform::CGEventType type) {
  auto event = std::make_shared<QuartzEvent>();
  event->record.type = type;
  event->record.timestamp = platform::uptimeNanoseconds();
  const auto* s = static_cast<const Source*>(source.get());
  event->record.integers[platform::kCGEventSourceStateID] = s ? s->state : 0;
  return event;
}

// The gap from 10 to 24 is refused: it holds keyboard and other non-mouse types, such as 10 (key
// down) and 22 (scroll wheel).
bool isMouseType(platform::NSEventType type) { return (type >= 1 && type <= 9) || (type >= 25 && type <= 27); }

// Takes AppKit types as well, because the two numberings agree for mouse events. Type 3 gives the
// right button, 25 to 27 the center one, and the remaining types, moves (5) included, fall to the
// left one.
platform::CGMouseButton buttonOf(platform::CGEventType type) {
  if (type == platform::kCGEventRightMouseDown || type == platform::kCGEventRightMouseUp ||
      type == platform::kCGEventRightMouseDragged) {
    return platform::kCGMouseButtonRight;
  }
  return type >= 25 ? platform::kCGMouseButtonCenter : platform::kCGMouseButtonLeft;
}

EventRecord appKitRecord(platform::NSEventType type, platform::Point location, platform::NSEventModifierFlags flags,
                         double timestamp, long windowNumber) {
  EventRecord r;
  r.type = type;
  r.location = location;
  r.flags = flags;
  // Seconds become whole nanoseconds, rounded to the nearest: 12.25 gives 12250000000. The result
  // is unsigned, so the time must not be negative.
  r.timestamp = static_cast<std::uint64_t>(std::llround(timestamp * 1e9));
  r.integers[kWindowNumberField] = windowNumber;
  return r;
}

}  // namespace

// Looks up with find() so that reading adds no entry. Records compare their maps, so a field set
// to 0 and a field left unset both read 0 here yet make two records unequal.
std::int64_t EventRecord::integer(CGEventField field) const {
  auto it = integers.find(field);
  return it == integers.end() ? 0 : it->second;
}

// The double fields live in a map of their own with no conversion between the two: a pressure
// stored as a double reads 0 through integer().
double EventRecord::number(CGEventField field) const {
  auto it = doubles.find(field);
  return it == doubles.end() ? 0 : it->second;
}

// Installed in the body, once the members are initialised, since calls may arrive from then on.
// `hid` and `taps` are held by reference and must outlive this object.
QuartzEvents::QuartzEvents(HIDState& hid, EventTaps& taps) : hid_(hid), taps_(taps) { platform::installEvents(this); }

// Uninstalls before the members go away. The slot is left empty; a backend installed earlier is
// not put back.
QuartzEvents::~QuartzEvents() { platform::installEvents(nullptr); }

void QuartzEvents::inject(EventFault fault) {
  std::lock_guard<std::mutex> guard(mutex_);
  faults_.inject(fault);
}

std::vector<PostedEvent> QuartzEvents::posted() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return posted_;
}

// Changes the flag and clears the journal under one lock, so no post can be added between the two.
// A post still on its way through record() obeys the flag as it stands when it reaches the
// journal.
void QuartzEvents::keepPosted(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  keepPosted_ = on;
  if (!on) posted_ = {};
}

int QuartzEvents::calls(EventCall call) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

EventRecord QuartzEvents::contents(const Event& event) { return recordOf(event); }

// Bypasses makes(): no fault applies, no call is counted, and the timestamp stays as given.
Event QuartzEvents::make(const EventRecord& contents) {
  auto event = std::make_shared<QuartzEvent>();
  event->record = contents;
  return event;
}

void QuartzEvents::setOtherEventTypes(OtherEventTypes types) {
  std::lock_guard<std::mutex> guard(mutex_);
  otherTypes_ = types;
}

// Takes the mutex itself, so it must not be called with the mutex held.
bool QuartzEvents::isOtherType(platform::NSEventType type) const {
  constexpr platform::NSEventType kFocusNotice = 21;
  std::lock_guard<std::mutex> guard(mutex_);
  return (type >= 13 && type <= 16) || (type == kFocusNotice && otherTypes_ == OtherEventTypes::withFocusNotice);
}

// The lock is released on return, so a caller can go on to functions that lock again, as
// otherEvent() does with isOtherType().
bool QuartzEvents::makes(EventCall call) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++calls_[call];
  return faults_.makes(call);
}

platform::EventSource QuartzEvents::sourceCreate(platform::CGEventSourceStateID state) {
  if (!makes(EventCall::sourceCreate)) return nullptr;
  return std::make_shared<Source>(state);
}

// The simulated Mac has no local hardware events for a source to hold back.
void QuartzEvents::sourceSetLocalEventsSuppressionInterval(const platform::EventSource&, double) {}

Event QuartzEvents::createKeyboardEvent(const platform::EventSource& source, platform::CGKeyCode virtualKey,
                                        bool keyDown) {
  if (!makes(EventCall::createKeyboardEvent)) return nullptr;
  auto event = made(source, keyDown ? platform::kCGEventKeyDown : platform::kCGEventKeyUp);
  event->record.integers[platform::kCGKeyboardEventKeycode] = virtualKey;
  return event;
}

Event QuartzEvents::createMouseEvent(const platform::EventSource& source, platform::CGEventType type,
                                     platform::Point location, platform::CGMouseButton button) {
  if (!makes(EventCall::createMouseEvent)) return nullptr;
  auto event = made(source, type);
  event->record.location = location;
  event->record.integers[platform::kCGMouseEventButtonNumber] = button;
  return event;
}

Event QuartzEvents::createScrollWheelEvent2(const platform::EventSource& source, platform::CGScrollEventUnit units,
                                            std::uint32_t wheelCount, std::int32_t wheel1, std::int32_t wheel2,
                                            std::int32_t wheel3) {
  // makes() stands first in the condition so that a call with a bad wheel count is counted too.
  // Counts of 0 or 4 give null.
  if (!makes(EventCall::createScrollWheelEvent2) || wheelCount < 1 || wheelCount > 3) return nullptr;
  auto event = made(source, platform::kCGEventScrollWheel);
  auto& fields = event->record.integers;
  const std::int32_t wheels[] = {wheel1, wheel2, wheel3};
  // With two wheels of -10 and 4, pixel units set field 96 to -10 and field 97 to 4. Wheels beyond
  // wheelCount are not stored and read 0.
  if (units == platform::kCGScrollEventUnitPixel) {
    fields[platform::kCGScrollWheelEventIsContinuous] = 1;
    for (std::uint32_t i = 0; i < wheelCount; ++i) fields[platform::kCGScrollWheelEventPointDeltaAxis1 + i] = wheels[i];
  } else {
    // Line units store two wheels at most, so a third is left out even when wheelCount is 3.
    for (std::uint32_t i = 0; i < wheelCount && i < 2; ++i)
      fields[platform::kCGScrollWheelEventDeltaAxis1 + i] = wheels[i];
  }
  return event;
}

// The copy keeps the original's timestamp and source state instead of getting new ones; later
// changes to either event leave the other alone.
Event QuartzEvents::createCopy(const Event& event) {
  if (!makes(EventCall::createCopy)) return nullptr;
  auto copy = std::make_shared<QuartzEvent>();
  copy->record = recordOf(event);
  return copy;
}

platform::CGEventType QuartzEvents::getType(const Event& event) { return recordOf(event).type; }

void QuartzEvents::setType(const Event& event, platform::CGEventType type) { recordOf(event).type = type; }

platform::CGEventFlags QuartzEvents::getFlags(const Event& event) { return recordOf(event).flags; }

void QuartzEvents::setFlags(const Event& event, platform::CGEventFlags flags) { recordOf(event).flags = flags; }

void QuartzEvents::setLocation(const Event& event, platform::Point location) { recordOf(event).location = location; }

// Stays empty until set here, which keeps a window location of (0, 0) apart from none at all.
void QuartzEvents::setWindowLocation(const Event& event, platform::Point location) {
  recordOf(event).windowLocation = location;
}

std::uint64_t QuartzEvents::getTimestamp(const Event& event) { return recordOf(event).timestamp; }

void QuartzEvents::setTimestamp(const Event& event, std::uint64_t timestamp) { recordOf(event).timestamp = timestamp; }

std::int64_t QuartzEvents::getIntegerValueField(const Event& event, CGEventField field) {
  return recordOf(event).integer(field);
}

void QuartzEvents::setIntegerValueField(const Event& event, CGEventField field, std::int64_t value) {
  recordOf(event).integers[field] = value;
}

void QuartzEvents::setDoubleValueField(const Event& event, CGEventField field, double value) {
  recordOf(event).doubles[field] = value;
}

void QuartzEvents::keyboardSetUnicodeString(const Event& event, const std::u16string& string) {
  recordOf(event).unicode = string;
}

void QuartzEvents::record(std::optional<pid_t> pid, std::optional<platform::CGEventTapLocation> tap,
                          const Event& event) {
  // The process id below is written into this snapshot, so the caller's own event stays unchanged
  // and can be altered or posted again.
  PostedEvent p{pid, tap, platform::uptime(), recordOf(event)};
  // The window server names the posting process, whatever the poster wrote there.
  p.event.integers[platform::kCGEventSourceUnixProcessID] = platform::processIdentifier();
  // Both calls run before the mutex is taken, so code they reach may use this backend without
  // deadlock. The journal comes last because the record is moved into it.
  hid_.posted(pid, tap, p.event);
  taps_.enter(p);
  std::lock_guard<std::mutex> guard(mutex_);
  if (keepPosted_) posted_.push_back(std::move(p));
}

void QuartzEvents::postToPid(pid_t pid, const Event& event) { record(pid, std::nullopt, event); }

void QuartzEvents::post(platform::CGEventTapLocation location, const Event& event) {
  record(std::nullopt, location, event);
}

platform::AppKitEvent QuartzEvents::mouseEvent(platform::NSEventType type, platform::Point location,
                                               platform::NSEventModifierFlags flags, double timestamp,
                                               long windowNumber, long eventNumber, long clickCount, float pressure) {
  if (!makes(EventCall::appKitMouseEvent) || !isMouseType(type)) return nullptr;
  auto event = std::make_shared<AppKitEvent>();
  event->quartz = appKitRecord(type, location, flags, timestamp, windowNumber);
  event->quartz.integers[platform::kCGMouseEventNumber] = eventNumber;
  event->quartz.integers[platform::kCGMouseEventClickState] = clickCount;
  event->quartz.integers[platform::kCGMouseEventButtonNumber] = buttonOf(type);
  event->quartz.doubles[platform::kCGMouseEventPressure] = pressure;
  return event;
}

// The two data values are accepted but not kept.
platform::AppKitEvent QuartzEvents::otherEvent(platform::NSEventType type, platform::Point location,
                                               platform::NSEventModifierFlags flags, double timestamp,
                                               long windowNumber, std::int16_t subtype, long, long) {
  if (!makes(EventCall::appKitOtherEvent) || !isOtherType(type)) return nullptr;
  auto event = std::make_shared<AppKitEvent>();
  event->quartz = appKitRecord(type, location, flags, timestamp, windowNumber);
  // Going through the unsigned type avoids sign extension: a subtype of -1 is stored as 65535.
  event->quartz.integers[platform::kCGMouseEventSubtype] = static_cast<std::uint16_t>(subtype);
  return event;
}

// Each successful call gives a separate event, so changing one does not alter the AppKit event or
// what a later call returns.
Event QuartzEvents::cgEvent(const platform::AppKitEvent& event) {
  if (!makes(EventCall::cgEvent)) return nullptr;
  auto quartz = std::make_shared<QuartzEvent>();
  quartz->record = static_cast<const AppKitEvent&>(*event).quartz;
  return quartz;
}

double QuartzEvents::doubleClickInterval() { return kDoubleClickInterval; }

}  // namespace tolka::sim
