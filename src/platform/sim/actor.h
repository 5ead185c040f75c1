// The world's own thread, the one thread that applies changes to the world: answers to accessibility
// requests, application reactions, late notifications and effects, scheduled script steps. Items run in
// (virtual time, phase, order of asking) order, so that things due at one instant always happen in the
// same order. An item runs without the world's lock and takes it itself; an item that must wait for
// someone else (a verdict from a callout on the main run loop) blocks on the clock, never while it holds
// the world's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "platform/clock.h"
#include "platform/dispatch.h"

namespace tolka::sim {

class Actor {
 public:
  using Id = std::uint64_t;
  // At one instant every change comes before any caller gives up: an answer due exactly at a caller's
  // time-out reaches it.
  enum class Phase { change, giveUp };

  Actor();
  // Ends the thread; items not yet due never run.
  ~Actor();
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  // Runs `item` at `uptime`, then (with a period) again every period after it.
  Id at(double uptime, platform::Work item, Phase phase = Phase::change, std::optional<double> period = std::nullopt);
  void cancel(Id id);
  void stop();
  bool isCurrent() const;
  // Whether no item runs now and none is due at `uptime` or before: what is asked of the world at this
  // instant would be the next thing it does.
  bool idleAt(double uptime);

 private:
  struct Entry {
    Id id;
    double first;
    Phase phase;
    std::optional<double> period;
    std::uint64_t round;  // how many periods after `first` this run is
    platform::Work item;
  };
  using Key = std::tuple<double, Phase, std::uint64_t>;
  void run();

  std::mutex mutex_;
  platform::Condition ready_;
  std::map<Key, Entry> due_;
  std::uint64_t sequence_ = 0;
  Id nextId_ = 1;
  bool stopping_ = false;
  Id running_ = 0;  // the item running now, outside the lock
  bool runningCancelled_ = false;
  std::atomic<std::thread::id> thread_id_;
  platform::Thread thread_;  // started with the first item
};

}  // namespace tolka::sim
