#include "calc/sheet_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "platform/sim/calc.h"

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
  return letters + std::to_string(row + 1);
}

// Labels down column A and headers along row 1: a used area of `columns` by `rows`.
CalcDocument sheet(std::int64_t columns, std::int64_t rows, std::map<std::string, std::string> more = {}) {
  std::map<std::string, std::string> cells = std::move(more);
  for (std::int64_t r = 0; r < rows; ++r) cells[address(0, r)] = "item " + std::to_string(r + 1);
  for (std::int64_t c = 1; c < columns; ++c) cells[address(c, 0)] = std::to_string(c);
  return {"/Users/seller/Documents/Budget.ods", {{"Budget", cells}}, {}};
}

constexpr CalcLayout kView{.columns = 10, .rows = 20};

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

  int focusWrites() {
    int writes = 0;
    for (const sim::Request& r : world().requests()) writes += r.call == sim::Call::setAttributeValue;
    return writes;
  }

  Calc calc;
};

TEST_F(SheetReading, ABigSheetIsPagedFromTheOriginCutAtItsLimitsAndTheViewPutBack) {
  open(sheet(70, 350), {.columns = 10, .rows = 20, .firstColumn = 5, .firstRow = 30});
  const std::optional<SheetCells> listed = look();

  ASSERT_TRUE(listed);
  const std::vector<std::string> names = titles(*listed);
  // The 200 cells in view, the labels of A1:A80 and the headers of B1:BH1.
  EXPECT_EQ(names.size(), 200u + 80u + 59u);
  EXPECT_EQ(names.front(), "A1");
  EXPECT_EQ(names[59], "BH1");
  EXPECT_EQ(names[60], "A2");
  EXPECT_EQ(names.back(), "A80");
  EXPECT_EQ(listed->note, "the sheet goes on past what is listed here (339 cells): scroll or use the Name Box for the rest");
  EXPECT_EQ(calc.origin(calc.window.window), (std::pair<std::int64_t, std::int64_t>(5, 30)));
  // Across: 5 back to the origin, 50 along the top band, 50 back and 50 along in each of three bands
  // below, 45 back to where the person had it. Down: 30 to the origin, 3 bands of 20, 30 back.
  EXPECT_EQ(steps(calc.window.horizontal), std::pair(50 + 3 * 50, 5 + 3 * 50 + 45));
  EXPECT_EQ(steps(calc.window.vertical), std::pair(60, 30 + 30));
  EXPECT_EQ(tableReads(), 24);

  const std::optional<SheetCells> again = look();
  ASSERT_TRUE(again);
  EXPECT_EQ(titles(*again), names);
  EXPECT_EQ(steps(calc.window.horizontal), std::pair(0, 0));
  EXPECT_EQ(steps(calc.window.vertical), std::pair(0, 0));
  EXPECT_EQ(tableReads(), 0);
}

}  // namespace
}  // namespace tolka
