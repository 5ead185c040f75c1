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
//   the window under them, except that a button's drags and release go where its press went. While an
//   app whose open menu takes the seller's input (OpenMenuInput::takesHardware) is not the active one,
//   keys go to it, and a press outside its menus closes them and goes nowhere, its release too. The window
//   under the pointer is noted in fields 91 and 92, the receiving window in field 51. Past the session
//   taps the event passes that process's taps. An event nobody takes still passes the annotated-session
//   taps, without a receiver.
// - Events pass the taps one at a time, in the order they entered. A callout runs on the main run loop
//   once the tap's source is added there: the tap's port keeps its callouts in order, from the tap's
//   making (before its source is made or added, and while it is removed) until it is invalidated. The
//   event stream waits for a verdict up to kTapTimeout of virtual time (the platform names no number),
//   the events behind it queued, and then lets the event pass unchanged, switches the tap off and tells
//   it so once, through the port too. Only the stream waits: accessibility answers, scheduled changes,
//   launches and the HID state go on meanwhile, and the seller's input moves the HID state at its own
//   instant. A listen-only tap is not waited for, nor is an invalidated one: an event waiting for its
//   verdict goes on unchanged. Whoever posts is never blocked.
// - While a secure field holds the focus in the key window of the active app, secure keyboard input is
//   on: no tap sees key-downs and key-ups, hardware or posted; other events pass as usual.
// - The seller's command-Tab (a Tab key-down or key-up with command held) passes the session and the
//   annotated-session taps, with its receiver, and is then the app switcher's: no tap of that process
//   sees it and no application receives it.
// - Making a tap, or a run-loop source for one, can fail; faults stage that.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/sim/creation_faults.h"
#include "platform/sim/events.h"
#include "platform/sim/state.h"
#include "platform/taps.h"

namespace tolka::sim {

class HIDState;

// Whether the event moves the real pointer when it enters at the HID level (tooltips.cpp).
bool movesPointer(const EventRecord& event);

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
  // that process's taps only, or none when the process has ended by its turn; `then` runs on the
  // world's thread once it has passed them.
  void send(pid_t pid, const EventRecord& event, platform::Work then = {});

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
  struct Verdict;
  struct Link;
  // An event on its way through the taps.
  struct Passage {
    enum class Stage { entering, session, annotated, process };
    Passage(PostedEvent p, EventStep e, bool s, platform::Work t = {}, bool l = false)
        : posted(std::move(p)), entry(e), seen(s), then(std::move(t)), toLiving(l), event(posted.event) {}
    PostedEvent posted;
    EventStep entry;   // how it came: posted or the seller's input
    bool seen = true;  // false: it passes no tap, as while they are switched off
    platform::Work then;
    bool toLiving = false;  // the window server's own: nobody sees it once its process has ended
    EventRecord event;      // as the taps so far left it
    Stage stage = Stage::entering;
    std::vector<std::shared_ptr<Tap>> taps;       // of this stage, in the order they see it
    std::size_t next = 0;                         // the next of them
    std::vector<std::shared_ptr<Tap>> annotated;  // the annotated-session ones, after the routing
    std::optional<pid_t> target;
  };

  platform::TapPort make(std::optional<pid_t> pid, platform::CGEventTapLocation location,
                         platform::CGEventTapPlacement placement, platform::CGEventTapOptions options,
                         platform::CGEventMask mask, platform::TapCallback callback);
  bool makes(TapCall call);  // counts the call; false when a fault makes it fail
  // The session taps from `from` on (no `pid`), or the taps of process `pid`, in the order they see events.
  std::vector<std::shared_ptr<Tap>> chain(std::optional<pid_t> pid, platform::CGEventTapLocation from);
  // Where an event from the session goes, noted in the event: keys to the keyboard-focus owner, the
  // pointer's events to the owner of the window under it, a button's drags and release to its press's.
  std::optional<pid_t> route(EventRecord& event);
  bool lives(pid_t pid);
  // Whether no tap may see the event: a key while secure keyboard input is on.
  bool hidden(const EventRecord& event);

  // The event stream, on the world's thread.
  void queue(Passage passage);
  // Takes the stream on until it is empty or waits for a verdict.
  void advance();
  // Takes the front event as far as it goes: false when it waits for a verdict.
  bool go(Passage& p);
  // Moves `p` to its next stage of taps; true when it has none left.
  bool nextStage(Passage& p);
  void finish();  // the front event has passed
  // Runs the tap's callout if it takes the event; true when the stream waits for its verdict.
  bool ask(const std::shared_ptr<Tap>& tap, const Passage& p);
  // Sends work to the tap's port, to run where its source is added.
  void callOut(const Tap& tap, platform::Work work);
  void wake(const std::shared_ptr<Verdict>& verdict);  // the verdict was given: the stream goes on
  void answered(const std::shared_ptr<Verdict>& verdict);
  void timedOut(const std::shared_ptr<Verdict>& verdict);
  void journal(EventStep step, const PostedEvent& posted, const EventRecord& event, std::uint64_t tap);

  World::State& s_;
  HIDState& hid_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Tap>> taps_;  // in the order taps see events
  std::vector<platform::RunLoop::SourceId> sources_;
  // By tap number: what its port holds before it has a source (kept apart from the tap, which the
  // callouts hold).
  std::map<std::uint64_t, std::vector<platform::Work>> unsourced_;
  std::uint64_t nextTap_ = 1;
  CreationFaults<TapCall> faults_;
  std::shared_ptr<Verdict> pending_;  // the verdict the stream waits for
  // On the world's thread only.
  std::deque<Passage> stream_;
  bool advancing_ = false;
  Actor::Id timeout_ = 0;                   // the world's item that ends the wait for `pending_`
  std::shared_ptr<Link> link_;              // how callouts on the main run loop reach the stream
  std::set<int> swallowed_;                 // buttons whose press closed a menu: their drags and release go nowhere
  std::map<int, std::uint32_t> pressedIn_;  // by button: the window its press went to (the world's lock)
};

}  // namespace tolka::sim
