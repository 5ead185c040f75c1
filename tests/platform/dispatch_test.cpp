/*
 * Checks the order, timing and thread of work handed to serial queues, the main run loop, groups,
 * semaphores and global blocks, all under a virtual clock. Work is queued from one thread and runs
 * on another, so the tests need a point where it is known to be done: an empty sync call, which
 * waits behind what was queued earlier, a join, or the end of the queue's scope. A main loop runs
 * on a thread of its own and has to be stopped before that thread can be joined.
 */
#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "input/process_state.h"

namespace tolka::platform {
namespace {

constexpr double kStart = 1000.0;

// One fixture serves all the tests here; the aliases only give each group its own suite name. The
// clock exists before the first reset and until after the last.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() { resetProcessState(); }
  ~DispatchTest() override { resetProcessState(); }

  VirtualTime time_{kStart};
};

using DispatchSerialQueue = DispatchTest;

TEST_F(DispatchSerialQueue, RunsItemsOneAtATimeInTheOrderQueuedFromSeveralThreads) {
  std::mutex mutex;
  std::vector<int> queued;
  std::vector<int> ran;
  int running = 0;
  bool overlapped = false;
  bool offQueue = false;
  {
    SerialQueue queue("load");
    std::vector<Thread> producers;
    for (int p = 0; p < 4; ++p) {
      producers.emplace_back("producer " + std::to_string(p), [&, p] {
        for (int i = 0; i < 250; ++i) {
          // Unique for each item: item 7 of producer 2 is 2007.
          const int id = p * 1000 + i;
          // Held over both the note and the queueing, so the order in queued is the order in which
          // the queue got the items. With two separate locks another producer could slip in
          // between.
          std::lock_guard<std::mutex> guard(mutex);
          queued.push_back(id);
          queue.async([&, id] {
            {
              std::lock_guard<std::mutex> inner(mutex);
              overlapped = overlapped || running > 0;
              ++running;
              offQueue = offQueue || !queue.isCurrent();
            }
            // Sleeps without the mutex, which gives a second item the chance to start if the queue
            // ever allowed it.
            sleepFor(0.001);
            std::lock_guard<std::mutex> inner(mutex);
            --running;
            ran.push_back(id);
          });
        }
      });
    }
    // Waits for the producers, so all 1000 items are queued before the queue's scope ends and it
    // runs what is left.
    producers.clear();
    EXPECT_FALSE(queue.isCurrent());
  }
  EXPECT_EQ(ran.size(), 1000u);
  EXPECT_EQ(ran, queued);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(offQueue);
}

TEST_F(DispatchSerialQueue, DelayedItemsRunAtTheirTimeInDueOrder) {
  std::mutex mutex;
  std::vector<std::pair<double, std::string>> ran;
  auto record = [&](std::string name) {
    return [&, name] {
      std::lock_guard<std::mutex> guard(mutex);
      ran.emplace_back(uptime(), name);
    };
  };
  {
    SerialQueue queue("delays");
    queue.asyncAfter(0.375, record("c"));
    queue.asyncAfter(0.125, record("a"));
    queue.asyncAfter(0.25, record("b1"));
    // Due at the same time as "b1" and queued after it, so it has to run second.
    queue.asyncAfter(0.25, record("b2"));
    // A negative delay means due now. It was queued before "plain" and so runs before it, ahead of
    // the timed items queued earlier.
    queue.asyncAfter(-1, record("now"));
    queue.async(record("plain"));
    queue.asyncAfter(10, record("never"));
    sleepFor(1);
  }
  EXPECT_EQ(
      ran,
      (std::vector<std::pair<double, std::string>>{
          {kStart, "now"}, {kStart, "plain"}, {1000.125, "a"}, {1000.25, "b1"}, {1000.25, "b2"}, {1000.375, "c"}}));
  EXPECT_EQ(uptime(), 1001.0);
}

TEST_F(DispatchSerialQueue, DestroyingRunsWhatIsQueuedAndDropsWhatIsNotDue) {
  int ran = 0;
  // The closure below holds a second reference, so a count of one at the end shows that the
  // dropped item was destroyed and not just skipped.
  auto dropped = std::make_shared<int>();
  {
    SerialQueue queue("drain");
    // Keeps the queue busy until 0.5 s while it is being destroyed. The item due at 0.25 s comes
    // due in that time and runs with the three plain ones, which makes 4; the one due at 2 s is
    // dropped without waiting for it.
    queue.async([&] { sleepFor(0.5); });
    for (int i = 0; i < 3; ++i) queue.async([&] { ++ran; });
    queue.asyncAfter(0.25, [&] { ++ran; });
    queue.asyncAfter(2, [&ran, dropped] { ran += 100; });
  }
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(dropped.use_count(), 1);
  EXPECT_EQ(uptime(), 1000.5);
}

TEST_F(DispatchSerialQueue, SyncRunsOnTheQueueAndRethrows) {
  SerialQueue queue("sync");
  bool onQueue = false;
  queue.sync([&] {
    sleepFor(0.5);
    onQueue = queue.isCurrent();
  });
  EXPECT_TRUE(onQueue);
  EXPECT_EQ(uptime(), 1000.5);
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("refused"); }), std::runtime_error);
  int after = 0;
  // The queue has to go on working after an item threw.
  queue.sync([&] { after = 1; });
  EXPECT_EQ(after, 1);
}

using DispatchRunLoop = DispatchTest;

TEST_F(DispatchRunLoop, ServesWorkAndDropsWorkOfARemovedSource) {
  RunLoop& loop = RunLoop::main();
  Thread mainThread("main", [&] { loop.run(); });
  std::vector<std::string> ran;
  bool onMain = false;
  mainSync([&] { onMain = isMainThread(); });
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(isMainThread());

  const RunLoop::SourceId kept = loop.createSource("kept");
  const RunLoop::SourceId removed = loop.createSource("removed");
  // Creating a source does not add it to the loop.
  EXPECT_FALSE(loop.hasSource(kept));
  loop.addSource(kept);
  loop.addSource(removed);
  EXPECT_TRUE(loop.hasSource(removed));

  // The main thread is held while both sources signal, so the removal comes before their turn.
  Semaphore release;
  mainAsync([&] { release.wait(std::nullopt); });
  loop.signal(removed, [&] { ran.push_back("removed"); });
  loop.signal(kept, [&] { ran.push_back("kept"); });
  mainAsync([&] { ran.push_back("plain"); });
  loop.removeSource(removed);
  EXPECT_FALSE(loop.hasSource(removed));
  release.signal();

  // A sync made on the main thread runs at once instead of waiting behind itself.
  mainSync([&] { mainSync([&] { ran.push_back("nested sync"); }); });
  EXPECT_EQ(ran, (std::vector<std::string>{"kept", "plain", "nested sync"}));
  loop.stop();
  mainThread.join();
  EXPECT_EQ(uptime(), kStart);
}

// A port's source keeps what is sent to it while it is not added, in order, until it is added or its
// work is discarded.
TEST_F(DispatchRunLoop, APortsSourceKeepsItsWorkUntilItIsAdded) {
  RunLoop& loop = RunLoop::main();
  Thread mainThread("main", [&] { loop.run(); });
  std::vector<std::string> ran;
  const RunLoop::SourceId port = loop.createSource("port", true);
  loop.signal(port, [&] { ran.push_back("before adding"); });
  // An empty sync works as a barrier: when it returns, whatever the loop could serve before it has
  // been served.
  mainSync([] {});
  EXPECT_TRUE(ran.empty());
  loop.addSource(port);
  loop.signal(port, [&] { ran.push_back("added"); });
  mainSync([] {});
  loop.removeSource(port);
  // Sent after the removal, so it is held back: "plain" runs first, and this one follows when the
  // port is added again.
  loop.signal(port, [&] { ran.push_back("removed"); });
  mainSync([&] { ran.push_back("plain"); });
  loop.addSource(port);
  mainSync([] {});
  loop.removeSource(port);
  loop.signal(port, [&] { ran.push_back("discarded"); });
  // Unlike removal, this throws away the kept work, so adding the port again brings nothing.
  loop.discard(port);
  loop.addSource(port);
  mainSync([] {});
  EXPECT_EQ(ran, (std::vector<std::string>{"before adding", "added", "plain", "removed"}));
  loop.removeSource(port);
  loop.stop();
  mainThread.join();
}

TEST_F(DispatchRunLoop, DelayedWorkJoinsTheQueueAtItsTimeAndAResetDropsIt) {
  Thread mainThread("main", [] { RunLoop::main().run(); });
  std::vector<std::string> ran;
  mainAsyncAfter(0.5, [&] { ran.push_back("late at " + std::to_string(uptime() - kStart)); });
  mainAsyncAfter(0.2, [&] { ran.push_back("early at " + std::to_string(uptime() - kStart)); });
  mainAsyncAfter(0, [&] { ran.push_back("at once"); });
  mainAsyncAfter(5, [&] { ran.push_back("never"); });
  sleepFor(1);
  // Lets the item list settle before it is read on this thread.
  mainSync([] {});
  EXPECT_EQ(ran, (std::vector<std::string>{"at once", "early at 0.200000", "late at 0.500000"}));
  RunLoop::main().stop();
  mainThread.join();
  // The item due at 5 s is still pending here. The second loop then runs for 10 s, well past that
  // time, to show that it is gone.
  RunLoop::main().reset();
  Thread again("main again", [] { RunLoop::main().run(); });
  sleepFor(10);
  mainSync([] {});
  EXPECT_EQ(ran.size(), 3u);
  // Needed before the thread object goes out of scope, because its end waits for the loop to
  // return.
  RunLoop::main().stop();
}

TEST_F(DispatchRunLoop, SyncRethrowsOnTheCaller) {
  Thread mainThread("main", [] { RunLoop::main().run(); });
  EXPECT_THROW(mainSync([] { throw std::logic_error("no"); }), std::logic_error);
  RunLoop::main().stop();
}

using DispatchGroup = DispatchTest;

TEST_F(DispatchGroup, NotifyRunsOnTheQueueOnceTheGroupIsEmpty) {
  SerialQueue queue("notified");
  Group group;
  std::vector<std::pair<double, bool>> notified;
  // The group is empty already, so the block is queued at once and not held for a later leave().
  group.notify(queue, [&] { notified.emplace_back(uptime(), queue.isCurrent()); });
  queue.sync([] {});
  EXPECT_EQ(notified, (std::vector<std::pair<double, bool>>{{kStart, true}}));

  group.enter();
  group.enter();
  // Two enters need two leaves: the one at 0.25 s changes nothing, and the block runs at 0.5 s.
  group.notify(queue, [&] { notified.emplace_back(uptime(), queue.isCurrent()); });
  Thread leaver("leaver", [&] {
    sleepFor(0.25);
    group.leave();
    sleepFor(0.25);
    group.leave();
  });
  EXPECT_TRUE(group.wait(std::nullopt));
  leaver.join();
  // The wait can end before the notified block has had its turn on the queue, so the queue is
  // drained before the list is read.
  queue.sync([] {});
  EXPECT_EQ(notified, (std::vector<std::pair<double, bool>>{{kStart, true}, {1000.5, true}}));
}

TEST_F(DispatchGroup, WaitEndsAtTheDeadlineWhenNotEmpty) {
  Group group;
  EXPECT_TRUE(group.wait(uptime()));
  group.enter();
  EXPECT_FALSE(group.wait(uptime()));
  EXPECT_FALSE(group.wait(uptime() + 0.25));
  EXPECT_EQ(uptime(), 1000.25);
  group.leave();
  EXPECT_TRUE(group.wait(uptime()));
}

using DispatchSemaphore = DispatchTest;

TEST_F(DispatchSemaphore, TimedWaitEndsExactlyAtTheDeadline) {
  Semaphore semaphore;
  EXPECT_FALSE(semaphore.wait(uptime() + 0.75));
  EXPECT_EQ(uptime(), 1000.75);
  // Signals add up while nobody waits: two of them serve the next two waits without any time
  // passing, and the third wait finds none left.
  semaphore.signal();
  semaphore.signal();
  EXPECT_TRUE(semaphore.wait(uptime() + 1));
  EXPECT_TRUE(semaphore.wait(std::nullopt));
  EXPECT_FALSE(semaphore.wait(uptime()));
  EXPECT_EQ(uptime(), 1000.75);
}

TEST_F(DispatchSemaphore, InitialValueIsAvailable) {
  Semaphore semaphore(1);
  EXPECT_TRUE(semaphore.wait(uptime()));
  EXPECT_FALSE(semaphore.wait(uptime()));
}

using DispatchGlobal = DispatchTest;

TEST_F(DispatchGlobal, BlocksRunAtOnce) {
  Semaphore first;
  Semaphore second;
  Group group;
  bool firstMet = false;
  bool secondMet = false;
  group.enter();
  group.enter();
  // Each block signals its own semaphore and then waits for the other's. Run one after the other,
  // the first would use up its whole second and fail, so two successes at the starting time prove
  // that they ran side by side.
  globalAsync([&] {
    first.signal();
    firstMet = second.wait(uptime() + 1);
    group.leave();
  });
  globalAsync([&] {
    second.signal();
    secondMet = first.wait(uptime() + 1);
    group.leave();
  });
  EXPECT_TRUE(group.wait(std::nullopt));
  EXPECT_TRUE(firstMet);
  EXPECT_TRUE(secondMet);
  EXPECT_EQ(uptime(), kStart);
}

}  // namespace
}  // namespace tolka::platform
