/*
 * Tests how an app's accessibility windows are joined with the window server's records, and what
 * is built on that join: dialogs, the choice of a window, the front app, the window at a point and
 * the list_windows tool. Elements are matched to records by window number, or by frame where the
 * number cannot be read, and come out front to back by rank. The tests bend one side at a time,
 * with staged window lists for the server and set attributes or injected faults for the elements.
 * Expected ranks are worked out from the server's on-screen list by the fixture.
 */
#include "accessibility/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "platform/sim/web_content.h"
#include "platform/window_server.h"

namespace tolka {
namespace {

using platform::AXAny;
using platform::Element;

using platform::Rect;
using sim::Call;
using sim::Fault;
using sim::Match;
using sim::WindowOptions;

// A floating window on the given layer that leaves the focus where it is.
WindowOptions layered(int layer) {
  WindowOptions options;
  options.subrole = "AXFloatingWindow";
  options.layer = layer;
  options.focus = false;
  return options;
}

// Used where a second window must not become the focused one, since the focused window is a
// candidate of its own in the join.
WindowOptions unfocused() {
  WindowOptions options;
  options.focus = false;
  return options;
}

// Notes is the other app that must stay out of TextEdit's results. TextEdit starts without
// windows, so a test's own windows, and the app's helper window, are all that can turn up.
class WindowsTest : public SimDesktop {
 protected:
  WindowsTest() {
    notes = world().app("Notes", "com.apple.Notes");
    notesWindow = notes.window("Shopping", notesBounds);
    app = world().app("TextEdit", "com.apple.TextEdit");
  }

  // The rank the window server gives a window: n for the front-most of n on-screen windows, 0 off screen.
  int rank(std::uint32_t number) {
    // The list runs front to back, so a window's rank is the list's size less its index: of five
    // windows the first gets 5 and the last 1. Counted this way, a window's rank does not change
    // when another opens in front of it.
    const auto list = platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
    for (size_t i = 0; i < list->size(); ++i) {
      if ((*list)[i]["kCGWindowNumber"] == number) return static_cast<int>(list->size() - i);
    }
    return 0;
  }

  // Keeps the order of the windows, so comparing the result checks their order too.
  static std::vector<std::uint32_t> ids(const std::vector<WindowInfo>& windows) {
    std::vector<std::uint32_t> found;
    for (const WindowInfo& window : windows) found.push_back(window.id);
    return found;
  }

  std::vector<std::uint32_t> listed() { return ids(windowInfos(app.pid()).windows); }

  // Starts at x = 700, clear of most TextEdit windows here, so a point such as (750, 150) can hit
  // Notes alone.
  const sim::Bounds notesBounds{700, 100, 400, 300};
  sim::App notes;
  sim::Node notesWindow;
  sim::App app;
};

// ---------------------------------------------------------------------------------------------------
// The window server's records.

using WindowsRecords = WindowsTest;

// Six windows get one kind of damage each: a missing or negative number, bounds that are a string,
// a missing owner, a NaN width and an infinite x. They drop out one by one while the good entry
// stays.
TEST_F(WindowsRecords, MalformedEntriesAreSkippedAndAMalformedListIsEmpty) {
  sim::Node good = app.window("Good", {0, 100, 300, 200});
  std::vector<std::uint32_t> broken;
  for (int i = 0; i < 6; ++i) broken.push_back(app.window("Broken", {0, 100, 300, 200}).number());
  world().stageWindowList([&](int option, std::optional<platform::WindowInfoList>& list) {
    // Leaves the on-screen list whole, so the six damaged windows still count in the ranks taken
    // from it.
    if (option != platform::kCGWindowListOptionAll || !list) return;
    for (auto& entry : *list) {
      // A copy, because the entry's own number may be erased or changed before the later
      // comparisons.
      const auto number = entry["kCGWindowNumber"];
      if (number == broken[0]) entry.erase("kCGWindowNumber");
      if (number == broken[1]) entry["kCGWindowNumber"] = -4;
      if (number == broken[2]) entry["kCGWindowBounds"] = "0 100 300 200";
      if (number == broken[3]) entry.erase("kCGWindowOwnerPID");
      if (number == broken[4]) entry["kCGWindowBounds"]["Width"] = std::numeric_limits<double>::quiet_NaN();
      if (number == broken[5]) entry["kCGWindowBounds"]["X"] = std::numeric_limits<double>::infinity();
    }
  });
  // The app's own helper window stands at the back of the list, as on a real Mac.
  const auto records = cgWindows(app.pid());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].id, app.helperWindow());
  EXPECT_EQ(records[0].id, good.number());
  EXPECT_EQ(records[0].frame, (Rect{{0, 100}, {300, 200}}));
  EXPECT_TRUE(records[0].isOnScreen);
  EXPECT_EQ(records[0].zIndex, rank(good.number()));
  EXPECT_EQ(records[0].layer, 0);

  // One entry that is no dictionary empties the whole result, and so does a list that is absent.
  world().stageWindowList([](int option, std::optional<platform::WindowInfoList>& list) {
    if (option == platform::kCGWindowListOptionAll) list->push_back(42);
  });
  EXPECT_TRUE(cgWindows(app.pid()).empty());
  world().stageWindowList([](int option, std::optional<platform::WindowInfoList>& list) {
    if (option == platform::kCGWindowListOptionAll) list.reset();
  });
  EXPECT_TRUE(cgWindows(app.pid()).empty());
}

// The list of all windows can still be read, so the records and their order remain. What is lost
// is the on-screen state: isOnScreen is false and the rank is 0.
TEST_F(WindowsRecords, AnUnreadableOnScreenListLeavesEveryWindowOffScreen) {
  sim::Node window = app.window("Doc", {0, 100, 300, 200});
  world().stageWindowList([](int option, std::optional<platform::WindowInfoList>& list) {
    if (option == platform::kCGWindowListOptionOnScreenOnly) *list = "no list";
  });
  const auto records = cgWindows(app.pid());
  ASSERT_EQ(records.size(), 2u);  // with the app's helper window
  EXPECT_FALSE(records[0].isOnScreen);
  EXPECT_EQ(records[0].zIndex, 0);
  EXPECT_EQ(window.number(), records[0].id);
}

// ---------------------------------------------------------------------------------------------------
// The join.

using WindowsJoin = WindowsTest;

// Covers the cases together: a palette on layer 99 is listed first, a minimized window last with
// rank 0, and an overlay on layer 100 not at all.
TEST_F(WindowsJoin, ListsWindowsFrontToBackWithLayersAndOffScreenWindowsLast) {
  sim::Node back = app.window("Back", {0, 100, 500, 400});
  sim::Node minimized = app.window("Minimized", {20, 120, 500, 400});
  sim::Node away = app.window("Away", {40, 140, 500, 400});
  sim::Node front = app.window("Front", {60, 160, 500, 400});
  sim::Node palette = app.window("Palette", {900, 500, 200, 200}, layered(99));
  sim::Node overlay = app.window("Overlay", {0, 0, 100, 100}, layered(100));
  minimized.minimize();
  away.moveToSpace(2);
  // Brings Notes in front of TextEdit's ordinary windows, so that their ranks must count the
  // windows of other apps too.
  notes.activate();
  notesWindow.raise();

  // A window on another desktop has no accessibility element, so it is not listed.
  const WindowInventory inventory = windowInfos(app.pid());
  EXPECT_EQ(ids(inventory.windows),
            (std::vector<std::uint32_t>{palette.number(), front.number(), back.number(), minimized.number()}));
  // Away and Overlay are left out on purpose: if either were listed, at() below would throw.
  std::map<std::uint32_t, sim::Node> byNumber = {
      {back.number(), back}, {minimized.number(), minimized}, {front.number(), front}, {palette.number(), palette}};
  for (const WindowInfo& window : inventory.windows) {
    SCOPED_TRACE(window.id);
    const sim::Node& node = byNumber.at(window.id);
    EXPECT_EQ(window.element, node.element());
    EXPECT_EQ(window.isOnScreen, node.isOnScreen());
    EXPECT_EQ(window.zIndex, rank(window.id));
    EXPECT_EQ(window.zIndex > 0, window.isOnScreen);
  }
  EXPECT_EQ(inventory.windows[1].frame, (Rect{{60, 160}, {500, 400}}));
  // Notes stands in front of every TextEdit window but the palette.
  EXPECT_LT(inventory.windows[1].zIndex, rank(notesWindow.number()));
  EXPECT_GT(inventory.windows[0].zIndex, rank(notesWindow.number()));
  // Front is expected twice: preferred keeps its entries as they come and does not drop a repeated
  // window.
  EXPECT_EQ(inventory.preferred, (std::vector<Element>{front.element(), front.element()}));
  (void)overlay;
}

// AXWindows names Back alone. Front comes in as the focused window and still gets its place by
// rank, ahead of Back.
TEST_F(WindowsJoin, AFocusedWindowMissingFromTheWindowsIsStillListed) {
  sim::Node back = app.window("Back", {0, 100, 500, 400});
  sim::Node front = app.window("Front", {60, 160, 500, 400});
  app.node().set("AXWindows", AXAny::Array{back.element()});
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{front.number(), back.number()}));
}

// Back is named twice, one element belongs to Notes and one entry is a string. What remains is one
// window per number, from this process alone.
TEST_F(WindowsJoin, OneWindowPerNumberAndNoneOfAnotherProcess) {
  sim::Node back = app.window("Back", {0, 100, 500, 400});
  sim::Node front = app.window("Front", {60, 160, 500, 400});
  app.node().set("AXWindows",
                 AXAny::Array{back.element(), notesWindow.element(), back.element(), front.element(), "junk"});
  const auto windows = windowInfos(app.pid()).windows;
  EXPECT_EQ(ids(windows), (std::vector<std::uint32_t>{front.number(), back.number()}));
}

// Two elements that answer one number: the first in the candidates' order is the window, and the
// second is dropped even when the first is itself left out.
TEST_F(WindowsJoin, OfTwoElementsWithOneNumberTheFirstWinsEvenWhenItIsLeftOut) {
  sim::Node first = app.window("First", {0, 100, 500, 400});
  sim::Node second = app.window("Second", {60, 160, 300, 200}, unfocused());
  // Second now answers with First's number, so both elements claim the same record.
  second.stageWindowNumber(first.number());
  for (const bool secondFirst : {false, true}) {
    SCOPED_TRACE(secondFirst ? "second listed first" : "first listed first");
    const Element winner = secondFirst ? second.element() : first.element();
    app.node().set("AXWindows", secondFirst ? AXAny::Array{second.element(), first.element()}
                                            : AXAny::Array{first.element(), second.element()});
    const auto windows = windowInfos(app.pid()).windows;
    ASSERT_EQ(ids(windows), (std::vector<std::uint32_t>{first.number()}));
    EXPECT_EQ(windows[0].element, winner);
    // The frame comes from the record with that number, so it stays First's even when Second's
    // element wins, although Second itself stands at (60, 160).
    EXPECT_EQ(windows[0].frame, (Rect{{0, 100}, {500, 400}}));
  }

  // A high layer leaves out every element with its number anyway; a sheet is left out by its role, so
  // only the sheet shows that the number was noted first.
  sim::Node sheet = first.sheet("Save", sim::Bounds{50, 0, 400, 200});
  // A sheet that answered no number could not claim one before Second does, and the check below
  // would then prove nothing.
  ASSERT_NE(sheet.number(), 0u);
  second.stageWindowNumber(sheet.number());
  // The sheet comes first and takes the number, then is left out. Second repeats that number and
  // is dropped as well, which leaves First.
  app.node().set("AXWindows", AXAny::Array{sheet.element(), second.element(), first.element()});
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{first.number()}));
}

// Back's number cannot be read, but one record alone has its frame, so it still gets that record's
// number, rank and on-screen state.
TEST_F(WindowsJoin, AWindowWithoutANumberIsMatchedByItsFrameUnlessTheFrameIsAmbiguous) {
  sim::Node back = app.window("Back", {0, 100, 500, 400});
  sim::Node front = app.window("Front", {60, 160, 500, 400});
  back.inject(Fault::error(-25200, Call::getWindow));
  const auto windows = windowInfos(app.pid()).windows;
  ASSERT_EQ(ids(windows), (std::vector<std::uint32_t>{front.number(), back.number()}));
  EXPECT_TRUE(windows[1].isOnScreen);
  EXPECT_EQ(windows[1].zIndex, rank(back.number()));
  EXPECT_EQ(windows[1].element, back.element());

  // A second unnumbered element with that frame makes it ambiguous, even when the server has no record
  // of its own for it.
  sim::Node twin = app.window("Twin", {0, 100, 500, 400}, unfocused());
  twin.inject(Fault::error(-25200, Call::getWindow));
  const std::uint32_t twinNumber = twin.number();
  // Takes Twin's record out of both lists. One record with the frame is left but two elements
  // would fit it, so neither Back nor Twin is listed.
  world().stageWindowList([&](int, std::optional<platform::WindowInfoList>& list) {
    platform::WindowInfoList kept = platform::WindowInfoList::array();
    for (auto& entry : *list) {
      if (entry["kCGWindowNumber"] != twinNumber) kept.push_back(entry);
    }
    *list = kept;
  });
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{front.number()}));
}

// Both windows have the same frame. Numbered takes its record by number first, which leaves one
// record for Unnumbered. If frames were compared before the numbers were used up, this would look
// ambiguous.
TEST_F(WindowsJoin, AnUnnumberedWindowNeedsExactlyOneUnseenRecordWithItsFrame) {
  sim::Node numbered = app.window("Numbered", {0, 100, 500, 400});
  sim::Node unnumbered = app.window("Unnumbered", {0, 100, 500, 400}, unfocused());
  unnumbered.inject(Fault::error(-25200, Call::getWindow));
  // The numbered window's record has the same frame, but it was seen: one match is left.
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{unnumbered.number(), numbered.number()}));

  // A window the application does not list adds a second unseen record with that frame.
  sim::Node unlisted = app.window("Unlisted", {0, 100, 500, 400}, unfocused());
  // Unlisted keeps its record but has no element among the candidates, so two unseen records now
  // fit Unnumbered's frame and it is dropped instead of guessed at.
  app.node().set("AXWindows", AXAny::Array{numbered.element(), unnumbered.element()});
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{numbered.number()}));
  (void)unlisted;
}

// The sheet is left out while its number can be read, and again when that read fails and its frame
// would be the way to join it.
TEST_F(WindowsJoin, SheetsAndHighLayersAreNeverWindows) {
  sim::Node window = app.window("Doc", {0, 100, 500, 400});
  sim::Node sheet = window.sheet("Save", sim::Bounds{50, 0, 400, 200});
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{window.number()}));

  sheet.inject(Fault::error(-25200, Call::getWindow));
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{window.number()}));
}

// A window-server record on layer 100 or above is no application window, whether the element is joined
// to it by its number or, without one, by its frame.
TEST_F(WindowsJoin, RecordsFromLayer100UpAreNeverWindows) {
  // Has a frame unlike High's, so it cannot disturb the match by frame and must be listed once in
  // each round.
  sim::Node doc = app.window("Doc", {600, 100, 300, 200});
  for (const int layer : {99, 100}) {
    for (const bool byFrame : {false, true}) {
      SCOPED_TRACE(std::to_string(layer) + (byFrame ? " by frame" : " by number"));
      sim::Node high = app.window("High", {0, 100, 500, 400}, unfocused().withLayer(layer));
      if (byFrame) high.inject(Fault::error(-25200, Call::getWindow));
      const std::vector<std::uint32_t> windows = listed();
      // Layer 99 is the last that counts as a window and layer 100 the first that does not, with
      // the same result for both ways of joining.
      EXPECT_EQ(std::count(windows.begin(), windows.end(), high.number()), layer < 100 ? 1 : 0);
      EXPECT_EQ(std::count(windows.begin(), windows.end(), doc.number()), 1);
      // A High window left open would have the same frame as the next one and make the match by
      // frame ambiguous.
      high.close();
    }
  }
}

// The record is taken out of both lists, so the element is all that is left. Ghost keeps the frame
// it reports itself, gets rank 0 and comes after Doc, although it was opened later.
TEST_F(WindowsJoin, AWindowTheServerDoesNotKnowIsOffScreenWithItsOwnFrame) {
  sim::Node window = app.window("Doc", {0, 100, 500, 400});
  sim::Node ghost = app.window("Ghost", {30, 130, 200, 100});
  const std::uint32_t number = ghost.number();
  world().stageWindowList([&](int, std::optional<platform::WindowInfoList>& list) {
    platform::WindowInfoList kept = platform::WindowInfoList::array();
    for (auto& entry : *list) {
      if (entry["kCGWindowNumber"] != number) kept.push_back(entry);
    }
    *list = kept;
  });
  const auto windows = windowInfos(app.pid()).windows;
  ASSERT_EQ(ids(windows), (std::vector<std::uint32_t>{window.number(), number}));
  EXPECT_FALSE(windows[1].isOnScreen);
  EXPECT_EQ(windows[1].zIndex, 0);
  EXPECT_EQ(windows[1].frame, (Rect{{30, 130}, {200, 100}}));
}

TEST_F(WindowsJoin, AWindowThatVanishesBeforeItsNumberIsSkippedAfterItTheJoinIsStale) {
  sim::Node back = app.window("Back", {0, 100, 500, 400});
  sim::Node front = app.window("Front", {60, 160, 500, 400});
  // Back is destroyed just before it is asked for its number, so it drops out and the join goes on
  // with Front.
  back.beforeRequest(1, Match{Call::getWindow}, [back]() mutable { back.destroy(); });
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{front.number()}));

  sim::Node other = app.window("Other", {0, 100, 500, 400}, unfocused());
  // Here the number was already given when the window goes. The join cannot drop it quietly any
  // more and fails with kStale.
  other.afterRequest(1, Match{Call::getWindow}, [other]() mutable { other.destroy(); });
  EXPECT_EQ(outcome([&] { windowInfos(app.pid()); }), kStale);
}

// An app that has ended is an error of its own, kAppGone, and not an empty list.
TEST_F(WindowsJoin, AnAppThatIsGoneHasNoWindows) {
  app.quit();
  EXPECT_EQ(outcome([&] { windowInfos(app.pid()); }), kAppGone);
}

// ---------------------------------------------------------------------------------------------------
// Dialogs.

using WindowsDialogs = WindowsTest;

// The window asked about has id 1, rank 5 and covers x 100 to 700 and y 100 to 500. A dialog must
// have come up in an action, be on screen, have another id, rank above 5 and lie inside that
// frame, where shared edges count as inside. The row one point wider ends at x = 701 and fails.
TEST_F(WindowsDialogs, ADialogCameUpInFrontAndLiesWhollyInsideTheWindow) {
  const WindowInfo over{Element{}, 1, {{100, 100}, {600, 400}}, true, 5};
  struct Row {
    std::string what;
    WindowInfo candidate;
    bool cameUp;
    bool dialog;
  };
  const std::vector<Row> rows = {
      {"inside, in front", {Element{}, 2, {{200, 200}, {200, 100}}, true, 6}, true, true},
      {"same frame", {Element{}, 2, {{100, 100}, {600, 400}}, true, 9}, true, true},
      {"one point wider", {Element{}, 2, {{100, 100}, {601, 400}}, true, 6}, true, false},
      {"one point above", {Element{}, 2, {{200, 99}, {200, 100}}, true, 6}, true, false},
      {"not from an action", {Element{}, 2, {{200, 200}, {200, 100}}, true, 6}, false, false},
      {"behind", {Element{}, 2, {{200, 200}, {200, 100}}, true, 4}, true, false},
      {"same rank", {Element{}, 2, {{200, 200}, {200, 100}}, true, 5}, true, false},
      {"off screen", {Element{}, 2, {{200, 200}, {200, 100}}, false, 6}, true, false},
      {"the window itself", {Element{}, 1, {{200, 200}, {200, 100}}, true, 6}, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // cameUpInAction is shared state that dialogs reads, so ids left from an earlier row would
    // change the next one.
    cameUpInAction.clear();
    if (row.cameUp) cameUpInAction.insert(row.candidate.id);
    EXPECT_EQ(dialogs({row.candidate}, over).size(), row.dialog ? 1u : 0u);
  }
}

TEST_F(WindowsDialogs, DialogsOverAWindowRunFrontToBackAndAPointPicksOne) {
  const WindowInfo over{Element{}, 1, {{100, 100}, {600, 400}}, true, 5};
  const WindowInfo low{Element{}, 2, {{400, 300}, {100, 100}}, true, 7};
  const WindowInfo high{Element{}, 3, {{150, 150}, {100, 100}}, true, 9};
  cameUpInAction = {2, 3};
  // Given in the order 7, 5, 9, the result is sorted by rank, 9 before 7, and the window itself is
  // left out.
  EXPECT_EQ(ids(dialogs({low, over, high}, over)), (std::vector<std::uint32_t>{3, 2}));

  sim::Node doc = app.window("Doc", {100, 100, 600, 400});
  // Taken before the dialogs open. Ranks count from the back, so the two new windows in front
  // leave Doc's rank as it was.
  const WindowInfo docInfo = chooseWindow(app.pid(), doc.number());
  sim::Node first = app.dialog("First", {400, 300, 100, 100});
  sim::Node second = app.dialog("Second", {150, 150, 100, 100});
  cameUpInAction = {first.number(), second.number()};
  // Without a point the front-most dialog wins, and Second was opened last. The point (450, 350)
  // lies in First alone. The point (650, 150) is in neither dialog, so the answer is Doc itself.
  EXPECT_EQ(dialogOver(app.pid(), docInfo).id, second.number());
  EXPECT_EQ(dialogOver(app.pid(), docInfo, platform::Point{450, 350}).id, first.number());
  EXPECT_EQ(dialogOver(app.pid(), docInfo, platform::Point{650, 150}).id, doc.number());
}

TEST_F(WindowsDialogs, KeyboardFocusOnAControlMeansNoDialog) {
  sim::Node doc = app.window("Doc", {100, 100, 600, 400});
  const WindowInfo docInfo = chooseWindow(app.pid(), doc.number());
  sim::Node alert = app.dialog("Alert", {200, 200, 300, 150});
  cameUpInAction.insert(alert.number());
  // Shows that the alert counts as a dialog first, so the empty result below can come from the
  // focus alone.
  ASSERT_EQ(dialogsOver(app.pid(), docInfo).size(), 1u);

  sim::Node field = alert.textField("name");
  field.focus();
  // With the focus on the alert's text field no dialog is reported, and dialogOver falls back to
  // the window it was given.
  EXPECT_TRUE(dialogsOver(app.pid(), docInfo).empty());
  EXPECT_EQ(dialogOver(app.pid(), docInfo).id, doc.number());
}

// ---------------------------------------------------------------------------------------------------
// Choosing the window.

using WindowsChoose = WindowsTest;

TEST_F(WindowsChoose, AnIdNamesItsWindowAndAnUnknownIdIsStale) {
  sim::Node back = app.window("Back", {0, 100, 500, 400});
  app.window("Front", {60, 160, 500, 400});
  EXPECT_EQ(chooseWindow(app.pid(), back.number()).element, back.element());
  // The Notes window exists and is on screen, but it is not TextEdit's, so its id is treated like
  // an unknown one.
  EXPECT_EQ(outcome([&] { chooseWindow(app.pid(), notesWindow.number()); }), kStale);
}

TEST_F(WindowsChoose, WithoutAnIdTheFocusedThenTheMainThenTheFrontMostOnScreenWindow) {
  sim::Node back = app.window("Back", {0, 100, 500, 400});
  sim::Node middle = app.window("Middle", {30, 130, 500, 400});
  sim::Node front = app.window("Front", {60, 160, 500, 400});
  EXPECT_EQ(chooseWindow(app.pid(), std::nullopt).id, front.number());

  // Back is now on another desktop, yet it is chosen because it is the focused window: focus comes
  // before being on screen.
  back.moveToSpace(2);
  app.node().set("AXFocusedWindow", back.element());
  app.node().set("AXMainWindow", middle.element());
  EXPECT_EQ(chooseWindow(app.pid(), std::nullopt).id, back.number());

  // A sheet is not a window to choose, so a focused sheet is passed over and the main window,
  // Middle, is next.
  sim::Node sheet = front.sheet("Save", sim::Bounds{50, 0, 300, 100});
  app.node().set("AXFocusedWindow", sheet.element());
  EXPECT_EQ(chooseWindow(app.pid(), std::nullopt).id, middle.number());

  // With neither attribute left, the order on screen decides.
  app.node().remove("AXFocusedWindow");
  app.node().remove("AXMainWindow");
  EXPECT_EQ(chooseWindow(app.pid(), std::nullopt).id, front.number());

  // Minimized windows are still listed, but without a focused or main window an on-screen one is
  // needed. None is left, hence kNoWindow.
  middle.minimize();
  front.minimize();
  EXPECT_EQ(outcome([&] { chooseWindow(app.pid(), std::nullopt); }), kNoWindow);
}

// ---------------------------------------------------------------------------------------------------
// Keyboard focus owner and the window on top.

using WindowsFront = WindowsTest;

TEST_F(WindowsFront, TheFocusedApplicationElseTheWorkspaceFrontmost) {
  app.window("Doc", {0, 100, 500, 400});
  app.activate();
  EXPECT_EQ(frontPID(), app.pid());

  // TextEdit is still the active app, so getting Notes shows that the system-wide element is
  // believed over the workspace.
  world().systemWide().set("AXFocusedApplication", notes.element());
  EXPECT_EQ(frontPID(), notes.pid());

  // The read fails from here on, so the answers below come from the workspace: first TextEdit,
  // then none once no app is active.
  world().systemWide().inject(Fault::error(-25200, {Call::copyAttributeValue, "AXFocusedApplication"}));
  EXPECT_EQ(frontPID(), app.pid());
  world().deactivateAll();
  EXPECT_EQ(frontPID(), std::nullopt);
}

// Whether the read of the focused application fails or works for Chromium, frontPID must give the
// same pid; in the failing round the workspace supplies it.
TEST_F(WindowsFront, AChromiumAppInFrontIsFoundWhetherOrNotTheSystemWideElementNamesIt) {
  sim::App chromium = world().app("Chromium", "org.chromium.Chromium");
  sim::makeChromiumFamily(chromium);
  chromium.window("New Tab", {0, 100, 500, 400});
  chromium.activate();
  for (const bool fails : {true, false}) {
    world().setFocusedApplicationFailsForChromium(fails);
    EXPECT_EQ(frontPID(), chromium.pid()) << fails;
  }
}

// In the first pair the system-wide element learns of TextEdit after 0.02 s and the workspace
// after 0.05 s; the second pair swaps them. Between the two moments the answer follows the
// system-wide element, so it is TextEdit in the first round and still Notes in the second.
TEST_F(WindowsFront, TheSystemWideElementDecidesWhileTheWorkspaceLagsEitherWay) {
  app.window("Doc", {0, 100, 500, 400});
  // The order in which the two learn of an activation is not documented.
  for (const sim::FrontLags lags : {sim::FrontLags{0, 0.02, 0.05}, sim::FrontLags{0, 0.05, 0.02}}) {
    SCOPED_TRACE(lags.focusedApplication);
    notes.activate();
    world().setFrontLags(lags);
    const double asked = now();
    app.requestActivation();
    // Sleeps until 1 ms after the earlier of the two changes. Counting from asked and taking off
    // now() keeps time already spent from adding up.
    platform::sleepFor(asked + std::min(lags.focusedApplication, lags.workspace) + 0.001 - now());
    EXPECT_EQ(frontPID(), lags.focusedApplication < lags.workspace ? app.pid() : notes.pid());
    platform::sleepFor(asked + std::max(lags.focusedApplication, lags.workspace) + 0.001 - now());
    EXPECT_EQ(frontPID(), app.pid());
  }
}

TEST_F(WindowsFront, AHungFocusedAppCostsAtMostTheTimeLeft) {
  app.window("Doc", {0, 100, 500, 400});
  app.activate();
  app.hang();
  connection()->leave();  // frontPID makes no connection check
  struct Row {
    // How far ahead the deadline is set; none means no deadline.
    std::optional<double> ahead;
    std::optional<double> timeout;  // none: the system-wide element is not asked
  };
  // Without a deadline the request gets 1 s, with 0.25 s left it gets 0.25 s, and with no time
  // left it is not sent. The answer is TextEdit in all three rows, taken from the workspace.
  for (const Row& row : std::vector<Row>{{std::nullopt, 1.0}, {0.25, 0.25}, {0.0, std::nullopt}}) {
    SCOPED_TRACE(row.ahead.value_or(-1));
    axDeadline.reset();
    if (row.ahead) axDeadline = now() + *row.ahead;
    world().clearRequests();
    const double start = now();
    EXPECT_EQ(frontPID(), app.pid());
    const auto asked = world().requests({Call::copyAttributeValue, "AXFocusedApplication"});
    if (row.timeout) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_NEAR(asked[0].timeout, *row.timeout, 1e-6);
      EXPECT_NEAR(now() - start, *row.timeout, 1e-6);
    } else {
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(now(), start);
    }
  }
}

TEST_F(WindowsFront, TheWindowOnTopIsTheFirstNormalWindowAtThePoint) {
  sim::Node doc = app.window("Doc", {0, 0, 500, 400});
  // The menu bar (layer 24) covers the top of the window.
  EXPECT_EQ(windowOnTop({10, 10}), doc.number());
  // The menu bar is here too but no normal window, so the answer is none and not the bar's own
  // number.
  EXPECT_EQ(windowOnTop({1300, 10}), std::nullopt);
  EXPECT_EQ(windowOnTop({750, 150}), notesWindow.number());
  // The right edge at x = 500 is outside the window: 499.5 still hits Doc and 500 hits nothing.
  EXPECT_EQ(windowOnTop({499.5, 200}), doc.number());
  EXPECT_EQ(windowOnTop({500, 200}), std::nullopt);

  // The palette on layer 3 is in front at this point and is passed over for Doc below it.
  app.window("Palette", {0, 0, 200, 200}, layered(3));
  EXPECT_EQ(windowOnTop({10, 50}), doc.number());

  world().stageWindowList([&](int, std::optional<platform::WindowInfoList>& list) {
    for (auto& entry : *list) {
      if (entry["kCGWindowNumber"] == doc.number()) entry.erase("kCGWindowNumber");
    }
  });
  sim::Node below = notes.window("Below", {0, 0, 300, 300});
  // Puts Doc over Below again. Doc is the first normal window at the point but has no number, so
  // the answer is none. Giving Below instead would name a window that is covered there.
  doc.raise();
  EXPECT_EQ(windowOnTop({10, 50}), std::nullopt);
  (void)below;
}

// ---------------------------------------------------------------------------------------------------
// The list_windows tool.

using WindowsList = WindowsTest;

// An app without windows is not an error: the result has the usual shape with an empty array.
TEST_F(WindowsList, AnAppWithoutWindowsHasAnEmptyList) {
  EXPECT_EQ(listWindows(app.pid()), Json::parse(R"({"content":[{"type":"text","text":""}],
                                                   "structuredContent":{"windows":[]}})"));
}

TEST_F(WindowsList, WindowsFrontToBackWithTitlesFocusAndRanks) {
  sim::Node back = app.window("Back", {0, 100, 500, 400});
  sim::Node front = app.window("Front", {60, 160, 500, 400});
  sim::Node away = app.window("Away", {40, 140, 500, 400}, unfocused());
  away.moveToSpace(2);
  // A title that is not a string is reported as an empty one, and the window stays in the list.
  back.set("AXTitle", AXAny(std::int64_t{5}));
  // The first two bytes are a valid é in UTF-8. The last byte is not valid, so the expected title
  // has U+FFFD in its place, which keeps the result valid JSON text.
  front.setTitle("Caf\xC3\xA9 \xFF");
  // Away is missing because a window on another desktop has no accessibility element here.
  const Json expected = {{"windows",
                          {{{"window_id", front.number()},
                            {"title", "Café \xEF\xBF\xBD"},
                            {"is_on_screen", true},
                            {"z_index", rank(front.number())},
                            {"is_focused", true}},
                           {{"window_id", back.number()},
                            {"title", ""},
                            {"is_on_screen", true},
                            {"z_index", rank(back.number())},
                            {"is_focused", false}}}}};
  const Json result = listWindows(app.pid());
  EXPECT_EQ(result["content"][0]["text"], "");
  EXPECT_EQ(result["structuredContent"], expected);
}

// Rejects a missing pid, 0, a negative number, a string and a fraction. The last value is 2^32
// plus the real pid: cut to 32 bits it would be that pid, so the range has to be checked before
// the value is narrowed.
TEST_F(WindowsList, TheDriverNeedsAPidOfAtLeastOne) {
  app.window("Doc", {0, 100, 500, 400});
  Driver driver;
  for (const Json& arguments : {Json::object(), Json{{"pid", 0}}, Json{{"pid", -3}}, Json{{"pid", "1"}},
                                Json{{"pid", 1.5}}, Json{{"pid", 4294967296LL + app.pid()}}}) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_EQ(outcome([&] { driver.call("list_windows", arguments); }), kUsePid);
  }
  EXPECT_EQ(driver.call("list_windows", {{"pid", app.pid()}}), listWindows(app.pid()));
  // A whole number that arrives as a double is accepted and gives the same result as the integer.
  EXPECT_EQ(driver.call("list_windows", {{"pid", static_cast<double>(app.pid())}}), listWindows(app.pid()));
}

}  // namespace
}  // namespace tolka
