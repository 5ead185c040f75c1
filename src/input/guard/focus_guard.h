// The focus guard's entry points for accessibility writes and actions. No guard can be opened yet, so
// every check refuses as the guard does for a pid it does not serve: no write or action reaches another
// application unguarded.
#pragma once

#include <sys/types.h>

#include <utility>

namespace tolka {

class FocusGuard {
 public:
  // The check before every posted event and accessibility write of an action.
  static void checkAction(pid_t pid);

  // Runs a focus-changing step inside a focus request and gives back what it returns.
  template <class Body>
  static decltype(auto) withFocusChange(pid_t pid, bool foregroundActivation, Body&& body) {
    openRequest(pid, foregroundActivation);
    return std::forward<Body>(body)();
  }

 private:
  static void openRequest(pid_t pid, bool foregroundActivation);
};

}  // namespace tolka
