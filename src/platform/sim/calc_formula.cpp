/*
 * Computes what cells show with a recursive-descent parser that evaluates while it reads, and
 * converts cell references to and from text. Each formula cell gets its own Evaluator, whose
 * references lead back into showCell for the cells they name. One set of cells under evaluation is
 * shared by reference through that recursion and is what ends a circular reference. An error is
 * thrown as a FormulaError, caught as text at the cell whose formula raised it, and thrown again
 * in a formula that reads that cell.
 */
#include "platform/sim/calc_formula.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace tolka::sim {

namespace {

// An error value of a formula, shown as its text.
struct FormulaError {
  // Starts with "#" or "Err:" at each throw, which isError relies on when another cell reads the
  // text.
  std::string shown;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The front test is needed because strtod skips leading space, and the empty test because an empty
// text would pass the end check as 0. A number too large for a double comes back infinite and is
// refused, so the entry stays text.
std::optional<double> wholeNumber(std::string_view text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  // strtod also reads hexadecimal: "0x10" would pass the checks above as 16, and the "x" is what
  // refuses it here. "1e3" passes as 1000.
  for (char c : copy) {
    if (!isDigit(c) && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') return std::nullopt;
  }
  return value;
}

class Evaluator {
 public:
  Evaluator(const CalcGrid& grid, std::set<CellRef>& visiting) : grid_(grid), visiting_(visiting) {}

  // Takes the entry without its "=". Text left over after a complete expression is an error: in "1
  // 2" sum stops at the 2.
  double formula(std::string_view text) {
    text_ = text;
    at_ = 0;
    const double value = sum();
    skipSpace();
    if (at_ != text_.size()) throw FormulaError{"Err:509"};
    return value;
  }

 private:
  // Folds from the left, so "8-3-2" goes 8, 5, 3. Products are read whole before each + or -,
  // which gives * and / their precedence.
  double sum() {
    double value = product();
    for (skipSpace(); at_ < text_.size() && (peek() == '+' || peek() == '-'); skipSpace()) {
      const char op = text_[at_++];
      const double right = product();
      value = op == '+' ? value + right : value - right;
    }
    return value;
  }

  double product() {
    double value = factor();
    for (skipSpace(); at_ < text_.size() && (peek() == '*' || peek() == '/'); skipSpace()) {
      const char op = text_[at_++];
      const double right = factor();
      // Tested before dividing, since a floating-point division by zero would yield an infinity or
      // NaN and no error.
      if (op == '/' && right == 0) throw FormulaError{"#DIV/0!"};
      value = op == '*' ? value * right : value / right;
    }
    return value;
  }

  // A sign recurses into factor and so binds tighter than * and /; "--2" is 2. A word is tried as
  // a function, then as a cell, then as a name, so a name that reads as a cell reference is never
  // reached.
  double factor() {
    skipSpace();
    if (at_ >= text_.size()) throw FormulaError{"Err:509"};
    const char c = peek();
    if (c == '-' || c == '+') {
      ++at_;
      const double value = factor();
      return c == '-' ? -value : value;
    }
    if (c == '(') {
      ++at_;
      const double value = sum();
      expect(')');
      return value;
    }
    // Must come before name(), which accepts digits and points too.
    if (isDigit(c) || c == '.') return number();
    const std::string word = name();
    skipSpace();
    if (at_ < text_.size() && peek() == '(') return function(word);
    if (auto cell = parseCellRef(word)) return cellValue(*cell);
    // Only a name for a single cell has one value; a wider range falls through to the error.
    if (auto range = namedRange(*grid_.names, word); range && range->first == range->second) {
      return cellValue(range->first);
    }
    throw FormulaError{"#NAME?"};
  }

  double number() {
    const std::size_t start = at_;
    while (at_ < text_.size() && (isDigit(peek()) || peek() == '.')) ++at_;
    return std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
  }

  // Stops at ":", which leaves the second corner of a range to rangeSum.
  std::string name() {
    const std::size_t start = at_;
    while (at_ < text_.size() && (isLetter(peek()) || isDigit(peek()) || peek() == '_' || peek() == '.')) ++at_;
    if (start == at_) throw FormulaError{"Err:509"};
    return std::string(text_.substr(start, at_ - start));
  }

  // Arguments are references or names, not expressions. "SUM()" is 0, but "SUM(A1;)" fails,
  // because ")" may stand in an argument's place only before the first one.
  double function(const std::string& word) {
    std::string upperWord;
    for (char c : word) upperWord += upper(c);
    if (upperWord != "SUM") throw FormulaError{"#NAME?"};
    expect('(');
    double total = 0;
    for (bool first = true;; first = false) {
      skipSpace();
      if (first && at_ < text_.size() && peek() == ')') break;
      total += rangeSum();
      skipSpace();
      if (at_ < text_.size() && (peek() == ';' || peek() == ',')) {
        ++at_;
        continue;
      }
      break;
    }
    expect(')');
    return total;
  }

  // The ":" must follow the first corner directly. parseCellRange puts the corners in order, so
  // the loops, inclusive at both ends, also cover "C3:A1". An error in any cell of the range is
  // thrown by shown and becomes the result.
  double rangeSum() {
    skipSpace();
    const std::string first = name();
    std::optional<std::pair<CellRef, CellRef>> range;
    if (at_ < text_.size() && peek() == ':') {
      ++at_;
      range = parseCellRange(first + ":" + name());
    } else if (auto cell = parseCellRef(first)) {
      range = std::pair{*cell, *cell};
    } else {
      range = namedRange(*grid_.names, first);
    }
    if (!range) throw FormulaError{"#NAME?"};
    double total = 0;
    for (std::int64_t r = range->first.row; r <= range->second.row; ++r) {
      for (std::int64_t c = range->first.column; c <= range->second.column; ++c) {
        // SUM passes over text, as Calc's does.
        const CellShown value = shown({c, r});
        if (const double* number = std::get_if<double>(&value)) total += *number;
      }
    }
    return total;
  }

  // An empty cell counts as 0, so "=A1+1" shows 1 when A1 is empty; other text has no value in
  // arithmetic.
  double cellValue(const CellRef& cell) {
    const CellShown value = shown(cell);
    if (const double* number = std::get_if<double>(&value)) return *number;
    if (std::get<std::string>(value).empty()) return 0;
    throw FormulaError{"#VALUE!"};
  }

  // The set holds the cells on the current chain, not those already read: the erase is what lets
  // "=A1+A1" read A1 twice. With A1 "=B1" and B1 "=A1", showing A1 enters B1, finds A1 in the set,
  // and Err:522 passes from B1 to A1.
  CellShown shown(const CellRef& cell) {
    if (visiting_.contains(cell)) throw FormulaError{"Err:522"};
    visiting_.insert(cell);
    CellShown value = showCell(grid_, cell, visiting_);
    visiting_.erase(cell);
    if (auto* text = std::get_if<std::string>(&value); text && isError(*text)) throw FormulaError{*text};
    return value;
  }

  static bool isError(const std::string& text) { return text.starts_with("#") || text.starts_with("Err:"); }

 public:
  static CellShown showCell(const CalcGrid& grid, const CellRef& cell, std::set<CellRef>& visiting) {
    const auto found = grid.entries->find(cell);
    if (found == grid.entries->end()) return std::string();
    const std::string& entry = found->second;
    // A lone "=" has no formula after it and stays text.
    if (entry.size() > 1 && entry.front() == '=') {
      try {
        return Evaluator(grid, visiting).formula(std::string_view(entry).substr(1));
      } catch (const FormulaError& error) {
        return error.shown;
      }
    }
    if (auto number = wholeNumber(entry)) return *number;
    return entry;
  }

 private:
  void skipSpace() {
    while (at_ < text_.size() && peek() == ' ') ++at_;
  }
  void expect(char c) {
    skipSpace();
    if (at_ >= text_.size() || peek() != c) throw FormulaError{"Err:509"};
    ++at_;
  }
  char peek() const { return text_[at_]; }

  const CalcGrid& grid_;
  std::set<CellRef>& visiting_;
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// The letters are base 26 without a zero digit, hence the n - 1. Column 27 starts as n = 28: 27 %
// 26 gives B, then n = 1 gives A, so "AB".
std::string cellName(const CellRef& cell) {
  std::string letters;
  for (std::int64_t n = cell.column + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters + std::to_string(cell.row + 1);
}

// "AB12" gives 1 * 26 + 2 = 28, so column 27, and row 11. Both loops stop once past the sheet's
// limit, so a long run of letters or digits can't overflow.
std::optional<CellRef> parseCellRef(std::string_view text) {
  std::size_t at = 0;
  std::int64_t column = 0;
  for (; at < text.size() && isLetter(text[at]) && column <= kCalcColumns; ++at) {
    column = column * 26 + (upper(text[at]) - 'A' + 1);
  }
  if (at == 0 || at == text.size() || at > 3 || column > kCalcColumns) return std::nullopt;
  std::int64_t row = 0;
  for (std::size_t d = at; d < text.size(); ++d) {
    if (!isDigit(text[d]) || row > kCalcRows) return std::nullopt;
    row = row * 10 + (text[d] - '0');
  }
  // A leading zero is refused: "A01" is no reference.
  if (row < 1 || row > kCalcRows || text[at] == '0') return std::nullopt;
  return CellRef{column - 1, row - 1};
}

std::optional<std::pair<CellRef, CellRef>> parseCellRange(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    auto cell = parseCellRef(text);
    if (!cell) return std::nullopt;
    return std::pair{*cell, *cell};
  }
  auto from = parseCellRef(text.substr(0, colon));
  auto to = parseCellRef(text.substr(colon + 1));
  if (!from || !to) return std::nullopt;
  // Each coordinate is ordered by itself, so "C1:A3" becomes A1 and C3.
  return std::pair{CellRef{std::min(from->column, to->column), std::min(from->row, to->row)},
                   CellRef{std::max(from->column, to->column), std::max(from->row, to->row)}};
}

CellShown showCell(const CalcGrid& grid, const CellRef& cell) {
  // Seeded with the cell itself, so a formula that reads its own cell fails at the first read.
  std::set<CellRef> visiting{cell};
  return Evaluator::showCell(grid, cell, visiting);
}

// Walks the whole map because its keys differ by case. A name whose target doesn't parse gives
// none, just like an unknown name.
std::optional<std::pair<CellRef, CellRef>> namedRange(const std::map<std::string, std::string>& names,
                                                      std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
  };
  for (const auto& [known, range] : names) {
    if (same(known, name)) return parseCellRange(range);
  }
  return std::nullopt;
}

}  // namespace tolka::sim
