// The simulated Calc's grid and evaluator: what a cell shows for what was typed into it.
#include "platform/sim/calc_formula.h"

#include <gtest/gtest.h>

namespace tolka::sim {
namespace {

// Turns zero-based column and row pairs into cell names and back, then evaluates what was typed
// into a small shared grid. showCell works on pointers to an entry map and a name map, and its
// result is a number or a string. Error codes are strings too, so one comparison covers both.
TEST(SimCalcFormula, CellNamesAndReferencesAsCalcWritesAndTakesThem) {
  // Column 25 is Z and 26 rolls over to AA; the last pair, 16383 and 1048575, is the largest cell
  // accepted.
  const std::pair<CellRef, const char*> names[] = {
      {{0, 0}, "A1"}, {{25, 9}, "Z10"}, {{26, 0}, "AA1"}, {{16383, 1048575}, "XFD1048576"}};
  for (const auto& [cell, name] : names) {
    EXPECT_EQ(cellName(cell), name);
    EXPECT_EQ(parseCellRef(name), cell) << name;
  }
  EXPECT_EQ(parseCellRef("b7"), (CellRef{1, 6}));
  // XFE1 and A1048577 lie one past the last column and row.
  for (const char* no : {"", "A", "7", "A0", "A01", "XFE1", "A1048577", "AAAA1", "A1B", "A 1"}) {
    EXPECT_FALSE(parseCellRef(no)) << no;
  }
  EXPECT_EQ(parseCellRange("C4:a1"), (std::pair{CellRef{0, 0}, CellRef{2, 3}}));
  EXPECT_FALSE(parseCellRange("A1:"));
}

TEST(SimCalcFormula, ShowsNumbersTextAndFormulaResults) {
  // B1 gives 20 and B2 gives 20 + 20.5 = 40.5.
  const std::map<CellRef, std::string> entries = {
      {{0, 0}, "10"},  {{0, 1}, "20.5"}, {{0, 2}, "Rent"}, {{0, 3}, "-4"},  {{1, 0}, "=A1*2"},       {{1, 1}, "=B1+A2"},
      {{1, 2}, "=C3"}, {{2, 2}, "=B3"},  {{3, 0}, " 5"},   {{3, 1}, "1e3"}, {{3, 2}, "=SUM(Costs)"},
  };
  const std::map<std::string, std::string> names = {{"Costs", "A1:A4"}, {"Rate", "A1"}};
  const CalcGrid grid{&entries, &names};
  struct Case {
    std::string formula;
    CellShown expected;
  };
  const Case cases[] = {
      {"=1+2*3", 7.0},
      {"=(1+2)*3", 9.0},
      {"=10/4-1", 1.5},
      {"=-A1+ +2", -8.0},
      {"=A1", 10.0},
      {"=b2", 40.5},
      {"=SUM(A1:A4)", 26.5},  // the text is passed over
      {"=SUM(A1;A2,D2)", 1030.5},
      {"=SUM(A4:A1)+sum(Costs)", 53.0},
      {"=Rate*3", 30.0},
      {"=SUM()", 0.0},
      {"=E9+1", 1.0},  // an empty cell counts 0
      {"=A3+1", std::string("#VALUE!")},
      {"=1/(A1-10)", std::string("#DIV/0!")},
      {"=C3", std::string("Err:522")},  // C3 and B3 refer to each other
      {"=AVG(A1)", std::string("#NAME?")},
      {"=Nothing", std::string("#NAME?")},
      {"=1+", std::string("Err:509")},
      {"=(1", std::string("Err:509")},
      {"=B1*", std::string("Err:509")},
  };
  for (const Case& c : cases) {
    // Each formula goes into J10 of a fresh copy, a cell no formula here refers to, so cases can't
    // affect each other.
    std::map<CellRef, std::string> with = entries;
    with[{9, 9}] = c.formula;
    EXPECT_EQ(showCell({&with, &names}, {9, 9}), c.expected) << c.formula;
  }
  EXPECT_EQ(showCell(grid, {0, 1}), CellShown(20.5));
  EXPECT_EQ(showCell(grid, {0, 2}), CellShown(std::string("Rent")));
  EXPECT_EQ(showCell(grid, {3, 0}), CellShown(std::string(" 5")));  // a number with a space before it is text
  EXPECT_EQ(showCell(grid, {3, 1}), CellShown(1000.0));
  EXPECT_EQ(showCell(grid, {3, 2}), CellShown(26.5));
  // An empty cell shows an empty string, though it counts as 0 in a sum.
  EXPECT_EQ(showCell(grid, {5, 5}), CellShown(std::string()));
}

}  // namespace
}  // namespace tolka::sim
