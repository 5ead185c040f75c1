/*
 * Runs waitUntil, settle and Heard against a simulated desktop, where changes, faults and
 * disconnects are staged at chosen moments and now() can be compared with exact times. Most waits
 * are judged from outside: the tests look at the time on return, at the requests the desktop
 * recorded, and at whether axDeadline holds its earlier value again. The settle tests read the
 * sampling times back from the recorded requests, so they depend on settle reading AXFocusedWindow
 * once per sample. Heard is tested alone and as the optional third argument that can hold settle
 * back.
 */
#include "accessibility/waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/sentences.h"

namespace tolka {
namespace {

using platform::AXAny;

using sim::Call;
using sim::Fault;
using sim::Match;

// Gives a test one app with one window and a focused text field, so settle has a focused window to
// sample. The aliases further down reuse it under one suite name per function tested.
class WaitsTest : public SimDesktop {
 protected:
  WaitsTest() {
    app = world().app("TextEdit", "com.apple.TextEdit");
    window = app.window("Untitled", {100, 100, 600, 400});
    field = window.textField("hello");
    field.focus();
  }

  // When settle sampled: its reads of the focused window, in order.
  std::vector<double> samples() {
    // The request log is the source here, so the result covers the whole test since the log was
    // last cleared. A test that calls settle more than once has to allow for that.
    std::vector<double> times;
    for (const sim::Request& request : world().requests({Call::copyAttributeValue, "AXFocusedWindow"})) {
      times.push_back(request.time);
    }
    return times;
  }

  // settle returned at the first sample taken `after` seconds or more after `from`, with its samples
  // 0.03 s apart.
  void expectSettledAtFirstSampleFrom(double from, double after) {
    // Two samples are needed because the check below also looks at the one before the last.
    // Together the checks pin down the end: the last sample is late enough, the one before it was
    // still too early, and no time passes between the last sample and the return.
    const auto times = samples();
    ASSERT_GE(times.size(), 2u);
    EXPECT_EQ(now(), times.back());
    EXPECT_GE(times.back() - from, after);
    EXPECT_LT(times[times.size() - 2] - from, after);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.03, 1e-9);
  }

  sim::App app;
  sim::Node window;
  // Has the keyboard focus from the constructor on; tests change or read its AXValue.
  sim::Node field;
};

// ---------------------------------------------------------------------------------------------------
// waitUntil

using WaitsUntil = WaitsTest;

// The condition counts its own calls and would be true at once, so a false result with a count of
// 0 shows that the time is checked first. The second call asks for 5 s, but the deadline already
// lies 1 s in the past and wins.
TEST_F(WaitsUntil, NoTimeMeansTheConditionIsNeverAsked) {
  int asked = 0;
  const auto condition = [&] { return ++asked > 0; };
  EXPECT_FALSE(waitUntil(0, condition));
  axDeadline = now() - 1;
  EXPECT_FALSE(waitUntil(5, condition));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(now(), kStart);
}

// With the default interval the condition is asked at about 0, 0.01 and 0.02 s, and the third
// answer ends the wait. The clock still stands at that third question, so no further sleep follows
// a true answer.
TEST_F(WaitsUntil, PollsAtTheIntervalUntilTheConditionHolds) {
  std::vector<double> asked;
  EXPECT_TRUE(waitUntil(1, [&] {
    asked.push_back(now());
    return asked.size() == 3;
  }));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], kStart);
  EXPECT_NEAR(asked[2] - kStart, 0.02, 1e-9);
  EXPECT_EQ(now(), asked[2]);
  EXPECT_FALSE(axDeadline);
}

// The caller wants 3 s but the outer deadline leaves 1 s. At an interval of 0.25 s the condition
// is asked at 0, 0.25, 0.5 and 0.75 s; at 1 s the time is used up and it is not asked again.
TEST_F(WaitsUntil, EndsAtTheOuterDeadlineAndPutsItBack) {
  const double outer = now() + 1;
  axDeadline = outer;
  double lastAsked = 0;
  EXPECT_FALSE(waitUntil(
      3,
      [&] {
        lastAsked = now();
        // Inside the condition the deadline in force is the earlier of the two ends, here the
        // outer one, so a nested wait cannot extend it.
        EXPECT_EQ(axDeadline, outer);
        return false;
      },
      0.25));
  EXPECT_NEAR(now(), outer, 1e-9);
  EXPECT_NEAR(lastAsked, kStart + 0.75, 1e-9);
  EXPECT_EQ(axDeadline, outer);
}

// AXDeadlineReached thrown by the condition turns into a plain false without any time passing,
// while a TolkaError reaches the caller.
TEST_F(WaitsUntil, TheDeadlineEndsTheWaitAndOtherErrorsPassOut) {
  EXPECT_FALSE(waitUntil(1, []() -> bool { throw AXDeadlineReached{}; }));
  EXPECT_EQ(now(), kStart);
  // The wait's own end at 1 s comes before this outer deadline at 4 s, so finding 4 s again after
  // the throw shows that the old value is restored on the error path too.
  axDeadline = kStart + 4;
  EXPECT_EQ(outcome([] { waitUntil(1, []() -> bool { throw TolkaError{kStale}; }); }), kStale);
  EXPECT_EQ(axDeadline, kStart + 4);
}

// The hung app uses up the whole half second in the first read, whose time-out is the time left,
// so there is one request and no second poll.
TEST_F(WaitsUntil, RequestsInsideAreBoundByTheTimeLeft) {
  app.hang();
  EXPECT_FALSE(waitUntil(0.5, [&] { return ax(field.element(), "AXValue").has_value(); }));
  EXPECT_NEAR(now(), kStart + 0.5, 1e-9);
  const auto reads = world().requests({Call::copyAttributeValue, "AXValue"});
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_NEAR(reads[0].timeout, 0.5, 1e-6);
  EXPECT_FALSE(axDeadline);
}

TEST_F(WaitsUntil, ADisconnectEndsTheWaitAtOnce) {
  world().at(kStart + 0.055, [] { connection()->leave(); });
  axDeadline = kStart + 9;
  EXPECT_EQ(outcome([] { waitUntil(2, [] { return false; }); }), kDisconnected);
  EXPECT_NEAR(now(), kStart + 0.055, 1e-9);
  EXPECT_EQ(axDeadline, kStart + 9);
  // Once the caller has left, even a condition that would be true at once gives the error.
  EXPECT_EQ(outcome([] { waitUntil(2, [] { return true; }); }), kDisconnected);
}

// ---------------------------------------------------------------------------------------------------
// settle

using WaitsSettle = WaitsTest;

TEST_F(WaitsSettle, AStaticAppWithoutAListenerSettlesAfterTheStableTime) {
  settle(app.pid(), 2, nullptr);
  expectSettledAtFirstSampleFrom(kStart, 0.15);
  EXPECT_FALSE(axDeadline);
}

// The listener is made at kStart and hears nothing, so the state is stable after 0.15 s but settle
// goes on until the listener is 0.3 s old.
TEST_F(WaitsSettle, ASilentListenerMustBeAtLeastTheFirstWordOld) {
  const Heard young(app.pid());
  ASSERT_TRUE(young.listening());
  settle(app.pid(), 2, &young);
  expectSettledAtFirstSampleFrom(kStart, 0.3);
}

// The polls' sums of 0.03 s never meet the stable time exactly, so the fifth sample is made late by just
// enough to land on the first time at least 0.15 s after the first sample, or on the last time before it.
TEST_F(WaitsSettle, TheStableTimeIsMetExactlyOrNotAtAll) {
  for (const bool met : {true, false}) {
    SCOPED_TRACE(met ? "met" : "just short");
    const double start = now();
    // start + 0.15 may round to either side, so the loops step one double at a time to the
    // smallest time whose difference from start is still at least 0.15.
    double boundary = start + 0.15;
    while (boundary - start < 0.15) boundary = std::nextafter(boundary, 2 * start);
    while (std::nextafter(boundary, 0.0) - start >= 0.15) boundary = std::nextafter(boundary, 0.0);
    const double landing = met ? boundary : std::nextafter(boundary, 0.0);
    // Adds 0.03 four times, as the polls do, instead of multiplying, so that the rounding is the
    // same and the delay below lands exactly on the chosen double.
    double fifth = start;
    for (int i = 0; i < 4; ++i) fifth += 0.03;
    // The fifth read is due at about 0.12 s and gets about 0.03 s of delay. Landing on the
    // boundary ends settle there; landing one double earlier costs one more poll of 0.03 s.
    const auto late = app.node().inject(
        Fault::slow(landing - fifth, {Call::copyAttributeValue, "AXFocusedWindow"}).fromCall(5).times(1));
    settle(app.pid(), 2, nullptr);
    EXPECT_EQ(now(), met ? landing : landing + 0.03);
    world().removeFault(late);
  }
}

TEST_F(WaitsSettle, AnOlderSilentListenerDoesNotHoldTheSettle) {
  const Heard old(app.pid());
  // After this the listener is older than the 0.3 s asked of a silent one, so the stable time of
  // 0.15 s alone decides.
  sleepConnected(0.5);
  const double start = now();
  settle(app.pid(), 2, &old);
  expectSettledAtFirstSampleFrom(start, 0.15);
}

// Without the notification the listener's age would end the wait at about 0.3 s. Heard at 0.2 s,
// it moves the end to 0.35 s or the first sample after that.
TEST_F(WaitsSettle, ANotificationHoldsTheSettleForTheQuietTime) {
  const Heard heard(app.pid());
  world().at(kStart + 0.2, [this] { window.post("AXLayoutChanged"); });
  settle(app.pid(), 2, &heard);
  EXPECT_EQ(heard.last(), kStart + 0.2);
  expectSettledAtFirstSampleFrom(kStart + 0.2, 0.15);
}

// A change every 0.1 s comes before the 0.15 s can pass, so settle uses its full second. The
// notifications row needs a listener, since posting one changes nothing that is sampled.
TEST_F(WaitsSettle, BusyAppsRunToTheTimeout) {
  struct Row {
    std::string what;
    std::function<void()> change;
    bool listen;
  };
  const std::vector<Row> rows = {
      {"ticking title", [this] { window.setTitle("tick " + std::to_string(now())); }, false},
      {"growing window", [this] { window.staticText("line"); }, false},
      {"changing value", [this] { field.setValue(AXAny(std::to_string(now()))); }, false},
      {"notifications", [this] { window.post("AXLayoutChanged"); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto ticking = world().every(0.1, row.change);
    const double start = now();
    auto heard = row.listen ? std::make_unique<Heard>(app.pid()) : nullptr;
    settle(app.pid(), 1, heard.get());
    EXPECT_NEAR(now(), start + 1, 1e-9);
    // Stops this row's change, or it would go on during the next row and hide what that one tests.
    world().cancel(ticking);
  }
}

// Samples fall at 0, 0.03, 0.06, 0.09 and 0.12 s. The title fault is staged at 0.1 s and strikes
// once, so the sample at 0.12 s fails and the stable time is counted from the one after it.
TEST_F(WaitsSettle, AFailedSampleRestartsTheCountAndNothingIsThrown) {
  world().at(kStart + 0.1, [this] {
    window.inject(Fault::error(-25202, {Call::copyAttributeValue, "AXTitle"}).times(1));
  });
  settle(app.pid(), 2, nullptr);
  const auto times = samples();
  const auto failed = std::find_if(times.begin(), times.end(), [](double time) { return time > kStart + 0.1; });
  // Guards the dereference of failed + 1 below; it also fails when no sample came after 0.1 s.
  ASSERT_LT(failed + 1, times.end());
  // The sample after the failed one starts the count again.
  expectSettledAtFirstSampleFrom(*(failed + 1), 0.15);
}

// An app that has ended gives no state that could count as stable, so settle runs its full 0.5 s.
// In the second part the title changes every 0.05 s, and the outer deadline 0.2 s ahead ends
// settle before its own second.
TEST_F(WaitsSettle, AnAppThatIsGoneRunsToTheTimeoutAndTheOuterDeadlineBounds) {
  sim::App gone = world().app("Gone", "com.example.gone");
  gone.quit();
  settle(gone.pid(), 0.5, nullptr);
  EXPECT_NEAR(now(), kStart + 0.5, 1e-9);

  const double outer = now() + 0.2;
  axDeadline = outer;
  window.setTitle("x");
  world().every(0.05, [this] { window.setTitle("tick " + std::to_string(now())); });
  settle(app.pid(), 1, nullptr);
  EXPECT_NEAR(now(), outer, 1e-9);
  EXPECT_EQ(axDeadline, outer);
}

// Unlike waitUntil, settle returns without an error when the caller leaves, at the moment of
// leaving.
TEST_F(WaitsSettle, ADisconnectEndsItQuietly) {
  world().at(kStart + 0.07, [] { connection()->leave(); });
  world().every(0.02, [this] { window.setTitle("tick " + std::to_string(now())); });
  settle(app.pid(), 2, nullptr);
  EXPECT_NEAR(now(), kStart + 0.07, 1e-9);

  // Clears the log so that the check below covers the second call alone, which begins after the
  // caller has left and must send no request and take no time.
  world().clearRequests();
  const double start = now();
  settle(app.pid(), 2, nullptr);
  EXPECT_EQ(now(), start);
  EXPECT_TRUE(world().requests().empty());
  EXPECT_FALSE(axDeadline);
}

// ---------------------------------------------------------------------------------------------------
// Heard

using WaitsHeard = WaitsTest;

// AXWindowMoved is not among the registered names and leaves last() empty. The changed value at
// 0.25 s does arrive, and last() gives the time it was posted, not the time of asking.
TEST_F(WaitsHeard, HearsTheRegisteredNotificationsOnly) {
  const Heard heard(app.pid());
  EXPECT_EQ(heard.began(), kStart);
  world().at(kStart + 0.1, [this] { window.post("AXWindowMoved"); });
  sleepConnected(0.2);
  EXPECT_FALSE(heard.last());
  world().at(kStart + 0.25, [this] { field.setValue(AXAny("typed")); });
  sleepConnected(0.1);
  EXPECT_EQ(heard.last(), kStart + 0.25);
}

TEST_F(WaitsHeard, AnAppThatRefusesOrHasEndedIsNotListenedTo) {
  app.refuseObservers(-25200);
  const Heard refused(app.pid());
  EXPECT_FALSE(refused.listening());
  EXPECT_FALSE(refused.last());

  sim::App gone = world().app("Gone", "com.example.gone");
  gone.quit();
  const Heard ended(gone.pid());
  EXPECT_FALSE(ended.listening());
}

// The first listener is ended on the test's own thread and the second inside mainSync, on the
// thread that runs the loop. Either way its source must be off the main run loop by the time
// reset() returns.
TEST_F(WaitsHeard, EndingItRemovesItsSourceFromTheMainRunLoopFromAnyThread) {
  const auto observers = [this] { return world().liveObservers(); };
  auto fromRequestThread = std::make_unique<Heard>(app.pid());
  ASSERT_EQ(observers().size(), 1u);
  const auto source = observers().front().source;
  EXPECT_TRUE(platform::RunLoop::main().hasSource(source));
  fromRequestThread.reset();
  EXPECT_FALSE(platform::RunLoop::main().hasSource(source));
  EXPECT_TRUE(observers().empty());

  auto fromMain = std::make_unique<Heard>(app.pid());
  const auto mainSource = observers().front().source;
  platform::mainSync([&] { fromMain.reset(); });
  EXPECT_FALSE(platform::RunLoop::main().hasSource(mainSource));
  EXPECT_TRUE(observers().empty());
}

// Registering is a request to the application: on a hung one the first registration waits out its
// prepared time-out (the full second, or what is left of the deadline) and no other is tried. On every
// way the listener ends, its observer and its registrations are gone.
TEST_F(WaitsHeard, AHungAppCostsOneBoundedRegistrationAndNothingIsLeftBehind) {
  const std::vector<std::string> all(Heard::kNames.begin(), Heard::kNames.end());
  struct Case {
    const char* name;
    std::function<void()> stage;
    // Seconds of simulated time the constructor may take.
    double costs;
    // How many of kNames are in place afterwards, counted from the front of the list.
    std::size_t registered;
    // True even where no registration succeeded: it follows the observer's existence, and here
    // only the app that refuses observers leaves none.
    bool listening;
  };
  const std::vector<Case> cases = {
      {"an app that answers", [] {}, 0, all.size(), true},
      {"a hung app", [this] { app.hang(); }, 1, 0, true},
      {"a hung app under a deadline",
       [this] {
         app.hang();
         axDeadline = now() + 0.25;
       },
       0.25, 0, true},
      {"a caller that left", [] { connection()->leave(); }, 0, 0, true},
      {"an app that refuses observers", [this] { app.refuseObservers(-25200); }, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the leave() of an earlier case, so the cases do not depend on their order.
    resetConnection();
    world().clearRequests();
    c.stage();
    const double start = now();
    {
      // The inner block ends the listener before the live observers are counted again.
      const Heard heard(app.pid());
      EXPECT_NEAR(now() - start, c.costs, 1e-9);
      EXPECT_EQ(heard.listening(), c.listening);
      const std::vector<sim::LiveObserver> live = world().liveObservers();
      ASSERT_EQ(live.size(), c.listening ? 1u : 0u);
      if (c.listening) {
        EXPECT_EQ(live[0].notifications, std::vector<std::string>(all.begin(), all.begin() + c.registered));
      }
    }
    EXPECT_TRUE(world().liveObservers().empty());
    const auto tried = world().requests(Call::observerAddNotification);
    // On a hung app one registration is tried though none succeeds. In the other cases the number
    // tried equals the number registered, which is 0 after a disconnect or a refusal.
    EXPECT_EQ(tried.size(), c.costs > 0 ? 1u : c.registered);
    for (const sim::Request& request : tried) {
      EXPECT_TRUE(request.prepared);
      EXPECT_LE(request.timeout, 1.0);
    }
    app.unhang();
    app.refuseObservers(0);
    axDeadline.reset();
  }
}

}  // namespace
}  // namespace tolka
