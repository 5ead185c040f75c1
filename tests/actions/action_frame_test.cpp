#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "actions/driver.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "platform/events.h"
#include "platform/sim/events.h"
#include "platform/sim/taps.h"
#include "server/tool_result.h"

namespace tolka {
namespace {

using platform::AXAny;
using sim::Call;
using sim::Fault;
using sim::Match;
using sim::Node;
using sim::WindowOptions;

constexpr platform::CGKeyCode kReturn = 36;
constexpr platform::CGKeyCode kTab = 48;

const std::string done = "done.";
const std::string typingFailed = "typing cannot work in this field; paste the text instead.";
const std::string unexpected = "the action failed unexpectedly. Look again before retrying.";
const std::string notRestored =
    "macOS could not restore the seller's previous app. Check which app is frontmost before continuing.";
const std::string newerFocus =
    "keyboard ownership changed. The seller's previous app is no longer frontmost; their newer focus was left in "
    "place.";
const std::string changedDuring = "keyboard ownership changed during the action. Check the result before continuing.";
const std::string focusChanged = "keyboard focus changed during this call. Look again before trying the action.";

// What the agent reads of a framed call: as the line server turns a result or an error into one.
struct Seen {
  std::string text;
  bool isError = false;
  bool pasteFallback = false;
  std::optional<std::int64_t> changeCount;
  std::set<std::string> keys;  // of "structuredContent"
  Json structured;
};

template <class Body>
Seen seen(Body&& body) {
  Seen s;
  try {
    const Json result = body();
    s.text = result["content"][0]["text"];
    if (result.contains("structuredContent")) {
      s.structured = result["structuredContent"];
      for (const auto& item : s.structured.items()) s.keys.insert(item.key());
    }
  } catch (const TolkaError& error) {
    s = Seen{error.message, true, error.pasteFallback, error.changeCount, {}, {}};
  } catch (...) {
    s = Seen{errorText(std::current_exception()), true, false, std::nullopt, {}, {}};
  }
  return s;
}

// The seller works in Mail, idle for the moment; the agent acts on TextEdit in the background, which
// keeps changing its title, so that every settle runs its whole time.
class FrameTest : public SimDesktop {
 protected:
  FrameTest() {
    target = world().app("TextEdit", "com.apple.TextEdit");
    document = target.window("Notes", {0, 100, 600, 400});
    seller = world().app("Mail", "com.apple.mail");
    inbox = seller.window("Inbox", {700, 100, 600, 400});
    seller.activate();
    // The seller has not touched the keyboard or mouse for a while.
    platform::sleepFor(5);
    world().every(0.05, [document = document, count = 0]() mutable {
      document.setTitle("Notes " + std::to_string(++count % 2));
    });
  }

  void SetUp() override {
    // Until the guard itself is built, every begin refuses and no frame can run.
    if (outcome([&] { FocusGuard::begin(target.pid())->stop(); }) == guardRefusal) {
      GTEST_SKIP() << "needs the focus guard";
    }
  }

  // A dialog that comes up during the action, behind the document so that the document stays focused.
  Node openDialog() {
    Node dialog = target.window("Saved", {100, 150, 300, 200}, WindowOptions{}.withSubrole("AXDialog").unfocused());
    dialog.button("OK");
    return dialog;
  }

  void sellerPressesCommandTab() {
    platform::EventsBackend& events = platform::events();
    const platform::Event key =
        events.createKeyboardEvent(events.sourceCreate(platform::kCGEventSourceStateHIDSystemState), kTab, true);
    events.setFlags(key, platform::kCGEventFlagMaskCommand);
    world().input(sim::QuartzEvents::contents(key));
  }

  void sendReturn() { postKey(platform::events().createKeyboardEvent(nullptr, kReturn, true), target.pid()); }

  // After every framed call: no guard, tap or observer is left.
  void expectNothingLeft() {
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(target.pid()); }), guardRefusal);
    EXPECT_EQ(world().liveTaps(), (sim::LiveTaps{0, 0}));
    EXPECT_TRUE(world().liveObservers().empty());
  }

  Driver driver;
  sim::App target;
  sim::App seller;
  Node document;
  Node inbox;
};

// ---------------------------------------------------------------------------------------------------
// One table: how the tool ended, crossed with the guard's verdict at its stop.

enum class Ends { success, pasteFallback, otherError };
enum class Verdict { none, notRestored, newerFocus, changedDuring };

struct FrameRow {
  Ends ends;
  Verdict verdict;
  std::string tool;
  bool sendsReturn;
  // What the agent reads.
  std::string text;
  bool pasteFallback;
  std::optional<std::int64_t> changeCount;
  std::set<std::string> keys;
  double settle;
};

void PrintTo(const FrameRow& row, std::ostream* out) { *out << row.tool << ": " << row.text; }

const std::set<std::string> none;
const std::set<std::string> resultKeys = {"cell_editor_window", "opened_windows"};

const FrameRow frameRows[] = {
    {Ends::success, Verdict::none, "click", false, done, false, {}, resultKeys, 1},
    {Ends::success, Verdict::notRestored, "invoke_menu", false, notRestored, false, {}, none, 2},
    {Ends::success, Verdict::newerFocus, "press_key", true, newerFocus, false, {}, none, 2},
    {Ends::success, Verdict::changedDuring, "click", false, changedDuring, false, {}, none, 1},
    {Ends::pasteFallback, Verdict::none, "type_text", true, typingFailed, true, 12, none, 2},
    {Ends::pasteFallback, Verdict::notRestored, "type_text", false, typingFailed + " " + notRestored, false, {}, none, 1},
    {Ends::pasteFallback, Verdict::newerFocus, "invoke_menu", false, typingFailed + " " + newerFocus, false, {}, none, 2},
    {Ends::pasteFallback, Verdict::changedDuring, "type_text", false, typingFailed + " " + changedDuring, false, {}, none,
     1},
    {Ends::otherError, Verdict::none, "invoke_menu", false, unexpected, false, {}, none, 2},
    {Ends::otherError, Verdict::notRestored, "press_key", true, unexpected + " " + notRestored, false, {}, none, 2},
    {Ends::otherError, Verdict::newerFocus, "click", false, unexpected + " " + newerFocus, false, {}, none, 1},
    {Ends::otherError, Verdict::changedDuring, "invoke_menu", false, unexpected + " " + changedDuring, false, {}, none,
     2},
};

class ActionFrame : public FrameTest, public ::testing::WithParamInterface<FrameRow> {
 protected:
  // Stages the verdict while the tool runs.
  void stage(Verdict verdict) {
    switch (verdict) {
      case Verdict::none:
        break;
      case Verdict::notRestored:
        // The target is brought to the front on purpose, and Mail ignores being brought back.
        seller.inject(Fault::ignored({Call::setAttributeValue, "AXFrontmost"}));
        axSet(target.element(), "AXFrontmost", AXAny(true));
        break;
      case Verdict::newerFocus:
        world().app("Finder", "com.apple.finder").requestActivation();
        break;
      case Verdict::changedDuring:
        sellerPressesCommandTab();
        break;
    }
    sleepConnected(0.1);
  }
};

TEST_P(ActionFrame, GivesTheAgentTheToolsOutcomeOrTheVerdictAndAlwaysCleansUp) {
  const FrameRow& row = GetParam();
  driver.cellEdit = CellEdit{document.element(), document.number(), "B2"};
  std::optional<std::uint32_t> opened;
  double toolEnded = 0;
  const Seen agent = seen([&] {
    return driver.actionFrame(target.pid(), row.tool, {{"pid", target.pid()}}, [&]() -> Json {
      opened = openDialog().number();
      stage(row.verdict);
      if (row.sendsReturn) sendReturn();
      toolEnded = now();
      switch (row.ends) {
        case Ends::success:
          return reply(done, Json{{"cell_editor_window", 5}});
        case Ends::pasteFallback:
          throw TolkaError{typingFailed, true, 12};
        case Ends::otherError:
          throw std::runtime_error("boom");
      }
      return Json();
    });
  });

  EXPECT_EQ(agent.text, row.text);
  EXPECT_EQ(agent.isError, row.ends != Ends::success || row.verdict != Verdict::none);
  EXPECT_EQ(agent.pasteFallback, row.pasteFallback);
  EXPECT_EQ(agent.changeCount, row.changeCount);
  EXPECT_EQ(agent.keys, row.keys);
  EXPECT_GE(now() - toolEnded, row.settle);
  EXPECT_LT(now() - toolEnded, row.settle + 0.5);
  EXPECT_TRUE(cameUpInAction.contains(*opened)) << "noted whether or not the tool succeeded";
  EXPECT_EQ(driver.cellEdit.has_value(), row.verdict == Verdict::none) << "a failed stop drops the cell edit";
  expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Driver, ActionFrame, ::testing::ValuesIn(frameRows));

// ---------------------------------------------------------------------------------------------------
// The rest of the frame.

using DriverFrame = FrameTest;

TEST_F(DriverFrame, AResultKeepsItsOwnKeysBesideTheWindowsItOpened) {
  Node dialog;
  const Seen agent = seen([&] {
    return driver.actionFrame(target.pid(), "right_click", {{"pid", target.pid()}}, [&] {
      dialog = openDialog();
      return reply("menu items.", Json{{"items", {"Copy"}}});
    });
  });
  EXPECT_EQ(agent.structured,
            (Json{{"items", {"Copy"}},
                  {"opened_windows", {{{"window_id", dialog.number()}, {"title", "Saved"}, {"buttons", {"OK"}}}}}}));
}

TEST_F(DriverFrame, AWindowThatClosesWhileItsButtonsAreReadIsNotReported) {
  const Seen agent = seen([&] {
    return driver.actionFrame(target.pid(), "click", {{"pid", target.pid()}}, [&] {
      Node dialog = openDialog();
      dialog.children().front().beforeRequest(1, Call::copyMultipleAttributeValues,
                                              [dialog]() mutable { dialog.close(); });
      return reply(done);
    });
  });
  EXPECT_EQ(agent.text, done);
  EXPECT_TRUE(agent.keys.empty());
  expectNothingLeft();
}

TEST_F(DriverFrame, AGuardThatStandsAsideBeforeTheToolKeepsItFromRunningAndStillSettlesAndStops) {
  world().setFrontLags({0, 0, 0});
  sim::App finder = world().app("Finder", "com.apple.finder");
  // Finder comes to the front while the listener is being set up, after the guard began.
  world().afterRequest(1, Call::observerAddNotification, [finder]() mutable { finder.requestActivation(); });
  bool ran = false;
  const double start = now();
  const Seen agent = seen([&] {
    return driver.actionFrame(target.pid(), "click", {{"pid", target.pid()}}, [&] {
      ran = true;
      return reply(done);
    });
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(agent.text, focusChanged + " " + newerFocus);
  EXPECT_GE(now() - start, 1.0);
  expectNothingLeft();
}

TEST_F(DriverFrame, TheSellersWindowIsKeptAboveTheTargetsWhileTheToolRuns) {
  seen([&] {
    return driver.actionFrame(target.pid(), "click", {{"pid", target.pid()}}, [&] {
      document.raise();
      sleepConnected(0.1);
      return reply(done);
    });
  });
  const std::vector<std::uint32_t> order = world().windowOrder();
  const auto at = [&](const Node& window) { return std::find(order.begin(), order.end(), window.number()); };
  EXPECT_LT(at(inbox), at(document));
}

TEST_F(DriverFrame, TheNameBoxChoiceIsTakenByTheCallThatReachesTheTool) {
  driver.nameBoxChosen = document.number();
  EXPECT_EQ(seen([&] { return driver.call("scroll", {{"pid", target.pid()}, {"direction", "down"}}); }).text,
            "scroll is not available yet.");
  EXPECT_FALSE(driver.nameBoxChosen);
  expectNothingLeft();
}

// ---------------------------------------------------------------------------------------------------
// Full screen, inside the frame.

class DriverFrameFullScreen : public FrameTest {
 protected:
  Node fullScreenWindow(const std::string& title) {
    Node window = target.window(title, {0, 0, 1440, 900}, WindowOptions{}.unfocused());
    window.set("AXFullScreen", true);
    window.setSettable("AXFullScreen", true);
    return window;
  }

  // The document, minimised, comes back one second after the movie is asked to leave full screen.
  void documentComesBackAfterLeaving() {
    Node movie = fullScreenWindow("Movie");
    driver.madeFullScreen = {movie.element()};
    document.minimize();
    movie.afterRequest(1, {Call::setAttributeValue, "AXFullScreen"}, [this, movie]() mutable {
      movie.unset("AXFullScreen");
      world().after(1, [document = document]() mutable { document.minimize(false); });
    });
  }
};

TEST_F(DriverFrameFullScreen, PruningKeepsOnlyWindowsThatMayStillBeFullScreen) {
  struct Case {
    const char* name;
    std::function<void(Node&)> reads;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"false", [](Node& w) { w.set("AXFullScreen", false); }, false},
      {"the integer 0", [](Node& w) { w.set("AXFullScreen", std::int64_t{0}); }, false},
      {"gone", [](Node& w) { w.close(); }, false},
      {"true", [](Node&) {}, true},
      {"absent", [](Node& w) { w.remove("AXFullScreen"); }, true},
      {"not a Boolean", [](Node& w) { w.set("AXFullScreen", "no"); }, true},
      {"a failed read", [](Node& w) { w.inject(Fault::error(platform::kAXErrorFailure, Match::named("AXFullScreen"))); },
       true},
  };
  std::vector<platform::Element> expected;
  for (const Case& c : cases) {
    Node window = fullScreenWindow(c.name);
    c.reads(window);
    driver.madeFullScreen.push_back(window.element());
    if (c.kept) expected.push_back(window.element());
  }
  seen([&] { return driver.actionFrame(target.pid(), "click", {{"pid", target.pid()}}, [] { return reply(done); }); });
  EXPECT_EQ(driver.madeFullScreen, expected);
}

TEST_F(DriverFrameFullScreen, AnActionOnAWindowItKeptOffScreenActsOnceItIsBackAndSaysSo) {
  documentComesBackAfterLeaving();
  double acted = 0;
  const double start = now();
  const Seen agent = seen([&] {
    return driver.actionFrame(target.pid(), "click", {{"pid", target.pid()}, {"window_id", document.number()}}, [&] {
      acted = now();
      return reply(done);
    });
  });
  EXPECT_EQ(agent.text,
            "took the window made full screen earlier out of full screen, since it kept this one off the screen. " +
                done);
  EXPECT_NEAR(acted - start, 1.5, 0.06) << "one second to come back, then the half-second pause";
}

TEST_F(DriverFrameFullScreen, ACallerGoneDuringThePauseKeepsTheToolFromRunning) {
  documentComesBackAfterLeaving();
  world().after(1.2, [connection = connection()] { connection->leave(); });
  bool ran = false;
  const Seen agent = seen([&] {
    return driver.actionFrame(target.pid(), "click", {{"pid", target.pid()}, {"window_id", document.number()}}, [&] {
      ran = true;
      return reply(done);
    });
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(agent.text, disconnectedMessage);
  resetConnection();
  expectNothingLeft();
}

}  // namespace
}  // namespace tolka
