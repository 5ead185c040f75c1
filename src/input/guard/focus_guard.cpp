/*
 * Guards the seller's work while input goes to a target application, and refuses further input
 * once the seller acts or focus moves in a way no request explains. begin opens a guard on the
 * main thread and makes it current; the static entries reach it through serving, also on the main
 * thread. openRequest announces a focus change, observeFront judges the application in front
 * against that request, and confirm or invalidate settles it. Once a guard has yielded, validate
 * refuses.
 */
#include "input/guard/focus_guard.h"

#include <algorithm>

#include "base/connection.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "input/input_events.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace tolka {

namespace {

using platform::RunningApplication;

// The seller working in the target this recently refuses the guard.
constexpr double kBusySeconds = 2.0;
// Control, option and command: a chord in the making.
constexpr platform::CGEventFlags kChordModifiers =
    platform::kCGEventFlagMaskControl | platform::kCGEventFlagMaskAlternate | platform::kCGEventFlagMaskCommand;

std::optional<RunningApplication> frontmost() { return platform::workspace().frontmostApplication(); }

// Compares process identifiers only; an absent application matches none.
bool same(const std::optional<RunningApplication>& a, const RunningApplication& b) {
  return a && a->processIdentifier == b.processIdentifier;
}

}  // namespace

// The workspace's record is read afresh: the one a guard keeps is as it was at the start.
bool FocusGuard::terminated(const RunningApplication& application) {
  // An application the workspace no longer lists counts as terminated too.
  const std::optional<RunningApplication> now = platform::workspace().runningApplication(application.processIdentifier);
  return !now || now->isTerminated;
}

std::shared_ptr<FocusGuard> FocusGuard::current_;

// initialActivity_ copies observedActivity_ instead of counting again, so both start from the same
// numbers; this needs observedActivity_ to be declared first in the class.
FocusGuard::FocusGuard(Opening, RunningApplication target, RunningApplication user)
    : target_(std::move(target)),
      user_(std::move(user)),
      buttons_(counts(kButtonDowns)),
      observedActivity_(counts(kActivityTypes)),
      initialActivity_(observedActivity_) {}

void FocusGuard::resetCurrent() { current_.reset(); }

// Null when no guard is open or the open one serves another process. The pointer is borrowed from
// current_, so use it only within the same main-thread block.
FocusGuard* FocusGuard::serving(pid_t pid) {
  return current_ && current_->target_.processIdentifier == pid ? current_.get() : nullptr;
}

bool FocusGuard::isFront(const RunningApplication& application) const { return same(frontmost(), application); }

bool FocusGuard::targetIsUser() const { return target_.processIdentifier == user_.processIdentifier; }

std::string FocusGuard::busyMessage() const {
  const std::string name = target_.localizedName.value_or(target_.bundleIdentifier.value_or("the app"));
  return "the seller is working in " + name + " right now; try again when they pause";
}

std::shared_ptr<FocusGuard> FocusGuard::begin(pid_t pid, const std::shared_ptr<LaunchFront>& launch) {
  std::shared_ptr<FocusGuard> guard;
  platform::mainSync([&] { guard = open(pid, launch); });
  return guard;
}

std::shared_ptr<FocusGuard> FocusGuard::open(pid_t pid, const std::shared_ptr<LaunchFront>& launch) {
  const std::optional<RunningApplication> target = platform::workspace().runningApplication(pid);
  const std::optional<RunningApplication> front = frontmost();
  if (!target || target->isTerminated || !front || pid == platform::processIdentifier()) {
    throw TolkaError(kUnidentified);
  }
  // A launch may already have brought the target forward, so the application recorded by the
  // launch, when known, counts as the seller's instead of the one in front now.
  const std::optional<RunningApplication> initial = launch ? launch->initial() : std::nullopt;
  auto guard = std::make_shared<FocusGuard>(Opening{}, *target, initial.value_or(*front));
  // Yielding here still returns a guard, but one whose checks refuse from the start.
  if (launch && (launch->changed() || !initial || !same(front, guard->user_))) guard->yield();
  // Matters only when the target is in front: activity 1.5 seconds ago refuses the guard, 2.5
  // seconds ago does not.
  if (same(front, *target) && secondsSinceActivity() < kBusySeconds)
    throw TolkaError(TolkaError::Kind::guardRefusal, guard->busyMessage());
  // Kept out of the constructor because weak_from_this works only once a shared_ptr owns the
  // guard.
  guard->start();
  // Read again after the observer is registered, so a change of front during the set-up is not
  // missed.
  guard->observeFront(frontmost());
  current_ = guard;
  return guard;
}

void FocusGuard::start() {
  makeTaps();
  // The weak pointer keeps the observer from prolonging the guard's life; a report after its end
  // does nothing.
  const auto observe = [owner = weak_from_this()](const std::optional<RunningApplication>& activated) {
    if (const std::shared_ptr<FocusGuard> guard = owner.lock()) guard->observeFront(activated);
  };
  observer_ =
      platform::workspace().addObserverForName(platform::NSWorkspaceDidActivateApplicationNotification, observe);
}

// Without every tap the guard opens with none: the checks that need protection then refuse.
void FocusGuard::makeTaps() {
  constexpr platform::CGEventMask kSeller =
      platform::eventMaskBit(platform::kCGEventLeftMouseDown) |
      platform::eventMaskBit(platform::kCGEventRightMouseDown) |
      platform::eventMaskBit(platform::kCGEventOtherMouseDown) | platform::eventMaskBit(platform::kCGEventKeyDown) |
      platform::eventMaskBit(platform::kCGEventKeyUp) | platform::eventMaskBit(platform::kCGEventFlagsChanged);
  constexpr platform::CGEventMask kNotices = platform::eventMaskBit(kFocusNoticeType);
  std::vector<std::pair<std::optional<pid_t>, platform::CGEventMask>> wanted = {{std::nullopt, kSeller},
                                                                                {target_.processIdentifier, kNotices}};
  // When the target is also the seller's application one notice tap covers both, which makes two
  // taps instead of three.
  if (!targetIsUser()) wanted.emplace_back(user_.processIdentifier, kNotices);
  for (const auto& [pid, mask] : wanted) {
    std::shared_ptr<FocusTap> tap = FocusTap::make(weak_from_this(), pid, mask);
    if (!tap) {
      for (const std::shared_ptr<FocusTap>& made : taps_) made->remove();
      taps_.clear();
      return;
    }
    taps_.push_back(std::move(tap));
  }
}

// Yields on each change it cannot explain. The seller's application in front is the normal state,
// and the target in front is accepted only for a request of the agent.
void FocusGuard::observeFront(const std::optional<RunningApplication>& front) {
  if (yielded_) return;
  if (!front) return yield();
  if (same(front, user_)) {
    if (!frontRequest_) return;
    // The guard's own repair puts the seller's application back in front, so this return is
    // expected: the request is closed and the guard goes on.
    if (repairing_ || frontRequest_ == repairedRequest_) {
      frontRequest_.reset();
      request_.reset();
      return;
    }
    // The seller brought their application back themselves.
    return yield();
  }
  if (!same(front, target_)) return yield();
  if (taps_.empty() || buttons_ != counts(kButtonDowns)) return yield();
  // The first report of the target in front ties it to the request; later reports for the same
  // request skip this test.
  if (!frontRequest_) {
    if (!agentsOwnChange()) return yield();
    frontRequest_ = request_;
  }
  // A target seen in front before its request is confirmed is left there for now; confirm calls
  // observeFront again, and the repair is queued then.
  if (frontRequest_->confirmed && !foregroundDelivery_ && !repairing_ && !stopping_) queueRepair();
}

// The workspace reports an activation after the window server's notices: once those have shown the
// seller's application losing the keyboard to the target for the request, in the request's time, the
// report may come later and is still the request's doing.
bool FocusGuard::agentsOwnChange() const {
  // Any counted activity since the request was opened may mean that the seller moved the focus, so
  // the request no longer explains it.
  if (!request_ || counts(kActivityTypes) != request_->activity) return false;
  return keyTransfer_ == request_ || (request_->foreground && request_->covers(platform::uptimeNanoseconds()));
}

// Looks at the front application itself instead of relying on the observer, whose report may come
// later.
void FocusGuard::validate(Taps taps) {
  const std::optional<RunningApplication> front = frontmost();
  observeFront(front);
  if (buttons_ != counts(kButtonDowns)) yield();
  // With the seller in the target itself, activity since the guard opened is enough to yield, even
  // if the front never changed.
  if (targetIsUser() && counts(kActivityTypes) != initialActivity_) yield();
  if (terminated(target_) || terminated(user_) || yielded_) {
    if (targetIsUser() && same(front, user_)) throw TolkaError(TolkaError::Kind::guardRefusal, busyMessage());
    throw TolkaError(TolkaError::Kind::guardRefusal, kFocusChanged);
  }
  // all_of is true for an empty list, so the test for no taps has to come first.
  const bool protectedNow =
      !taps_.empty() && std::all_of(taps_.begin(), taps_.end(), [](const auto& tap) { return tap->enabled(); });
  if (taps == Taps::required && !protectedNow) throw TolkaError(TolkaError::Kind::guardRefusal, kUnprotected);
}

// The withheld loss is told first. Calling this again is harmless: the loss is already gone and
// the requests are already empty.
void FocusGuard::yield() {
  tellWithheldLoss();
  yielded_ = true;
  keyTransfer_.reset();
  frontRequest_.reset();
  request_.reset();
}

// The seller's application learns of its focus loss late, once the guard can no longer cover it.
void FocusGuard::tellWithheldLoss() {
  if (!withheldLoss_) return;
  // Taken out of the member before posting, so the same loss is not sent twice.
  const platform::Event loss = std::move(withheldLoss_);
  withheldLoss_.reset();
  if (terminated(user_)) return;
  postInput(loss, user_.processIdentifier);
  lossTold_ = true;
}

void FocusGuard::check(pid_t pid, Taps taps) {
  checkConnected();
  platform::mainSync([&] {
    FocusGuard* guard = serving(pid);
    if (!guard) throw TolkaError(TolkaError::Kind::guardRefusal, kGuardUnavailable);
    guard->validate(taps);
  });
}

void FocusGuard::checkAction(pid_t pid) { check(pid, Taps::optional); }

void FocusGuard::requireProtectedInput(pid_t pid) { check(pid, Taps::required); }

// Returns null when the change takes nothing from the seller, because the target is their own
// application or theirs is not in front; confirm and invalidate accept that null.
std::shared_ptr<FocusRequest> FocusGuard::openRequest(pid_t pid, Activation activation) {
  checkConnected();
  std::shared_ptr<FocusRequest> opened;
  const bool foreground = activation == Activation::foreground;
  platform::mainSync([&] {
    FocusGuard* guard = serving(pid);
    if (!guard) throw TolkaError(TolkaError::Kind::guardRefusal, kGuardUnavailable);
    guard->validate(Taps::required);
    // Only a change that takes focus from the seller's application in front needs a request.
    if (guard->targetIsUser() || !guard->isFront(guard->user_)) return;
    // A held control, option or command key refuses as recent input does, since the seller may be
    // in the middle of a shortcut.
    if (secondsSinceActivity() < kQuietSeconds || (heldModifiers() & kChordModifiers)) {
      guard->request_.reset();
      throw TolkaError(TolkaError::Kind::guardRefusal, kRecentInput);
    }
    // The time and the activity counts are taken together here; agentsOwnChange compares against
    // them later.
    opened = std::make_shared<FocusRequest>(
        FocusRequest{platform::uptimeNanoseconds(), counts(kActivityTypes), foreground, false});
    guard->request_ = opened;
    // Keeps observeFront from queueing a repair, which would pull the target back from the front.
    if (foreground) guard->foregroundDelivery_ = true;
  });
  return opened;
}

void FocusGuard::confirm(const std::shared_ptr<FocusRequest>& request) {
  if (!request) return;
  platform::mainSync([&] {
    request->confirmed = true;
    if (current_) current_->observeFront(frontmost());
  });
}

void FocusGuard::invalidate(const std::shared_ptr<FocusRequest>& request) {
  if (!request) return;
  platform::mainSync([&] {
    if (!current_) return;
    // A request that has already moved the keyboard or the front cannot simply be dropped, so the
    // guard yields; one that moved nothing is only cleared.
    FocusGuard& guard = *current_;
    // The failed step had already moved focus.
    if (request == guard.keyTransfer_ || request == guard.frontRequest_) return guard.yield();
    if (request == guard.request_) guard.request_.reset();
  });
}

void FocusGuard::lendKeyboard(pid_t pid, Lend lend) {
  platform::mainSync([&] {
    FocusGuard* guard = serving(pid);
    if (!guard) return;
    // Never falls below zero: an end without a begin gives max(0, 0 - 1) = 0, so the next begin
    // still counts as one.
    guard->lends_ = std::max(0L, guard->lends_ + (lend == Lend::begin ? 1 : -1));
    // The request's window for the window server's answer starts again at the lend.
    if (lend == Lend::begin && guard->request_ && counts(kActivityTypes) == guard->request_->activity) {
      guard->request_->start = platform::uptimeNanoseconds();
    }
  });
}

// Answers instead of throwing, so finishSyntheticFocus can use it during clean-up. True only while
// the seller's application, not the target, is in front and the guard has not yielded; false
// without a guard for the process.
bool FocusGuard::allowsSyntheticRelease(pid_t pid) {
  bool allowed = false;
  platform::mainSync([&] {
    FocusGuard* guard = serving(pid);
    if (!guard) return;
    const std::optional<RunningApplication> front = frontmost();
    guard->observeFront(front);
    allowed = !guard->yielded_ && !terminated(guard->target_) && guard->buttons_ == counts(kButtonDowns) &&
              same(front, guard->user_) && !guard->targetIsUser();
  });
  return allowed;
}

}  // namespace tolka
