/*
 * Turns cell titles into zero-based column and row pairs, chooses from sets of them the cells a
 * listing shows, and tells whether a sweep should go on. The sets' row-by-row order carries
 * through, so a cut drops cells from the bottom up.
 */
#include "calc/sheet_address.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/text.h"

namespace tolka {

namespace {

constexpr std::int64_t kLastColumnNumber = 16384;  // XFD

}  // namespace

std::optional<SheetAddress> SheetAddress::parse(std::string_view text) {
  std::int64_t column = 0;
  std::string digits;
  bool valid = true;
  platform::forEachCharacter(text, [&](std::string_view character) {
    const char c = character.size() == 1 ? character[0] : '\0';
    if (c >= 'A' && c <= 'Z' && digits.empty()) {
      // Past the last column the run is no address however it goes on; stop counting before it overflows.
      if (column <= kLastColumnNumber) column = column * 26 + (c - 'A' + 1);
    } else if (c >= '0' && c <= '9') {
      digits += c;
    } else {
      valid = false;
    }
    return valid;
  });
  // Columns count in base 26 without a zero: AB is 1 * 26 + 2 = 28, stored as 27. XFD gives
  // exactly 16384 and passes; XFE is refused.
  if (!valid || column < 1 || column > kLastColumnNumber || digits.empty()) return std::nullopt;
  std::int64_t number = 0;
  for (char d : digits) {
    const int digit = d - '0';
    // Tested before multiplying, so a long run of digits is refused rather than overflowing.
    if (number > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  if (number < 1) return std::nullopt;
  return SheetAddress{column - 1, number - 1};
}

namespace SheetRange {

Listing listed(const SheetAddresses& inView, const SheetAddresses& filled, const SheetAddresses& known,
               std::size_t cap) {
  // With nothing filled, -1 leaves only A1 near; with B3 alone filled, known cells up to C4 are
  // near.
  std::int64_t lastColumn = -1;
  std::int64_t lastRow = -1;
  for (const SheetAddress& a : filled) {
    lastColumn = std::max(lastColumn, a.column);
    lastRow = std::max(lastRow, a.row);
  }
  SheetAddresses near;
  for (const SheetAddress& a : known) {
    if (a.column <= lastColumn + 1 && a.row <= lastRow + 1) near.insert(a);
  }
  SheetAddresses chosen = inView;
  chosen.insert(near.begin(), near.end());
  if (chosen.size() > cap) {
    // Empty cells out of view go first; cells in view stay, filled or not.
    chosen = inView;
    for (const SheetAddress& a : near) {
      if (filled.contains(a)) chosen.insert(a);
    }
  }
  Listing listing;
  listing.cut = chosen.size() > cap;
  for (const SheetAddress& a : chosen) {
    if (listing.cells.size() == cap) break;
    listing.cells.push_back(a);
  }
  return listing;
}

bool goesOn(const std::vector<SheetAddress>& band, const SheetAddresses& filled, bool alongColumns) {
  if (band.empty()) return false;
  auto along = [alongColumns](const SheetAddress& a) { return alongColumns ? a.column : a.row; };
  // Outermost within the band, not the sheet: for A1 to C2 along columns, only C1 and C2 count.
  std::int64_t outer = along(band.front());
  for (const SheetAddress& a : band) outer = std::max(outer, along(a));
  return std::any_of(band.begin(), band.end(),
                     [&](const SheetAddress& a) { return along(a) == outer && filled.contains(a); });
}

}  // namespace SheetRange

}  // namespace tolka
