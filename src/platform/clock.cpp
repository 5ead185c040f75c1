#include "platform/clock.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <map>
#include <system_error>
#include <thread>

namespace tolka::platform {

// A managed thread. Under the virtual clock one managed thread runs at a time, the one whose turn it is;
// the others wait for their turn, runnable or blocked. When it blocks, the first runnable one in the
// order the threads were made takes over, so that threads acting at one instant always interleave the
// same way. So a managed thread must never wait for another outside Condition::wait (a plain mutex held
// across such a wait, a spin): the other would never get its turn. Only touched under the clock's mutex.
struct Turn {
  // Registration order within one VirtualTime: the order in which runnable threads get their turn.
  unsigned long long order = 0;
  std::condition_variable given;
};

// A thread blocked in Condition::wait under the virtual clock. It lives on the waiting thread's stack
// and is only touched under the clock's mutex; whoever wakes it unlinks it and makes it runnable.
struct Condition::Waiter {
  std::string thread;
  const std::string* what = nullptr;
  std::optional<double> deadline;
  bool woken = false;
  bool timedOut = false;
  Turn* turn = nullptr;
  struct ConditionState* condition = nullptr;
  std::list<Waiter*>::iterator inClock;
  std::list<Waiter*>::iterator inCondition;
};

struct ConditionState {
  std::condition_variable real;
  // Virtual-clock waiters, oldest first; under the clock's mutex.
  std::list<Condition::Waiter*> waiters;
};

struct ThreadState {
  ThreadState(std::string threadName, std::function<void()> threadBody)
      : name(std::move(threadName)), body(std::move(threadBody)), ended("end of thread " + name) {}
  std::string name;
  std::function<void()> body;
  std::mutex mutex;
  Condition ended;
  bool finished = false;
  // The virtual clock that counts this thread (0: the real clock).
  unsigned long long epoch = 0;
  Turn turn;
  std::thread thread;
};

namespace {

using Waiter = Condition::Waiter;

struct VirtualClock {
  std::mutex mutex;
  // Read without the mutex only to keep the real clock's uptime() cheap.
  std::atomic<bool> active{false};
  // Tells one VirtualTime from the next, so a stale mark never makes a thread look managed.
  unsigned long long epoch = 0;
  double now = 0;
  // Runnable managed threads by registration order, the one whose turn it is among them.
  std::map<unsigned long long, Turn*> runnable;
  Turn* running = nullptr;
  unsigned long long nextOrder = 0;
  // The turn of the thread that made the VirtualTime.
  Turn origin;
  std::list<Waiter*> blocked;
  // Managed Threads whose body has not returned yet.
  long threads = 0;
  // Set while VirtualTime's destructor waits for the last managed thread to end.
  ConditionState* ending = nullptr;
};

VirtualClock& virtualClock() {
  // Never destroyed: detached threads may still pass through it while the process exits.
  static VirtualClock* clock = new VirtualClock;
  return *clock;
}

struct ThreadMark {
  std::string name;
  unsigned long long epoch = 0;
  Turn* turn = nullptr;
};
thread_local ThreadMark self;

std::string selfName() { return self.name.empty() ? "unnamed thread" : self.name; }

double realUptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(const std::string& report) {
  const char* bytes = report.data();
  size_t left = report.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  std::abort();
}

void makeRunnable(VirtualClock& clock, Turn* turn) { clock.runnable.emplace(turn->order, turn); }

// A managed thread starts runnable.
void enrol(VirtualClock& clock, Turn& turn) {
  turn.order = clock.nextOrder++;
  makeRunnable(clock, &turn);
}

// The running thread is no longer runnable.
void leave(VirtualClock& clock) { clock.runnable.erase(self.turn->order); }

void awaitTurn(VirtualClock& clock, std::unique_lock<std::mutex>& clockLock, Turn* turn) {
  while (clock.running != turn) turn->given.wait(clockLock);
}

// When no thread has the turn, the first runnable one in registration order gets it.
void giveTurn(VirtualClock& clock) {
  if (clock.running != nullptr || clock.runnable.empty()) return;
  clock.running = clock.runnable.begin()->second;
  clock.running->given.notify_one();
}

// What woke a waiter: a notify, or its deadline coming.
enum class Woken { byNotify, byDeadline };

void wake(VirtualClock& clock, Waiter* waiter, Woken by) {
  waiter->woken = true;
  waiter->timedOut = by == Woken::byDeadline;
  clock.blocked.erase(waiter->inClock);
  waiter->condition->waiters.erase(waiter->inCondition);
  makeRunnable(clock, waiter->turn);
}

// Called under the clock's mutex whenever the running thread stops being runnable: the turn goes to the
// next runnable thread, or time advances to the earliest wake-up.
void handOn(VirtualClock& clock) {
  clock.running = nullptr;
  giveTurn(clock);
  if (clock.running != nullptr || clock.blocked.empty()) return;
  std::optional<double> earliest;
  for (const Waiter* waiter : clock.blocked) {
    if (waiter->deadline && (!earliest || *waiter->deadline < *earliest)) earliest = waiter->deadline;
  }
  if (!earliest) {
    std::string report = "virtual clock: deadlock at " + std::to_string(clock.now) +
                         ": every managed thread waits and no wake-up is pending\n";
    for (const Waiter* waiter : clock.blocked) {
      report += "  thread \"" + waiter->thread + "\" waits on \"" + *waiter->what + "\"\n";
    }
    fail(report);
  }
  if (*earliest > clock.now) clock.now = *earliest;
  for (auto it = clock.blocked.begin(); it != clock.blocked.end();) {
    Waiter* waiter = *it++;
    if (waiter->deadline && *waiter->deadline <= clock.now) wake(clock, waiter, Woken::byDeadline);
  }
  giveTurn(clock);
}

void wakeAll(VirtualClock& clock, ConditionState& condition) {
  while (!condition.waiters.empty()) wake(clock, condition.waiters.front(), Woken::byNotify);
}

// Blocks the calling managed thread on `condition` until woken or `deadline` (which lies ahead);
// `clockLock` holds the clock's mutex throughout, except while parked. `release` is unlocked once the
// wait is registered, so that a notify made under it cannot be missed. Answers false on the deadline.
bool park(VirtualClock& clock, std::unique_lock<std::mutex>& clockLock, ConditionState& condition,
          const std::string& what, std::optional<double> deadline, std::unique_lock<std::mutex>* release) {
  Waiter waiter;
  waiter.thread = selfName();
  waiter.what = &what;
  waiter.deadline = deadline;
  waiter.condition = &condition;
  waiter.inClock = clock.blocked.insert(clock.blocked.end(), &waiter);
  waiter.inCondition = condition.waiters.insert(condition.waiters.end(), &waiter);
  waiter.turn = self.turn;
  leave(clock);
  if (release != nullptr) release->unlock();
  handOn(clock);
  awaitTurn(clock, clockLock, waiter.turn);
  return !waiter.timedOut;
}

// Beyond this a deadline is "never": it keeps the real clock's time point from overflowing.
constexpr double kNever = 1e9;

}  // namespace

double uptime() {
  VirtualClock& clock = virtualClock();
  if (clock.active.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(clock.mutex);
    if (clock.active) return clock.now;
  }
  return realUptime();
}

bool virtualTimeInForce() { return virtualClock().active.load(std::memory_order_acquire); }

std::uint64_t uptimeNanoseconds() { return static_cast<std::uint64_t>(std::llround(uptime() * 1e9)); }

void sleepFor(double seconds) {
  if (!(seconds > 0)) return;
  std::mutex mutex;
  Condition sleeping("sleep");
  std::unique_lock<std::mutex> lock(mutex);
  const double deadline = uptime() + seconds;
  while (sleeping.wait(lock, deadline)) {
  }
}

Condition::Condition(std::string what) : what_(std::move(what)), state_(std::make_unique<ConditionState>()) {}

Condition::~Condition() = default;

bool Condition::wait(std::unique_lock<std::mutex>& lock, std::optional<double> deadline) {
  if (deadline && std::isnan(*deadline)) return false;
  if (deadline && *deadline > kNever) deadline.reset();

  VirtualClock& clock = virtualClock();
  std::unique_lock<std::mutex> clockLock(clock.mutex);
  if (clock.active) {
    // A wait whose time is up never blocks, so any thread may poll.
    if (deadline && *deadline <= clock.now) return false;
    if (self.epoch != clock.epoch) {
      fail("virtual clock: thread \"" + selfName() + "\" waits on \"" + what_ +
           "\" but the clock does not manage it\n");
    }
    const bool notified = park(clock, clockLock, *state_, what_, deadline, &lock);
    clockLock.unlock();
    lock.lock();
    return notified;
  }
  clockLock.unlock();

  if (!deadline) {
    state_->real.wait(lock);
    return true;
  }
  if (*deadline <= realUptime()) return false;
  using Steady = std::chrono::steady_clock;
  const Steady::time_point until(
      std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(*deadline)));
  return state_->real.wait_until(lock, until) == std::cv_status::no_timeout;
}

// A notify from a thread the clock does not manage may come while no thread has the turn.
void Condition::notifyOne() {
  VirtualClock& clock = virtualClock();
  {
    std::lock_guard<std::mutex> guard(clock.mutex);
    if (!state_->waiters.empty()) wake(clock, state_->waiters.front(), Woken::byNotify);
    giveTurn(clock);
  }
  state_->real.notify_one();
}

void Condition::notifyAll() {
  VirtualClock& clock = virtualClock();
  {
    std::lock_guard<std::mutex> guard(clock.mutex);
    wakeAll(clock, *state_);
    giveTurn(clock);
  }
  state_->real.notify_all();
}

namespace {

void runThread(const std::shared_ptr<ThreadState>& state) {
  self.name = state->name;
  self.epoch = state->epoch;
  if (state->epoch != 0) {
    VirtualClock& clock = virtualClock();
    std::unique_lock<std::mutex> clockLock(clock.mutex);
    self.turn = &state->turn;
    awaitTurn(clock, clockLock, self.turn);
  }
  {
    // Destroyed here so that what the body captured goes while the clock still counts this thread.
    std::function<void()> body = std::move(state->body);
    state->body = nullptr;
    body();
  }
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->finished = true;
    state->ended.notifyAll();
  }
  if (state->epoch != 0) {
    VirtualClock& clock = virtualClock();
    std::lock_guard<std::mutex> guard(clock.mutex);
    if (--clock.threads == 0 && clock.ending != nullptr) wakeAll(clock, *clock.ending);
    leave(clock);
    self.epoch = 0;
    self.turn = nullptr;
    handOn(clock);
  }
}

}  // namespace

Thread::Thread(std::string name, std::function<void()> body)
    : state_(std::make_shared<ThreadState>(std::move(name), std::move(body))) {
  VirtualClock& clock = virtualClock();
  {
    std::lock_guard<std::mutex> guard(clock.mutex);
    if (clock.active) {
      state_->epoch = clock.epoch;
      ++clock.threads;
      enrol(clock, state_->turn);
      giveTurn(clock);
    }
  }
  try {
    state_->thread = std::thread(runThread, state_);
  } catch (...) {
    if (state_->epoch != 0) {
      std::lock_guard<std::mutex> guard(clock.mutex);
      --clock.threads;
      clock.runnable.erase(state_->turn.order);
      if (clock.running == &state_->turn) handOn(clock);
    }
    throw;
  }
}

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable()) join();
}

void Thread::join() {
  if (!joinable()) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "Thread::join");
  }
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur), "Thread::join");
  }
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    while (!state_->finished) state_->ended.wait(lock, std::nullopt);
  }
  state_->thread.join();
}

void Thread::detach() {
  if (!joinable()) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "Thread::detach");
  }
  state_->thread.detach();
  state_.reset();
}

bool Thread::joinable() const { return state_ && state_->thread.joinable(); }

void setThreadName(std::string name) { self.name = std::move(name); }

VirtualTime::VirtualTime(double start) {
  VirtualClock& clock = virtualClock();
  std::lock_guard<std::mutex> guard(clock.mutex);
  if (clock.active) fail("virtual clock: a second VirtualTime while one is in force\n");
  ++clock.epoch;
  clock.now = start;
  clock.nextOrder = 0;
  enrol(clock, clock.origin);
  clock.running = &clock.origin;
  clock.active.store(true, std::memory_order_release);
  self.epoch = clock.epoch;
  self.turn = &clock.origin;
}

VirtualTime::~VirtualTime() {
  VirtualClock& clock = virtualClock();
  std::unique_lock<std::mutex> clockLock(clock.mutex);
  // Detached threads may still be finishing; one that never ends shows up in a deadlock report.
  ConditionState ending;
  const std::string what = "end of every managed thread";
  clock.ending = &ending;
  while (clock.threads > 0) park(clock, clockLock, ending, what, std::nullopt, nullptr);
  clock.ending = nullptr;
  clock.active.store(false, std::memory_order_release);
  clock.runnable.clear();
  clock.running = nullptr;
  self.epoch = 0;
  self.turn = nullptr;
}

}  // namespace tolka::platform
