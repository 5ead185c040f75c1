// The focus guard: for the length of one acting call it protects the seller's keyboard focus. It notes
// the seller's application, watches the seller's input and the window server's focus notices through
// its event taps, lets the agent move focus only while the seller pauses, brings the seller's
// application back when the agent's own step put the target in front, and stands aside (yields) at the
// first sign that the seller acts on their own, after which every further check of the action fails.
//
// Every field belongs to the main thread: the entry points hop there synchronously from the request
// queue, the taps and the activation observer run there, and the repair reports back there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/seller_activity.h"
#include "base/tolka_error.h"
#include "input/guard/focus_tap.h"
#include "input/guard/launch_front.h"
#include "platform/dispatch.h"
#include "platform/events.h"
#include "platform/workspace.h"

namespace tolka {

// The agent's focus change in progress. Several fields of a guard may hold the same request, and it is
// recognised by identity.
struct FocusRequest {
  std::uint64_t start = 0;  // uptime in nanoseconds when opened, or when the keyboard was lent again
  Counts activity;          // the seller's activity counters at the start
  bool foreground = false;  // the change is meant to leave the target in front
  bool confirmed = false;   // the focus-changing step succeeded

  // Whether something seen at `nanoseconds` of uptime can be the request's doing: its effect shows within
  // 250 ms.
  bool covers(std::uint64_t nanoseconds) const { return nanoseconds >= start && nanoseconds - start < 250'000'000; }
};

// Whether a focus change is meant to leave the target in front.
enum class Activation { background, foreground };
// A keyboard lend starting or ending.
enum class Lend { begin, end };

class FocusGuard : public std::enable_shared_from_this<FocusGuard> {
  struct Opening {};

 public:
  // Opens the guard for one acting call on the application `pid`; `launch` when the launch tool opens it.
  static std::shared_ptr<FocusGuard> begin(pid_t pid, const std::shared_ptr<LaunchFront>& launch = nullptr);
  // The check before every posted event and accessibility write of an action.
  static void checkAction(pid_t pid);
  // The same, also requiring the guard's taps; before input that can move focus.
  static void requireProtectedInput(pid_t pid);
  // Runs a focus-changing step inside a focus request and gives back what it returns. A step that
  // answers false or throws withdraws its request; the guard yields when the focus had already moved.
  template <class Body>
  static decltype(auto) withFocusChange(pid_t pid, Activation activation, Body&& body);
  // Lends the keyboard to the action or ends one lend; nothing without a guard for pid.
  static void lendKeyboard(pid_t pid, Lend lend);
  // Whether the undo events of a synthetic focus may be posted to `pid` now.
  static bool allowsSyntheticRelease(pid_t pid);

  // Ends the guard, once, on every way out of the action; throws its verdict.
  void stop();

  // Forgets the guard in force; between tests, while no thread serves the main run loop.
  static void resetCurrent();

  FocusGuard(Opening, platform::RunningApplication target, platform::RunningApplication user);

 private:
  friend class FocusTap;

  // The guard in force that serves `pid`, or null; main thread.
  // Whether a check insists that the guard's taps are in force.
  enum class Taps { optional, required };

  static FocusGuard* serving(pid_t pid);
  static std::shared_ptr<FocusGuard> open(pid_t pid, const std::shared_ptr<LaunchFront>& launch);
  static void check(pid_t pid, Taps taps);
  static std::shared_ptr<FocusRequest> openRequest(pid_t pid, Activation activation);
  static void confirm(const std::shared_ptr<FocusRequest>& request);
  static void invalidate(const std::shared_ptr<FocusRequest>& request);

  // Whether the application has ended, as the workspace sees it now.
  static bool terminated(const platform::RunningApplication& application);

  void start();
  void makeTaps();
  void observeFront(const std::optional<platform::RunningApplication>& front);
  bool agentsOwnChange() const;
  void queueRepair();
  void finishRepair(bool wrote);
  void validate(Taps taps);
  void yield();
  void tellWithheldLoss();
  bool restoreUser();
  bool gateOpen() const;
  bool gainExpected() const;
  std::optional<std::string> verdict() const;
  void cleanUp();
  std::string busyMessage() const;
  bool isFront(const platform::RunningApplication& application) const;
  bool targetIsUser() const;

  static std::shared_ptr<FocusGuard> current_;

  const platform::RunningApplication target_;
  const platform::RunningApplication user_;
  std::vector<std::shared_ptr<FocusTap>> taps_;
  std::optional<platform::WorkspaceObserverToken> observer_;
  std::shared_ptr<FocusRequest> request_;
  std::shared_ptr<FocusRequest> keyTransfer_;
  std::shared_ptr<FocusRequest> frontRequest_;
  bool foregroundDelivery_ = false;
  bool yielded_ = false;
  std::map<std::int64_t, RedirectedKey> held_;
  long lends_ = 0;
  platform::Event withheldLoss_;
  bool lossTold_ = false;  // the withheld loss was posted late
  // A loss to the target named the seller's application as the gainer, and that gain has not passed
  // the seller's tap yet.
  bool gainOnItsWay_ = false;
  platform::SerialQueue repairQueue_{"velmora.tolka.restore"};
  bool repairing_ = false;
  bool stopping_ = false;
  Counts buttons_;
  Counts observedActivity_;
  const Counts initialActivity_;
  // The front request that a finished repair wrote for: the seller's application coming to the front
  // after the repair's end is still the repair's doing, not the seller's.
  std::shared_ptr<FocusRequest> repairedRequest_;
};

template <class Body>
decltype(auto) FocusGuard::withFocusChange(pid_t pid, Activation activation, Body&& body) {
  using Result = decltype(std::forward<Body>(body)());
  const std::shared_ptr<FocusRequest> request = openRequest(pid, activation);
  const auto run = [&]() -> Result {
    try {
      return std::forward<Body>(body)();
    } catch (...) {
      invalidate(request);
      throw;
    }
  };
  if constexpr (std::is_void_v<Result>) {
    run();
    confirm(request);
  } else {
    Result result = run();
    if constexpr (std::is_same_v<std::remove_cvref_t<Result>, bool>) {
      if (!result) {
        invalidate(request);
        return result;
      }
    }
    confirm(request);
    return result;
  }
}

}  // namespace tolka
