// Time and blocking. Every timestamp, sleep and wait of the system goes through here, so that tests can
// run the whole process on virtual time.
//
// Two clocks: the real one (system uptime, real waits) and a virtual one for tests. The virtual clock
// advances only when every thread it manages is blocked in one of the waits below, and then jumps to the
// earliest wake-up. When every managed thread is blocked with no wake-up pending it reports a deadlock
// (who waits on what) on standard error and aborts, instead of hanging.
//
// The hand-off rule that keeps the virtual clock honest: a waker marks the thread it wakes runnable
// before it releases the mutex the wakee waits under (Condition::notify* is called with that mutex held).
//
// Under the virtual clock only managed threads (the one that made the VirtualTime and every Thread) may
// block in Condition::wait; a thread the clock does not manage may notify, but its waiting is a
// programming error, reported on standard error before the process aborts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tolka::platform {

// Seconds of system uptime.
double uptime();

// The same uptime in whole nanoseconds, as event timestamps carry it.
std::uint64_t uptimeNanoseconds();

// A plain sleep of the calling thread; no sleep at all for 0, negative or not-a-number.
void sleepFor(double seconds);

// A clock-aware condition variable: the one way any code in this process blocks.
class Condition {
 public:
  // `what` names the wait in deadlock reports ("semaphore", "queue velmora.tolka.calls", ...).
  explicit Condition(std::string what);
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // The caller holds `lock`. Blocks until notified or until `deadline` (seconds of uptime; none =
  // untimed). Answers false when the deadline passed. May wake spuriously: callers loop on a predicate.
  bool wait(std::unique_lock<std::mutex>& lock, std::optional<double> deadline);
  // Both are called with the mutex that waiters wait under held.
  void notifyOne();
  void notifyAll();

  const std::string& what() const { return what_; }

  struct Waiter;

 private:
  std::string what_;
  std::unique_ptr<struct ConditionState> state_;
};

// A thread whose blocking the virtual clock accounts for. All threads of the system are started this way
// except the standard-input reader of the real binary.
class Thread {
 public:
  Thread() = default;
  Thread(std::string name, std::function<void()> body);
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();  // joins when still joinable

  void join();
  // Lets the thread end on its own. The virtual clock counts it until its body returns.
  void detach();
  bool joinable() const;

 private:
  // Shared with the running thread, which keeps it alive after a detach.
  std::shared_ptr<struct ThreadState> state_;
};

// Names the calling thread in deadlock reports.
void setThreadName(std::string name);

// The clock in force. The real clock is in force until a VirtualTime is made.
class VirtualTime {
 public:
  // Installs the virtual clock starting at `start` seconds of uptime and makes the calling thread a
  // managed one. One at a time per process. Destroying it waits, on virtual time, until every managed
  // thread has ended (detached ones included); one that never ends is reported as a deadlock.
  explicit VirtualTime(double start = 1000.0);
  ~VirtualTime();
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;
};

}  // namespace tolka::platform
