// The simulated Mac's event-source state tables: per event type, how many events there were and when the
// last one was, and which modifier keys are down.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - The HID system table moves with the seller's hardware input and, by default, with events posted at
//   the HID event tap (a measured Mac counts a posted pointer move); the other behaviour counts hardware
//   input only. Events posted to a process enter after the HID and session points and never count.
// - The combined session table moves with everything the HID table does and with events posted at the
//   session and annotated-session taps. A private table (-1) has seen nothing.
// - Auto-repeated keys are not counted but are input: they reset "seconds since". A type never seen
//   answers the seconds since the window server started (the world's making).
// - The flags of a table are those of the last flags-changed event it saw.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>

#include "platform/hid.h"
#include "platform/sim/events.h"

namespace tolka::sim {

// Whether events posted at the HID event tap move the HID system table.
enum class PostedInput {
  countsAtHID,   // as the seller's own input (the default)
  hardwareOnly,  // only the seller's hardware input moves it
};

class HIDState final : public platform::HIDBackend {
 public:
  // Installs itself as the event-source state backend until destroyed.
  HIDState();
  ~HIDState() override;
  HIDState(const HIDState&) = delete;
  HIDState& operator=(const HIDState&) = delete;

  void setPostedInput(PostedInput posted);
  // Set-up: the window server started at this uptime, as on a Mac that has been up a while.
  void startedAt(double uptime);
  // The seller's hardware event, as it enters the window server.
  void hardware(const EventRecord& event);
  // An event posted with CGEventPostToPid (`pid`) or CGEventPost (`tap`).
  void posted(std::optional<pid_t> pid, std::optional<platform::CGEventTapLocation> tap, const EventRecord& event);

  std::uint32_t counterForEventType(platform::CGEventSourceStateID state, platform::CGEventType type) override;
  double secondsSinceLastEventType(platform::CGEventSourceStateID state, platform::CGEventType type) override;
  platform::CGEventFlags flagsState(platform::CGEventSourceStateID state) override;

 private:
  struct Table {
    std::map<platform::CGEventType, std::uint32_t> counts;
    std::map<platform::CGEventType, double> last;
    platform::CGEventFlags flags = 0;
    void see(const EventRecord& event, double now);
  };
  // Locked; none for a private table.
  const Table* table(platform::CGEventSourceStateID state) const;

  mutable std::mutex mutex_;
  double start_;
  PostedInput postedInput_ = PostedInput::countsAtHID;
  Table hid_;
  Table session_;
};

}  // namespace tolka::sim
