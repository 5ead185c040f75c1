// A cell of a sheet as Calc titles it, and the rules that decide which cells a window outline lists and
// whether a sheet goes on past the cells read so far. Plain values in, plain values out.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace tolka {

struct SheetAddress {
  std::int64_t column = 0;  // A is 0
  std::int64_t row = 0;     // the row numbered 1 is 0

  // The address a cell title names ("B12", "A01"); none when the title is no address.
  static std::optional<SheetAddress> parse(std::string_view text);

  friend bool operator==(const SheetAddress&, const SheetAddress&) = default;
  // Row-major: by row, then by column.
  friend std::strong_ordering operator<=>(const SheetAddress& a, const SheetAddress& b) {
    if (auto byRow = a.row <=> b.row; byRow != 0) return byRow;
    return a.column <=> b.column;
  }
};

using SheetAddresses = std::set<SheetAddress>;

namespace SheetRange {

inline constexpr std::size_t cells = 600;    // the most cells one listing shows
inline constexpr std::int64_t columns = 52;  // a paging read stops sweeping right once this many are known
inline constexpr std::int64_t rows = 300;    // ... and down once this many rows are known
inline constexpr int pages = 24;             // table reads, both directions together, after which paging stops

struct Listing {
  std::vector<SheetAddress> cells;  // row-major
  bool cut = false;                 // the list was cut at the cap
};

// The cells a listing shows: those in view, and the known ones within the block the filled cells span
// plus one column and one row beyond it; when that passes `cap`, the known ones only where filled.
Listing listed(const SheetAddresses& inView, const SheetAddresses& filled, const SheetAddresses& known,
               std::size_t cap = cells);

// Whether a filled cell lies on the outermost column (`alongColumns`) or row of `band`.
bool goesOn(const std::vector<SheetAddress>& band, const SheetAddresses& filled, bool alongColumns);

}  // namespace SheetRange

}  // namespace tolka

template <>
struct std::hash<tolka::SheetAddress> {
  std::size_t operator()(const tolka::SheetAddress& a) const noexcept {
    const std::size_t h = std::hash<std::int64_t>{}(a.column);
    return h ^ (std::hash<std::int64_t>{}(a.row) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
