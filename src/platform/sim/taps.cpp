#include "platform/sim/taps.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/sim/hid_state.h"

namespace tolka::sim {

using platform::CGEventMask;
using platform::RunLoop;
using platform::TapPort;

namespace {

// A callout's answer, shared with the main thread, which may give it after the world stopped waiting.
// The first answer counts: the callback's, or the event unchanged when the tap is invalidated first.
struct Verdict {
  explicit Verdict(EventRecord event) : unchanged(std::move(event)) {}
  void give(std::optional<EventRecord> answer) {
    std::lock_guard<std::mutex> guard(mutex);
    if (answered) return;
    answered = true;
    event = std::move(answer);
    given.signal();
  }

  const EventRecord unchanged;
  std::mutex mutex;
  platform::Semaphore given;
  bool answered = false;
  std::optional<EventRecord> event;
};

}  // namespace

struct EventTaps::Tap final : platform::TapPortObject {
  std::uint64_t number = 0;
  std::optional<pid_t> pid;  // none: a session tap
  platform::CGEventTapLocation location = platform::kCGSessionEventTap;
  bool listenOnly = false;
  CGEventMask mask = 0;
  platform::TapCallback callback;
  // Guarded by the owner's mutex.
  bool enabled = true;
  bool invalid = false;
  RunLoop::SourceId source = 0;
  std::vector<std::weak_ptr<Verdict>> waiting;  // events held for this tap's verdict
};

namespace {

constexpr platform::CGEventField kWindowNumber = 51;
constexpr CGEventMask kKeyBits = platform::eventMaskBit(platform::kCGEventKeyDown) |
                                 platform::eventMaskBit(platform::kCGEventKeyUp);

EventTaps::Tap& tapOf(const TapPort& port) { return static_cast<EventTaps::Tap&>(*port); }

// What a pointer event does to which button (0 left, 1 right).
enum class Press { none, down, held, up };
struct ButtonEvent {
  int button = -1;
  Press press = Press::none;
};
ButtonEvent buttonEvent(platform::CGEventType type) {
  switch (type) {
    case platform::kCGEventLeftMouseDown:
      return {0, Press::down};
    case platform::kCGEventLeftMouseDragged:
      return {0, Press::held};
    case platform::kCGEventLeftMouseUp:
      return {0, Press::up};
    case platform::kCGEventRightMouseDown:
      return {1, Press::down};
    case platform::kCGEventRightMouseDragged:
      return {1, Press::held};
    case platform::kCGEventRightMouseUp:
      return {1, Press::up};
    default:
      return {};
  }
}

}  // namespace

EventTaps::EventTaps(World::State& state, HIDState& hid) : s_(state), hid_(hid) { platform::installTaps(this); }

EventTaps::~EventTaps() { platform::installTaps(nullptr); }

void EventTaps::inject(TapFault fault) {
  std::lock_guard<std::mutex> guard(mutex_);
  faults_.inject(fault);
}

LiveTaps EventTaps::live() const {
  std::lock_guard<std::mutex> guard(mutex_);
  LiveTaps live;
  live.taps = static_cast<std::size_t>(
      std::count_if(taps_.begin(), taps_.end(), [](const std::weak_ptr<Tap>& t) { return !t.expired(); }));
  live.sources = static_cast<std::size_t>(std::count_if(
      sources_.begin(), sources_.end(), [](RunLoop::SourceId id) { return RunLoop::main().hasSource(id); }));
  return live;
}

bool EventTaps::makes(TapCall call) {
  std::lock_guard<std::mutex> guard(mutex_);
  return faults_.makes(call);
}

TapPort EventTaps::make(std::optional<pid_t> pid, platform::CGEventTapLocation location,
                        platform::CGEventTapPlacement placement,
                        platform::CGEventTapOptions options, CGEventMask mask, platform::TapCallback callback) {
  bool trusted = false;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    trusted = s_.trusted;
  }
  if (!trusted) mask &= ~kKeyBits;
  if (mask == 0) return nullptr;
  auto tap = std::make_shared<Tap>();
  tap->pid = pid;
  tap->location = location;
  tap->listenOnly = options == platform::kCGEventTapOptionListenOnly;
  tap->mask = mask;
  tap->callback = std::move(callback);
  std::lock_guard<std::mutex> guard(mutex_);
  tap->number = nextTap_++;
  std::erase_if(taps_, [](const std::weak_ptr<Tap>& t) { return t.expired(); });
  if (placement == platform::kCGHeadInsertEventTap) taps_.insert(taps_.begin(), tap);
  else taps_.push_back(tap);
  return tap;
}

TapPort EventTaps::tapCreate(platform::CGEventTapLocation location, platform::CGEventTapPlacement placement,
                             platform::CGEventTapOptions options, CGEventMask mask, platform::TapCallback callback) {
  if (!makes(TapCall::tapCreate) || location == platform::kCGHIDEventTap) return nullptr;
  return make(std::nullopt, location, placement, options, mask, std::move(callback));
}

TapPort EventTaps::tapCreateForPid(pid_t pid, platform::CGEventTapPlacement placement,
                                   platform::CGEventTapOptions options, CGEventMask mask,
                                   platform::TapCallback callback) {
  if (!makes(TapCall::tapCreateForPid)) return nullptr;
  return make(pid, platform::kCGAnnotatedSessionEventTap, placement, options, mask, std::move(callback));
}

RunLoop::SourceId EventTaps::createRunLoopSource(const TapPort& port) {
  if (!port || !makes(TapCall::createRunLoopSource)) return 0;
  const RunLoop::SourceId id = RunLoop::main().createSource("event tap");
  std::lock_guard<std::mutex> guard(mutex_);
  tapOf(port).source = id;
  sources_.push_back(id);
  return id;
}

void EventTaps::tapEnable(const TapPort& port, bool enable) {
  std::lock_guard<std::mutex> guard(mutex_);
  tapOf(port).enabled = enable;
}

bool EventTaps::tapIsEnabled(const TapPort& port) {
  std::lock_guard<std::mutex> guard(mutex_);
  return tapOf(port).enabled && !tapOf(port).invalid;
}

void EventTaps::invalidate(const TapPort& port) {
  std::vector<std::weak_ptr<Verdict>> waiting;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    tapOf(port).invalid = true;
    waiting.swap(tapOf(port).waiting);
  }
  // The port is gone: nothing holds an event for it any longer.
  for (const std::weak_ptr<Verdict>& weak : waiting) {
    if (const std::shared_ptr<Verdict> verdict = weak.lock()) verdict->give(verdict->unchanged);
  }
}

void EventTaps::enter(const PostedEvent& posted) {
  s_.actor.at(posted.time, [this, posted] { pass(posted, EventStep::posted); });
}

void EventTaps::input(const EventRecord& event, bool seen) {
  hid_.hardware(event);
  PostedEvent entering{std::nullopt, std::nullopt, platform::uptime(), event};
  s_.actor.at(entering.time, [this, entering, seen] { pass(entering, EventStep::input, seen); });
}

void EventTaps::send(pid_t pid, const EventRecord& event) {
  pass({pid, std::nullopt, platform::uptime(), event}, EventStep::posted);
}

std::vector<std::shared_ptr<EventTaps::Tap>> EventTaps::chain(std::optional<pid_t> pid,
                                                              platform::CGEventTapLocation from) {
  std::vector<std::shared_ptr<Tap>> found;
  std::lock_guard<std::mutex> guard(mutex_);
  for (const std::weak_ptr<Tap>& weak : taps_) {
    std::shared_ptr<Tap> tap = weak.lock();
    if (!tap || tap->pid != pid || (!pid && tap->location < from)) continue;
    found.push_back(std::move(tap));
  }
  // Session taps before annotated-session ones; within a location, as inserted.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a->location < b->location; });
  return found;
}

bool EventTaps::passTaps(const std::vector<std::shared_ptr<Tap>>& taps, const PostedEvent& posted,
                         EventRecord& event) {
  for (const std::shared_ptr<Tap>& tap : taps) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (!tap->enabled || tap->invalid || event.type >= 64 || !(tap->mask & platform::eventMaskBit(event.type))) {
        continue;
      }
    }
    std::optional<EventRecord> next = ask(*tap, posted, event);
    if (!next) {
      journal(EventStep::withheld, posted, event, tap->number);
      return false;
    }
    event = std::move(*next);
  }
  return true;
}

std::optional<pid_t> EventTaps::route(EventRecord& event) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const bool keyboard = event.type >= platform::kCGEventKeyDown && event.type <= platform::kCGEventFlagsChanged;
  if (keyboard) {
    if (!s_.keyFocus.owner) return std::nullopt;
    event.integers[platform::kCGEventTargetUnixProcessID] = s_.keyFocus.owner;
    return s_.keyFocus.owner;
  }
  const WindowRecord* under = s_.windowAt(event.location);
  const WindowRecord* receiver = under;
  const ButtonEvent button = buttonEvent(event.type);
  if (button.press == Press::down) {
    if (under) pressedIn_[button.button] = under->number;
    else pressedIn_.erase(button.button);
  } else if (button.press != Press::none) {
    const auto found = pressedIn_.find(button.button);
    if (found != pressedIn_.end()) {
      if (const WindowRecord* pressedIn = s_.record(found->second)) receiver = pressedIn;
      if (button.press == Press::up) pressedIn_.erase(found);
    }
  }
  if (under) {
    event.integers[platform::kCGMouseEventWindowUnderMousePointer] = under->number;
    event.integers[platform::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent] = under->number;
  }
  if (!receiver) return std::nullopt;
  event.integers[kWindowNumber] = receiver->number;
  event.integers[platform::kCGEventTargetUnixProcessID] = receiver->owner;
  return receiver->owner;
}

void EventTaps::pass(PostedEvent posted, EventStep entry, bool seen) {
  journal(entry, posted, posted.event, 0);
  EventRecord event = posted.event;
  std::optional<pid_t> target = posted.pid;
  if (!target) {
    std::vector<std::shared_ptr<Tap>> session;
    if (seen) session = chain(std::nullopt, posted.tap.value_or(platform::kCGHIDEventTap));
    const auto annotated = std::find_if(session.begin(), session.end(), [](const std::shared_ptr<Tap>& tap) {
      return tap->location >= platform::kCGAnnotatedSessionEventTap;
    });
    if (!passTaps({session.begin(), annotated}, posted, event)) return;
    target = route(event);
    if (!passTaps({annotated, session.end()}, posted, event)) return;
    if (!target) {
      journal(EventStep::unrouted, posted, event, 0);
      return;
    }
  }
  if (seen && !passTaps(chain(target, platform::kCGHIDEventTap), posted, event)) return;
  PostedEvent delivered = posted;
  delivered.pid = target;
  journal(EventStep::delivered, delivered, event, 0);
  std::lock_guard<std::mutex> guard(s_.mutex);
  s_.takeEvent(*target, event);
}

std::optional<EventRecord> EventTaps::ask(Tap& tap, const PostedEvent& posted, const EventRecord& event) {
  auto verdict = std::make_shared<Verdict>(event);
  const platform::Event given = QuartzEvents::make(event);
  const platform::TapCallback callback = tap.callback;
  RunLoop::SourceId source = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (tap.invalid) return event;
    source = tap.source;
    if (!tap.listenOnly) tap.waiting.push_back(verdict);
  }
  RunLoop::main().signal(source, [callback, verdict, given, type = event.type] {
    const platform::Event answer = callback(type, given);
    verdict->give(answer ? std::optional(QuartzEvents::contents(answer)) : std::nullopt);
  });
  if (tap.listenOnly) return event;
  const bool answered = verdict->given.wait(platform::uptime() + kTapTimeout);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    std::erase_if(tap.waiting, [&verdict](const std::weak_ptr<Verdict>& w) {
      const std::shared_ptr<Verdict> held = w.lock();
      return !held || held == verdict;
    });
  }
  if (answered) {
    std::lock_guard<std::mutex> guard(verdict->mutex);
    return verdict->event;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    tap.enabled = false;
  }
  journal(EventStep::tapTimedOut, posted, event, tap.number);
  EventRecord notice;
  notice.type = platform::kCGEventTapDisabledByTimeout;
  notice.timestamp = platform::uptimeNanoseconds();
  RunLoop::main().signal(source, [callback, notice] { callback(notice.type, QuartzEvents::make(notice)); });
  return event;
}

void EventTaps::journal(EventStep step, const PostedEvent& posted, const EventRecord& event, std::uint64_t tap) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  s_.journal.add(EventPassage{platform::uptime(), step, posted.pid, posted.tap, tap, event});
}

}  // namespace tolka::sim
