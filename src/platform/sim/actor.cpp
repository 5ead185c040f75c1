/*
 * Runs queued work one item at a time on a thread started by the first at(), ordered by due time,
 * then phase, then order of adding. The mutex is free while an item runs, so items may add or
 * cancel work. After stop(), which joins the thread and so must not come from an item, at()
 * returns 0.
 */
#include "platform/sim/actor.h"

#include <vector>

namespace tolka::sim {

Actor::Actor() : ready_("world actor") {}

Actor::~Actor() { stop(); }

void Actor::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    ready_.notifyAll();
  }
  if (thread_.joinable()) thread_.join();
  // Declared before the guard, so the items are destroyed after the mutex is released and their
  // destructors may call the actor.
  std::map<Key, Entry> dropped;
  std::lock_guard<std::mutex> guard(mutex_);
  dropped.swap(due_);
}

Actor::Id Actor::at(double uptime, platform::Work item, Phase phase, std::optional<double> period) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (stopping_) return 0;
  const Id id = nextId_++;
  due_.emplace(Key{uptime, phase, sequence_++}, Entry{id, uptime, phase, period, 0, std::move(item)});
  if (!thread_.joinable()) thread_ = platform::Thread("world actor", [this] { run(); });
  ready_.notifyAll();
  return id;
}

void Actor::cancel(Id id) {
  platform::Work dropped;
  std::lock_guard<std::mutex> guard(mutex_);
  // A running item has already left the queue: it finishes, and only its repeat is prevented.
  if (running_ == id) runningCancelled_ = true;
  for (auto it = due_.begin(); it != due_.end(); ++it) {
    if (it->second.id == id) {
      dropped = std::move(it->second.item);
      due_.erase(it);
      return;
    }
  }
}

bool Actor::idleAt(double uptime) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An entry due at 5.0 makes the actor busy at 5.0 but not at 4.9.
  return running_ == 0 && (due_.empty() || std::get<0>(due_.begin()->first) > uptime);
}

bool Actor::isCurrent() const { return thread_id_.load() == std::this_thread::get_id(); }

void Actor::run() {
  thread_id_.store(std::this_thread::get_id());
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      ready_.wait(lock, std::nullopt);
      continue;
    }
    const double when = std::get<0>(due_.begin()->first);
    if (platform::uptime() < when) {
      ready_.wait(lock, when);
      continue;
    }
    Entry entry = std::move(due_.begin()->second);
    due_.erase(due_.begin());
    running_ = entry.id;
    runningCancelled_ = false;
    lock.unlock();
    entry.item();
    lock.lock();
    running_ = 0;
    if (entry.period && !stopping_ && !runningCancelled_) {
      // Counted from the first run, so that the times do not drift with rounding.
      ++entry.round;
      // First due at 10 with a period of 0.5, the third run (round 2) is due at 11.
      const double next = entry.first + static_cast<double>(entry.round) * *entry.period;
      due_.emplace(Key{next, entry.phase, sequence_++}, std::move(entry));
    } else {
      lock.unlock();
      entry.item = nullptr;
      lock.lock();
    }
  }
}

}  // namespace tolka::sim
