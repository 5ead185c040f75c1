// One accessibility observer of an application, for as long as it lives: created with the platform,
// registered for notifications one request at a time, each prepared as every other request (the
// connection check, then the messaging time-out bounded by `axDeadline`), heard on the main run loop once
// started, and on every way out taken off the run loop and released, which ends its registrations.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/ax.h"

namespace tolka {

class AppObserver {
 public:
  // Never throws: without an observer from the platform, `created` is false and nothing else happens.
  AppObserver(pid_t pid, platform::ObserverCallback callback);
  ~AppObserver();
  AppObserver(const AppObserver&) = delete;
  AppObserver& operator=(const AppObserver&) = delete;

  bool created() const { return observer_.has_value(); }

  // Registers `notification` of `element` after preparing it; answers the platform's code. The
  // preparation's errors pass out (AXDeadlineReached, a lost connection).
  platform::AXError add(const platform::Element& element, const std::string& notification);

  // Adds the observer's source to the main run loop: callbacks run from now on.
  void start();

 private:
  std::optional<platform::Observer> observer_;
  bool started_ = false;
};

}  // namespace tolka
