// The launch tool under the focus guard, while the seller works in Notes: launches of applications that
// run and that do not, by bundle identifier, by name and with files, under both ways applications take a
// launch (staying behind, or coming forward by themselves).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "accessibility/windows.h"
#include "actions/launch_app.h"
#include "base/json.h"
#include "base/sentences.h"
#include "platform/sim/taps.h"

namespace tolka {
namespace {

using sim::LaunchActivation;
using sim::LaunchStep;

// Notes in front, the seller resting; Maps and TextEdit installed, TextEdit the application of ".rtf".
class LaunchAppGuarded : public SimDesktop {
 protected:
  // Builds the desktop each test starts from. The order matters: the seller is activated after the
  // other applications exist, then rests, and recording starts last, so the log a test reads
  // begins with its own launch.
  void furnish(LaunchActivation activation, bool textEditRuns, bool mapsRunsWithoutBundle = false) {
    seller = world().app("Notes", "com.apple.Notes");
    seller.window("Shopping", {0, 30, 400, 300}).textArea("milk").focus();
    world().install({.name = "Maps", .bundleId = "com.apple.Maps", .activation = activation});
    world().install({.name = "TextEdit", .bundleId = "com.apple.TextEdit", .opens = {"rtf"}, .activation = activation});
    world().addFile("/Users/seller/Letter.rtf", "Dear Sir");
    world().addFile("/Users/seller/My Letter \u00E0 Zo\u00E9.rtf", "Dear Zo\u00E9");
    if (textEditRuns) {
      textEdit = world().app("TextEdit", "com.apple.TextEdit");
      textEdit->window("Draft", {500, 100, 500, 400});
    }
    // This copy runs with an empty bundle path, so it cannot be matched to the installed Maps by
    // location; the rows that use it expect a new process all the same.
    if (mapsRunsWithoutBundle) world().app("Maps", "com.apple.Maps", sim::AppOptions().withBundlePath(""));
    seller.activate();
    platform::sleepFor(5);  // the seller has paused
    world().record(true);
  }

  // Returns "ok" or the message of the failure. The pid is taken from the error before it is
  // thrown on, since the text alone does not carry it as a number. A failed launch leaves `result`
  // as the previous one set it, so read `result` and pid() only after "ok".
  std::string launch(const std::string& arguments) {
    openedPid.reset();
    return outcome([&] {
      try {
        result = launchApp(Json::parse(arguments));
      } catch (const TolkaError& error) {
        openedPid = error.pid;
        throw;
      }
    });
  }
  // Empty until a launch has succeeded; after a later failure it still gives the pid of the last
  // success.
  std::optional<pid_t> pid() const {
    if (!result.contains("structuredContent")) return std::nullopt;
    return result["structuredContent"]["pid"].get<pid_t>();
  }
  // Goes through the list_windows tool rather than the simulated world, so it also shows that the
  // pid a launch answers is one that tool accepts.
  std::vector<std::string> titles(pid_t pid) {
    std::vector<std::string> found;
    const Json listed = listWindows(pid);
    for (const Json& window : listed["structuredContent"]["windows"]) found.push_back(window["title"]);
    return found;
  }
  // The launch log holds several steps for one launch; only the processStarted entries tell of a
  // new process. An application that already ran adds none, so the list is then empty.
  std::vector<pid_t> started() {
    std::vector<pid_t> pids;
    for (const sim::Launch& launch : world().launches()) {
      if (launch.step == LaunchStep::processStarted) pids.push_back(launch.pid);
    }
    return pids;
  }
  // Waits a hundredth of a second longer than the workspace's default lag in reporting the front
  // application, so that a late change of front would be seen by the checks that follow.
  void pastTheLags() { platform::sleepFor(sim::FrontLags{}.workspace + 0.01); }

  sim::App seller;
  // Set only when furnish was told that TextEdit runs; check the row before reading it.
  std::optional<sim::App> textEdit;
  Json result;
  std::optional<pid_t> openedPid;  // carried by a failure
};

// One launch request and what it should lead to. `name` is the name expected in the reply,
// whatever spelling the request used: "maps.APP" is answered as "Maps".
struct Row {
  const char* label;
  const char* arguments;
  bool textEditRuns;
  std::string name;
  std::string window;                  // list_windows shows it
  bool comesForward;                   // an application that comes forward by itself does here
  bool mapsRunsWithoutBundle = false;  // a copy of Maps whose bundle cannot be told runs already
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

const Row kRows[] = {
    {"ByBundleIdNotRunning", R"({"bundle_id": "com.apple.Maps"})", false, "Maps", "Untitled", true},
    {"ByNameNotRunning", R"({"name": "maps.APP"})", false, "Maps", "Untitled", true},
    {"FileNotRunning", R"({"name": "TextEdit", "urls": ["file:///Users/seller/Letter.rtf"]})", false, "TextEdit",
     "Letter.rtf", true},
    {"FileRunning", R"({"bundle_id": "com.apple.TextEdit", "urls": ["file:///Users/seller/Letter.rtf"]})", true,
     "TextEdit", "Letter.rtf", true},
    {"Running", R"({"name": "textedit", "urls": []})", true, "TextEdit", "Draft", false},
    {"FileWithSpaceAndAccents",
     R"({"name": "TextEdit", "urls": ["file:///Users/seller/My Letter \u00E0 Zo\u00E9.rtf"]})", false, "TextEdit",
     "My Letter \u00E0 Zo\u00E9.rtf", true},
    {"ByBundleIdRunningWithoutBundleURL", R"({"bundle_id": "com.apple.Maps"})", false, "Maps", "Untitled", true, true},
    {"ByNameRunningWithoutBundleURL", R"({"name": "Maps"})", false, "Maps", "Untitled", true, true},
};

class LaunchAppRows : public LaunchAppGuarded,
                      public ::testing::WithParamInterface<std::tuple<Row, LaunchActivation>> {};

TEST_P(LaunchAppRows, AnswerAPidThatListWindowsTakesAndGuardFromTheFirstSightOfTheProcess) {
  const auto& [row, activation] = GetParam();
  furnish(activation, row.textEditRuns, row.mapsRunsWithoutBundle);
  const double asked = now();
  std::size_t tapsBeforeTheProcess = 0;
  std::size_t tapsOnceItShows = 0;
  // Both probes are set before the launch because launch() returns only when it is over; the
  // simulated clock runs them while it waits. At 0.04 s a new process has not shown yet, at 0.12 s
  // it has.
  world().at(asked + 0.04, [&] { tapsBeforeTheProcess = world().liveTaps().taps; });
  world().at(asked + 0.12, [&] { tapsOnceItShows = world().liveTaps().taps; });
  const std::string said = launch(row.arguments);

  // A running application is guarded before the workspace is asked; a new one as soon as it shows.
  EXPECT_EQ(tapsBeforeTheProcess > 0, row.textEditRuns);
  EXPECT_GT(tapsOnceItShows, 0u);
  // Holds on both outcomes below, success and failure: by the time the tool returns, its taps and
  // workspace observers are gone.
  EXPECT_EQ(world().liveTaps(), sim::LiveTaps{});
  EXPECT_TRUE(world().workspaceObservers().empty());
  EXPECT_EQ(world().launches().at(0).configuration, (platform::OpenConfiguration{false, false, false}));
  const std::vector<pid_t> news = started();
  // The rows with a Maps that has no bundle path count one new process too, as only TextEdit is
  // ever reused here.
  EXPECT_EQ(news.size(), row.textEditRuns ? 0u : 1u);
  // With no new process at(0) throws and ends the test, instead of going on with a pid that means
  // nothing.
  const pid_t opened = row.textEditRuns ? textEdit->pid() : news.at(0);
  pastTheLags();
  // Only a row that opens something new or a file comes forward. "Running" with an empty `urls`
  // stays behind even for an application that activates itself, so it goes on to the checks for
  // success.
  if (activation == LaunchActivation::activatesItself && row.comesForward) {
    // The guard takes the application's own move to the front for the seller's and stands aside; the
    // agent still learns the pid of the application that opened.
    EXPECT_EQ(said, std::string(kNewerFocusKept) + " " + row.name + " opened as pid " + std::to_string(opened) + ".");
    EXPECT_EQ(openedPid, opened);
    EXPECT_EQ(world().frontmost(), opened);
    // The launch threw, so `result` was never filled and the checks below have nothing to read.
    return;
  }
  // Fatal, because the lines after it read `result`, which only a success fills.
  ASSERT_EQ(said, "ok");
  EXPECT_EQ(result["content"][0]["text"], "opened " + row.name + ".");
  EXPECT_EQ(pid(), opened);
  const std::vector<std::string> windows = titles(opened);
  // Looks for the window among others: with TextEdit already running, "Draft" may be listed beside
  // "Letter.rtf".
  EXPECT_NE(std::find(windows.begin(), windows.end(), row.window), windows.end());
  EXPECT_EQ(world().frontmost(), seller.pid());
  // The front application and the owner of the keyboard focus are tracked apart, so a launch could
  // take one and leave the other; both must stay with the seller.
  EXPECT_EQ(world().keyFocus().owner, seller.pid());
}

// Each application here starts in a state that hides its window or makes it hard to ask about. The
// tool should bring the window onto the screen where it can, name the failure where it cannot, and
// leave the seller in front either way.
TEST_F(LaunchAppGuarded, HiddenMinimisedAndWindowlessApplicationsComeUpBehindTheSeller) {
  furnish(LaunchActivation::staysBehind, false);
  // Makes every write of AXMinimized to the application fail, so its window stays minimised and
  // the launch reports kNotUnminimized.
  const sim::Fault refusesToUnminimise =
      sim::Fault::error(platform::kAXErrorIllegalArgument, {sim::Call::setAttributeValue, "AXMinimized"});
  world().install({.name = "Hider",
                   .bundleId = "com.example.hider",
                   .activation = LaunchActivation::staysBehind,
                   .launchesHidden = true});
  // Launches hidden like Hider but refuses to be shown again, which must be reported as
  // kNotUnhidden even though the process runs.
  world().install({.name = "Stubborn",
                   .bundleId = "com.example.stubborn",
                   .activation = LaunchActivation::staysBehind,
                   .launchesHidden = true,
                   .refusesUnhide = true});
  world().install({.name = "Docked",
                   .bundleId = "com.example.docked",
                   .activation = LaunchActivation::staysBehind,
                   .windowsMinimized = true});
  // The fault is injected through setUp because the process, and with it the sim::App to inject
  // into, does not exist before the launch.
  world().install({.name = "Stuck",
                   .bundleId = "com.example.stuck",
                   .activation = LaunchActivation::staysBehind,
                   .windowsMinimized = true,
                   .setUp = [refusesToUnminimise](sim::App& app) { app.inject(refusesToUnminimise); }});
  // Without a first window there is nothing to show, and that is no failure: the reply is still
  // "ok".
  world().install({.name = "Blank",
                   .bundleId = "com.example.blank",
                   .firstWindow = std::nullopt,
                   .activation = LaunchActivation::staysBehind});
  // Still starting, it fails to say which window has focus.
  const sim::Fault startingUp =
      sim::Fault::error(platform::kAXErrorFailure, {sim::Call::copyAttributeValue, "AXFocusedWindow"});
  world().install({.name = "Flaky",
                   .bundleId = "com.example.flaky",
                   .activation = LaunchActivation::staysBehind,
                   .setUp = [startingUp](sim::App& app) { app.inject(startingUp); }});
  // Answering only late: its first window is waited for one second from the workspace's answer.
  world().install({.name = "Late",
                   .bundleId = "com.example.late",
                   .activation = LaunchActivation::staysBehind,
                   .windowsMinimized = true,
                   .times = {.finished = 0.4, .answering = 1.35}});
  // The workspace answers at 0.4 s, so the wait for a window ends at 1.4 s. Late answers at 1.35 s
  // and has its window restored; this one answers at 1.5 s, so its window stays minimised and the
  // reply is "ok" all the same.
  world().install({.name = "Later",
                   .bundleId = "com.example.later",
                   .activation = LaunchActivation::staysBehind,
                   .windowsMinimized = true,
                   .times = {.finished = 0.4, .answering = 1.5}});
  struct Case {
    const char* name;
    std::string said;
    bool shown;  // its window ends up on the screen
  };
  // The eight launches share one world and nothing quits the applications between them, so each
  // runs beside those opened before it.
  for (const Case& c : {Case{"Late", "ok", true}, Case{"Later", "ok", false}, Case{"Hider", "ok", true},
                        Case{"Stubborn", kNotUnhidden, false}, Case{"Docked", "ok", true},
                        Case{"Stuck", kNotUnminimized, false}, Case{"Blank", "ok", false}, Case{"Flaky", "ok", true}}) {
    // Starts the log afresh, which is what makes started().at(0) below the process of this case
    // and not of the first one.
    world().record(true);
    EXPECT_EQ(launch(std::string(R"({"name": ")") + c.name + R"("})"), c.said) << c.name;
    const pid_t opened = started().at(0);
    if (c.said == "ok") {
      EXPECT_EQ(result["content"][0]["text"], std::string("opened ") + c.name + ".");
      EXPECT_EQ(pid(), opened);
    }
    // The process must still be there after a refused unhide or unminimise too: the tool reports
    // the failure but does not end the application.
    sim::App app = *world().findApp(opened);
    const std::vector<sim::Node> windows = app.windows();
    // The test for an empty list comes first because Blank has no window to index.
    EXPECT_EQ(!windows.empty() && windows[0].isOnScreen(), c.shown) << c.name;
    pastTheLags();
    EXPECT_EQ(world().frontmost(), seller.pid()) << c.name;
    EXPECT_EQ(world().keyFocus().owner, seller.pid()) << c.name;
    EXPECT_EQ(world().liveTaps(), sim::LiveTaps{});
  }
}

TEST_F(LaunchAppGuarded, AFailureAfterTheProcessShowedStillSettlesAndStopsTheGuard) {
  furnish(LaunchActivation::staysBehind, false);
  // Unlike a launch refused outright, this one gets as far as a running process, so the guard has
  // begun when the failure arrives.
  world().install({.name = "Crasher", .bundleId = "com.example.crasher", .failure = sim::LaunchFailure::crashes});
  sim::App other = world().app("Calendar", "com.apple.iCal");
  other.window("Week", {700, 50, 400, 300});
  const std::string failed = "The application \u201CCrasher\u201D can\u2019t be opened.";
  for (const bool sellerSwitches : {false, true}) {
    // Puts Notes back in front and lets the seller rest again, so the second round starts from the
    // same state as the first.
    seller.activate();
    platform::sleepFor(5);
    world().record(true);
    // The seller turns to their calendar while the launch is under way.
    if (sellerSwitches) world().after(0.2, [&] { other.requestActivation(); });
    const double asked = now();
    const std::string said = launch(R"({"name": "Crasher"})");
    // The failure comes first and the note about the seller's newer focus is added to it, so
    // neither hides the other.
    EXPECT_EQ(said, sellerSwitches ? failed + " " + kNewerFocusKept : failed);
    const pid_t crashed = started().at(0);
    // The settle asks the ended process, for its whole second.
    const std::vector<sim::Request> asks = world().requests();
    EXPECT_TRUE(std::any_of(asks.begin(), asks.end(),
                            [&](const sim::Request& r) { return r.element.pid == crashed && r.time >= asked + 0.4; }));
    // The open fails at 0.4 s and the settle adds one second. Time is virtual, so the tolerance
    // only has to cover rounding.
    EXPECT_NEAR(now() - asked, 1.4, 1e-9);
    EXPECT_EQ(world().liveTaps(), sim::LiveTaps{});
    EXPECT_TRUE(world().workspaceObservers().empty());
  }
}

// Without the guard's taps, a running application is not asked to open anything.
TEST_F(LaunchAppGuarded, ARunningApplicationIsNotAskedToOpenWithoutProtection) {
  furnish(LaunchActivation::staysBehind, true);
  // Makes the creation of an event tap fail, so the guard cannot begin.
  world().taps().inject({sim::TapCall::tapCreate, 0, 1});
  EXPECT_EQ(launch(R"({"bundle_id": "com.apple.TextEdit", "urls": ["file:///Users/seller/Letter.rtf"]})"),
            kUnprotected);
  // An empty log shows that the refusal came before the workspace was asked, and so no window for
  // Letter.rtf appears beside "Draft".
  EXPECT_TRUE(world().launches().empty());
  EXPECT_EQ(titles(textEdit->pid()), std::vector<std::string>{"Draft"});
  EXPECT_EQ(world().liveTaps(), sim::LiveTaps{});
}

TEST_F(LaunchAppGuarded, TwoCopiesAreGuardedOnlyOnceTheWorkspaceNamesOneAndAThirdProcessIsRefused) {
  furnish(LaunchActivation::staysBehind, false);
  const sim::App first = world().app("Maps", "com.apple.Maps");
  world().app("Maps", "com.apple.Maps");
  const double asked = now();
  // Starts at 1 so that the check for 0 fails if the probe never runs.
  std::size_t tapsBeforeTheAnswer = 1;
  // With a single candidate taps are up by this time; with two running copies the tool cannot know
  // which will answer, so there must be none yet.
  world().at(asked + 0.15, [&] { tapsBeforeTheAnswer = world().liveTaps().taps; });
  EXPECT_EQ(launch(R"({"bundle_id": "com.apple.Maps"})"), "ok");
  EXPECT_EQ(tapsBeforeTheAnswer, 0u);
  EXPECT_EQ(pid(), first.pid());

  // The seller starts a copy of their own before the launched one shows: the guard began for theirs.
  world().install({.name = "Slowpoke",
                   .bundleId = "com.example.slowpoke",
                   .activation = LaunchActivation::staysBehind,
                   .times = {.process = 0.5, .reported = 0.6, .finished = 0.8, .answering = 0.9}});
  // The seller's copy appears at 0.02 s, long before the launched process at 0.5 s, so it is the
  // first sight of a process of that bundle identifier. The workspace then names a different pid,
  // and the launch is refused.
  world().after(0.02, [this] { world().app("Slowpoke", "com.example.slowpoke"); });
  EXPECT_EQ(launch(R"({"name": "Slowpoke"})"), kChangedWhileOpening);
  EXPECT_EQ(world().liveTaps(), sim::LiveTaps{});
}

TEST_F(LaunchAppGuarded, ACallerThatLeavesWhileTheApplicationOpensEndsTheLaunchWithEverythingReleased) {
  furnish(LaunchActivation::staysBehind, false);
  const double asked = now();
  // The wait looks at the connection every 0.1 s, so leaving at 0.25 s is noticed at 0.3 s, the
  // time expected below.
  world().at(asked + 0.25, [] { connection()->leave(); });
  EXPECT_EQ(launch(R"({"name": "Maps"})"), kDisconnected);
  EXPECT_NEAR(now() - asked, 0.3, 1e-9);
  EXPECT_EQ(world().liveTaps(), sim::LiveTaps{});
  EXPECT_TRUE(world().workspaceObservers().empty());
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each to be
// unique, so a new label must keep to both. The suffix tells apart the two tests of one row, as in
// RunningStaysBehind and RunningComesForward.
std::string rowName(const ::testing::TestParamInfo<std::tuple<Row, LaunchActivation>>& info) {
  const Row& row = std::get<0>(info.param);
  return std::string(row.label) +
         (std::get<1>(info.param) == LaunchActivation::staysBehind ? "StaysBehind" : "ComesForward");
}

// Eight rows under two kinds of activation make sixteen tests. The empty first argument leaves the
// suite name without a prefix.
INSTANTIATE_TEST_SUITE_P(, LaunchAppRows,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(LaunchActivation::staysBehind,
                                                              LaunchActivation::activatesItself)),
                         rowName);

}  // namespace
}  // namespace tolka
