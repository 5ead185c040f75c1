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
  std::optional<SheetCells> look(const sim::CalcDocument& document, sim::CalcLayout layout) {
    resetSheetReader();
    calc = world().calc(document, layout, {});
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
  const std::optional<SheetCells> listed = look(sheet(3, 400), {.columns = 10, .rows = 30});
  ASSERT_TRUE(listed);
  EXPECT_EQ(tableReads(), 10 + 1) << "10 pages, then the view once back";
  EXPECT_EQ(stepsDown(), 9 * 30);
  EXPECT_TRUE(listed->note.value_or("").starts_with("the sheet goes on past what is listed here"))
      << listed->note.value_or("(no note)");
}

}  // namespace
}  // namespace tolka
