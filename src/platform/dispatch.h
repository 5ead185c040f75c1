// Dispatch: serial queues, the main queue and its run loop, the concurrent global queue, groups,
// semaphores and a lock, built on the clock's Condition so that they run on virtual time in tests.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace tolka::platform {

using Work = std::function<void()>;

// One worker thread runs the queue's work items one at a time, in the order they were queued; delayed
// items run once their time has come. Destroying the queue runs what is due, then ends the worker.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(Work work);
  // Runs `work` on the queue and waits for it; an exception it throws reaches the caller. Never call it
  // from the queue itself.
  void sync(const Work& work);
  // No delay (0, negative or not-a-number) queues the work like async().
  void asyncAfter(double seconds, Work work);
  bool isCurrent() const;
  const std::string& label() const { return label_; }

 private:
  void run();
  std::string label_;
  std::mutex mutex_;
  Condition ready_;
  std::deque<Work> items_;
  std::multimap<double, Work> delayed_;
  bool stopping_ = false;
  Thread worker_;
};

// The main run loop: the thread that calls run() becomes the main thread and serves main-queue work and
// run-loop sources until stop().
class RunLoop {
 public:
  static RunLoop& main();

  // Runs until stop(); the real binary never stops it. A stop() made while it does not run ends the
  // next run() at once.
  void run();
  void stop();
  bool isCurrent() const;

  // Main-queue work, served in order.
  void async(Work work);
  // Main-queue work that joins the queue once `seconds` have passed; no delay queues it like async().
  void asyncAfter(double seconds, Work work);
  // From the main thread itself, runs `work` directly.
  void sync(const Work& work);

  // Run-loop sources: work sent to a source runs on the main thread only while the source is added.
  // A source is made (not added) by whoever owns it, e.g. an accessibility observer. A port's source
  // (`keepsWork`, as a mach port's) keeps the work sent to it while it is not added, in order, until it
  // is added again or discard() drops it; another source's work is dropped then.
  using SourceId = unsigned long long;
  SourceId createSource(std::string name, bool keepsWork = false);
  void addSource(SourceId id);
  void removeSource(SourceId id);
  bool hasSource(SourceId id) const;
  void signal(SourceId id, Work work);
  // Drops the port of a port's source with the work it keeps: the port is gone.
  void discard(SourceId id);

  // Puts the run loop back to its state at start (no sources, no work, no main thread) between tests.
  void reset();

 private:
  RunLoop();
  mutable std::mutex mutex_;
  Condition ready_;
  std::deque<std::pair<std::optional<SourceId>, Work>> items_;
  std::multimap<double, Work> delayed_;
  std::vector<SourceId> sources_;
  // A port source's work, in order; items_ holds one turn (with no work) for each piece.
  std::map<SourceId, std::deque<Work>> ports_;
  SourceId nextSource_ = 1;
  bool stopping_ = false;
  std::optional<std::thread::id> thread_;
};

bool isMainThread();
void mainAsync(Work work);
void mainSync(const Work& work);
void mainAsyncAfter(double seconds, Work work);

// The concurrent global queue (user-interactive): every block gets a thread of its own, so any number
// run at once.
void globalAsync(Work work);

class Group {
 public:
  Group();
  void enter();
  void leave();
  // Waits until every enter was left, or until `deadline` (seconds of uptime; none = for ever). Answers
  // true when the group is empty.
  bool wait(std::optional<double> deadline);
  // Runs `work` on `queue` once the group is empty.
  void notify(SerialQueue& queue, Work work);

 private:
  std::mutex mutex_;
  Condition empty_;
  long count_ = 0;
  std::vector<std::pair<SerialQueue*, Work>> notify_;
};

class Semaphore {
 public:
  explicit Semaphore(long value = 0);
  void signal();
  // Answers false when `deadline` passed first.
  bool wait(std::optional<double> deadline);

 private:
  std::mutex mutex_;
  Condition available_;
  long value_;
};

// A lock never held across a wait.
using Lock = std::mutex;

}  // namespace tolka::platform
