#include "input/guard/focus_tap.h"

#include <algorithm>

#include "accessibility/window_records.h"
#include "base/json.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/window_server.h"

namespace tolka {

namespace {

using platform::CGEventType;
using platform::Event;
using platform::EventsBackend;

constexpr platform::CGEventField kNoticeCode = 64;
constexpr platform::CGEventField kNoticeOtherProcess = 73;
constexpr std::int64_t kLossCode = 0x4000;
constexpr std::int64_t kLossCodeOther = 0x1000;
constexpr std::int64_t kGainCode = 0x8000;
constexpr std::int64_t kTabKey = 48;

// The answer that keeps an event from going on.
const Event kWithheld;

std::int64_t field(const Event& event, platform::CGEventField number) {
  return platform::events().getIntegerValueField(event, number);
}

bool isLoss(std::int64_t code) { return code == kLossCode || code == kLossCodeOther; }

bool isButtonDown(CGEventType type) { return std::ranges::find(kButtonDowns, type) != kButtonDowns.end(); }

bool isActivity(CGEventType type) { return std::ranges::find(kActivityTypes, type) != kActivityTypes.end(); }

bool isRepeat(CGEventType type, const Event& event) {
  return type == platform::kCGEventKeyDown && field(event, platform::kCGKeyboardEventAutorepeat) != 0;
}

// The owner of the window under the pointer, as the window server lists that one window.
std::optional<pid_t> windowOwner(std::int64_t number) {
  if (number < 1 || number > 0xFFFFFFFF) return std::nullopt;
  const auto windows = windowRecords(platform::kCGWindowListOptionIncludingWindow, static_cast<std::uint32_t>(number));
  if (!windows || windows->empty()) return std::nullopt;
  return windows->front().owner;
}

}  // namespace

std::shared_ptr<FocusTap> FocusTap::make(std::weak_ptr<FocusGuard> owner, std::optional<pid_t> pid,
                                         platform::CGEventMask mask) {
  auto tap = std::make_shared<FocusTap>(std::move(owner));
  // The platform holds the callback for as long as the port lives; the tap must not be kept by it.
  platform::TapCallback callback = [weak = std::weak_ptr<FocusTap>(tap)](CGEventType type, const Event& event) {
    const std::shared_ptr<FocusTap> self = weak.lock();
    return self ? self->callback(type, event) : event;
  };
  platform::TapsBackend& taps = platform::taps();
  tap->port_ = pid ? taps.tapCreateForPid(*pid, platform::kCGTailAppendEventTap, platform::kCGEventTapOptionDefault,
                                          mask, std::move(callback))
                   : taps.tapCreate(platform::kCGAnnotatedSessionEventTap, platform::kCGTailAppendEventTap,
                                    platform::kCGEventTapOptionDefault, mask, std::move(callback));
  if (!tap->port_) return nullptr;
  tap->source_ = taps.createRunLoopSource(tap->port_);
  if (tap->source_) {
    platform::RunLoop::main().addSource(tap->source_);
    taps.tapEnable(tap->port_, true);
  }
  if (!tap->source_ || !taps.tapIsEnabled(tap->port_)) {
    tap->remove();
    return nullptr;
  }
  return tap;
}

bool FocusTap::enabled() const { return port_ && platform::taps().tapIsEnabled(port_); }

void FocusTap::remove() {
  if (source_) platform::RunLoop::main().removeSource(source_);
  if (port_) platform::taps().invalidate(port_);
}

Event FocusTap::callback(CGEventType type, const Event& event) {
  // An event reaching a switched-off tap has already gone on unchanged, so whatever we answer is
  // ignored: redirecting it would deliver it twice.
  if (type == platform::kCGEventTapDisabledByTimeout || type == platform::kCGEventTapDisabledByUserInput ||
      !enabled()) {
    // Events went by unseen: the guard can no longer tell the seller's doing from the agent's.
    if (const std::shared_ptr<FocusGuard> guard = owner_.lock()) guard->yield();
    platform::taps().tapEnable(port_, true);
    return event;
  }
  const std::shared_ptr<FocusGuard> guard = owner_.lock();
  // Our own posts go through untouched.
  if (!guard || field(event, platform::kCGEventSourceUnixProcessID) == platform::processIdentifier()) return event;
  return decide(*guard, type, event);
}

Event FocusTap::decide(FocusGuard& guard, CGEventType type, const Event& event) {
  const bool hardware = field(event, platform::kCGEventSourceStateID) == platform::kCGEventSourceStateHIDSystemState;
  if (hardware && isActivity(type)) guard.observedActivity_ = counts(kActivityTypes);
  if (hardware && (type == platform::kCGEventKeyDown || type == platform::kCGEventKeyUp)) {
    if (const std::optional<Event> decided = followHeld(guard, type, event)) return *decided;
  }
  if (isButtonDown(type)) {
    pressed(guard, event);
    return event;
  }
  if (type == kFocusNoticeType) noteGainOnItsWay(guard, event);
  if (type == kFocusNoticeType && guard.lossTold_) return afterToldLoss(guard, event);
  if (guard.yielded_ || guard.taps_.empty()) return event;
  if (type == kFocusNoticeType) return notice(guard, event);
  if (type == platform::kCGEventKeyDown || type == platform::kCGEventKeyUp || type == platform::kCGEventFlagsChanged) {
    return key(guard, type, event);
  }
  return event;
}

// A key whose press went to the seller's application: its repeats and its release follow it there.
std::optional<Event> FocusTap::followHeld(FocusGuard& guard, CGEventType type, const Event& event) {
  const auto found = guard.held_.find(field(event, platform::kCGKeyboardEventKeycode));
  if (found == guard.held_.end()) return std::nullopt;
  const RedirectedKey held = found->second;
  const bool repeat = isRepeat(type, event);
  if (!repeat) guard.held_.erase(found);
  const pid_t destination = held.destination.processIdentifier;
  if (FocusGuard::terminated(held.destination)) return std::nullopt;
  if (type == platform::kCGEventKeyDown && !repeat) {
    // A new press of the same key: the earlier one ends where it went, and this one is judged afresh.
    postInput(held.release, destination);
    return std::nullopt;
  }
  if (field(event, platform::kCGEventTargetUnixProcessID) == destination) return event;
  EventsBackend& events = platform::events();
  Event copy = events.createCopy(event);
  if (!copy && type == platform::kCGEventKeyUp) copy = held.release;
  if (!copy) {
    copy = held.down;
    events.setIntegerValueField(copy, platform::kCGKeyboardEventAutorepeat, 1);
  }
  postInput(copy, destination);
  return kWithheld;
}

// A press into the seller's own window, with no focus change in flight, is the seller going on with
// their work; any other press is the seller taking over.
void FocusTap::pressed(FocusGuard& guard, const Event& event) {
  guard.buttons_ = counts(kButtonDowns);
  guard.request_.reset();
  const pid_t user = guard.user_.processIdentifier;
  const std::optional<pid_t> owner = windowOwner(field(event, platform::kCGMouseEventWindowUnderMousePointer));
  const bool ownWindow = owner == user && field(event, platform::kCGEventTargetUnixProcessID) == user &&
                         !guard.targetIsUser() && !guard.keyTransfer_ && !guard.frontRequest_;
  if (!ownWindow) guard.yield();
}

// The target giving the keyboard back to the seller's application announces the gain the stop waits for.
void FocusTap::noteGainOnItsWay(FocusGuard& guard, const Event& event) {
  if (guard.targetIsUser()) return;
  const std::int64_t code = field(event, kNoticeCode) & 0xFFFF;
  const std::int64_t receiver = field(event, platform::kCGEventTargetUnixProcessID);
  if (receiver == guard.target_.processIdentifier && isLoss(code) &&
      field(event, kNoticeOtherProcess) == guard.user_.processIdentifier) {
    guard.gainOnItsWay_ = true;
  } else if (receiver == guard.user_.processIdentifier && code == kGainCode) {
    guard.gainOnItsWay_ = false;
  }
}

// The loss told late is posted behind whatever the window server had already queued for the seller's
// application; a gain among that would arrive before it and leave the application believing it lost
// the keyboard it holds. Sent again, the gain lands after the loss.
Event FocusTap::afterToldLoss(FocusGuard& guard, const Event& event) {
  if (field(event, platform::kCGEventTargetUnixProcessID) != guard.user_.processIdentifier ||
      (field(event, kNoticeCode) & 0xFFFF) != kGainCode) {
    return event;
  }
  const Event again = platform::events().createCopy(event);
  if (!again) return event;
  postInput(again, guard.user_.processIdentifier);
  return kWithheld;
}

Event FocusTap::notice(FocusGuard& guard, const Event& event) {
  const std::int64_t code = field(event, kNoticeCode) & 0xFFFF;
  const std::int64_t receiver = field(event, platform::kCGEventTargetUnixProcessID);
  const std::int64_t other = field(event, kNoticeOtherProcess);
  if (receiver == guard.user_.processIdentifier) {
    if (isLoss(code)) {
      const std::shared_ptr<FocusRequest>& request = guard.request_;
      const bool toTarget = !guard.targetIsUser() && other == guard.target_.processIdentifier;
      // The keyboard went to the target with no focus change of the agent's in flight: the seller's keys
      // now land there, and the guard cannot cover that.
      if (toTarget && !request) {
        guard.yield();
        return event;
      }
      // With no seller input since the agent's request, only the request moved the keyboard to the
      // target, however long the target took to take it.
      const bool agents = toTarget && counts(kActivityTypes) == request->activity;
      guard.keyTransfer_ = agents ? request : nullptr;
      if (guard.lends_ >= 1 && guard.keyTransfer_ && !guard.withheldLoss_) {
        guard.withheldLoss_ = platform::events().createCopy(event);
        if (guard.withheldLoss_) return kWithheld;
      }
      return event;
    }
    if (code == kGainCode) {
      guard.keyTransfer_.reset();
      if (!guard.withheldLoss_) return event;
      // Focus is back before the application was told it had gone: it is told neither.
      guard.withheldLoss_.reset();
      return kWithheld;
    }
    return event;
  }
  if (receiver == guard.target_.processIdentifier && isLoss(code) && guard.keyTransfer_) {
    // The target giving focus back to the seller's application ends the transfer; to anyone else, the
    // seller has moved on.
    if (other == guard.user_.processIdentifier) {
      guard.keyTransfer_.reset();
    } else {
      guard.yield();
    }
  }
  return event;
}

Event FocusTap::key(FocusGuard& guard, CGEventType type, const Event& event) {
  if (type == platform::kCGEventKeyDown && field(event, platform::kCGKeyboardEventKeycode) == kTabKey &&
      (platform::events().getFlags(event) & platform::kCGEventFlagMaskCommand)) {
    guard.yield();
    return event;
  }
  if (guard.targetIsUser()) {
    if (type != platform::kCGEventKeyUp) guard.yield();
    return event;
  }
  if (type == platform::kCGEventKeyUp) return event;
  if (type == platform::kCGEventFlagsChanged ||
      field(event, platform::kCGEventTargetUnixProcessID) != guard.target_.processIdentifier) {
    // The seller is typing elsewhere: during a focus change in flight that is them taking over; before
    // one, the request can no longer be told from their doing.
    if (guard.keyTransfer_ || guard.frontRequest_) {
      guard.yield();
    } else {
      guard.request_.reset();
    }
    return event;
  }
  return redirect(guard, event);
}

// A seller key-down that the window server sends to the target only because the agent's step took the
// keyboard goes to the seller's application instead; anything doubtful makes the guard stand aside and
// lets the key reach the target as the seller typed it.
Event FocusTap::redirect(FocusGuard& guard, const Event& event) {
  guard.observeFront(platform::workspace().frontmostApplication());
  const bool transferred =
      !guard.yielded_ && guard.keyTransfer_ && guard.keyTransfer_->confirmed &&
      guard.buttons_ == counts(kButtonDowns) && !FocusGuard::terminated(guard.target_) &&
      !FocusGuard::terminated(guard.user_) &&
      field(event, platform::kCGEventSourceStateID) == platform::kCGEventSourceStateHIDSystemState &&
      !isRepeat(platform::kCGEventKeyDown, event);
  if (transferred) {
    EventsBackend& events = platform::events();
    const Event down = events.createCopy(event);
    const Event release = events.createCopy(event);
    if (down && release) {
      events.setType(release, platform::kCGEventKeyUp);
      events.setIntegerValueField(release, platform::kCGKeyboardEventAutorepeat, 0);
      guard.held_[field(event, platform::kCGKeyboardEventKeycode)] = RedirectedKey{guard.user_, down, release};
      postInput(down, guard.user_.processIdentifier);
      return kWithheld;
    }
  }
  guard.yield();
  return event;
}

}  // namespace tolka
