// The grid and the formulas of the simulated LibreOffice Calc: cell references as Calc writes them, and
// a small evaluator of what a cell holds (numbers, + - * / with parentheses, references, SUM over
// ranges and named ranges).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolka::sim {

struct CellRef {
  std::int64_t column = 0;  // A is 0
  std::int64_t row = 0;     // the row numbered 1 is 0
  friend auto operator<=>(const CellRef& a, const CellRef& b) {
    if (auto byRow = a.row <=> b.row; byRow != 0) return byRow;
    return a.column <=> b.column;
  }
  friend bool operator==(const CellRef&, const CellRef&) = default;
};

inline constexpr std::int64_t kCalcColumns = 16384;
inline constexpr std::int64_t kCalcRows = 1048576;

// "B7" for column 1, row 6.
std::string cellName(const CellRef& cell);
// A reference as Calc takes it in its Name Box or a formula, letters in either case ("b7"); none when
// the text is none or lies outside the sheet.
std::optional<CellRef> parseCellRef(std::string_view text);
// "A1:C3" (or a single cell): its corners, top-left first.
std::optional<std::pair<CellRef, CellRef>> parseCellRange(std::string_view text);

// What a cell shows: a number, or a text (an error shows as its text, "#DIV/0!").
using CellShown = std::variant<double, std::string>;

// The entries of one sheet as typed, by cell, and the document's named ranges.
struct CalcGrid {
  const std::map<CellRef, std::string>* entries = nullptr;
  const std::map<std::string, std::string>* names = nullptr;  // name to a reference or range
};

// What the cell shows: an entry starting with "=" is a formula, one that reads wholly as a number is a
// number, anything else is text; an empty cell shows the empty text.
CellShown showCell(const CalcGrid& grid, const CellRef& cell);

// The range a name stands for, ignoring case; none when the document has no such name.
std::optional<std::pair<CellRef, CellRef>> namedRange(const std::map<std::string, std::string>& names,
                                                      std::string_view name);

}  // namespace tolka::sim
