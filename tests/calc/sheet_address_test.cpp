#include "calc/sheet_address.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace tolka {
namespace {

std::optional<SheetAddress> at(std::string_view text) { return SheetAddress::parse(text); }

TEST(SheetAddressTest, ParsesTitlesAsCalcWritesThem) {
  struct Case {
    std::string text;
    std::int64_t column;
    std::int64_t row;
  };
  const Case cases[] = {
      {"A1", 0, 0},
      {"B12", 1, 11},
      {"Z9", 25, 8},
      {"AA3", 26, 2},
      {"XFD1", 16383, 0},
      {"A01", 0, 0},
      {"A007", 0, 6},
      {"AZ1048576", 51, 1048575},
      {"B" + std::string(30, '0') + "9", 1, 8},
      {"C9223372036854775807", 2, 9223372036854775806},
  };
  for (const Case& c : cases) {
    const auto parsed = at(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, (SheetAddress{c.column, c.row})) << c.text;
  }
}

TEST(SheetAddressTest, RefusesWhatIsNoAddress) {
  const std::string refused[] = {
      "",
      "A",
      "12",
      "A0",
      "A00",
      "a1",
      "A1B",
      "1A",
      "A1 ",
      " A1",
      "A1\n",
      "XFE1",
      "AAAA1",
      std::string(10000, 'Z') + "1",  // far longer than any column name
      "C9223372036854775808",         // one past the largest row a signed 64-bit number holds
      "A" + std::string(40, '9'),
      "A\u0661",       // an Arabic-Indic digit
      "\uFF21\u0031",  // a full-width A
      "\u00C41",       // a letter that is no ASCII capital
      "A\u03011",      // A with a combining acute: one character that is not A
      "A1\u0301",      // 1 with a combining mark
  };
  for (const std::string& text : refused) EXPECT_FALSE(at(text)) << text;
}

TEST(SheetAddressTest, OrdersRowMajorAndHashesBothFields) {
  EXPECT_LT((SheetAddress{5, 0}), (SheetAddress{0, 1}));
  EXPECT_LT((SheetAddress{0, 3}), (SheetAddress{1, 3}));
  EXPECT_GT((SheetAddress{0, 4}), (SheetAddress{9, 3}));
  std::unordered_set<SheetAddress> set = {{1, 2}, {2, 1}, {1, 2}};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(SheetAddress{2, 1}));
}

SheetAddresses cells(std::initializer_list<const char*> titles) {
  SheetAddresses set;
  for (const char* t : titles) set.insert(*SheetAddress::parse(t));
  return set;
}

// Every cell of the block from A1 to the given column and row.
SheetAddresses block(std::int64_t columns, std::int64_t rows) {
  SheetAddresses set;
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) set.insert({c, r});
  }
  return set;
}

TEST(SheetRangeTest, ListsVisibleCellsAndKnownOnesNearTheFilledBlock) {
  struct Case {
    const char* name;
    SheetAddresses inView, filled, known;
    std::size_t cap;
    SheetAddresses expected;
    bool cut;
  };
  const Case cases[] = {
      {"no filled cell: A1 alone beside the view",
       cells({"C3"}),
       {},
       cells({"A1", "B1", "A2", "C3"}),
       600,
       cells({"A1", "C3"}),
       false},
      {"filled C5 keeps known cells to D6", cells({"A1"}), cells({"C5"}), cells({"D6", "E6", "D7", "B2", "E1"}), 600,
       cells({"A1", "B2", "D6"}), false},
      {"visible cells are listed even far out", cells({"Z99"}), cells({"A1"}), cells({"B2", "C3"}), 600,
       cells({"B2", "Z99"}), false},
  };
  for (const Case& c : cases) {
    const SheetRange::Listing listing = SheetRange::listed(c.inView, c.filled, c.known, c.cap);
    EXPECT_EQ(SheetAddresses(listing.cells.begin(), listing.cells.end()), c.expected) << c.name;
    EXPECT_TRUE(std::is_sorted(listing.cells.begin(), listing.cells.end())) << c.name;
    EXPECT_EQ(listing.cut, c.cut) << c.name;
  }
}

TEST(SheetRangeTest, NarrowsToFilledCellsThenCutsTheLastRowMajor) {
  // 4 x 5 = 20 cells in view, all filled: exactly the cap lists them all.
  const SheetAddresses view = block(4, 5);
  auto exact = SheetRange::listed(view, view, view, 20);
  EXPECT_EQ(exact.cells.size(), 20u);
  EXPECT_FALSE(exact.cut);

  // Empty remembered cells beside the block push it past the cap; dropping them keeps it whole.
  SheetAddresses known = view;
  for (std::int64_t r = 0; r < 5; ++r) known.insert({4, r});  // column E, empty
  auto narrowed = SheetRange::listed(view, view, known, 20);
  EXPECT_EQ(SheetAddresses(narrowed.cells.begin(), narrowed.cells.end()), view);
  EXPECT_FALSE(narrowed.cut);

  // One filled cell more than the cap even after narrowing: the last one row-major goes, visible or not.
  SheetAddresses filled = view;
  filled.insert({0, 5});  // A6, remembered and filled
  known.insert({0, 5});
  auto cut = SheetRange::listed(view, filled, known, 20);
  EXPECT_TRUE(cut.cut);
  ASSERT_EQ(cut.cells.size(), 20u);
  EXPECT_EQ(cut.cells.back(), (SheetAddress{3, 4}));
  EXPECT_EQ(std::count(cut.cells.begin(), cut.cells.end(), SheetAddress{0, 5}), 0);

  EXPECT_EQ(SheetRange::listed(view, view, view).cells.size(), 20u);  // the default cap is 600
  EXPECT_EQ(SheetRange::listed(block(30, 30), {}, {}).cells.size(), SheetRange::cells);
  // 601 filled cells in view: 600 listed, and the listing says it was cut.
  const SheetAddresses many = block(601, 1);
  const auto capped = SheetRange::listed(many, many, many);
  EXPECT_EQ(capped.cells.size(), 600u);
  EXPECT_TRUE(capped.cut);
}

TEST(SheetRangeTest, GoesOnOnlyWhenTheOuterBandHoldsAFilledCell) {
  const std::vector<SheetAddress> band = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  struct Case {
    const char* name;
    SheetAddresses filled;
    bool alongColumns;
    bool expected;
  };
  const Case cases[] = {
      {"filled on the last column", cells({"C2"}), true, true},
      {"filled further in only", cells({"A1", "B2"}), true, false},
      {"filled on the last row", cells({"A2"}), false, true},
      {"filled on the first row only", cells({"C1"}), false, false},
      {"nothing filled", {}, true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SheetRange::goesOn(band, c.filled, c.alongColumns), c.expected) << c.name;
  EXPECT_FALSE(SheetRange::goesOn({}, cells({"A1"}), true));
}

}  // namespace
}  // namespace tolka
