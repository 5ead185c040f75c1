/*
 * Runs queued work on worker threads and on one main loop, and lets threads wait for each other
 * through counters. Both loops work alike: under their mutex they move delayed items that have
 * come due to the tail, take the front item, run it unlocked, and wait on their Condition until
 * the next due time when nothing is queued. Blocking sync calls post a wrapper through async and
 * wait for its finished flag. State changes that can end a wait are made and notified under the
 * mutex the waiter holds.
 */
#include "platform/dispatch.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tolka::platform {

namespace {

thread_local const SerialQueue* currentQueue = nullptr;

// Runs `work` through `post` and waits for it on `what`; what `work` throws is thrown here.
void runAndWait(const std::string& what, const Work& work, const std::function<void(Work)>& post) {
  std::mutex mutex;
  Condition done(what);
  bool finished = false;
  std::exception_ptr error;
  // The wrapper captures this stack frame by reference, which holds because the frame stays until
  // finished is set. Notifying with the mutex held keeps the waiter from returning and destroying
  // the Condition during the call.
  post([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(mutex);
    finished = true;
    done.notifyAll();
  });
  std::unique_lock<std::mutex> lock(mutex);
  while (!finished) done.wait(lock, std::nullopt);
  if (error) std::rethrow_exception(error);
}

}  // namespace

// The worker starts inside this initialiser list, so worker_ must stay the last member declared:
// run() uses the mutex, the Condition and both containers at once.
SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), ready_("queue " + label_), worker_(label_, [this] { run(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    ready_.notifyAll();
  }
  worker_.join();
}

void SerialQueue::async(Work work) {
  std::lock_guard<std::mutex> guard(mutex_);
  items_.push_back(std::move(work));
  ready_.notifyAll();
}

void SerialQueue::sync(const Work& work) {
  runAndWait("sync on queue " + label_, work, [this](Work item) { async(std::move(item)); });
}

void SerialQueue::asyncAfter(double seconds, Work work) {
  // No delay keeps the item in line with plain async work queued around it.
  if (!(seconds > 0)) return async(std::move(work));
  const double due = uptime() + seconds;
  std::lock_guard<std::mutex> guard(mutex_);
  // Items with equal due times keep the order they were added in, as a multimap inserts behind
  // equal keys.
  delayed_.emplace(due, std::move(work));
  ready_.notifyAll();
}

bool SerialQueue::isCurrent() const { return currentQueue == this; }

void SerialQueue::run() {
  currentQueue = this;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A delayed item joins the queue's tail once its time has come.
    const double now = uptime();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      items_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!items_.empty()) {
      Work work = std::move(items_.front());
      items_.pop_front();
      // Work runs unlocked so that it can queue more work here. It is also cleared before
      // relocking, because destroying its captures may call back into the queue.
      lock.unlock();
      work();
      work = nullptr;
      lock.lock();
      continue;
    }
    // Tested only once items_ is empty, so a stopping queue still finishes what is queued,
    // including work those items add.
    if (stopping_) break;
    std::optional<double> wake;
    if (!delayed_.empty()) wake = delayed_.begin()->first;
    ready_.wait(lock, wake);
  }
  // Items not due yet are dropped with the queue; their captures go on this thread, outside the lock.
  std::multimap<double, Work> dropped = std::move(delayed_);
  delayed_.clear();
  lock.unlock();
  currentQueue = nullptr;
}

RunLoop::RunLoop() : ready_("main run loop") {}

RunLoop& RunLoop::main() {
  // Never destroyed: threads may still reach it while the process exits.
  static RunLoop* loop = new RunLoop;
  return *loop;
}

void RunLoop::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Stays set after run() returns, so this thread counts as the main one until another run() or
  // reset().
  thread_ = std::this_thread::get_id();
  while (!stopping_) {
    const double now = uptime();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      items_.emplace_back(std::nullopt, std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (items_.empty()) {
      std::optional<double> wake;
      if (!delayed_.empty()) wake = delayed_.begin()->first;
      ready_.wait(lock, wake);
      continue;
    }
    auto [source, work] = std::move(items_.front());
    items_.pop_front();
    // Whether the source is added is decided when its turn is served, not when it was signalled.
    const bool added = source && std::find(sources_.begin(), sources_.end(), *source) != sources_.end();
    const auto port = source ? ports_.find(*source) : ports_.end();
    if (port != ports_.end()) {
      // A turn of a port's source: its oldest work, which waits on while the source is not added.
      if (!added || port->second.empty()) continue;
      work = std::move(port->second.front());
      port->second.pop_front();
    } else if (!work || (source && !added)) {
      // A turn a discarded port left behind holds no work.
      lock.unlock();
      work = nullptr;
      lock.lock();
      continue;
    }
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
  }
  // Clearing the flag on the way out lets run() be called again; items still queued at the stop
  // wait for that call.
  stopping_ = false;
}

void RunLoop::stop() {
  std::lock_guard<std::mutex> guard(mutex_);
  stopping_ = true;
  ready_.notifyAll();
}

bool RunLoop::isCurrent() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Before the first run() the optional is empty and equals no thread id, so no thread is current.
  return thread_ == std::this_thread::get_id();
}

void RunLoop::async(Work work) {
  std::lock_guard<std::mutex> guard(mutex_);
  items_.emplace_back(std::nullopt, std::move(work));
  ready_.notifyAll();
}

void RunLoop::asyncAfter(double seconds, Work work) {
  if (!(seconds > 0)) return async(std::move(work));
  const double due = uptime() + seconds;
  std::lock_guard<std::mutex> guard(mutex_);
  delayed_.emplace(due, std::move(work));
  ready_.notifyAll();
}

void RunLoop::sync(const Work& work) {
  // Queued from the loop's own thread, the work could not start until this call returned, so the
  // wait would never end.
  if (isCurrent()) {
    work();
    return;
  }
  runAndWait("sync on the main run loop", work, [this](Work item) { async(std::move(item)); });
}

RunLoop::SourceId RunLoop::createSource(std::string, bool keepsWork) {
  std::lock_guard<std::mutex> guard(mutex_);
  const SourceId id = nextSource_++;
  // The empty entry itself marks the source as a port's; signal(), addSource() and run() look for
  // it.
  if (keepsWork) ports_[id];
  return id;
}

void RunLoop::addSource(SourceId id) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (std::find(sources_.begin(), sources_.end(), id) != sources_.end()) return;
  sources_.push_back(id);
  const auto port = ports_.find(id);
  if (port == ports_.end() || port->second.empty()) return;
  // Turns served while the source was not added are used up, so each kept piece gets a new one.
  // Surplus turns are harmless: with two pieces queued, removing and re-adding the source before
  // they are served leaves four turns, and the last two find the port empty.
  for (std::size_t i = 0; i < port->second.size(); ++i) items_.emplace_back(id, nullptr);
  ready_.notifyAll();
}

void RunLoop::removeSource(SourceId id) {
  std::lock_guard<std::mutex> guard(mutex_);
  sources_.erase(std::remove(sources_.begin(), sources_.end(), id), sources_.end());
}

bool RunLoop::hasSource(SourceId id) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::find(sources_.begin(), sources_.end(), id) != sources_.end();
}

void RunLoop::signal(SourceId id, Work work) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto port = ports_.find(id);
  if (port == ports_.end()) {
    items_.emplace_back(id, std::move(work));
  } else {
    port->second.push_back(std::move(work));
    items_.emplace_back(id, nullptr);
  }
  ready_.notifyAll();
}

void RunLoop::discard(SourceId id) {
  // Declared before the guard, so it is destroyed after the mutex is released and the captures'
  // destructors run unlocked. Turns still in items_ are skipped by run().
  std::deque<Work> dropped;
  std::lock_guard<std::mutex> guard(mutex_);
  const auto port = ports_.find(id);
  if (port == ports_.end()) return;
  dropped.swap(port->second);
  ports_.erase(port);
}

void RunLoop::reset() {
  // These three also outlive the guard, so the dropped work is destroyed unlocked.
  std::deque<std::pair<std::optional<SourceId>, Work>> dropped;
  std::map<SourceId, std::deque<Work>> droppedPorts;
  std::multimap<double, Work> droppedLater;
  std::lock_guard<std::mutex> guard(mutex_);
  dropped.swap(items_);
  droppedLater.swap(delayed_);
  droppedPorts.swap(ports_);
  sources_.clear();
  nextSource_ = 1;
  stopping_ = false;
  thread_.reset();
}

bool isMainThread() { return RunLoop::main().isCurrent(); }

void mainAsync(Work work) { RunLoop::main().async(std::move(work)); }

void mainSync(const Work& work) { RunLoop::main().sync(work); }

void mainAsyncAfter(double seconds, Work work) { RunLoop::main().asyncAfter(seconds, std::move(work)); }

void globalAsync(Work work) { Thread("global queue", std::move(work)).detach(); }

Group::Group() : empty_("group") {}

void Group::enter() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++count_;
}

void Group::leave() {
  std::vector<std::pair<SerialQueue*, Work>> ready;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--count_ > 0) return;
    empty_.notifyAll();
    ready.swap(notify_);
  }
  // Queued after unlocking, so the group's mutex is never held while a queue's mutex is taken.
  for (auto& [queue, work] : ready) queue->async(std::move(work));
}

bool Group::wait(std::optional<double> deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (count_ > 0) {
    // The last leave() may come between the deadline passing and the lock being retaken, so the
    // count decides the answer.
    if (!empty_.wait(lock, deadline)) return count_ <= 0;
  }
  return true;
}

void Group::notify(SerialQueue& queue, Work work) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (count_ > 0) {
      // Only a pointer is kept, so the queue must outlive the wait for the group to empty.
      notify_.emplace_back(&queue, std::move(work));
      return;
    }
  }
  queue.async(std::move(work));
}

Semaphore::Semaphore(long value) : available_("semaphore"), value_(value) {}

void Semaphore::signal() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++value_;
  available_.notifyOne();
}

bool Semaphore::wait(std::optional<double> deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (value_ <= 0) {
    // A signal that arrives just as the deadline passes still counts: the wait fails only if no
    // unit is there. A woken thread checks again too, since another may have taken the unit first.
    if (!available_.wait(lock, deadline) && value_ <= 0) return false;
  }
  --value_;
  return true;
}

}  // namespace tolka::platform
