/*
 * Exercises the tool dispatcher on a simulated desktop: which calls need a pid, what a refused
 * focus guard stops, which remembered state a tool uses up, which new windows get reported and
 * when a full-screen window is left. Tests enter through call, where the pid check and the guard
 * come first, or go straight to act, openedWindows and leaveOwnFullScreen with no guard opened.
 * They set the driver's fields by hand beforehand. Each test gets a fresh driver, but loops inside
 * a test share one. Time is simulated, so an unmoved now() shows that nothing waited.
 */
#include "actions/driver.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "actions/launch_app.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"
#include "input/guard/focus_guard.h"
#include "server/catalogue.h"

namespace tolka {
namespace {

using platform::AXAny;
using sim::Call;
using sim::Fault;
using sim::Match;
using sim::Node;
using sim::WindowOptions;

WindowOptions minimized() { return WindowOptions{}.unfocused().asMinimized(); }

class DriverTest : public SimDesktop {
 protected:
  DriverTest() {
    app = world().app("TextEdit", "com.apple.TextEdit");
    document = app.window("Notes", {0, 100, 600, 400});
  }

  // Gives the baseline for openedWindows, which reports only windows whose ids are not in this
  // set. Take it before the step that opens windows, or they count as old.
  std::set<std::uint32_t> windowsNow() {
    std::set<std::uint32_t> numbers;
    for (const WindowInfo& window : windowInfos(app.pid()).windows) numbers.insert(window.id);
    return numbers;
  }

  Json pid() const { return Json{{"pid", app.pid()}}; }
  // Works on its own copy of the arguments, so the caller's object stays as it was; a pid already
  // in them is replaced.
  Json withPid(Json arguments) const {
    arguments["pid"] = app.pid();
    return arguments;
  }

  Driver driver;
  sim::App app;
  Node document;
};

// ---------------------------------------------------------------------------------------------------
// Dispatch.

TEST(DriverTools, AreTheCataloguesInItsOrder) {
  std::vector<std::string> catalogue;
  for (const Json& tool : toolsList()) catalogue.push_back(tool.at("name").get<std::string>());
  std::vector<std::string> table;
  for (const Driver::ToolRow& row : Driver::tools()) table.emplace_back(row.name);
  // Both lists are compared as sequences, so a tool that is missing, extra, repeated or out of
  // place in either one fails here.
  EXPECT_EQ(table, catalogue);
}

using DriverCalls = DriverTest;

TEST_F(DriverCalls, ToolsWithoutAPidAnswerBeforeThePidCheckAndNoOtherToolDoes) {
  struct Case {
    std::string tool;
    Json arguments;
    std::string outcome;
  };
  // The clipboard rows carry no pid, so any answer other than kUsePid shows they were handled
  // ahead of the check. An absent pid, 0, -1 and the string "1" are all turned away alike. The
  // last hover has a valid pid and gets as far as the complaint about its missing target.
  const std::vector<Case> cases = {
      {"clipboard_save", Json::object(), "ok"},
      {"clipboard_restore", {{"token", "t"}, {"if_change_count", 1}}, kUnknownClipboardToken},
      {"clipboard_write", {{"text", "x"}}, "ok"},
      {"clipboard_read", Json::object(), "ok"},
      {"list_windows", Json::object(), kUsePid},
      {"get_window_state", {{"pid", 0}}, kUsePid},
      {"hover", {{"pid", -1}}, kUsePid},
      {"click", {{"pid", "1"}}, kUsePid},
      {"drag", Json::object(), kUsePid},
      {"hover", pid(), kUseRowOrPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    EXPECT_EQ(outcome([&] { driver.call(c.tool, c.arguments); }), c.outcome);
  }
  EXPECT_EQ(now(), kStart) << "a hover that failed does not settle";
  const Json unknown = {{"name", "Not Installed"}};
  // launch_app takes no pid either. Matching the error of a direct launchApp call shows that the
  // tool's own message comes through unchanged.
  EXPECT_EQ(outcome([&] { driver.call("launch_app", unknown); }), outcome([&] { launchApp(unknown); }));
}

TEST_F(DriverCalls, ClipboardReadWithoutItsTextNeverReadsThePasteboard) {
  EXPECT_EQ(driver.call("clipboard_read", {{"include_text", false}}), reply("", Json{{"text", ""}}));
}

TEST_F(DriverCalls, AGuardThatRefusesToBeginStopsTheFrameBeforeAnythingReachesTheApp) {
  world().deactivateAll();
  // The expected message is taken from the guard itself. The check below stops the test if the
  // guard did begin, since the loop would then prove nothing.
  const std::string refusal = outcome([&] { FocusGuard::begin(app.pid()); });
  ASSERT_NE(refusal, "ok");
  // Drops whatever the direct attempt above requested, so that the count after the loop covers the
  // driver's calls alone.
  world().clearRequests();
  const auto observersBefore = world().liveObservers().size();
  for (const std::string tool : {"click", "double_click", "right_click", "invoke_menu", "type_text", "set_value",
                                 "press_key", "scroll", "drag"}) {
    SCOPED_TRACE(tool);
    // The arguments hold nothing but the pid, which drag for one rejects once it runs. Getting the
    // guard's refusal instead shows that the guard comes before the tool's own argument checks.
    EXPECT_EQ(outcome([&] { driver.call(tool, pid()); }), refusal);
  }
  EXPECT_TRUE(world().requests(Match{Call::copyAttributeValue}).empty());
  EXPECT_EQ(world().liveObservers().size(), observersBefore);
  EXPECT_EQ(now(), kStart);
}

TEST_F(DriverCalls, OnlyACallThatReachesTheToolTakesTheNameBoxChoice) {
  world().deactivateAll();
  driver.nameBoxChosen = document.number();
  driver.call("list_windows", pid());
  driver.call("get_window_state", pid());
  // This hover fails for want of a target and the type_text below is stopped by the guard. Neither
  // may use up the choice, so a later call can still type into the Name Box.
  outcome([&] { driver.call("hover", pid()); });
  outcome([&] { driver.call("type_text", withPid({{"text", "A1"}})); });
  EXPECT_EQ(driver.nameBoxChosen, document.number());
}

// ---------------------------------------------------------------------------------------------------
// The bookkeeping of act and its table of tools.

using DriverAct = DriverTest;

TEST_F(DriverAct, TakesTheNameBoxChoiceAndClearsTheCalcEditsAsEachToolSays) {
  struct Case {
    std::string tool;
    Json arguments;
    std::string outcome;
    bool keepsChoice;
    bool keepsEdits;
    // A key for the window whose Name Box was typed into ends that mark itself.
    std::optional<bool> keepsNameBoxEdit = {};
  };
  // Nearly every row fails, and the marks change all the same: the bookkeeping does not depend on
  // the tool succeeding. A press_key without a target keeps the choice for a plain or shifted
  // letter but gives it up for return; with a target it gives it up too. No press_key row ends the
  // cell edit.
  const std::vector<Case> cases = {
      {"click", {{"element_token", "S:1"}}, kStale, false, false},
      {"double_click", {{"x", 1}, {"y", 1}}, kNoSnapshotId, false, false},
      {"right_click", Json::object(), "use a numbered row or x and y from a window screenshot.", false, false},
      {"invoke_menu", {{"path", {"Edit"}}}, "give a menu path with a command, such as File > Print.", false, false},
      {"set_value", {{"value", "1"}}, "choose a row from the last look.", false, false},
      {"scroll", {{"direction", "down"}, {"element_token", "S:1"}}, kStale, false, false},
      {"drag", Json::object(), kUseRowOrPixels, false, false},
      {"type_text", {{"text", "A1"}, {"element_token", "S:1"}}, kStale, false, false},
      {"press_key", {{"key", "a"}}, kGuardUnavailable, true, true, false},
      {"press_key", {{"key", "A"}, {"modifiers", {"cmd", "shift"}}}, kGuardUnavailable, true, true, false},
      {"press_key", {{"key", "a"}, {"element_token", "S:1"}}, kStale, false, true},
      {"press_key", {{"key", "return"}}, "ok", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    // All three marks are set again for each row, because the row before may have cleared them.
    driver.nameBoxChosen = document.number();
    driver.cellEdit = CellEdit{document.element(), document.number(), "B2"};
    driver.nameBoxEdit = document.number();
    EXPECT_EQ(outcome([&] { driver.act(c.tool, c.arguments, app.pid()); }), c.outcome);
    EXPECT_EQ(driver.nameBoxChosen.has_value(), c.keepsChoice);
    EXPECT_EQ(driver.cellEdit.has_value(), c.keepsEdits);
    // An empty keepsNameBoxEdit means the mark follows keepsEdits. For return it is false, so the
    // Name Box mark goes while the cell edit stays.
    EXPECT_EQ(driver.nameBoxEdit.has_value(), c.keepsNameBoxEdit.value_or(c.keepsEdits));
  }
}

TEST_F(DriverAct, TypingWithoutATargetLooksForTheChosenNameBoxOnlyWhenOneWasChosen) {
  document.close();
  const Json untargeted = {{"text", "A1"}};
  EXPECT_EQ(outcome([&] { driver.act("type_text", untargeted, app.pid()); }), kNoWindow);
  driver.nameBoxChosen = 7;
  EXPECT_EQ(outcome([&] { driver.act("type_text", untargeted, app.pid()); }), kNoWindow);
  // The choice is used up although the call found no window, which is why it has to be set again
  // below.
  EXPECT_FALSE(driver.nameBoxChosen);
  driver.nameBoxChosen = 7;
  const Json pointed = {{"text", "A1"}, {"x", 3}, {"y", 4}};
  // With x and y given, the pointed place decides: the result must be the one hit gives for the
  // same arguments.
  EXPECT_EQ(outcome([&] { driver.act("type_text", pointed, app.pid()); }),
            outcome([&] { driver.hit(app.pid(), pointed, AgentCursor::Cue::type); }));
}

// ---------------------------------------------------------------------------------------------------
// The windows an action opened.

class DriverOpenedWindows : public DriverTest {
 protected:
  // A dialog of nested buttons of every kind, in front of an untitled and a titled window that came up
  // with it and a minimised one.
  Node openDialog() {
    app.window("", {50, 120, 300, 200}, WindowOptions{}.unfocused());
    app.window("Hidden", {60, 130, 300, 200}, minimized());
    inspector = app.window("Inspector", {620, 100, 200, 300}, WindowOptions{}.unfocused());
    Node dialog = app.dialog("Save changes?", {100, 150, 400, 300});
    dialog.button("Don't Save");
    dialog.add("AXButton", "AXCloseButton").set("AXTitle", "close");
    Node outer = dialog.group();
    dialog.button("");
    Node help = dialog.button("Help");
    help.set("AXSubrole", "");
    dialog.checkbox("Remember");
    dialog.button("Cancel");
    dialog.button("Save");
    Node described = outer.button("");
    described.set("AXDescription", "Close sheet");
    Node inner = outer.group();
    Node options = outer.button("Options");
    options.button("Inner");
    inner.button("Deep");
    inner.button("Later");
    // Reverses the order in which the three were added. The expected list has Options before Close
    // sheet, so the walk must follow the navigation order and not the order of creation.
    outer.setNavigationOrder({options, inner, described});
    return dialog;
  }

  Node inspector;
};

TEST_F(DriverOpenedWindows, ListsNewTitledOnScreenWindowsWithTheirFirstEightPlainButtonsBreadthFirst) {
  const std::set<std::uint32_t> before = windowsNow();
  const Node dialog = openDialog();
  const Json expected =
      Json::array({{{"window_id", dialog.number()},
                    {"title", "Save changes?"},
                    {"buttons", {"Don't Save", "Help", "Cancel", "Save", "Options", "Close sheet", "Inner", "Deep"}}},
                   {{"window_id", inspector.number()}, {"title", "Inspector"}, {"buttons", Json::array()}}});
  EXPECT_EQ(driver.openedWindows(app.pid(), before), expected);
}

TEST_F(DriverOpenedWindows, TheWalkTakesTwoHundredElements) {
  // The window counts as an element too: 1 + 198 texts + the button is 200, so Far is reached.
  // With 199 texts it would be the 201st and is left out.
  for (const int texts : {198, 199}) {
    SCOPED_TRACE(texts);
    const std::set<std::uint32_t> before = windowsNow();
    Node window = app.window("Long", {0, 100, 600, 400});
    for (int i = 0; i < texts; ++i) window.staticText("line");
    window.button("Far");
    const Json buttons = texts == 198 ? Json{"Far"} : Json::array();
    EXPECT_EQ(driver.openedWindows(app.pid(), before),
              Json::array({{{"window_id", window.number()}, {"title", "Long"}, {"buttons", buttons}}}));
    window.close();
  }
}

TEST_F(DriverOpenedWindows, AWindowThatClosesDuringTheWalkEndsItWithItsFailure) {
  const std::set<std::uint32_t> before = windowsNow();
  Node dialog = app.dialog("Replace?", {100, 150, 400, 300});
  Node group = dialog.group();
  group.button("Replace");
  // The dialog goes away just before the group's attributes are first read, when the walk is
  // already under way. The caller gets the stale error and not a partial list.
  group.beforeRequest(1, Call::copyMultipleAttributeValues, [dialog]() mutable { dialog.close(); });
  EXPECT_EQ(outcome([&] { driver.openedWindows(app.pid(), before); }), kStale);
}

// ---------------------------------------------------------------------------------------------------
// Taking the agent's own full-screen windows out of full screen.

// Preview's movie, made full screen by the agent, is in front on a space of its own: TextEdit's
// document is off screen.
class DriverFullScreen : public DriverTest {
 protected:
  DriverFullScreen() {
    movie = world().app("Preview", "com.apple.Preview").window("Movie", {0, 100, 800, 600});
    movie.setFullScreen(true);
    // Stands in for the agent having made the movie full screen earlier; setFullScreen acts on the
    // simulated window and adds nothing to the writes counted below.
    driver.madeFullScreen = {movie.element()};
  }

  std::size_t fullScreenWrites() { return world().requests({Call::setAttributeValue, "AXFullScreen"}).size(); }
  Json onDocument() const { return withPid({{"window_id", document.number()}}); }

  Node movie;
};

TEST_F(DriverFullScreen, WaitsFiveSecondsForTheTargetToComeOnScreen) {
  struct Case {
    double slowness;  // before the movie starts to leave full screen
    bool answer;
    double waited;
  };
  for (const Case c :
       {Case{4.9 - sim::kFullScreenAnimation, true, 4.9}, Case{5.1 - sim::kFullScreenAnimation, false, 5.0}}) {
    SCOPED_TRACE(c.slowness);
    // The round before took the movie out of full screen, so it is put back for each case.
    movie.setFullScreen(true);
    movie.inject(Fault::deferred(c.slowness, {Call::setAttributeValue, "AXFullScreen"}).times(1));
    world().clearRequests();
    const double start = now();
    // No guard is open: the write must go straight to the application.
    EXPECT_EQ(driver.leaveOwnFullScreen(app.pid(), onDocument()), c.answer);
    EXPECT_NEAR(now() - start, c.waited, 0.051);
    EXPECT_EQ(fullScreenWrites(), 1u);
    EXPECT_EQ(driver.madeFullScreen.size(), 1u) << "the next pruning drops it, not this";
    // In the second case the answer comes at 5.0 but the movie leaves at 5.1, so this lets the
    // change finish.
    sleepConnected(1);
  }
}

TEST_F(DriverFullScreen, AStaleTokenFallsBackToTheWindowOfTheCall) {
  Json arguments = onDocument();
  arguments["element_token"] = "ABCDEF012345:1";
  EXPECT_TRUE(driver.leaveOwnFullScreen(app.pid(), arguments));
  EXPECT_FALSE(movie.isFullScreen());
}

TEST_F(DriverFullScreen, LeavesFullScreenAloneForATargetOnScreen) {
  // Brings TextEdit's document on screen, so there is nothing to uncover and the movie must be
  // left as it is.
  app.activate();
  EXPECT_FALSE(driver.leaveOwnFullScreen(app.pid(), onDocument()));
  EXPECT_EQ(fullScreenWrites(), 0u);
  EXPECT_TRUE(movie.isFullScreen());
}

TEST_F(DriverFullScreen, LeavesFullScreenAloneForATargetItCannotFind) {
  // A window of the target's own application that is full screen hides the target from its window list.
  Node film = app.window("Film", {0, 100, 800, 600});
  for (const Json& window : {Json(999999), Json(document.number())}) {
    SCOPED_TRACE(window.dump());
    // For the made-up id the film is an ordinary window; for the document's id it is full screen
    // and hides the document.
    film.setFullScreen(window == document.number());
    EXPECT_FALSE(driver.leaveOwnFullScreen(app.pid(), withPid({{"window_id", window}})));
  }
  EXPECT_EQ(fullScreenWrites(), 0u);
  // A target that cannot be found is given up at once, without the five-second wait.
  EXPECT_EQ(now(), kStart);
}

}  // namespace
}  // namespace tolka
