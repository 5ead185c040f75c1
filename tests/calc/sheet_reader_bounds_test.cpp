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
                                 sim::CalcVariants variants = {}) {
    resetSheetReader();
    calc = world().calc(document, layout, variants);
    const Element table = calc.window.table.element();
    const std::vector<Element> inView = axChildren(table);
    world().clearRequests();
    return sheetReader().cells(table, inView, calc.window.window.element(), calc.app.pid());
  }

  // Steps down the vertical bar since the look began.
  int stepsDown() {
    int steps = 0;
    for (const sim::Request& r : world().requests()) {
      steps += r.call == sim::Call::performAction && r.element == calc.window.vertical.key() && r.name == "AXIncrement";
    }
    return steps;
  }

  // When the table's children were read since the look began.
  std::vector<double> tableReadTimes() {
    std::vector<double> times;
    for (const sim::Request& r : world().requests()) {
      if (r.element == calc.window.table.key() && r.name == "AXChildrenInNavigationOrder") times.push_back(r.time);
    }
    return times;
  }
  int tableReads() { return static_cast<int>(tableReadTimes().size()); }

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
  const std::optional<SheetCells> listed = look(sheet(3, 400), {.columns = 10, .rows = 30});
  ASSERT_TRUE(listed);
  EXPECT_EQ(tableReads(), 10 + 1) << "10 pages, then the view once back";
  EXPECT_EQ(stepsDown(), 9 * 30);
  EXPECT_TRUE(listed->note.value_or("").starts_with("the sheet goes on past what is listed here"))
      << listed->note.value_or("(no note)");
}

// A bar slow to show its steps: a band takes half a second, and paging stops 3 s after it began, well short
// of 300 rows, with the reading cut and the view back where the seller had it.
TEST_F(SheetReaderBounds, PagingStopsThreeSecondsAfterItBegan) {
  const double start = now();
  const std::optional<SheetCells> listed =
      look(sheet(3, 400), {.columns = 10, .rows = 20, .firstRow = 30}, {.barDelay = 0.5});
  ASSERT_TRUE(listed);
  const std::vector<double> reads = tableReadTimes();
  ASSERT_GE(reads.size(), 2u);
  const double lastPage = reads[reads.size() - 2] - start;  // the last read is of the view, once back
  EXPECT_GT(lastPage, 3.0 - 0.6);
  EXPECT_LT(lastPage, 3.0 + 0.6);
  EXPECT_TRUE(listed->note.value_or("").starts_with("the sheet goes on past what is listed here"))
      << listed->note.value_or("(no note)");
  EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(0, 30)));
}

}  // namespace
}  // namespace tolka
