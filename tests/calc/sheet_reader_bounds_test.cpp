// The sheet reader's fixed bounds: how far it looks for the scroll bars, and how many rows it pages down to.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "calc/sheet_reader.h"
#include "platform/sim/calc.h"

namespace tolka {
namespace {

using platform::Element;

// Labels down column A and headers along row 1 of a `columns` by `rows` sheet.
sim::CalcDocument sheet(std::int64_t columns, std::int64_t rows) {
  std::map<std::string, std::string> cells;
  for (std::int64_t r = 0; r < rows; ++r) cells["A" + std::to_string(r + 1)] = std::to_string(r + 1) + " item";
  for (std::int64_t c = 1; c < columns; ++c) cells[std::string(1, char('A' + c)) + "1"] = std::to_string(c);
  return {"/Users/seller/Documents/Budget.ods", {{"Budget", cells}}, {}};
}

class SheetReaderBounds : public SimDesktop {
 protected:
  std::optional<SheetCells> look(const sim::CalcDocument& document, sim::CalcLayout layout,
                                 sim::CalcVariants variants = {}, const std::vector<sim::Fault>& verticalFaults = {}) {
    resetSheetReader();
    calc = world().calc(document, layout, variants);
    for (const sim::Fault& fault : verticalFaults) calc.window.vertical.inject(fault);
    const Element table = calc.window.table.element();
    const std::vector<Element> inView = axChildren(table);
    world().clearRequests();
    return sheetReader().cells(table, inView, calc.window.window.element(), calc.app.pid());
  }

  // When the vertical bar was sent `action` since the look began.
  std::vector<double> stepTimes(const char* action) {
    std::vector<double> times;
    for (const sim::Request& r : world().requests()) {
      if (r.call == sim::Call::performAction && r.element == calc.window.vertical.key() && r.name == action) {
        times.push_back(r.time);
      }
    }
    return times;
  }
  int stepsDown() { return static_cast<int>(stepTimes("AXIncrement").size()); }

  int tableReads() {
    int reads = 0;
    for (const sim::Request& r : world().requests()) {
      reads += r.element == calc.window.table.key() && r.name == "AXChildrenInNavigationOrder";
    }
    return reads;
  }

  sim::Calc calc;
};

// Breadth first from the window: the window, the padding groups, the toolbar, the split group, the sheet's
// view, the tab bar, the table, then the horizontal and the vertical bar. The walk takes 400 elements.
TEST_F(SheetReaderBounds, TheScrollBarsAreLookedForAmongTheFirstFourHundredElements) {
  for (const auto& [padding, pagedDown] : {std::pair{std::size_t{392}, true}, std::pair{std::size_t{393}, false}}) {
    SCOPED_TRACE(padding);
    ASSERT_TRUE(look(sheet(3, 30), {.columns = 10, .rows = 20, .paddingGroups = padding}));
    EXPECT_EQ(stepsDown() > 0, pagedDown);
  }
}

// Thirty rows a page: the tenth page brings 300 rows, and paging down stops there, cut.
TEST_F(SheetReaderBounds, PagingDownStopsOnceThreeHundredRowsAreKnown) {
  const std::optional<SheetCells> listed = look(sheet(3, 400), {.columns = 4, .rows = 30});
  ASSERT_TRUE(listed);
  EXPECT_EQ(tableReads(), 10 + 1) << "10 pages, then the view once back";
  EXPECT_EQ(stepsDown(), 9 * 30);
  EXPECT_TRUE(listed->note.value_or("").starts_with("the sheet goes on past what is listed here"))
      << listed->note.value_or("(no note)");
}

// A bar slow to show its steps: each band down takes half a second, so paging stops at its 3 s, far short
// of 300 rows. Its last band began within a move's wait of the 3 s and none after them; the reading is cut
// and the view back where the seller had it.
TEST_F(SheetReaderBounds, PagingStopsThreeSecondsAfterItBegan) {
  const std::optional<SheetCells> listed =
      look(sheet(3, 400), {.columns = 10, .rows = 20, .firstRow = 30}, {.barDelay = 0.5});
  ASSERT_TRUE(listed);
  const std::vector<double> up = stepTimes("AXDecrement");  // the first goes toward the origin, as paging begins
  const std::vector<double> down = stepTimes("AXIncrement");
  ASSERT_FALSE(up.empty());
  ASSERT_FALSE(down.empty());
  EXPECT_GT(down.back() - up.front(), 3.0 - 0.6);
  EXPECT_LT(down.back() - up.front(), 3.0);
  EXPECT_TRUE(listed->note.value_or("").starts_with("the sheet goes on past what is listed here"))
      << listed->note.value_or("(no note)");
  EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, 30)));
}

// A bar that takes 20 ms a step: paging goes 60 rows down and the way back to the seller's row 5 takes
// over a second, longer than a request of the put-back may take, yet it is all taken. Only a step the bar
// refuses or does not answer ends it, and then the window counts as having lost its keys.
TEST_F(SheetReaderBounds, PuttingBackTakesEveryStepPagingMadeHoweverLongTheyTake) {
  const sim::Fault slowSteps = sim::Fault::slow(0.02, sim::Match(sim::Call::performAction));
  struct Case {
    const char* name;
    std::vector<sim::Fault> faults;
    std::int64_t row;  // in view afterwards
    std::size_t up;    // steps up: 5 to the origin, then the put-back's
    bool keysLost;
  };
  const std::vector<Case> cases = {
      {"slow steps", {slowSteps}, 5, 5 + 55, false},
      {"the 21st step back refused",
       {slowSteps, sim::Fault::error(platform::kAXErrorCannotComplete, {sim::Call::performAction, "AXDecrement"})
                       .fromCall(5 + 21)},
       60 - 20,
       5 + 21,
       true},
      {"the 21st step back is taken and never answered",
       {slowSteps, sim::Fault::unanswered({sim::Call::performAction, "AXDecrement"}).fromCall(5 + 21)},
       60 - 21,
       5 + 21,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(look(sheet(3, 60), {.columns = 4, .rows = 20, .firstRow = 5}, {}, c.faults));
    EXPECT_EQ(stepsDown(), 60);
    const std::vector<double> up = stepTimes("AXDecrement");
    EXPECT_EQ(up.size(), c.up);
    if (!c.keysLost && up.size() > 5) {
      EXPECT_GT(up.back() - up[5], 0.7) << "the put-back outlasted one request's time";
    }
    EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, c.row)));
    EXPECT_EQ(sheetReader().takeLostKeys(calc.window.window.element()), c.keysLost);
  }
}

}  // namespace
}  // namespace tolka
