// The guard's repair, which brings the seller's application back to the front after the agent's own
// step put the target there, and its stop, which waits for the seller's focus to come back, gives the
// action its verdict and takes everything down.
#include <functional>

#include "base/connection.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "platform/ax.h"
#include "platform/clock.h"

namespace tolka {

namespace {

constexpr float kRestoreTimeout = 0.15f;
constexpr double kPollSeconds = 0.01;
// How long the stop gives the seller's application to come to the front after its last restore.
constexpr double kRestoreSeconds = 0.35;
// How long the stop waits for the seller's application to be told that it has keyboard focus again.
constexpr double kRefocusSeconds = 0.25;

// Polls while `holds`, for at most `seconds`.
void pollWhile(double seconds, const std::function<bool()>& holds) {
  const double deadline = platform::uptime() + seconds;
  try {
    while (platform::uptime() < deadline && holds()) sleepConnected(kPollSeconds);
  } catch (const TolkaError&) {
    // The caller went away: the stop goes on, so that its clean-up runs.
  }
}

}  // namespace

void FocusGuard::queueRepair() {
  repairing_ = true;
  repairQueue_.async([weak = weak_from_this()] {
    std::shared_ptr<FocusGuard> guard = weak.lock();
    if (!guard) return;
    const bool wrote = guard->restoreUser();
    // The guard goes with the completion, so that it never ends on its own queue.
    platform::mainAsync([guard = std::move(guard), wrote] { guard->finishRepair(wrote); });
  });
}

void FocusGuard::finishRepair(bool wrote) {
  // The activation the write asked for may show only after this.
  if (wrote) repairedRequest_ = frontRequest_;
  observeFront(platform::workspace().frontmostApplication());
  repairing_ = false;
}

bool FocusGuard::gateOpen() const {
  return !yielded_ && frontRequest_ && frontRequest_->confirmed && buttons_ == counts(kButtonDowns) &&
         observedActivity_ == counts(kActivityTypes) && !terminated(target_) && !terminated(user_) && isFront(target_);
}

bool FocusGuard::restoreUser() {
  platform::AXBackend& ax = platform::axBackend();
  const platform::Element application = ax.createApplication(user_.processIdentifier);
  if (application.isNull() || ax.setMessagingTimeout(application, kRestoreTimeout) != platform::kAXErrorSuccess) {
    return false;
  }
  std::optional<Counts> seen;
  platform::mainSync([&] {
    if (gateOpen()) seen = observedActivity_;
  });
  if (!seen || !isFront(target_) || counts(kActivityTypes) != *seen) return false;
  return ax.setAttributeValue(application, "AXFrontmost", platform::AXAny(true)) == platform::kAXErrorSuccess;
}

void FocusGuard::stop() {
  const std::shared_ptr<FocusGuard> keep = shared_from_this();
  platform::mainSync([this] {
    stopping_ = true;
    observeFront(platform::workspace().frontmostApplication());
  });
  repairQueue_.sync([] {});
  bool restore = false;
  platform::mainSync([&] {
    restore = !yielded_ && frontRequest_ && isFront(target_);
    // No repair is queued from now on.
    if (restore) repairing_ = true;
  });
  if (restore) {
    restoreUser();
    pollWhile(kRestoreSeconds, [this] { return isFront(target_); });
  }
  finishSyntheticFocus(target_.processIdentifier);
  pollWhile(kRefocusSeconds, [this] {
    bool waiting = false;
    platform::mainSync([&] { waiting = (!yielded_ && keyTransfer_ && isFront(user_)) || gainExpected(); });
    return waiting;
  });
  std::optional<std::string> message;
  platform::mainSync([&] {
    message = verdict();
    cleanUp();
  });
  if (message) throw TolkaError(*message);
}

// A loss told late (or about to be, at the clean-up) and a gain on its way to the seller's application:
// with the taps gone the gain would overtake the loss and leave the application believing it lost the
// keyboard it holds. Passing the tap, the gain lands behind the loss or drops the loss still withheld.
bool FocusGuard::gainExpected() const { return gainOnItsWay_ && (lossTold_ || withheldLoss_); }

std::optional<std::string> FocusGuard::verdict() const {
  if (!isFront(user_)) {
    if (yielded_) {
      return kNewerFocusKept;
    }
    return kNotRestored;
  }
  if (yielded_) return kOwnershipChanged;
  if (keyTransfer_) {
    return kFocusNotRestored;
  }
  return std::nullopt;
}

void FocusGuard::cleanUp() {
  tellWithheldLoss();
  for (const auto& [code, key] : held_) {
    if (!terminated(key.destination)) postInput(key.release, key.destination.processIdentifier);
  }
  held_.clear();
  for (const std::shared_ptr<FocusTap>& tap : taps_) tap->remove();
  taps_.clear();
  if (observer_) platform::workspace().removeObserver(*observer_);
  observer_.reset();
  if (current_.get() == this) current_.reset();
}

}  // namespace tolka
