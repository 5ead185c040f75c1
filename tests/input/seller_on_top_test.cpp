/*
 * Tests the calls that keep one application's window above another's while the target application
 * raises its own: a timed loop, a wrapper that watches while a body runs, a wrapper that raises
 * throughout a body and then runs the loop, and the check of which window is above. The fixture
 * builds both applications on a simulated desktop and records `start`. Tests schedule the target's
 * raises as offsets from `start`, make a call, then read the request log, the window order and the
 * simulated clock. The log has to be cleared and `start` taken before scheduling, because counts
 * and offsets are measured from there.
 */
#include "input/seller_on_top.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/json.h"

namespace tolka {
namespace {

using sim::Call;
using sim::Fault;
using sim::Match;

// The seller works in their notes, in front; the target sits behind in the background.
class SellerOnTop : public SimDesktop {
 protected:
  SellerOnTop() {
    target = world().app("Target", "com.example.target");
    targetWindow = target.window("Target document", {200, 150, 600, 400});
    arrangeSeller();
  }

  // Replaces `seller` and `sellerWindow` and restarts both the request log and the clock origin,
  // so a test that quits the seller after a row can call it again for the next one.
  void arrangeSeller() {
    seller = world().app("Notes", "com.example.notes");
    sellerWindow = seller.window("Seller's notes", {100, 100, 600, 400});
    seller.activate();
    world().clearRequests();
    start = now();
  }

  double elapsed() const { return now() - start; }

  // The order runs from front to back, so the smaller position is in front. A window missing from
  // the list gets the end position: a missing seller window gives false, even if the target's is
  // missing too.
  bool sellerInFront() {
    const std::vector<std::uint32_t> order = world().windowOrder();
    const auto at = [&](std::uint32_t number) { return std::find(order.begin(), order.end(), number); };
    return at(sellerWindow.number()) < at(targetWindow.number());
  }

  // The target application brings its window up by itself, at these offsets from the start.
  void targetComesUpAt(const std::vector<double>& offsets) {
    // Each callback holds its own copy of the window handle, and is `mutable` so that it can raise
    // through that copy. These raises add nothing to the request log, so `raises()` counts just
    // what the code under test asks for.
    for (double offset : offsets) world().at(start + offset, [window = targetWindow]() mutable { window.raise(); });
  }

  std::vector<sim::Request> raises() { return world().requests(Match(Call::performAction, "AXRaise")); }

  sim::App target;
  sim::Node targetWindow;
  sim::App seller;
  sim::Node sellerWindow;
  double start = 0;
};

// Half a millisecond off the whole milliseconds the passes run on, so that no coming-up meets a pass at
// the same instant.
const std::vector<double> kSevenTimes = {0.0005, 0.0405, 0.0805, 0.1205, 0.1605, 0.2005, 0.2405};

TEST_F(SellerOnTop, NothingIsDoneWhenTheTargetOrNoApplicationIsInFront) {
  const std::vector<std::pair<std::string, std::function<void()>>> fronts = {
      {"the target in front", [&] { target.activate(); }},
      {"no application in front",
       [&] {
         world().deactivateAll();
         targetWindow.raise();
       }},
  };
  for (const auto& [name, arrange] : fronts) {
    SCOPED_TRACE(name);
    arrange();
    world().clearRequests();
    const std::vector<std::uint32_t> order = world().windowOrder();
    const double before = now();
    int bodies = 0;

    keepSellerOnTop(target.pid());
    whileWatchingSellerOnTop(target.pid(), [&] { ++bodies; });
    // Both bodies add to the same counter, so 2 shows that each ran once and that this wrapper
    // hands back its body's result.
    EXPECT_EQ(whileKeepingSellerOnTop(target.pid(), [&] { return ++bodies; }), 2);

    EXPECT_EQ(bodies, 2);
    EXPECT_TRUE(world().requests().empty());
    EXPECT_EQ(world().windowOrder(), order);
    // Compared exactly, because with nothing to do not even one pause may be spent.
    EXPECT_EQ(now(), before);
  }
}

TEST_F(SellerOnTop, TargetAboveLooksOnlyAtNormalWindowsOnScreen) {
  struct Row {
    std::string name;
    std::function<void(sim::App& seller, sim::App& target, sim::Node& targetWindow)> arrange;
    bool above;
  };
  const std::vector<Row> rows = {
      {"the seller's window in front", [](sim::App&, sim::App&, sim::Node&) {}, false},
      {"the target's document window in front", [](sim::App&, sim::App&, sim::Node& w) { w.raise(); }, true},
      {"a target menu and panel in front",
       [](sim::App&, sim::App& t, sim::Node&) {
         // Layers 101 and 3 put these two windows over the seller's, yet the answer stays false
         // because neither is on layer 0.
         t.window("", {150, 120, 200, 100}, sim::WindowOptions().withLayer(101).unfocused());
         t.window("Inspector", {150, 120, 200, 100},
                  sim::WindowOptions().withSubrole("AXFloatingWindow").withLayer(3).unfocused());
       },
       false},
      {"no seller window on screen", [](sim::App& s, sim::App&, sim::Node&) { s.hide(); }, true},
      {"neither has a window on screen",
       [](sim::App& s, sim::App& t, sim::Node&) {
         s.hide();
         t.hide();
       },
       false},
      {"no window list",
       [this](sim::App&, sim::App&, sim::Node& w) {
         // With the window raised, a readable list would give true, so the false expected here
         // comes from the missing list alone.
         w.raise();
         world().stageWindowList([](int, std::optional<platform::WindowInfoList>& list) { list.reset(); });
       },
       false},
      {"adversarial: target entries in front without a normal layer or an integer owner",
       [this](sim::App&, sim::App& t, sim::Node&) {
         // The four entries lack a layer, have a layer as text, have an owner as text, and lack an
         // owner. If one of them were counted for the target the answer would be true; skipping
         // them all leaves the seller's window first.
         world().stageWindowList([pid = t.pid()](int, std::optional<platform::WindowInfoList>& list) {
           const platform::WindowInfoList odd = {
               {{"kCGWindowNumber", 9001}, {"kCGWindowOwnerPID", pid}},
               {{"kCGWindowNumber", 9002}, {"kCGWindowOwnerPID", pid}, {"kCGWindowLayer", "0"}},
               {{"kCGWindowNumber", 9003}, {"kCGWindowOwnerPID", std::to_string(pid)}, {"kCGWindowLayer", 0}},
               {{"kCGWindowNumber", 9004}, {"kCGWindowLayer", 0}},
           };
           list->insert(list->begin(), odd.begin(), odd.end());
         });
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh applications for each row, the seller activated last so that its window starts in
    // front. The fixture's own pair stays on the desktop, but under other process ids than the two
    // asked about.
    sim::App t = world().app("Target", "com.example.target");
    sim::Node w = t.window("Target document", {200, 150, 600, 400});
    sim::App s = world().app("Notes", "com.example.notes");
    s.window("Seller's notes", {100, 100, 600, 400});
    s.activate();
    row.arrange(s, t, w);
    EXPECT_EQ(targetAbove(s.pid(), t.pid()), row.above);
    // Drops the row's change to the window list, which would otherwise reach into the next row.
    world().stageWindowList({});
    s.quit();
    t.quit();
  }
}

TEST_F(SellerOnTop, RaisesTheSellersWindowEachTimeTheTargetComesAboveIt) {
  struct Row {
    std::string name;
    std::function<void()> call;
    bool targetInFront;
    std::vector<double> comingUp;
    std::size_t raises;
    double minElapsed;
    double maxElapsed;
    bool sellerInFrontAfter = true;
  };
  const auto idle = [](double seconds) { return [seconds] { platform::sleepFor(seconds); }; };
  const pid_t t = target.pid();
  const std::vector<Row> rows = {
      {"for 0: one pass", [t] { keepSellerOnTop(t, 0); }, true, {}, 1, 0.004, 0.004},
      {"the target stays below", [t] { keepSellerOnTop(t); }, false, {}, 0, 0.3, 0.304},
      {"the loop, the target coming up", [t] { keepSellerOnTop(t); }, false, kSevenTimes, 7, 0.3, 0.304},
      {"the watching wrapper", [=] { whileWatchingSellerOnTop(t, idle(0.2605)); }, false, kSevenTimes, 7, 0.262, 0.262},
      // Every millisecond while the body runs, whatever the order (41 passes), then the trailing loop
      // catches the coming-up just after the body and the five after it.
      {"the keeping wrapper", [=] { whileKeepingSellerOnTop(t, idle(0.0405)); }, false, kSevenTimes, 47, 0.341, 0.345},
      {"the seller moving on to another application",
       [this, t] {
         // Mail comes to the front at 100.3 ms, after the raises at 0.5, 40.5 and 80.5 ms. The
         // four later ones must go unanswered, which leaves 3 of 7 and the target's window on top.
         sim::App other = world().app("Mail", "com.apple.mail");
         other.window("Inbox", {300, 300, 400, 300});
         world().at(start + 0.1003, [other]() mutable { other.activate(); });
         keepSellerOnTop(t);
       },
       false, kSevenTimes, 3, 0.3, 0.304, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Undoes what the previous row left in front. Raising the target's window afterwards puts it
    // on top while the seller remains the active application, the state in which a raise is due.
    seller.activate();
    if (row.targetInFront) targetWindow.raise();
    world().clearRequests();
    // Has to come before the scheduling below, which adds its offsets to `start`.
    start = now();
    targetComesUpAt(row.comingUp);

    row.call();

    EXPECT_GE(elapsed(), row.minElapsed - 1e-9);
    EXPECT_LE(elapsed(), row.maxElapsed + 1e-9);
    const std::vector<sim::Request> raised = raises();
    EXPECT_EQ(raised.size(), row.raises);
    for (const sim::Request& r : raised) EXPECT_EQ(r.element, sellerWindow.key());
    EXPECT_EQ(sellerInFront(), row.sellerInFrontAfter);
  }
}

TEST_F(SellerOnTop, AThrowingBodyStillGetsTheTrailingLoopBeforeItsErrorGoesOn) {
  targetComesUpAt({0.1005, 0.2005});
  // Stays 0 if no exception arrives, and the lower bound below then fails.
  double caught = 0;
  try {
    whileKeepingSellerOnTop(target.pid(), []() -> int { throw std::runtime_error("the body failed"); });
  } catch (const std::runtime_error& error) {
    caught = elapsed();
    EXPECT_STREQ(error.what(), "the body failed");
  }

  // The watcher's one pass, then the trailing loop from 1 ms on, every 4 ms, for 0.3 s.
  EXPECT_GE(caught, 0.301 - 1e-9);
  EXPECT_LE(caught, 0.305 + 1e-9);
  const std::vector<sim::Request> raised = raises();
  // Stops the test on a wrong count, since the loop below indexes `raised` by position.
  ASSERT_EQ(raised.size(), 3u);
  // The trailing passes fall at 1, 5, 9 ms and so on, so the target's raise at 100.5 ms is met by
  // the pass at 101 ms, and the one at 200.5 ms by the pass at 201 ms.
  const std::vector<double> when = {0, 0.101, 0.201};
  for (std::size_t i = 0; i < when.size(); ++i) EXPECT_NEAR(raised[i].time - start, when[i], 1e-9) << i;
  EXPECT_TRUE(sellerInFront());
}

TEST_F(SellerOnTop, TwoWatchersAtOnceHaveBothEndedWhenTheirCallsReturn) {
  targetComesUpAt({0.0005, 0.0405, 0.0805, 0.1205, 0.1605});
  bool first = false;
  bool second = false;
  {
    // The calls overlap for the first 100 ms, then the second watches alone. The threads live in
    // their own block so that both have finished before the flags are read.
    platform::Thread a("first call", [&] {
      whileWatchingSellerOnTop(target.pid(), [&] {
        platform::sleepFor(0.1005);
        first = true;
      });
    });
    platform::Thread b("second call", [&] {
      whileWatchingSellerOnTop(target.pid(), [&] {
        platform::sleepFor(0.2005);
        second = true;
      });
    });
  }
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_NEAR(elapsed(), 0.202, 1e-9);
  // A lower bound, since both watchers may answer the same one of the five raises.
  EXPECT_GE(raises().size(), 5u);
  EXPECT_TRUE(sellerInFront());

  // A watcher left running would raise the seller's window over this one.
  const std::size_t requests = world().requests().size();
  targetComesUpAt({0.2205});
  platform::sleepFor(0.05);
  EXPECT_EQ(world().requests().size(), requests);
  EXPECT_FALSE(sellerInFront());
}

TEST_F(SellerOnTop, AHungSellerHoldsNoCallLongerThanItsBounds) {
  struct Row {
    std::string name;
    std::function<void(pid_t)> call;
    double bound;  // the time asked for, and for each pass still running then, 0.1 s per call and its pause
  };
  const std::vector<Row> rows = {
      {"the loop", [](pid_t t) { keepSellerOnTop(t); }, 0.3 + 0.204},
      {"the watching wrapper", [](pid_t t) { whileWatchingSellerOnTop(t, [] {}); }, 0.202},
      {"the keeping wrapper", [](pid_t t) { whileKeepingSellerOnTop(t, [] {}); }, 0.201 + 0.3 + 0.204},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    arrangeSeller();
    // Injected after `arrangeSeller`, because the fault belongs to the application that call has
    // just created.
    targetWindow.raise();
    // The seller's application gets stuck in the raise and answers nothing after it.
    const sim::FaultId stuck = seller.inject(Fault::hung(Match(Call::performAction, "AXRaise")));

    row.call(target.pid());

    EXPECT_LE(elapsed(), row.bound + 1e-9);
    std::size_t timedOut = 0;
    for (const sim::Request& r : world().requests()) {
      // Setting the timeout is left out of the checks, which are about the requests that the
      // timeout limits.
      if (r.call == Call::setMessagingTimeout) continue;
      EXPECT_EQ(r.element.pid, seller.pid());
      EXPECT_TRUE(r.prepared) << r.name;
      EXPECT_FLOAT_EQ(static_cast<float>(r.timeout), 0.1f) << r.name;
      // The tolerance is wider than elsewhere because 0.1 held as a float is about 1.5e-9 more
      // than the double 0.1, which 1e-9 would not cover.
      EXPECT_LE(r.end - r.time, 0.1 + 1e-6) << r.name;
      if (r.code == platform::kAXErrorCannotComplete) ++timedOut;
    }
    // Shows that the hang was really met; without it, a call that asked for nothing would pass the
    // time bound.
    EXPECT_GE(timedOut, 1u);
    EXPECT_GE(raises().size(), 1u);
    world().removeFault(stuck);
    seller.quit();
  }
}

}  // namespace
}  // namespace tolka
