/*
 * Carries simulated input events through event taps to the application that receives them. Posted
 * events, hardware input and window-server notices become passages in one stream on the world's
 * thread, and each goes stage by stage: session taps, routing, annotated-session taps, the target
 * process's taps, delivery. A tap that may change events is asked through a callout on the main
 * run loop; the stream stops at that passage until a verdict or a time-out arrives, then resumes
 * at the following tap. Tap lists and the pending verdict are guarded by `mutex_`, the world's
 * state by `s_.mutex`; code here releases one before taking the other.
 */
#include "platform/sim/taps.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/sim/app_model.h"
#include "platform/sim/drags.h"
#include "platform/sim/hid_state.h"
#include "platform/sim/seller.h"

namespace tolka::sim {

using platform::CGEventMask;
using platform::RunLoop;
using platform::TapPort;

// A callout's answer, shared with the main thread, which may give it after the stream stopped waiting.
// The first answer counts: the callback's, the event unchanged when the tap is invalidated first, or
// none at all when the time-out comes first.
struct EventTaps::Verdict {
  Verdict(EventRecord event, std::shared_ptr<Tap> t) : unchanged(std::move(event)), tap(std::move(t)) {}
  // False when an answer was given before.
  bool give(std::optional<EventRecord> answer) {
    // The callback, the invalidation and the time-out can race for this, so the check and the
    // store share one lock. Whoever gets true has decided the verdict and must set the stream
    // going again.
    std::lock_guard<std::mutex> guard(mutex);
    if (answered) return false;
    answered = true;
    event = std::move(answer);
    return true;
  }
  bool expire() { return give(std::nullopt); }
  std::optional<EventRecord> answer() {
    std::lock_guard<std::mutex> guard(mutex);
    return event;
  }

  // The event as it was when the tap was asked; invalidation gives it back as the answer, so the
  // event goes on as if the tap had passed it.
  const EventRecord unchanged;
  const std::shared_ptr<Tap> tap;
  std::mutex mutex;
  bool answered = false;
  std::optional<EventRecord> event;
};

// Outlives the taps backend in callouts still queued on the main run loop; cut when it goes.
struct EventTaps::Link {
  std::mutex mutex;
  EventTaps* taps = nullptr;
  void wake(const std::shared_ptr<Verdict>& verdict) {
    // Held for the whole call: the destructor takes the same mutex to clear `taps`, so it waits
    // for a wake in progress, and a later one finds null and does nothing.
    std::lock_guard<std::mutex> guard(mutex);
    if (taps) taps->wake(verdict);
  }
};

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
  // 0 until a source is made; until then callouts collect in `unsourced_` under the tap's number.
  RunLoop::SourceId source = 0;
};

namespace {

constexpr CGEventMask kKeyBits =
    platform::eventMaskBit(platform::kCGEventKeyDown) | platform::eventMaskBit(platform::kCGEventKeyUp);

// Unchecked cast: the port must not be null and must have been made by this backend.
EventTaps::Tap& tapOf(const TapPort& port) { return static_cast<EventTaps::Tap&>(*port); }

bool isKey(const EventRecord& e) { return e.type == platform::kCGEventKeyDown || e.type == platform::kCGEventKeyUp; }

// Secure keyboard input is on while a secure field holds the focus in the active app's key window (locked).
bool secureInput(const World::State& s) {
  const AppState* a = s.active ? s.app(*s.active) : nullptr;
  if (!a || !a->focusedWindow) return false;
  const std::uint64_t focused = s.nodes.at(a->focusedWindow).firstResponder;
  const NodeState* n = focused ? s.find({a->pid, focused}) : nullptr;
  return n && n->subrole == "AXSecureTextField";
}

// The seller's command-Tab belongs to the app switcher.
bool forSwitcher(const EventRecord& e) {
  return isKey(e) && e.integer(platform::kCGKeyboardEventKeycode) == Seller::kTab &&
         (e.flags & platform::kCGEventFlagMaskCommand);
}

// What a pointer event does to which button (0 left, 1 right).
enum class Press { none, down, held, up };
struct ButtonEvent {
  // -1 stands for an event of no tracked button, such as a plain move. Only presses put buttons
  // into `swallowed_`, so -1 is never found there.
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

// No window counts as outside the menus, so a press on empty screen closes them too.
bool inMenuOf(const AppState& a, const WindowRecord* window) {
  return window && std::find(a.openMenus.begin(), a.openMenus.end(), window->node) != a.openMenus.end();
}

}  // namespace

EventTaps::EventTaps(World::State& state, HIDState& hid) : s_(state), hid_(hid), link_(std::make_shared<Link>()) {
  link_->taps = this;
  platform::installTaps(this);
}

EventTaps::~EventTaps() {
  // Uninstalled before the link is cut, so new tap calls stop coming here first; callouts still
  // queued then find the link empty.
  platform::installTaps(nullptr);
  std::lock_guard<std::mutex> guard(link_->mutex);
  link_->taps = nullptr;
}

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
                        platform::CGEventTapPlacement placement, platform::CGEventTapOptions options, CGEventMask mask,
                        platform::TapCallback callback) {
  bool trusted = false;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    trusted = s_.trusted;
  }
  // Without trust the key bits are dropped from the mask. A tap for key-downs alone ends with mask
  // 0 and is not made, while one for key-downs and left presses is made and sees only the presses.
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
  // Taps made as A (tail), B (head), C (head) end up as C, B, A, the order in which `chain` finds
  // them.
  if (placement == platform::kCGHeadInsertEventTap)
    taps_.insert(taps_.begin(), tap);
  else
    taps_.push_back(tap);
  return tap;
}

TapPort EventTaps::tapCreate(platform::CGEventTapLocation location, platform::CGEventTapPlacement placement,
                             platform::CGEventTapOptions options, CGEventMask mask, platform::TapCallback callback) {
  // `makes` comes first, so a call for the HID location is counted for the staged faults even
  // though it fails anyway.
  if (!makes(TapCall::tapCreate) || location == platform::kCGHIDEventTap) return nullptr;
  return make(std::nullopt, location, placement, options, mask, std::move(callback));
}

TapPort EventTaps::tapCreateForPid(pid_t pid, platform::CGEventTapPlacement placement,
                                   platform::CGEventTapOptions options, CGEventMask mask,
                                   platform::TapCallback callback) {
  if (!makes(TapCall::tapCreateForPid)) return nullptr;
  // The location only fills the field: for a process `chain` filters by pid alone, and equal
  // locations leave its sort with the insertion order.
  return make(pid, platform::kCGAnnotatedSessionEventTap, placement, options, mask, std::move(callback));
}

RunLoop::SourceId EventTaps::createRunLoopSource(const TapPort& port) {
  if (!port || !makes(TapCall::createRunLoopSource)) return 0;
  const RunLoop::SourceId id = RunLoop::main().createSource("event tap", true);
  // Declared before the guard, so it is destroyed after the mutex is released.
  std::vector<platform::Work> waiting;
  std::lock_guard<std::mutex> guard(mutex_);
  Tap& tap = tapOf(port);
  // The source is set and the held callouts are handed over under one lock. Otherwise `callOut`
  // could signal a newer callout ahead of the older ones and break the port's order.
  tap.source = id;
  // Those the run loop no longer holds are forgotten, so that a long-lived world keeps a bounded list.
  std::erase_if(sources_, [](RunLoop::SourceId made) { return !RunLoop::main().hasSource(made); });
  sources_.push_back(id);
  if (const auto found = unsourced_.find(tap.number); found != unsourced_.end()) {
    waiting.swap(found->second);
    unsourced_.erase(found);
  }
  for (platform::Work& work : waiting) RunLoop::main().signal(id, std::move(work));
  return id;
}

// Also switches a timed-out tap on again. Switching off does not release an event already waiting
// for this tap's verdict; that takes an answer, the time-out or `invalidate`.
void EventTaps::tapEnable(const TapPort& port, bool enable) {
  std::lock_guard<std::mutex> guard(mutex_);
  tapOf(port).enabled = enable;
}

bool EventTaps::tapIsEnabled(const TapPort& port) {
  std::lock_guard<std::mutex> guard(mutex_);
  return tapOf(port).enabled && !tapOf(port).invalid;
}

void EventTaps::invalidate(const TapPort& port) {
  std::shared_ptr<Verdict> held;
  // Outside the locked block, so the dropped callouts, and the callbacks they own, are destroyed
  // without `mutex_` held.
  std::vector<platform::Work> dropped;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    Tap& tap = tapOf(port);
    // `ask` tests this flag and sets `pending_` under the same mutex. So either it sees the flag
    // and passes the tap over, or the waiting verdict is found here and released below.
    tap.invalid = true;
    if (pending_ && pending_->tap.get() == &tap) held = pending_;
    if (const auto found = unsourced_.find(tap.number); found != unsourced_.end()) {
      dropped.swap(found->second);
      unsourced_.erase(found);
    }
    if (tap.source) RunLoop::main().discard(tap.source);
  }
  // The port is gone: nothing holds an event for it any longer.
  if (held && held->give(held->unchanged)) wake(held);
}

void EventTaps::enter(const PostedEvent& posted) {
  // Only an event posted at the HID level moves the pointer, and it does so now, not when its turn
  // in the stream comes.
  if (posted.tap == platform::kCGHIDEventTap && movesPointer(posted.event)) {
    std::lock_guard<std::mutex> guard(s_.mutex);
    s_.movePointer(posted.event.location);
  }
  s_.actor.at(posted.time, [this, posted] { queue({posted, EventStep::posted, true}); });
}

void EventTaps::input(const EventRecord& event, bool seen) {
  hid_.hardware(event);
  if (movesPointer(event)) {
    std::lock_guard<std::mutex> guard(s_.mutex);
    s_.movePointer(event.location);
    const ButtonEvent button = buttonEvent(event.type);
    // Only the left button's press and release are reported to the drags; a drag event just moves
    // the pointer.
    if (button.button == 0 && button.press != Press::held) {
      s_.drags->hardwareButton(button.press == Press::down, event.location);
    }
  }
  // With neither process nor tap location given, the passage later starts from the HID level and
  // so meets all the session taps.
  PostedEvent entering{std::nullopt, std::nullopt, platform::uptime(), event};
  s_.actor.at(entering.time, [this, entering, seen] { queue({entering, EventStep::input, seen}); });
}

void EventTaps::send(pid_t pid, const EventRecord& event, platform::Work then) {
  queue({{pid, std::nullopt, platform::uptime(), event}, EventStep::posted, true, std::move(then), true});
}

std::vector<std::shared_ptr<EventTaps::Tap>> EventTaps::chain(std::optional<pid_t> pid,
                                                              platform::CGEventTapLocation from) {
  std::vector<std::shared_ptr<Tap>> found;
  std::lock_guard<std::mutex> guard(mutex_);
  for (const std::weak_ptr<Tap>& weak : taps_) {
    std::shared_ptr<Tap> tap = weak.lock();
    // Two empty pids compare equal, so a session chain takes only session taps. With `from` at the
    // annotated-session location, plain session taps are left out as well; for a process `from`
    // has no effect.
    if (!tap || tap->pid != pid || (!pid && tap->location < from)) continue;
    found.push_back(std::move(tap));
  }
  // Session taps before annotated-session ones; within a location, as inserted.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a->location < b->location; });
  return found;
}

std::optional<pid_t> EventTaps::route(EventRecord& event) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  // The range takes in modifier changes, which `isKey` leaves out: they follow the keyboard focus
  // but are not hidden by secure input.
  const bool keyboard = event.type >= platform::kCGEventKeyDown && event.type <= platform::kCGEventFlagsChanged;
  AppState* tracking = menuTakingHardware(s_);
  if (keyboard) {
    const pid_t owner = tracking ? tracking->pid : s_.keyFocus.owner;
    if (!owner) return std::nullopt;
    event.integers[platform::kCGEventTargetUnixProcessID] = owner;
    return owner;
  }
  const WindowRecord* under = s_.windowAt(event.location);
  const WindowRecord* receiver = under;
  const ButtonEvent button = buttonEvent(event.type);
  // Comes before the press bookkeeping, so the drags of a press that closed a menu reach no
  // window. The release ends this, and the next press is routed normally.
  if (swallowed_.contains(button.button)) {
    if (button.press == Press::up) swallowed_.erase(button.button);
    return std::nullopt;
  }
  if (tracking && button.press == Press::down && !inMenuOf(*tracking, under)) {
    s_.closeMenus(*tracking);
    swallowed_.insert(button.button);
    return std::nullopt;
  }
  // The window is remembered by number and looked up again later, since it may close while the
  // button is down. Press in window 7 and drag over window 9: 9 is noted as under the pointer, 7
  // receives. If 7 has gone, the window under the pointer receives.
  if (button.press == Press::down) {
    if (under)
      pressedIn_[button.button] = under->number;
    else
      pressedIn_.erase(button.button);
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
  event.integers[kWindowNumberField] = receiver->number;
  event.integers[platform::kCGEventTargetUnixProcessID] = receiver->owner;
  return receiver->owner;
}

bool EventTaps::lives(pid_t pid) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const AppState* a = s_.app(pid);
  return a && a->alive;
}

bool EventTaps::hidden(const EventRecord& event) {
  if (!isKey(event)) return false;
  std::lock_guard<std::mutex> guard(s_.mutex);
  return secureInput(s_);
}

// May be reentered from a passage's `then`. While `advance` is running the new passage is only
// appended, and the outer loop takes it in its turn.
void EventTaps::queue(Passage passage) {
  stream_.push_back(std::move(passage));
  if (!advancing_) advance();
}

void EventTaps::advance() {
  advancing_ = true;
  while (!stream_.empty()) {
    {
      // A passage queued during a wait gets here too. Without this check the front event would
      // move on to its next tap before the verdict is in.
      std::lock_guard<std::mutex> guard(mutex_);
      if (pending_) break;
    }
    if (!go(stream_.front())) break;
    finish();
  }
  advancing_ = false;
}

void EventTaps::finish() {
  // Moved out and the passage popped before it runs, because `then` may queue another event and
  // start the stream, which must not find the finished one in front.
  const platform::Work then = std::move(stream_.front().then);
  stream_.pop_front();
  if (then) then();
}

bool EventTaps::go(Passage& p) {
  for (;;) {
    while (p.next < p.taps.size()) {
      // `next` moves on before the tap is asked, so after a wait the passage resumes with the
      // following tap and does not ask the same one twice.
      if (ask(p.taps[p.next++], p)) return false;
    }
    if (nextStage(p)) return true;
  }
}

bool EventTaps::nextStage(Passage& p) {
  using Stage = Passage::Stage;
  p.next = 0;
  switch (p.stage) {
    case Stage::entering:
      // Ends the passage without a journal entry; `finish` still runs its `then`.
      if (p.toLiving && !lives(*p.posted.pid)) return true;
      journal(p.entry, p.posted, p.event, 0);
      // Decided once, on entering: a secure field that gains or loses the focus later does not
      // change who sees this event.
      if (p.seen && hidden(p.event)) p.seen = false;
      if (p.posted.pid) {
        p.target = p.posted.pid;
        p.stage = Stage::process;
        if (p.seen) p.taps = chain(p.target, platform::kCGHIDEventTap);
        return false;
      }
      p.stage = Stage::session;
      if (p.seen) p.taps = chain(std::nullopt, p.posted.tap.value_or(platform::kCGHIDEventTap));
      {
        // The chain is sorted by location, so one cut splits it. The annotated-session part is set
        // aside now, which means a tap made while the session taps are being asked does not see
        // this event there.
        const auto annotated = std::find_if(p.taps.begin(), p.taps.end(), [](const std::shared_ptr<Tap>& tap) {
          return tap->location >= platform::kCGAnnotatedSessionEventTap;
        });
        p.annotated.assign(annotated, p.taps.end());
        p.taps.erase(annotated, p.taps.end());
      }
      return false;
    case Stage::session:
      // Routed only now, since a session tap may have changed the event's location or type. The
      // target then stays fixed, whatever later taps change.
      p.target = route(p.event);
      p.stage = Stage::annotated;
      p.taps = std::move(p.annotated);
      return false;
    case Stage::annotated:
      // Only the seller's own input: a posted command-Tab goes on to the process like any other
      // key.
      if (p.entry == EventStep::input && forSwitcher(p.event)) {
        journal(EventStep::switcher, p.posted, p.event, 0);
        return true;
      }
      if (!p.target) {
        journal(EventStep::unrouted, p.posted, p.event, 0);
        return true;
      }
      p.stage = Stage::process;
      p.taps = p.seen ? chain(p.target, platform::kCGHIDEventTap) : std::vector<std::shared_ptr<Tap>>{};
      return false;
    case Stage::process:
      break;
  }
  PostedEvent delivered = p.posted;
  delivered.pid = p.target;
  journal(EventStep::delivered, delivered, p.event, 0);
  // Locked only after the journal call, which takes this same non-recursive mutex itself and would
  // deadlock.
  std::lock_guard<std::mutex> guard(s_.mutex);
  s_.takeEvent(*p.target, p.event);
  return true;
}

void EventTaps::callOut(const Tap& tap, platform::Work work) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (tap.source)
    RunLoop::main().signal(tap.source, std::move(work));
  else
    unsourced_[tap.number].push_back(std::move(work));
}

bool EventTaps::ask(const std::shared_ptr<Tap>& tap, const Passage& p) {
  auto verdict = std::make_shared<Verdict>(p.event, tap);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The mask has 64 bits, one for each type, so a higher type is refused before its bit is
    // computed.
    if (!tap->enabled || tap->invalid || p.event.type >= 64 || !(tap->mask & platform::eventMaskBit(p.event.type))) {
      return false;
    }
    // Set before the callout is sent, so that an invalidation or an early answer finds the verdict
    // waiting.
    if (!tap->listenOnly) pending_ = verdict;
  }
  std::shared_ptr<Link> link = tap->listenOnly ? nullptr : link_;
  // Runs on the main thread with its own copy of the event. A null answer withholds the event. An
  // answer after the time-out loses in `give` and wakes nothing, and a listen-only tap has no
  // link, so its answer has no effect.
  callOut(*tap, [callback = tap->callback, verdict, link, given = QuartzEvents::make(p.event), type = p.event.type] {
    const platform::Event answer = callback(type, given);
    if (verdict->give(answer ? std::optional(QuartzEvents::contents(answer)) : std::nullopt) && link) {
      link->wake(verdict);
    }
  });
  if (tap->listenOnly) return false;
  // Asked at 5.0, the tap has until 6.0 of virtual time. One id is enough, as the stream waits for
  // one verdict at a time.
  timeout_ = s_.actor.at(
      platform::uptime() + kTapTimeout, [this, verdict] { timedOut(verdict); }, Actor::Phase::giveUp);
  return true;
}

// Called from other threads; the actor takes the answer over to the world's thread, where
// `stream_` may be touched.
void EventTaps::wake(const std::shared_ptr<Verdict>& verdict) {
  s_.actor.at(platform::uptime(), [this, verdict] { answered(verdict); });
}

void EventTaps::answered(const std::shared_ptr<Verdict>& verdict) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // A verdict no longer waited for must not touch the front passage, which may be another event
    // by now.
    if (pending_ != verdict) return;
    pending_.reset();
  }
  s_.actor.cancel(timeout_);
  Passage& p = stream_.front();
  if (std::optional<EventRecord> next = verdict->answer()) {
    p.event = std::move(*next);
  } else {
    // No event in the answer means the tap swallowed it. `finish` removes the front passage, so
    // `p` must not be used after it.
    journal(EventStep::withheld, p.posted, p.event, verdict->tap->number);
    finish();
  }
  advance();
}

void EventTaps::timedOut(const std::shared_ptr<Verdict>& verdict) {
  // Answered in time: the answer is on its way to the stream.
  if (!verdict->expire()) return;
  Tap& tap = *verdict->tap;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Needs no comparison: winning `expire` proves that no answer was given, so the stream is
    // still waiting for this verdict.
    pending_.reset();
    tap.enabled = false;
  }
  journal(EventStep::tapTimedOut, stream_.front().posted, stream_.front().event, tap.number);
  EventRecord notice;
  notice.type = platform::kCGEventTapDisabledByTimeout;
  notice.timestamp = platform::uptimeNanoseconds();
  // Sent whatever the tap's mask, behind the callout still unanswered, and its result is ignored.
  // The event itself was left as it was and goes on to the next tap.
  callOut(tap, [callback = tap.callback, notice] { callback(notice.type, QuartzEvents::make(notice)); });
  advance();
}

void EventTaps::journal(EventStep step, const PostedEvent& posted, const EventRecord& event, std::uint64_t tap) {
  // Takes the world's lock itself, so callers must not hold it.
  std::lock_guard<std::mutex> guard(s_.mutex);
  s_.journal.add(EventPassage{platform::uptime(), step, posted.pid, posted.tap, tap, event});
}

}  // namespace tolka::sim
