/*
 * Keeps timed changes in a map sorted by due time and runs them on one thread. `at` adds an entry
 * and wakes `run`, which takes the earliest, calls it with the mutex released and puts it back if
 * it has a period. `stop` is final: it joins the thread and drops what is left.
 */
#include "platform/sim/scheduler.h"

#include <vector>

namespace tolka::sim {

Scheduler::Scheduler() : ready_("sim scheduler") {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    ready_.notifyAll();
  }
  if (thread_.joinable()) thread_.join();
  // Declared before the guard, so the dropped changes are destroyed after the mutex is released.
  std::map<std::pair<double, std::uint64_t>, Entry> dropped;
  std::lock_guard<std::mutex> guard(mutex_);
  dropped.swap(due_);
}

Scheduler::Id Scheduler::at(double uptime, platform::Work change, std::optional<double> period) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Ids start at 1, so 0 marks a refused change.
  if (stopping_) return 0;
  const Id id = nextId_++;
  due_.emplace(std::pair{uptime, sequence_++}, Entry{id, uptime, period, 0, std::move(change)});
  if (!thread_.joinable()) thread_ = platform::Thread("sim scheduler", [this] { run(); });
  ready_.notifyAll();
  return id;
}

void Scheduler::cancel(Id id) {
  platform::Work dropped;
  std::lock_guard<std::mutex> guard(mutex_);
  // A running change is no longer in `due_`; the flag only keeps it from repeating.
  if (running_ == id) runningCancelled_ = true;
  for (auto it = due_.begin(); it != due_.end(); ++it) {
    if (it->second.id == id) {
      dropped = std::move(it->second.change);
      due_.erase(it);
      return;
    }
  }
}

void Scheduler::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      ready_.wait(lock, std::nullopt);
      continue;
    }
    const double when = due_.begin()->first.first;
    if (platform::uptime() < when) {
      ready_.wait(lock, when);
      continue;
    }
    Entry entry = std::move(due_.begin()->second);
    due_.erase(due_.begin());
    running_ = entry.id;
    runningCancelled_ = false;
    lock.unlock();
    entry.change();
    lock.lock();
    running_ = 0;
    if (entry.period && !stopping_ && !runningCancelled_) {
      // Counted from the first run, so that the times do not drift with rounding.
      ++entry.round;
      // With first 10, period 0.5 and round 3 this gives 11.5.
      const double next = entry.first + static_cast<double>(entry.round) * *entry.period;
      due_.emplace(std::pair{next, sequence_++}, std::move(entry));
    } else {
      lock.unlock();
      entry.change = nullptr;
      lock.lock();
    }
  }
}

}  // namespace tolka::sim
