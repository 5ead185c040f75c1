// The simulated Mac's Quartz and AppKit event objects, and the record of every event posted.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - A new event carries the uptime of its making as its timestamp; a keyboard event its key code (field
//   9), a mouse event its button (field 3), and both the state of their source (field 45: -1 private,
//   0 combined session, 1 HID; 0 without a source). A pixel scroll event is continuous (field 88 = 1)
//   with its wheels in fields 96 to 98; a line scroll event has them in fields 11 and 12.
// - The Quartz event of an AppKit event carries its type, location, flags and timestamp, its window
//   number in field 51, and for a mouse event its event number (field 0), click count (field 1), button
//   (field 3) and pressure (double field 2), for an "other" event its subtype (field 7).
// - AppKit makes mouse events of the mouse types only (1 to 9, 25 to 27) and "other" events of the types
//   its documentation lists (13 application kit, 14 system, 15 application, 16 periodic); any other type
//   makes nothing. Whether it also makes one of the undocumented focus-notice type 21 is open: by default
//   it does (OtherEventTypes::withFocusNotice), a Quartz event of type 21 with its subtype in field 7 and
//   its window number in field 51, as for the others; with OtherEventTypes::documented it does not.
// - Making an event source or an event can fail (null), as the platform allows; faults stage that.
// - Posting records the event, as it is at that moment with the posting process in field 41, and the
//   uptime of the post, while the world keeps its journal; shows it to the event-source state tables
//   (hid_state.h) and sends it through the taps (taps.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/sim/creation_faults.h"

namespace tolka::sim {

class HIDState;
class EventTaps;

// The window an event is for: AppKit's window number, a field the platform does not name.
inline constexpr platform::CGEventField kWindowNumberField = 51;

// The contents of a Quartz event at one moment.
struct EventRecord {
  platform::CGEventType type = platform::kCGEventNull;
  platform::CGEventFlags flags = 0;
  platform::Point location;
  std::optional<platform::Point> windowLocation;
  std::uint64_t timestamp = 0;  // nanoseconds of uptime
  std::map<platform::CGEventField, std::int64_t> integers;
  std::map<platform::CGEventField, double> doubles;
  std::u16string unicode;

  // A field never set reads 0, as on the platform.
  std::int64_t integer(platform::CGEventField field) const;
  double number(platform::CGEventField field) const;
  friend bool operator==(const EventRecord&, const EventRecord&) = default;
};

// One CGEventPostToPid (with `pid`) or CGEventPost (with `tap`).
struct PostedEvent {
  std::optional<pid_t> pid;
  std::optional<platform::CGEventTapLocation> tap;
  double time = 0;  // uptime of the post
  EventRecord event;
};

// The calls that make something.
enum class EventCall {
  sourceCreate,
  createKeyboardEvent,
  createMouseEvent,
  createScrollWheelEvent2,
  createCopy,
  appKitMouseEvent,
  appKitOtherEvent,
  cgEvent,
};

using EventFault = CreationFault<EventCall>;

// The types of AppKit "other" events that can be made.
enum class OtherEventTypes {
  documented,       // 13 to 16 only
  withFocusNotice,  // those and 21
};

class QuartzEvents final : public platform::EventsBackend {
 public:
  static constexpr double kDoubleClickInterval = 0.5;

  // Installs itself as the events backend until destroyed; shows every post to `hid`, then sends it
  // through `taps`.
  QuartzEvents(HIDState& hid, EventTaps& taps);
  ~QuartzEvents() override;
  QuartzEvents(const QuartzEvents&) = delete;
  QuartzEvents& operator=(const QuartzEvents&) = delete;

  void inject(EventFault fault);
  void setOtherEventTypes(OtherEventTypes types);
  std::vector<PostedEvent> posted() const;
  // Whether posted events are recorded (World::record); off forgets those recorded.
  void keepPosted(bool on);
  // How many calls of that kind were made, those that made nothing included.
  int calls(EventCall call) const;
  // What an event made here holds now.
  static EventRecord contents(const platform::Event& event);
  // A new event holding `contents`.
  static platform::Event make(const EventRecord& contents);

  platform::EventSource sourceCreate(platform::CGEventSourceStateID state) override;
  void sourceSetLocalEventsSuppressionInterval(const platform::EventSource& source, double seconds) override;
  platform::Event createKeyboardEvent(const platform::EventSource& source, platform::CGKeyCode virtualKey,
                                      bool keyDown) override;
  platform::Event createMouseEvent(const platform::EventSource& source, platform::CGEventType type,
                                   platform::Point location, platform::CGMouseButton button) override;
  platform::Event createScrollWheelEvent2(const platform::EventSource& source, platform::CGScrollEventUnit units,
                                          std::uint32_t wheelCount, std::int32_t wheel1, std::int32_t wheel2,
                                          std::int32_t wheel3) override;
  platform::Event createCopy(const platform::Event& event) override;
  platform::CGEventType getType(const platform::Event& event) override;
  void setType(const platform::Event& event, platform::CGEventType type) override;
  platform::CGEventFlags getFlags(const platform::Event& event) override;
  void setFlags(const platform::Event& event, platform::CGEventFlags flags) override;
  void setLocation(const platform::Event& event, platform::Point location) override;
  void setWindowLocation(const platform::Event& event, platform::Point location) override;
  std::uint64_t getTimestamp(const platform::Event& event) override;
  void setTimestamp(const platform::Event& event, std::uint64_t timestamp) override;
  std::int64_t getIntegerValueField(const platform::Event& event, platform::CGEventField field) override;
  void setIntegerValueField(const platform::Event& event, platform::CGEventField field, std::int64_t value) override;
  void setDoubleValueField(const platform::Event& event, platform::CGEventField field, double value) override;
  void keyboardSetUnicodeString(const platform::Event& event, const std::u16string& string) override;
  void postToPid(pid_t pid, const platform::Event& event) override;
  void post(platform::CGEventTapLocation location, const platform::Event& event) override;
  platform::AppKitEvent mouseEvent(platform::NSEventType type, platform::Point location,
                                   platform::NSEventModifierFlags flags, double timestamp, long windowNumber,
                                   long eventNumber, long clickCount, float pressure) override;
  platform::AppKitEvent otherEvent(platform::NSEventType type, platform::Point location,
                                   platform::NSEventModifierFlags flags, double timestamp, long windowNumber,
                                   std::int16_t subtype, long data1, long data2) override;
  platform::Event cgEvent(const platform::AppKitEvent& event) override;
  double doubleClickInterval() override;

 private:
  // Counts the call; false when a fault makes it fail.
  bool makes(EventCall call);
  bool isOtherType(platform::NSEventType type) const;
  void record(std::optional<pid_t> pid, std::optional<platform::CGEventTapLocation> tap, const platform::Event& event);

  HIDState& hid_;
  EventTaps& taps_;
  mutable std::mutex mutex_;
  CreationFaults<EventCall> faults_;
  std::map<EventCall, int> calls_;
  OtherEventTypes otherTypes_ = OtherEventTypes::withFocusNotice;
  std::vector<PostedEvent> posted_;
  bool keepPosted_ = true;
};

}  // namespace tolka::sim
