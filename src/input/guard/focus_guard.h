// The focus guard: for the length of one acting call it protects the seller's keyboard focus, and every
// acting step passes its checks. Until the guard itself lands, nothing can open one, so every check
// refuses as the guard does for a pid it does not serve: no write or action reaches another application
// unguarded.
#pragma once

#include <sys/types.h>

#include <memory>
#include <utility>

namespace tolka {

class LaunchFront;

class FocusGuard {
 public:
  // Opens the guard for one acting call on the application `pid`; `launch` when the launch tool opens it.
  static std::shared_ptr<FocusGuard> begin(pid_t pid, const std::shared_ptr<LaunchFront>& launch = nullptr);
  // The check before every posted event and accessibility write of an action.
  static void checkAction(pid_t pid);
  // The same, also requiring the guard's taps; before input that can move focus.
  static void requireProtectedInput(pid_t pid);
  // Runs a focus-changing step inside a focus request and gives back what it returns.
  template <class Body>
  static decltype(auto) withFocusChange(pid_t pid, bool foregroundActivation, Body&& body) {
    openRequest(pid, foregroundActivation);
    return std::forward<Body>(body)();
  }
  // Lends the keyboard to the action (true) or ends one lend (false); nothing without a guard for pid.
  static void lendKeyboard(pid_t pid, bool lend);
  // Whether the undo events of a synthetic focus may be posted to `pid` now.
  static bool allowsSyntheticRelease(pid_t pid);

  // Ends the guard; throws its verdict.
  void stop();

 private:
  static void openRequest(pid_t pid, bool foregroundActivation);
};

// Watches, while an application is launched, whether another one is activated meanwhile.
class LaunchFront {
 public:
  static std::shared_ptr<LaunchFront> create();
  void stop();
};

}  // namespace tolka
