// Waiting for another application to answer an action: a polled condition, and the quiet-wait after an
// action with the listener that tells a quiet application from a busy one. Both narrow `axDeadline`, so
// that no request made while they run outlasts them.
#pragma once

#include <sys/types.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "accessibility/app_observer.h"
#include "platform/ax.h"

namespace tolka {

// Polls `condition` every `interval` seconds until it answers true (true) or `time` runs out, or the
// outer `axDeadline` is reached (false). Passes on the condition's errors other than AXDeadlineReached,
// and "the caller disconnected.".
bool waitUntil(double time, const std::function<bool()>& condition, double interval = 0.01);

// Listens to one application's accessibility notifications on the main run loop from its creation until
// it is destroyed.
class Heard {
 public:
  // A listener that has heard nothing this long after its creation counts as quiet.
  static constexpr double kFirstWord = 0.3;
  static const std::array<const char*, 13> kNames;

  // Never throws. Registration stops at the first one the application did not answer in time (it is
  // hung: every further one would wait as long) or that could not be prepared.
  explicit Heard(pid_t pid);
  Heard(const Heard&) = delete;
  Heard& operator=(const Heard&) = delete;

  bool listening() const { return observer_ != nullptr; }
  // The uptime of the latest notification; read on the main thread.
  std::optional<double> last() const;
  double began() const { return began_; }

 private:
  // The callback's context: written on the main thread only.
  struct State {
    std::optional<double> last;
  };
  std::shared_ptr<State> state_;
  std::unique_ptr<AppObserver> observer_;
  double began_;
};

// Waits, for at most `timeout` seconds, until the application looks quiet; never throws.
void settle(pid_t pid, double timeout, const Heard* heard);

}  // namespace tolka
