// The simulated Mac's event pipeline: session taps and per-process taps, and the passage of the seller's
// hardware events and of posted events through them to an application, on the world's thread.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - Taps see an event in creation order, head-inserted ones before the rest (the newest head-inserted
//   first), session taps before annotated-session ones. An event posted at a tap location passes the
//   session taps from there on; one posted to a process passes only that process's taps, as the window
//   server's own events for a process (focus notices) do. The HID tap is for root only: making one
//   fails. The window server picks an event's receiver (field 40) between the session and the
//   annotated-session taps: keys go to the keyboard-focus owner, the pointer's events to the owner of
//   the window under them, except that a button's drags and release go where its press went. The window
//   under the pointer is noted in fields 91 and 92, the receiving window in field 51. Past the session
//   taps the event passes that process's taps. An event nobody takes still passes the annotated-session
//   taps, without a receiver.
// - A callout runs on the main run loop while the tap's source is added; the world's thread waits for
//   its verdict up to kTapTimeout of virtual time (the platform names no number) and then lets the event
//   pass unchanged, switches the tap off and tells it so once. A listen-only tap is not waited for, nor
//   is an invalidated one: an event waiting for its verdict goes on unchanged. Whoever posts is never
//   blocked.
// - Making a tap, or a run-loop source for one, can fail; faults stage that.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sim/creation_faults.h"
#include "platform/sim/events.h"
#include "platform/sim/state.h"
#include "platform/taps.h"

namespace tolka::sim {

class HIDState;

// The calls that make something.
enum class TapCall { tapCreate, tapCreateForPid, createRunLoopSource };

using TapFault = CreationFault<TapCall>;

// Taps and their run-loop sources not yet released.
struct LiveTaps {
  std::size_t taps = 0;
  std::size_t sources = 0;
  friend bool operator==(const LiveTaps&, const LiveTaps&) = default;
};

class EventTaps final : public platform::TapsBackend {
 public:
  static constexpr double kTapTimeout = 1.0;

  // Installs itself as the taps backend until destroyed.
  EventTaps(World::State& state, HIDState& hid);
  ~EventTaps() override;
  EventTaps(const EventTaps&) = delete;
  EventTaps& operator=(const EventTaps&) = delete;

  void inject(TapFault fault);
  LiveTaps live() const;
  // A posted event, on its way: it passes the taps on the world's thread.
  void enter(const PostedEvent& posted);
  // The seller's hardware event: the HID state moves at once, then it passes the taps (none when not
  // `seen`, as while they are switched off).
  void input(const EventRecord& event, bool seen = true);
  // The window server's own event for process `pid` (a focus notice), on the world's thread: it passes
  // that process's taps only.
  void send(pid_t pid, const EventRecord& event);

  platform::TapPort tapCreate(platform::CGEventTapLocation location, platform::CGEventTapPlacement placement,
                              platform::CGEventTapOptions options, platform::CGEventMask mask,
                              platform::TapCallback callback) override;
  platform::TapPort tapCreateForPid(pid_t pid, platform::CGEventTapPlacement placement,
                                    platform::CGEventTapOptions options, platform::CGEventMask mask,
                                    platform::TapCallback callback) override;
  platform::RunLoop::SourceId createRunLoopSource(const platform::TapPort& port) override;
  void tapEnable(const platform::TapPort& port, bool enable) override;
  bool tapIsEnabled(const platform::TapPort& port) override;
  void invalidate(const platform::TapPort& port) override;

  struct Tap;

 private:
  platform::TapPort make(std::optional<pid_t> pid, platform::CGEventTapLocation location,
                         platform::CGEventTapPlacement placement,
                         platform::CGEventTapOptions options, platform::CGEventMask mask,
                         platform::TapCallback callback);
  bool makes(TapCall call);  // counts the call; false when a fault makes it fail
  // The session taps from `from` on (no `pid`), or the taps of process `pid`, in the order they see events.
  std::vector<std::shared_ptr<Tap>> chain(std::optional<pid_t> pid, platform::CGEventTapLocation from);
  // False when one of them withheld the event.
  bool passTaps(const std::vector<std::shared_ptr<Tap>>& taps, const PostedEvent& posted, EventRecord& event);
  // Where an event from the session goes, noted in the event: keys to the keyboard-focus owner, the
  // pointer's events to the owner of the window under it, a button's drags and release to its press's.
  std::optional<pid_t> route(EventRecord& event);
  void pass(PostedEvent posted, EventStep entry, bool seen = true);
  // Runs one tap's callout and waits for its verdict: the event as it goes on, or none when withheld.
  std::optional<EventRecord> ask(Tap& tap, const PostedEvent& posted, const EventRecord& event);
  void journal(EventStep step, const PostedEvent& posted, const EventRecord& event, std::uint64_t tap);

  World::State& s_;
  HIDState& hid_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Tap>> taps_;  // in the order taps see events
  std::vector<platform::RunLoop::SourceId> sources_;
  std::uint64_t nextTap_ = 1;
  CreationFaults<TapCall> faults_;
  std::map<int, std::uint32_t> pressedIn_;  // by button: the window its press went to (the world's lock)
};

}  // namespace tolka::sim
