// Applications' main threads as macOS runs them: a hung app holds every later request and then works
// through its backlog, menu tracking and modal windows hold the request that started them, faults that
// answer now and act later (or the other way round), and notifications that come late, merged or never.
#include <cmath>

#include "platform/events.h"
#include "platform/sim/events.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

// Tests built on this start with one application, a window and a text field holding "old". They
// ask through accessibility requests, which can wait for the app's main thread, and check the app
// directly through its nodes, which do not. Other threads and actions scheduled on the world fill
// in what happens while the test's own request is waiting. Times are seconds since kStart, so a
// test pins down when an answer came as well as its code.
class SimTimeline : public SimFixture {
 protected:
  SimTimeline() {
    window_ = te_.window("Untitled", {100, 100, 600, 400});
    field_ = window_.textField("old");
  }
  // A request made on a thread of its own, `delay` from now: its code and when it came back.
  struct Meanwhile {
    AXError code = 0;
    double at = 0;
    platform::Thread thread;
  };
  // The thread writes to `into` through a reference, so `into` must outlive it, and its code and
  // time may be read only after joining the thread. The request itself is moved into the thread.
  void meanwhile(Meanwhile& into, double delay, std::function<AXError()> request) {
    into.thread = platform::Thread("client", [&into, delay, request = std::move(request)] {
      platform::sleepFor(delay);
      into.code = request();
      into.at = platform::uptime() - kStart;
    });
  }
  // The time-out is set on the very handle that is returned, so the request has to be made with
  // that handle.
  Element withTimeout(const Node& node, float seconds) {
    const Element element = node.element();
    ax().setMessagingTimeout(element, seconds);
    return element;
  }
  // Looks at the node itself instead of sending a request, so it works while the app is hung and
  // takes no time. The value must hold a string, because the pointer is dereferenced unchecked.
  std::string text(const Node& node) { return *node.value().get<std::string>(); }

  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node window_;
  Node field_;
};

TEST_F(SimTimeline, AHungAppHoldsEveryLaterRequestAndOnRecoveryCarriesOutTheWritesItWasLateFor) {
  // Stuck in the write: the read behind it gets no answer either, although it is only a read.
  const FaultId stuck = field_.inject(Fault::hung(Call::setAttributeValue));
  EXPECT_EQ(ax().setAttributeValue(withTimeout(field_, 0.5f), "AXValue", std::string("first")),
            platform::kAXErrorCannotComplete);
  EXPECT_EQ(elapsed(), 0.5);
  // The time-outs add up: the write gave up at 0.5, and this read waits its own full second, until
  // 1.5.
  EXPECT_EQ(read(withTimeout(window_, 1.0f), "AXTitle"), platform::kAXErrorCannotComplete);
  EXPECT_EQ(elapsed(), 1.5);
  EXPECT_EQ(text(field_), "old");
  world_.removeFault(stuck);
  AXAny value;
  // The read queues behind the write that was held, so it already sees "first". Working through
  // the backlog takes no time, and the clock stays at 1.5.
  EXPECT_EQ(read(field_.element(), "AXValue", &value), platform::kAXErrorSuccess);
  EXPECT_EQ(*value.get<std::string>(), "first");
  EXPECT_EQ(elapsed(), 1.5);

  // A hung main thread: requests queue until it recovers, the press whose caller left included.
  int presses = 0;
  Node ok = window_.button("OK");
  ok.onPress([&] { ++presses; });
  // The hang starts at 1.5. The press and the write each give up after 0.5, so the last read is
  // asked at 2.5 and waits for the recovery at 3.0.
  te_.hang();
  EXPECT_EQ(ax().performAction(withTimeout(ok, 0.5f), "AXPress"), platform::kAXErrorCannotComplete);
  EXPECT_EQ(ax().setAttributeValue(withTimeout(field_, 0.5f), "AXValue", std::string("second")),
            platform::kAXErrorCannotComplete);
  EXPECT_EQ(presses, 0);
  world_.at(kStart + 3, [this] { te_.unhang(); });
  const double asked = elapsed();
  EXPECT_EQ(read(field_.element(), "AXValue", &value), platform::kAXErrorSuccess);
  EXPECT_EQ(elapsed(), 3.0) << "asked at " << asked << ", answered once the backlog ran";
  EXPECT_EQ(*value.get<std::string>(), "second");
  EXPECT_EQ(presses, 1);
}

TEST_F(SimTimeline, APopUpPressOpensTheMenuAndIsAnsweredOnlyWhenTrackingEnds) {
  Node popUp = window_.popUpButton("Small", {"Small", "Large"});
  Meanwhile reader;
  // Falls halfway through the press's one-second wait, so it shows whether tracking blocks other
  // requests.
  meanwhile(reader, 0.5, [this] { return read(field_.element(), "AXValue"); });
  EXPECT_EQ(ax().performAction(withTimeout(popUp, 1.0f), "AXPress"), platform::kAXErrorCannotComplete);
  EXPECT_EQ(elapsed(), 1.0);
  reader.thread.join();
  EXPECT_EQ(reader.code, platform::kAXErrorSuccess) << "the app serves requests while it tracks the menu";
  EXPECT_EQ(reader.at, 0.5);
  ASSERT_EQ(te_.openMenus().size(), 1u);
  EXPECT_EQ(te_.openMenus()[0], popUp.menu());
  // The journal's view of the press must agree with the caller's: it ended at 1.0, when the
  // time-out ran out, with the same code.
  const auto presses = world_.requests({Call::performAction, "AXPress"});
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].end - kStart, 1.0);
  EXPECT_EQ(presses[0].code, platform::kAXErrorCannotComplete);
  // The caller giving up did not close the menu, so it has to be closed here before the next part
  // opens it again.
  te_.closeMenus();

  // Tracking that ends before the time-out: the answer comes as the menu closes. "AXShowMenu" too.
  world_.at(kStart + 1.3, [this] { te_.closeMenus(); });
  EXPECT_EQ(ax().performAction(popUp.element(), "AXShowMenu"), platform::kAXErrorSuccess);
  // 1.3 has no exact binary form, unlike 0.5 or 1.0, hence the tolerance.
  EXPECT_NEAR(elapsed(), 1.3, 1e-9);
  EXPECT_TRUE(te_.openMenus().empty());
}

TEST_F(SimTimeline, APressThatRunsAModalWindowIsAnsweredWhenTheWindowCloses) {
  Node save = window_.button("Save");
  Node panel;
  // The handler does not finish until the modal run ends, and that is what holds back the answer
  // to the press. The panel is kept outside the handler so that the test can close it.
  save.onPress([&] {
    panel = te_.dialog("Save As", {200, 200, 300, 200});
    panel.runModal();
  });
  Meanwhile reader;
  meanwhile(reader, 0.2, [this] { return read(window_.element(), "AXTitle"); });
  EXPECT_EQ(ax().performAction(withTimeout(save, 1.0f), "AXPress"), platform::kAXErrorCannotComplete);
  EXPECT_EQ(elapsed(), 1.0);
  reader.thread.join();
  EXPECT_EQ(reader.code, platform::kAXErrorSuccess);
  EXPECT_NEAR(reader.at, 0.2, 1e-9);
  EXPECT_TRUE(panel.isOnScreen());
  panel.close();

  // The panel is captured by reference, so this closes the one that the second press is about to
  // open, not the one closed above. Asked at 1.0, the press is answered at 1.5.
  world_.at(kStart + 1.5, [&] { panel.close(); });
  EXPECT_EQ(ax().performAction(save.element(), "AXPress"), platform::kAXErrorSuccess);
  EXPECT_EQ(elapsed(), 1.5);
}

TEST_F(SimTimeline, AnAnswerAndItsEffectCanComeApart) {
  // Answered now, done later: the window is not main yet when the caller hears success.
  Node other = te_.window("Other", {0, 0, 300, 200}, WindowOptions().unfocused());
  other.inject(Fault::deferred(0.3, {Call::setAttributeValue, "AXMain"}));
  EXPECT_EQ(ax().setAttributeValue(other.element(), "AXMain", true), platform::kAXErrorSuccess);
  EXPECT_EQ(elapsed(), 0);
  EXPECT_FALSE(other.isMain());
  platform::sleepFor(0.3);
  AXAny main;
  EXPECT_EQ(read(other.element(), "AXMain", &main), platform::kAXErrorSuccess);
  EXPECT_TRUE(platform::cfEqual(main, AXAny(true)));

  // Done now, answered later (or never): the main thread moves on meanwhile.
  field_.inject(Fault::lateAnswer(0.4, Call::setAttributeValue).times(1));
  field_.inject(Fault::unanswered(Call::setAttributeValue).fromCall(2));
  std::string seen;
  // The write starts at 0.3 and is answered at 0.7. This look at 0.4 finds the new text already
  // there, and the reader's request at 0.5 is answered at once, so the main thread is not held as
  // it is in a hang.
  world_.after(0.1, [&] { seen = text(field_); });
  Meanwhile reader;
  meanwhile(reader, 0.2, [this] { return read(window_.element(), "AXTitle"); });
  EXPECT_EQ(ax().setAttributeValue(field_.element(), "AXValue", std::string("late")), platform::kAXErrorSuccess);
  EXPECT_NEAR(elapsed(), 0.7, 1e-9);
  reader.thread.join();
  EXPECT_NEAR(reader.at, 0.5, 1e-9);
  EXPECT_EQ(seen, "late");
  EXPECT_EQ(ax().setAttributeValue(withTimeout(field_, 1.0f), "AXValue", std::string("lost")),
            platform::kAXErrorCannotComplete);
  // The time-out does not mean that the write failed: here it took effect and only the answer was
  // lost.
  EXPECT_EQ(text(field_), "lost");
}

TEST_F(SimTimeline, AFaultCanPickTheNthRequest) {
  // The second title read is the first to fail, and times(1) uses the fault up, so the third
  // succeeds. The role read in between does not match the filter.
  window_.inject(Fault::error(platform::kAXErrorFailure, {Call::copyAttributeValue, "AXTitle"}).fromCall(2).times(1));
  EXPECT_EQ(read(window_.element(), "AXTitle"), platform::kAXErrorSuccess);
  EXPECT_EQ(read(window_.element(), "AXRole"), platform::kAXErrorSuccess);
  EXPECT_EQ(read(window_.element(), "AXTitle"), platform::kAXErrorFailure);
  EXPECT_EQ(read(window_.element(), "AXTitle"), platform::kAXErrorSuccess);
}

TEST_F(SimTimeline, NotificationsCanBeDroppedDelayedOrCoalesced) {
  serveMainRunLoop();
  platform::Observer observer;
  ASSERT_EQ(ax().observerCreate(
                te_.pid(), [](const Element&, const std::string&) {}, observer),
            platform::kAXErrorSuccess);
  for (const char* name : {"AXValueChanged", "AXTitleChanged", "AXWindowMoved"}) {
    ASSERT_EQ(ax().observerAddNotification(observer, te_.element(), name), platform::kAXErrorSuccess);
  }
  platform::RunLoop::main().addSource(observer.source);
  te_.inject(NoticeFault::dropped("AXValueChanged"));
  te_.inject(NoticeFault::delayed(0.2, "AXTitleChanged"));
  te_.inject(NoticeFault::coalesced(0.1, "AXWindowMoved"));
  field_.setValue(std::string("new"));
  window_.setTitle("One");
  world_.after(0.05, [this] { window_.setTitle("Two"); });
  // The moves at 0, 0 and 0.05 merge into one notice at 0.1, when the window opened by the first
  // move ends. The move at 0.15 opens a new window, which ends at 0.25.
  window_.move(10, 10);
  window_.move(20, 20);
  world_.after(0.05, [this] { window_.move(30, 30); });
  world_.after(0.15, [this] { window_.move(40, 40); });
  platform::sleepFor(1);
  drainMain();
  std::vector<std::pair<std::string, double>> heard;
  // Rounding to milliseconds removes floating-point noise, so the times can be compared exactly.
  for (const Notice& n : world_.notices()) heard.emplace_back(n.name, std::round((n.time - kStart) * 1000) / 1000);
  // The title changes at 0 and 0.05 each arrive 0.2 later and are not merged. The value change is
  // missing because it was dropped. At 0.25 two notices tie, and the title change, made earlier,
  // comes first.
  const std::vector<std::pair<std::string, double>> expected = {
      {"AXWindowMoved", 0.1}, {"AXTitleChanged", 0.2}, {"AXTitleChanged", 0.25}, {"AXWindowMoved", 0.25}};
  EXPECT_EQ(heard, expected);
  ax().observerRelease(observer);
}

TEST_F(SimTimeline, TheJournalRecordsWindowOrderAndStopsOnRequest) {
  // A second window gives raise() an order to change.
  te_.window("Back", {0, 0, 300, 200});
  world_.clearRequests();
  const std::size_t before = world_.journal().size();
  platform::sleepFor(0.5);
  window_.raise();
  const auto journal = world_.journal();
  ASSERT_EQ(journal.size(), before + 1);
  const auto* order = std::get_if<WindowOrder>(&journal.back());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->time - kStart, 0.5);
  EXPECT_EQ(order->order, world_.windowOrder());

  const auto posting = [this] {
    platform::events().postToPid(te_.pid(), platform::events().createKeyboardEvent(nullptr, 0, true));
  };
  posting();
  EXPECT_FALSE(world_.events().posted().empty());
  // Switching recording off also discards what was already kept: the journal and the posted events
  // both held entries before this.
  world_.record(false);
  read(window_.element(), "AXTitle");
  window_.raise();
  posting();
  EXPECT_TRUE(world_.journal().empty());
  EXPECT_TRUE(world_.events().posted().empty()) << "a world that keeps no journal keeps no posted events";
}

TEST_F(SimTimeline, TheWorldsRandomnessFollowsItsSeed) {
  world_.seed(7);
  const std::string first = world_.randomUUID();
  EXPECT_EQ(first.size(), 36u);
  // In the 8-4-4-4-12 layout of a UUID, index 14 is the first digit of the third group (8 + 1 + 4
  // + 1), which gives the version; 4 means random.
  EXPECT_EQ(first[14], '4');
  EXPECT_NE(world_.randomUUID(), first);
  world_.seed(7);
  EXPECT_EQ(world_.randomUUID(), first);
}

// Many things due at one instant on several applications: an answer, a scheduled change, delayed and
// immediate notifications. Every run does them in the same order.
std::vector<JournalEntry> runTies() {
  // The main run loop is shared by the whole process, so it is reset before and after each run to
  // keep one run from affecting the next.
  platform::RunLoop::main().reset();
  std::vector<JournalEntry> journal;
  {
    platform::VirtualTime time(1000);
    World world;
    platform::Thread main("main", [] { platform::RunLoop::main().run(); });
    platform::AXBackend& ax = platform::axBackend();
    std::vector<App> apps;
    std::vector<Node> windows;
    std::vector<platform::Observer> observers;
    for (int i = 0; i < 3; ++i) {
      apps.push_back(world.app("App" + std::to_string(i), "com.example.app" + std::to_string(i)));
      windows.push_back(apps[i].window("W", {100.0 * i, 100, 300, 200}));
      // The latency equals the tick period and the delay of the second app's notices, which makes
      // answers, ticks and notices fall due together.
      apps[i].setLatency(0.1);
      platform::Observer observer;
      ax.observerCreate(
          apps[i].pid(), [](const Element&, const std::string&) {}, observer);
      ax.observerAddNotification(observer, apps[i].element(), "AXTitleChanged");
      platform::RunLoop::main().addSource(observer.source);
      observers.push_back(observer);
    }
    apps[1].inject(NoticeFault::delayed(0.1, "AXTitleChanged"));
    for (int i = 0; i < 3; ++i) {
      // The index is captured by value because the loop is over by the time the action runs.
      world.at(1000.4, [&windows, i] { windows[i].setTitle("at 0.4"); });
      world.at(1000.4, [&windows, i] { windows[i].raise(); });
    }
    world.every(0.1, [&windows] { windows[2].setTitle("tick"); });
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 3; ++i) {
        AXAny title;
        ax.copyAttributeValue(windows[i].element(), "AXTitle", title);
        ax.setAttributeValue(windows[i].element(), "AXTitle", std::string("set"));
      }
    }
    for (const auto& observer : observers) ax.observerRelease(observer);
    // The loop must be stopped before the join, or the thread running it would not return.
    platform::RunLoop::main().stop();
    main.join();
    journal = world.journal();
  }
  platform::RunLoop::main().reset();
  return journal;
}

TEST(SimDeterminism, AScenarioFullOfTiesGivesTheSameJournalEveryRun) {
  const std::vector<JournalEntry> first = runTies();
  // Guards against a trivial pass: two empty or nearly empty journals would also be equal.
  ASSERT_GT(first.size(), 40u);
  for (int run = 1; run < 50; ++run) {
    ASSERT_EQ(runTies(), first) << "run " << run;
  }
}

}  // namespace
}  // namespace tolka::sim
