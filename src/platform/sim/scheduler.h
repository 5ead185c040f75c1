// The simulation's own thread: changes the world makes by itself (a ticking title, a window that comes
// up at t) run there at their exact times on the clock in force.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/clock.h"
#include "platform/dispatch.h"

namespace tolka::sim {

class Scheduler {
 public:
  using Id = std::uint64_t;

  Scheduler();
  // Ends the thread; changes not yet due never run.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `change` at `uptime`, then (with a period) again every period after it.
  Id at(double uptime, platform::Work change, std::optional<double> period = std::nullopt);
  void cancel(Id id);
  void stop();

 private:
  struct Entry {
    Id id;
    double first;
    std::optional<double> period;
    std::uint64_t round;  // how many periods after `first` this run is
    platform::Work change;
  };
  void run();

  std::mutex mutex_;
  platform::Condition ready_;
  // Due time, then the order of scheduling, keeps equal times in the order they were asked for.
  std::map<std::pair<double, std::uint64_t>, Entry> due_;
  std::uint64_t sequence_ = 0;
  Id nextId_ = 1;
  bool stopping_ = false;
  Id running_ = 0;  // the change running now, outside the lock
  bool runningCancelled_ = false;
  platform::Thread thread_;  // started with the first change
};

}  // namespace tolka::sim
