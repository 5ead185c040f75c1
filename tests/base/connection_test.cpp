/*
 * Checks how a client's disconnect reaches code that tests or sleeps on its connection, and how a
 * cleanup body is spared from it. Tests run on virtual time, beside a thread that serves the main
 * run loop. checkConnected and sleepConnected take no link: they follow the connection last set up
 * by resetConnection(), whose link the fixture keeps so that a test can call leave() on it.
 * Outcomes are compared as optional messages, where none means the call went through.
 */
#include "base/connection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/sentences.h"
#include "base/tolka_error.h"
#include "input/process_state.h"
#include "platform/clock.h"
#include "platform/dispatch.h"

namespace {

using tolka::checkConnected;
using tolka::inCleanup;
using tolka::kDisconnected;
using tolka::resetConnection;
using tolka::sleepConnected;
using tolka::TolkaError;
using tolka::withDisconnectCleanup;
namespace platform = tolka::platform;

// The message a call fails with, or none.
template <class Call>
std::optional<std::string> failure(Call&& call) {
  // Only a TolkaError becomes a message; an exception of another type escapes to the test.
  try {
    call();
  } catch (const TolkaError& error) {
    return error.message;
  }
  return std::nullopt;
}

class Connection : public testing::Test {
 protected:
  ~Connection() override {
    // The loop must be stopped before the join, which would otherwise wait on a thread still
    // inside run(). Process state is reset last, when no work on that thread can still use it.
    platform::RunLoop::main().stop();
    mainLoop_.join();
    tolka::resetProcessState();
  }

  // The virtual time `seconds` after the start of the test, computed as the waits compute deadlines.
  double at(double seconds) const { return start_ + seconds; }

  // Members are built in this order: virtual time has to be in place before start_ reads the clock
  // and before the loop thread starts. Destruction runs the other way, so time_ goes last.
  platform::VirtualTime time_;
  std::shared_ptr<tolka::Connection> link_ = resetConnection();
  double start_ = platform::uptime();
  platform::Thread mainLoop_{"main", [] { platform::RunLoop::main().run(); }};
};

TEST_F(Connection, SleepRunsItsFullTimeWhileConnected) {
  EXPECT_EQ(failure(checkConnected), std::nullopt);
  EXPECT_EQ(failure([] { sleepConnected(0.5); }), std::nullopt);
  EXPECT_EQ(platform::uptime(), at(0.5));
  // Durations with no length, NaN included, return at once: the clock still stands at 0.5
  // afterwards.
  for (double seconds : {0.0, -1.0, std::nan("")}) {
    EXPECT_EQ(failure([&] { sleepConnected(seconds); }), std::nullopt);
  }
  EXPECT_EQ(platform::uptime(), at(0.5));
}

TEST_F(Connection, LeaveEndsAWaitingSleepAtThatMoment) {
  platform::Thread reader("reader", [&] {
    platform::sleepFor(0.2);
    link_->leave();
  });
  EXPECT_EQ(failure([] { sleepConnected(0.5); }), kDisconnected);
  EXPECT_EQ(platform::uptime(), at(0.2));
  reader.join();

  EXPECT_EQ(failure(checkConnected), kDisconnected);
  // Once the client has left, even a sleep of no length fails. The infinite one shows that the
  // check comes before the wait.
  for (double seconds : {0.5, 0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(failure([&] { sleepConnected(seconds); }), kDisconnected);
  }
  EXPECT_EQ(platform::uptime(), at(0.2));
}

TEST_F(Connection, CleanupFinishesAfterTheCallerLeftAndNests) {
  link_->leave();
  withDisconnectCleanup([&] {
    withDisconnectCleanup([&] {
      EXPECT_EQ(failure(checkConnected), std::nullopt);
      EXPECT_EQ(failure([] { sleepConnected(0.2); }), std::nullopt);
      EXPECT_EQ(platform::uptime(), at(0.2));
      EXPECT_EQ(failure([] { sleepConnected(0); }), std::nullopt);
      EXPECT_EQ(failure([] { sleepConnected(-1); }), std::nullopt);
      EXPECT_EQ(platform::uptime(), at(0.2));
    });
    // The end of the inner cleanup must not take away the mark of the outer one.
    EXPECT_TRUE(inCleanup());
    EXPECT_EQ(failure(checkConnected), std::nullopt);
  });
  EXPECT_FALSE(inCleanup());
  EXPECT_EQ(failure(checkConnected), kDisconnected);
  EXPECT_EQ(withDisconnectCleanup([] { return std::string("closed"); }), "closed");
}

TEST_F(Connection, MarkIsRestoredWhenTheBodyThrows) {
  link_->leave();
  const auto outer = failure([] {
    withDisconnectCleanup([] {
      const auto inner = failure([] { withDisconnectCleanup([] { throw TolkaError("inner"); }); });
      EXPECT_EQ(inner, "inner");
      EXPECT_TRUE(inCleanup());
      throw TolkaError("outer");
    });
  });
  EXPECT_EQ(outer, "outer");
  EXPECT_FALSE(inCleanup());
  EXPECT_EQ(failure(checkConnected), kDisconnected);
}

TEST_F(Connection, MainThreadWorkOfACleanupIsNotMarked) {
  link_->leave();
  std::optional<std::string> onMain;
  withDisconnectCleanup([&] {
    EXPECT_EQ(failure(checkConnected), std::nullopt);
    // The mark belongs to the thread that runs the cleanup. The same check, run on the main loop's
    // thread, still sees the disconnect.
    platform::mainSync([&] { onMain = failure(checkConnected); });
  });
  EXPECT_EQ(onMain, kDisconnected);
}

TEST_F(Connection, ResetGivesAConnectedClient) {
  link_->leave();
  EXPECT_TRUE(link_->gone());
  EXPECT_FALSE(resetConnection()->gone());
  EXPECT_EQ(failure(checkConnected), std::nullopt);
}

}  // namespace
