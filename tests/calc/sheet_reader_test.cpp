#include "calc/sheet_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "accessibility/snapshots/look_result.h"
#include "accessibility/snapshots/snapshot_store.h"
#include "base/json.h"
#include "base/sentences.h"
#include "platform/sim/calc.h"
#include "platform/sim/seller.h"

namespace tolka {
namespace {

using platform::Element;
using sim::Calc;
using sim::CalcDocument;
using sim::CalcLayout;
using sim::CalcVariants;
using sim::CellIdentity;

std::string address(std::int64_t column, std::int64_t row) {
  std::string letters;
  for (std::int64_t c = column + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  letters += std::to_string(row + 1);
  return letters;
}

// Labels down column A and headers along row 1: a used area of `columns` by `rows`.
CalcDocument sheet(std::int64_t columns, std::int64_t rows, std::map<std::string, std::string> more = {}) {
  std::map<std::string, std::string> cells = std::move(more);
  for (std::int64_t r = 0; r < rows; ++r) cells[address(0, r)] = std::to_string(r + 1) + " item";
  for (std::int64_t c = 1; c < columns; ++c) cells[address(c, 0)] = std::to_string(c);
  return {"/Users/seller/Documents/Budget.ods", {{"Budget", cells}}, {}};
}

constexpr CalcLayout kView{.columns = 10, .rows = 20};
// A view of A1:D5 on a used area of A1:F8 (`sheet(6, 8)`): four pages, and 63 cells listed.
constexpr CalcLayout kSmallView{.columns = 4, .rows = 5};
constexpr platform::CGKeyCode kRightArrow = 124;
constexpr platform::CGKeyCode kDownArrow = 125;
constexpr platform::CGKeyCode kUpArrow = 126;

// The note of a reading that stopped while the sheet goes on.
std::string goesOn(std::size_t cells) {
  return "the sheet goes on past what is listed here (" + std::to_string(cells) +
         " cells): scroll or use the Name Box for the rest";
}

class SheetReading : public SimDesktop {
 protected:
  Calc open(const CalcDocument& document, CalcLayout layout = kView, CalcVariants variants = {}) {
    calc = world().calc(document, layout, variants);
    return calc;
  }

  std::optional<SheetCells> look(std::optional<pid_t> pid = {}) {
    const Element table = calc.window.table.element();
    const std::vector<Element> inView = axChildren(table);
    world().clearRequests();
    return sheetReader().cells(table, inView, calc.window.window.element(), pid.value_or(calc.app.pid()));
  }

  std::vector<std::string> titles(const SheetCells& cells) {
    std::vector<std::string> out;
    for (const Element& cell : cells.cells) out.push_back(axString(cell, "AXTitle").value_or("?"));
    return out;
  }

  // Steps sent to a bar since the journal was last cleared: increments, decrements.
  std::pair<int, int> steps(const sim::Node& bar) {
    std::pair<int, int> counted;
    for (const sim::Request& r : world().requests()) {
      if (r.call != sim::Call::performAction || !(r.element == bar.key())) continue;
      (r.name == "AXIncrement" ? counted.first : counted.second) += 1;
    }
    return counted;
  }

  int tableReads() {
    int reads = 0;
    for (const sim::Request& r : world().requests()) {
      reads += r.element == calc.window.table.key() && r.name == "AXChildrenInNavigationOrder";
    }
    return reads;
  }

  // The seller clicks the sheet tab at `index`.
  void clickTab(std::size_t index) {
    const platform::Rect tab = *axFrame(calc.window.tabs.at(index).element());
    world().seller().at(now()).click({tab.origin.x + tab.size.width / 2, tab.origin.y + tab.size.height / 2});
    platform::sleepFor(1);
  }

  // The sheet is scrolled a row down and back by its vertical bar.
  void scrollAwayAndBack() {
    for (const char* action : {"AXIncrement", "AXDecrement"}) {
      platform::axBackend().performAction(calc.window.vertical.element(), action);
      platform::sleepFor(1);
    }
  }

  int focusWrites() {
    int writes = 0;
    for (const sim::Request& r : world().requests()) writes += r.call == sim::Call::setAttributeValue;
    return writes;
  }

  Calc calc;
};

TEST_F(SheetReading, ABigSheetIsPagedFromTheOriginCutAtItsLimitsAndTheViewPutBack) {
  open(sheet(70, 350), {.columns = 10, .rows = 5, .firstColumn = 5, .firstRow = 10});
  const std::optional<SheetCells> listed = look();

  ASSERT_TRUE(listed);
  const std::vector<std::string> names = titles(*listed);
  // The 50 cells in view, the labels of A1:A20 and the headers of B1:BH1.
  EXPECT_EQ(names.size(), 50u + 20u + 59u);
  EXPECT_EQ(names.front(), "A1");
  EXPECT_EQ(names[59], "BH1");
  EXPECT_EQ(names[60], "A2");
  EXPECT_EQ(names.back(), "A20");
  EXPECT_EQ(listed->note,
            "the sheet goes on past what is listed here (129 cells): scroll or use the Name Box for the rest");
  EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(5, 10)));
  // Across: 5 back to the origin, 50 along the top band, 50 back and 50 along in each of three bands
  // below, 45 back to where the person had it. Down: 10 to the origin, 3 bands of 5, 5 back up.
  EXPECT_EQ(steps(calc.window.horizontal), std::pair(50 + 3 * 50, 5 + 3 * 50 + 45));
  EXPECT_EQ(steps(calc.window.vertical), std::pair(3 * 5, 10 + 5));
  EXPECT_EQ(tableReads(), 24 + 1) << "24 pages, then the view once back";

  const std::optional<SheetCells> again = look();
  ASSERT_TRUE(again);
  EXPECT_EQ(titles(*again), names);
  EXPECT_EQ(steps(calc.window.horizontal), std::pair(0, 0));
  EXPECT_EQ(steps(calc.window.vertical), std::pair(0, 0));
  EXPECT_EQ(tableReads(), 0);
}

TEST_F(SheetReading, PagesRightOnlyWhileTheOutermostColumnHoldsAFilledCell) {
  struct Case {
    const char* name;
    CalcDocument document;
    std::size_t listed;
    std::optional<std::string> note;
    int reads;
    std::pair<int, int> across;  // steps of the horizontal bar: increments, decrements
    int focusWrites;
  };
  const std::vector<Case> cases = {
      {"fits the view", sheet(5, 10), 200, std::nullopt, 1, {0, 0}, 0},
      {"a filled cell in the last column in view",
       sheet(10, 5),
       200 + 6,
       "6 of these cells are out of view; their rows work the same",
       2 + 1,
       {10, 10},
       1},
      {"filled far to the right",
       sheet(200, 3),
       400,
       "the sheet goes on past what is listed here (400 cells): scroll or use the Name Box for the rest",
       6 + 1,
       {50, 50},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetSheetReader();
    open(c.document);
    const std::optional<SheetCells> listed = look();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->cells.size(), c.listed);
    EXPECT_EQ(listed->note, c.note);
    EXPECT_EQ(tableReads(), c.reads);
    EXPECT_EQ(steps(calc.window.horizontal), c.across);
    EXPECT_EQ(steps(calc.window.vertical), std::pair(0, 0));
    EXPECT_EQ(focusWrites(), c.focusWrites);
    EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, 0)));
  }
}

TEST_F(SheetReading, NothingIsTouchedForWhatIsNoSheet) {
  open(sheet(40, 40));
  const sim::App other = world().app("Numbers", "com.apple.iWork.Numbers");
  const Element table = calc.window.table.element();
  const Element window = calc.window.window.element();
  const std::vector<Element> inView = axChildren(table);
  std::vector<Element> withToolbar = inView;
  withToolbar.insert(withToolbar.begin() + 3, calc.window.toolbar.element());
  world().clearRequests();
  EXPECT_FALSE(sheetReader().cells(table, inView, window, other.pid())) << "not LibreOffice";
  EXPECT_FALSE(sheetReader().cells(table, {}, window, calc.app.pid())) << "nothing in view";
  EXPECT_FALSE(sheetReader().cells(table, withToolbar, window, calc.app.pid())) << "a child that is no cell";
  EXPECT_EQ(steps(calc.window.horizontal), std::pair(0, 0));
  EXPECT_EQ(steps(calc.window.vertical), std::pair(0, 0));
  EXPECT_EQ(tableReads(), 0);
}

// However Calc treats the elements of cells scrolled away, the rows listed are cells Calc still has, the
// ones in view are the ones it draws now, and a second look reuses the reading. Once the view was scrolled
// away and back, a look reuses it only while Calc draws the same elements again.
TEST_F(SheetReading, EveryCellIdentityGivesLiveRowsAndASecondLookReusesTheReading) {
  struct Case {
    CellIdentity identity;
    std::size_t listed;  // the elements of cells scrolled away are gone with `invalid`
    int readsOnceDrawnAgain;
  };
  // Four pages: two along the top, two in the band below; the used area A1:F8 and a column and row more.
  for (const Case& c : {Case{CellIdentity::stable, 7 * 9, 0}, Case{CellIdentity::invalid, 4 * 5, 4 + 1},
                        Case{CellIdentity::renewed, 7 * 9, 4 + 1}}) {
    SCOPED_TRACE(static_cast<int>(c.identity));
    resetSheetReader();
    open(sheet(6, 8), kSmallView, {.cells = c.identity});
    const std::optional<SheetCells> first = look();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cells.size(), c.listed);
    EXPECT_EQ(tableReads(), 4 + 1);
    for (const Element& cell : first->cells) EXPECT_TRUE(orNone([&] { return axString(cell, "AXTitle"); }));
    EXPECT_EQ(first->cells.front(), calc.cell(calc.window.window, "A1")->element()) << "the drawn A1";
    const std::optional<SheetCells> second = look();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cells, first->cells);
    EXPECT_EQ(tableReads(), 0);

    scrollAwayAndBack();
    const std::optional<SheetCells> third = look();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->cells.size(), c.listed);
    EXPECT_EQ(tableReads(), c.readsOnceDrawnAgain);
    EXPECT_EQ(third->cells.front(), calc.cell(calc.window.window, "A1")->element()) << "the A1 drawn now";
  }
}

// The reading of columns A to T and rows 1 to 20 ends on empty cells. Once the seller fills one in its
// last row or column, the sheet may go on past it: the next look pages again and finds the next row or
// column.
TEST_F(SheetReading, AReadingThatNowEndsOnAFilledCellIsPagedAgain) {
  struct Case {
    const char* cell;
    platform::CGKeyCode arrow;  // from A1 to the cell
    std::int64_t steps;
    const char* found;
  };
  for (const Case& c : {Case{"A20", kDownArrow, 19, "A21"}, Case{"T1", kRightArrow, 19, "U1"}}) {
    SCOPED_TRACE(c.cell);
    resetSheetReader();
    open(sheet(10, 5));
    const std::optional<SheetCells> first = look();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cells.size(), 200u + 6u);

    calc.app.activate();
    sim::Seller& seller = world().seller().at(now());
    for (std::int64_t step = 0; step < c.steps; ++step) seller.press(c.arrow);
    seller.type("x").press(kUpArrow);  // the arrow commits the entry
    platform::sleepFor(2);
    ASSERT_EQ(calc.entry(calc.window.window, "Budget", c.cell), "x");

    const std::optional<SheetCells> second = look();
    ASSERT_TRUE(second);
    EXPECT_GT(tableReads(), 0);
    const std::vector<std::string> names = titles(*second);
    EXPECT_NE(std::find(names.begin(), names.end(), c.found), names.end());
  }
}

// Calc shows every sheet in the one table and keeps a sheet's cells while another is shown. Notes, in view
// at rows 101 to 105, shows none of the cells the reading of Budget holds: only the table's name tells the
// two sheets apart.
TEST_F(SheetReading, ASheetSwitchedInTheSameTableIsReadUnderItsOwnName) {
  for (const sim::SheetNameIn name : {sim::SheetNameIn::title, sim::SheetNameIn::description}) {
    SCOPED_TRACE(static_cast<int>(name));
    resetSheetReader();
    CalcDocument document = sheet(6, 8);
    document.sheets.insert(document.sheets.begin(), sim::CalcSheet{"Notes", {{"A1", "Rent"}, {"B1", "1200"}}});
    open(document, {.columns = 4, .rows = 5, .firstRow = 100}, {.sheetName = name});
    calc.app.activate();  // the seller's clicks on the tabs then reach a Calc in front
    platform::sleepFor(1);
    clickTab(1);
    ASSERT_EQ(calc.sheet(calc.window.window), "Budget");
    ASSERT_TRUE(look());

    clickTab(0);
    const std::optional<SheetCells> notes = look();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->cells.size(), 4u * 5u + 6u);
    EXPECT_EQ(axString(notes->cells.front(), "AXValue"), "Rent");
    EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, 100)));
  }
}

// Focus goes back to the cell that held it only while it is still where paging left it.
TEST_F(SheetReading, FocusThatCannotBeGivenBackIsRememberedForTheWindowOnce) {
  struct Case {
    const char* name;
    CellIdentity identity;
    bool nameBoxTakesFocus;  // as the view goes back
    int focusWrites;
  };
  for (const Case& c :
       {Case{"the cursor's cell, which holds focus, is destroyed when scrolled away", CellIdentity::invalid, false, 1},
        Case{"Calc moves focus to the Name Box meanwhile", CellIdentity::stable, true, 0}}) {
    SCOPED_TRACE(c.name);
    resetSheetReader();
    open(sheet(6, 3), {.columns = 4, .rows = 5}, {.cells = c.identity});
    if (c.nameBoxTakesFocus) {
      calc.window.horizontal.afterRequest(1, sim::Match(sim::Call::performAction, "AXDecrement"),
                                          [this] { calc.window.field.focus(); });
    }
    ASSERT_TRUE(look());
    EXPECT_EQ(focusWrites(), c.focusWrites);
    EXPECT_TRUE(sheetReader().takeLostKeys(calc.window.window.element()));
    EXPECT_FALSE(sheetReader().takeLostKeys(calc.window.window.element()));
    if (c.nameBoxTakesFocus) {
      EXPECT_EQ(axElement(appElement(calc.app.pid()), "AXFocusedUIElement"), calc.window.field.element());
    }
  }
}

// A sweep that ends while the sheet goes on, at a bar that stops short or refuses a step, leaves the
// reading cut, so the listing says the sheet goes on.
TEST_F(SheetReading, AStuckBarEndsItsSweepAndCutsTheReading) {
  struct Case {
    const char* name;
    CalcDocument document;
    CalcVariants variants;
    std::size_t listed;
    std::pair<int, int> across;  // steps: increments, decrements
    std::pair<int, int> down;
  };
  const std::vector<Case> cases = {
      // Ten steps to column 10, then the steps to 20: taken and ignored, or the first one refused.
      {"stops short", sheet(40, 5), {.columnsStopAt = 10}, 200 + 10 * 6, {20, 10}, {0, 0}},
      {"refuses", sheet(40, 5), {.columnsStopAt = 10, .barRefuses = true}, 200 + 10 * 6, {11, 10}, {0, 0}},
      {"stops short going down", sheet(5, 45), {.rowsStopAt = 10}, 200, {0, 0}, {20, 10}},
      // Column T is filled in the bands below too, yet no band steps toward it again: each goes back to
      // column 0 and on to 10 only.
      {"stops short above bands that go on",
       sheet(40, 45, {{"T21", "x"}, {"T41", "x"}}),
       {.columnsStopAt = 10},
       200 + 10 + 25 + 2,
       {20 + 2 * 10, 3 * 10},
       {40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetSheetReader();
    open(c.document, kView, c.variants);
    const double start = now();
    const std::optional<SheetCells> listed = look();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->cells.size(), c.listed);
    EXPECT_EQ(listed->note, goesOn(c.listed));
    EXPECT_EQ(steps(calc.window.horizontal), c.across);
    EXPECT_EQ(steps(calc.window.vertical), c.down);
    EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, 0)));
    EXPECT_GE(now() - start, 0.6) << "the stuck bar was waited for";
  }
}

TEST_F(SheetReading, WithoutScrollBarsASheetThatGoesOnIsCutAtOnce) {
  open(sheet(40, 40), {.columns = 10, .rows = 20, .scrollBars = false});
  const std::optional<SheetCells> listed = look();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->cells.size(), 200u);
  EXPECT_EQ(listed->note,
            "the sheet goes on past what is listed here (200 cells): scroll or use the Name Box for the rest");
  EXPECT_EQ(tableReads(), 1);
  EXPECT_EQ(focusWrites(), 0);
}

// The page the sidebar's bar brings holds no new cells: the reading is cut there, going down or right.
TEST_F(SheetReading, ASidebarBarFoundFirstIsSteppedAndPutBackWhileTheSheetStaysWhereItIs) {
  struct Case {
    sim::Sidebar sidebar;
    CalcDocument document;  // goes on the way the sidebar's bar runs
    int steps;
  };
  for (const Case& c :
       {Case{sim::Sidebar::barDown, sheet(5, 45), 20}, Case{sim::Sidebar::barAcross, sheet(40, 5), 10}}) {
    SCOPED_TRACE(static_cast<int>(c.sidebar));
    resetSheetReader();
    open(c.document, {.columns = 10, .rows = 20, .sidebar = c.sidebar});
    const std::optional<SheetCells> listed = look();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->cells.size(), 200u) << "the cells past the view are not reached";
    EXPECT_EQ(listed->note, goesOn(200));
    EXPECT_EQ(steps(*calc.window.sidebarBar), std::pair(c.steps, c.steps));
    EXPECT_TRUE(platform::cfEqual(calc.window.sidebarBar->value(), 0));
    EXPECT_EQ(steps(calc.window.horizontal), std::pair(0, 0));
    EXPECT_EQ(steps(calc.window.vertical), std::pair(0, 0));
    EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, 0)));
  }
}

// A move of more than 600 steps is not begun: the reading is cut where it stands, the view untouched.
TEST_F(SheetReading, AViewFarDownIsNotPagedPastTheBoundOfAMove) {
  struct Case {
    std::int64_t firstRow;
    std::pair<int, int> down;
    std::optional<std::string> note;
  };
  for (const Case& c : {Case{600, {600, 600}, "66 of these cells are out of view; their rows work the same"},
                        Case{601, {0, 0}, goesOn(200)}, Case{20000, {0, 0}, goesOn(200)}}) {
    SCOPED_TRACE(c.firstRow);
    resetSheetReader();
    open(sheet(5, 10), {.columns = 10, .rows = 20, .firstRow = c.firstRow});
    const std::optional<SheetCells> listed = look();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->note, c.note);
    EXPECT_EQ(steps(calc.window.vertical), c.down);
    EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, c.firstRow)));
  }
}

// The vertical bar, five rows down, refuses to step up: the sheet is not read, and the view stays.
TEST_F(SheetReading, ABarThatWillNotGoBackToTheOriginLeavesTheSheetUnread) {
  open(sheet(5, 45), {.columns = 10, .rows = 20, .firstRow = 5});
  calc.window.vertical.inject(
      sim::Fault::error(platform::kAXErrorCannotComplete, sim::Match(sim::Call::performAction, "AXDecrement")));
  EXPECT_FALSE(look());
  EXPECT_EQ(tableReads(), 0);
  EXPECT_EQ(steps(calc.window.vertical), std::pair(0, 1));
  EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, 5)));
}

// The seller types "hello" into the cursor's cell of Calc in front while a look runs: a look that begins
// mid-word does not page, and one already paging leaves focus where the seller put it.
TEST_F(SheetReading, ALookLeavesTheSellersSheetAloneWhileTheyTypeInIt) {
  struct Case {
    const char* name;
    double typeAfter;  // seconds after the start
    double lookAfter;
    bool paged;
  };
  for (const Case& c : {Case{"a look mid-word", 0, 0.12, false}, Case{"typing while paging", 0.1, 0, true}}) {
    SCOPED_TRACE(c.name);
    resetSheetReader();
    open(sheet(6, 8), kSmallView, {.barDelay = 0.05});
    calc.app.activate();
    world().seller().at(now() + c.typeAfter).type("hello\n");
    platform::sleepFor(c.lookAfter);
    const std::optional<SheetCells> listed = look();
    ASSERT_TRUE(listed);
    platform::sleepFor(1);
    EXPECT_EQ(calc.entry(calc.window.window, "Budget", "A1"), "hello");
    EXPECT_EQ(steps(calc.window.horizontal) != std::pair(0, 0), c.paged);
    EXPECT_EQ(focusWrites(), 0);
    EXPECT_EQ(sheetReader().takeLostKeys(calc.window.window.element()), c.paged);
    if (!c.paged) {
      EXPECT_EQ(listed->note, goesOn(4 * 5));
    }
  }
}

TEST_F(SheetReading, SellerInputInAnotherAppDoesNotStopPagingABackgroundSheet) {
  open(sheet(6, 8), kSmallView, {.barDelay = 0.05});
  sim::App notes = world().app("Notes", "com.apple.Notes");
  sim::Node area = notes.window("Notes", {420, 160, 700, 500}).textArea("");
  area.focus();
  notes.activate();
  world().seller().at(now()).type("hello");
  platform::sleepFor(0.1);
  const std::optional<SheetCells> listed = look();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->cells.size(), 63u);
  EXPECT_EQ(focusWrites(), 1);
  EXPECT_FALSE(sheetReader().takeLostKeys(calc.window.window.element()));
  platform::sleepFor(1);
  EXPECT_TRUE(platform::cfEqual(area.value(), std::string("hello")));
}

TEST_F(SheetReading, TheCallerGoingAwayMidPageStillGetsTheViewBack) {
  open(sheet(70, 350), {.columns = 10, .rows = 20, .firstColumn = 5, .firstRow = 30});
  calc.window.horizontal.afterRequest(12, sim::Match(sim::Call::performAction, "AXIncrement"),
                                      [] { connection()->leave(); });
  EXPECT_EQ(outcome([&] { look(); }), kDisconnected);
  EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(5, 30)));
}

class SheetLook : public SheetReading {
 protected:
  Json lookAt(const Json& arguments = Json::object()) { return store.state(calc.app.pid(), std::nullopt, arguments); }

  // The outline's lines that say something is out of view.
  static std::vector<std::string> notes(const Json& result) {
    std::vector<std::string> found;
    for (const std::string& line : looks::linesOf(result)) {
      if (line.find("out of view") != std::string::npos) found.push_back(line.substr(line.find("- ")));
    }
    return found;
  }

  Snapshots store;
};

TEST_F(SheetLook, AListedSheetShowsTheReadersNoteAndNoCountOfHiddenChildren) {
  struct Case {
    CalcDocument document;
    std::size_t visible;
    std::string note;
  };
  // A view of A1:F17, just enough cells for the walk to ask which are visible. The first sheet is listed to
  // I21; the second fits the view, so every cell of it is listed: the one Calc does not name visible is the
  // one out of view.
  for (const Case& c : {Case{sheet(8, 20), 80, "87 of these cells are out of view; their rows work the same"},
                        Case{sheet(5, 16), 101, "1 of these cells are out of view; their rows work the same"}}) {
    SCOPED_TRACE(c.visible);
    resetSheetReader();
    open(c.document, {.columns = 6, .rows = 17});
    // Calc names fewer cells visible than the table holds: the walk would count the rest as hidden.
    std::vector<platform::AXAny> visible;
    for (const Element& cell : axChildren(calc.window.table.element())) {
      if (visible.size() < c.visible) visible.emplace_back(cell);
    }
    calc.window.table.set("AXVisibleCells", platform::AXAny(platform::AXAny::Array(visible)));
    const Json result = lookAt({{"max_elements", 2000}});
    EXPECT_EQ(notes(result), std::vector<std::string>{"- AXStaticText \"(" + c.note + ")\""});
  }
}

// A move cut short has steps the bars show only later: the view goes back from where they land.
TEST_F(SheetLook, ALookCutShortByItsDeadlineStillPutsTheSheetBack) {
  open(sheet(70, 350), {.columns = 10, .rows = 20, .firstColumn = 5, .firstRow = 30});
  calc.app.inject(sim::Fault::slow(0.0005));
  world().clearRequests();
  const double start = now();
  EXPECT_EQ(outcome([&] { lookAt({{"timeout_ms", 400}}); }), "ok");
  EXPECT_LE(now() - start, 2.5);
  EXPECT_GT(steps(calc.window.vertical).second, 0) << "paging began";
  EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(5, 30)));
  EXPECT_FALSE(axDeadline.has_value());
}

// The look's own time bounds every step of a move: paging stops when it is up, and the view goes back.
TEST_F(SheetLook, PagingStopsAtTheLooksDeadlineMidMove) {
  open(sheet(5, 10), {.columns = 10, .rows = 20, .firstRow = 590});
  calc.app.inject(sim::Fault::slow(0.0005));
  world().clearRequests();
  const double start = now();
  EXPECT_EQ(outcome([&] { lookAt({{"timeout_ms", 300}}); }), "ok");
  const auto [up, down] = steps(calc.window.vertical);
  EXPECT_GT(down, 0) << "paging began";
  EXPECT_LT(down, 590) << "and stopped when the look's time was up";
  EXPECT_EQ(up, down);
  EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, 590)));
  EXPECT_LT(now() - start, 0.6);
}

}  // namespace
}  // namespace tolka
