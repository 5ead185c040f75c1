/*
 * Checks that waiting under a virtual clock takes exactly the virtual time asked for and none
 * besides. While a VirtualTime exists, sleeps, conditions, groups, semaphores and joins go through
 * it, and time moves on only when the managed threads are all waiting. Tests therefore compare
 * exact times and can expect the same trace on each run. The death tests cover waits that can't
 * end and waits from threads the clock does not manage, and a last test uses the real clock.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/process_state.h"
#include "platform/dispatch.h"

namespace tolka::platform {
namespace {

constexpr double kStart = 1000.0;

// Events stamped with the virtual time at which they happened.
class Trace {
 public:
  void add(std::string event) {
    // The time is read under the lock, so the order of the list agrees with its time stamps.
    std::lock_guard<std::mutex> guard(mutex_);
    events_.emplace_back(uptime(), std::move(event));
  }
  std::vector<std::pair<double, std::string>> events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<double, std::string>> events_;
};

using Events = std::vector<std::pair<double, std::string>>;

// time_ is made before the constructor's body and destroyed after the destructor's, so both resets
// happen while the virtual clock is in force.
class ClockVirtual : public ::testing::Test {
 protected:
  ClockVirtual() { resetProcessState(); }
  ~ClockVirtual() override { resetProcessState(); }

  VirtualTime time_{kStart};
};

TEST_F(ClockVirtual, SleepsOnSeveralThreadsEndAtExactTimes) {
  Trace trace;
  {
    Thread a("a", [&] {
      sleepFor(0.5);
      trace.add("a woke");
      sleepFor(0.25);
      trace.add("a woke again");
    });
    Thread b("b", [&] {
      sleepFor(1.0);
      trace.add("b woke");
    });
    sleepFor(2.0);
    trace.add("test woke");
  }
  // Halves and quarters are exact in binary, so the times can be compared without a tolerance.
  EXPECT_EQ(trace.events(),
            (Events{{1000.5, "a woke"}, {1000.75, "a woke again"}, {1001.0, "b woke"}, {1002.0, "test woke"}}));
  EXPECT_EQ(uptime(), 1002.0);
}

TEST_F(ClockVirtual, JoinWaitsThroughTheClock) {
  Thread worker("worker", [] { sleepFor(3.0); });
  worker.join();
  EXPECT_EQ(uptime(), 1003.0);
  EXPECT_FALSE(worker.joinable());
}

TEST_F(ClockVirtual, NoWaitForNothingOrForThePast) {
  // NaN compares false with everything, so it must not slip past a test for a deadline in the past
  // and turn into an endless wait.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double seconds : {0.0, -1.0, nan}) {
    sleepFor(seconds);
    EXPECT_EQ(uptime(), kStart) << seconds;
  }
  std::mutex mutex;
  Condition condition("nothing");
  std::unique_lock<std::mutex> lock(mutex);
  for (double deadline : {kStart, kStart - 5, nan}) {
    EXPECT_FALSE(condition.wait(lock, deadline)) << deadline;
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_EQ(uptime(), kStart) << deadline;
  }
}

TEST_F(ClockVirtual, TimedWaitEndsAtItsDeadlineOrAtTheNotify) {
  std::mutex mutex;
  Condition condition("answer");
  bool answered = false;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_FALSE(condition.wait(lock, kStart + 1.5));
  EXPECT_EQ(uptime(), 1001.5);

  // The test holds the mutex, and the answerer can take it only because wait() lets go of it. It
  // sleeps from 1001.5, so the answer comes at 1001.75, well before the deadline.
  Thread answerer("answerer", [&] {
    sleepFor(0.25);
    std::lock_guard<std::mutex> guard(mutex);
    answered = true;
    condition.notifyOne();
  });
  while (!answered) ASSERT_TRUE(condition.wait(lock, uptime() + 10));
  EXPECT_EQ(uptime(), 1001.75);
  lock.unlock();
}

TEST_F(ClockVirtual, GroupLeftFromAnotherThreadWakesItsWaiterAtOnce) {
  Group group;
  group.enter();
  {
    Thread leaver("leaver", [&] { group.leave(); });
    EXPECT_TRUE(group.wait(uptime() + 60));
    EXPECT_EQ(uptime(), kStart);
  }
  group.enter();
  Thread later("later leaver", [&] {
    sleepFor(0.5);
    group.leave();
  });
  // A deadline of now makes this a poll: it returns false without letting the later leaver's half
  // second pass.
  EXPECT_FALSE(group.wait(uptime()));
  EXPECT_TRUE(group.wait(uptime() + 60));
  EXPECT_EQ(uptime(), 1000.5);
}

TEST_F(ClockVirtual, SemaphoreSignalledBeforeTheDeadlineWakesAtTheSignal) {
  Semaphore semaphore;
  Thread signaller("signaller", [&] {
    sleepFor(0.3);
    semaphore.signal();
  });
  EXPECT_TRUE(semaphore.wait(uptime() + 1.0));
  // 0.3 has no exact binary form, so the expected value is the same sum the clock makes.
  EXPECT_EQ(uptime(), kStart + 0.3);
}

// Every round trip hands a wake-up from one thread to the other while the sender goes to wait with a
// deadline. Were a wake-up not counted before the waker blocks, time would jump to that deadline.
TEST_F(ClockVirtual, HandOffsNeverLetTimePass) {
  Semaphore ping;
  Semaphore pong;
  bool allAnswered = true;
  Thread echo("echo", [&] {
    for (int i = 0; i < 2000; ++i) {
      if (!ping.wait(uptime() + 1)) allAnswered = false;
      pong.signal();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ping.signal();
    ASSERT_TRUE(pong.wait(uptime() + 1)) << i;
  }
  echo.join();
  EXPECT_TRUE(allAnswered);
  EXPECT_EQ(uptime(), kStart);
}

Events runScenario() {
  VirtualTime time(kStart);
  Trace trace;
  Semaphore request;
  Semaphore reply;
  Group group;
  SerialQueue queue("scenario");
  {
    Thread server("server", [&] {
      // The server ends by itself once no request has come for 0.4 s: the last reply is at
      // 1000.75, so it goes idle at 1001.15.
      while (request.wait(uptime() + 0.4)) {
        trace.add("server took a request");
        sleepFor(0.125);
        reply.signal();
      }
      trace.add("server idle");
    });
    Thread client("client", [&] {
      for (int i = 0; i < 3; ++i) {
        sleepFor(0.0625 * (i + 1));
        request.signal();
        // The first request is sent at 1000.0625 and answered 0.125 s later, but this wait lasts
        // only 0.1 s and times out. The next two allow 0.15 s and 0.2 s, so their replies are in
        // time.
        if (reply.wait(uptime() + 0.1 + 0.05 * i)) {
          trace.add("client got a reply in time");
        } else {
          trace.add("client timed out");
          // Takes the late reply. Left in the semaphore, it would answer the next request before
          // the server had.
          reply.wait(std::nullopt);
        }
      }
    });
    group.enter();
    queue.asyncAfter(0.2, [&] {
      trace.add("queue item");
      group.leave();
    });
    trace.add(group.wait(uptime() + 0.1) ? "group done early" : "group still busy");
    group.wait(std::nullopt);
    trace.add("group done");
  }
  trace.add("end");
  return trace.events();
}

TEST(ClockScenario, RunTwiceGivesTheSameTrace) {
  const Events first = runScenario();
  EXPECT_EQ(first, (Events{{1000.0625, "server took a request"},
                           {kStart + 0.1, "group still busy"},
                           {1000.0625 + 0.1, "client timed out"},
                           {kStart + 0.2, "queue item"},
                           {kStart + 0.2, "group done"},
                           {1000.3125, "server took a request"},
                           {1000.4375, "client got a reply in time"},
                           {1000.625, "server took a request"},
                           {1000.75, "client got a reply in time"},
                           {1000.75 + 0.4, "server idle"},
                           {1000.75 + 0.4, "end"}}));
  EXPECT_EQ(runScenario(), first);
}

// Has no clock of its own, because each test body makes one inside the process that is expected to
// die.
class ClockDeath : public ::testing::Test {
 protected:
  ClockDeath() { resetProcessState(); }
  ~ClockDeath() override { resetProcessState(); }
  // This style starts the test program afresh for the child instead of only forking, which suits
  // code that runs threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ClockDeath, DeadlockNamesEachBlockedThreadAndItsWait) {
  auto deadlock = [] {
    VirtualTime time;
    setThreadName("the test");
    std::mutex mutex;
    Condition never("the missing answer");
    Thread stuck("stuck worker", [&] {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) never.wait(lock, std::nullopt);
    });
    stuck.join();
  };
  // Each expectation runs the deadlock again in its own child, so the two messages are matched
  // separately.
  EXPECT_DEATH(deadlock(), "thread \"stuck worker\" waits on \"the missing answer\"");
  EXPECT_DEATH(deadlock(), "thread \"the test\" waits on \"end of thread stuck worker\"");
}

TEST_F(ClockDeath, UnmanagedThreadMayNotWait) {
  auto waitOutside = [] {
    VirtualTime time;
    // A plain std::thread, unlike Thread, is not registered with the clock.
    std::thread outsider([] {
      setThreadName("outsider");
      sleepFor(1);
    });
    outsider.join();
  };
  EXPECT_DEATH(waitOutside(), "thread \"outsider\" waits on \"sleep\" but the clock does not manage it");
}

TEST(ClockPoll, UnmanagedThreadMayPollWithoutBlocking) {
  VirtualTime time;
  Group group;
  group.enter();
  bool emptyNow = true;
  std::thread outsider([&] { emptyNow = group.wait(uptime()); });
  outsider.join();
  EXPECT_FALSE(emptyNow);
  group.leave();
}

TEST_F(ClockDeath, ThreadThatNeverEndsIsReportedWhenTheClockEnds) {
  auto outlive = [] {
    // Declared before the clock so that it outlives it: the clock's end waits for the detached
    // thread, which still uses the semaphore.
    Semaphore never;
    VirtualTime time;
    setThreadName("the test");
    globalAsync([&] { never.wait(std::nullopt); });
  };
  EXPECT_DEATH(outlive(), "thread \"the test\" waits on \"end of every managed thread\"");
}

TEST(ClockEnd, WaitsForDetachedThreadsToEnd) {
  bool ended = false;
  {
    VirtualTime time(kStart);
    globalAsync([&] {
      sleepFor(2);
      ended = uptime() == kStart + 2;
    });
  }
  EXPECT_TRUE(ended);
}

TEST(ClockReal, SleepTakesAtLeastItsTime) {
  const double start = uptime();
  sleepFor(0.01);
  // Only a lower bound, since a real sleep may run over.
  EXPECT_GE(uptime() - start, 0.01);
}

}  // namespace
}  // namespace tolka::platform
