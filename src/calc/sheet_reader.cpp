#include "calc/sheet_reader.h"

#include <algorithm>
#include <deque>

#include "accessibility/ax_calls.h"
#include "accessibility/waits.h"
#include "base/connection.h"
#include "base/seller_activity.h"
#include "calc/calc_window.h"
#include "platform/clock.h"
#include "platform/workspace.h"

namespace tolka {

namespace {

using platform::AXAny;
using platform::Element;

constexpr std::size_t kBarSearch = 400;   // elements walked to find the scroll bars
constexpr double kPagingSeconds = 3.0;    // from the start of a paging read
constexpr double kBarSettle = 0.6;        // for a bar to show the value it was stepped to
constexpr double kPutBackSeconds = 0.7;   // each request of the put-back, even after the look's own deadline
constexpr std::int64_t kMoveSteps = 600;  // the most steps one move of a bar may take

// Which way a paging read goes on: across the columns, or down the rows.
enum class Paging { right, down };

std::optional<std::int64_t> barValue(const Element& bar) {
  const std::optional<AXAny> value = ax(bar, "AXValue");
  return value ? integerOf(*value) : std::nullopt;
}

// The first two scroll bars that step, breadth first from the window, not looking into tables, menu bars
// or toolbars.
std::vector<Element> findBars(const Element& window) {
  std::vector<Element> bars;
  std::deque<Element> queue{window};
  for (std::size_t taken = 0; !queue.empty() && taken < kBarSearch && bars.size() < 2; ++taken) {
    const Element element = std::move(queue.front());
    queue.pop_front();
    const std::string role = axString(element, "AXRole").value_or("");
    if (role == "AXScrollBar") {
      if (offers(element, "AXIncrement")) bars.push_back(element);
      continue;
    }
    if (role == "AXTable" || role == "AXMenuBar" || role == "AXToolbar") continue;
    for (Element& child : axChildren(element)) queue.push_back(std::move(child));
  }
  return bars;
}

struct Bars {
  std::optional<Element> horizontal;
  std::optional<Element> vertical;
};

Bars sortBars(const std::vector<Element>& found) {
  Bars bars;
  for (const Element& bar : found) {
    const std::optional<platform::Rect> frame = axFrame(bar);
    if (!frame) continue;
    std::optional<Element>& slot = frame->size.width > frame->size.height ? bars.horizontal : bars.vertical;
    if (!slot) slot = bar;
  }
  return bars;
}

std::vector<SheetAddress> atRow(const SheetReader::Cells& cells, std::int64_t row) {
  std::vector<SheetAddress> band;
  for (const auto& [address, element] : cells) {
    if (address.row == row) band.push_back(address);
  }
  return band;
}

std::vector<SheetAddress> atRow(const std::vector<SheetAddress>& addresses, std::int64_t row) {
  std::vector<SheetAddress> band;
  std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(band),
               [&](const SheetAddress& a) { return a.row == row; });
  return band;
}

bool calcInFront(pid_t pid) {
  const std::optional<platform::RunningApplication> front = platform::workspace().frontmostApplication();
  return front && front->processIdentifier == pid;
}

// The seller works in Calc in front: paging would scroll the sheet under their hands.
bool sellerAtWork(pid_t pid) { return calcInFront(pid) && secondsSinceActivity() < kQuietSeconds; }

// The cells to list, visible elements first, and the note that goes with them; `cut`: the reading stopped
// while the sheet went on.
SheetCells listing(const SheetReader::Cells& visible, const SheetAddresses& filled, const SheetReader::Cells& known,
                   bool cut) {
  SheetAddresses inViewAddresses;
  SheetAddresses knownAddresses;
  for (const auto& [address, element] : visible) inViewAddresses.insert(address);
  for (const auto& [address, element] : known) knownAddresses.insert(address);
  const SheetRange::Listing listed = SheetRange::listed(inViewAddresses, filled, knownAddresses);

  SheetCells answer;
  for (const SheetAddress& address : listed.cells) {
    const auto seen = visible.find(address);
    answer.cells.push_back(seen != visible.end() ? seen->second : known.at(address));
  }
  const std::size_t n = answer.cells.size();
  const std::size_t out = n - std::min(n, inViewAddresses.size());
  if (listed.cut || cut) {
    std::string note = "the sheet goes on past what is listed here (";
    note += std::to_string(n);
    note += " cells): scroll or use the Name Box for the rest";
    answer.note = std::move(note);
  } else if (out >= 1) {
    answer.note = std::to_string(out) + " of these cells are out of view; their rows work the same";
  }
  return answer;
}

// Later elements with the same address replace earlier ones.
void layOver(SheetReader::Cells& under, const SheetReader::Cells& over) {
  for (const auto& [address, element] : over) under.insert_or_assign(address, element);
}

}  // namespace

// One paging read: the bars at the origin, a sweep right, then bands down with sweeps right of their own;
// the bars go back and focus is given back on every way out.
class SheetPaging {
 public:
  SheetPaging(SheetReader& reader, const Element& table, const Element& window)
      : reader_(reader), table_(table), window_(window) {}

  std::optional<SheetReader::Paged> run(const std::string& title, pid_t pid) {
    bars_ = sortBars(findBars(window_));
    startColumn_ = bars_.horizontal ? barValue(*bars_.horizontal).value_or(0) : 0;
    startRow_ = bars_.vertical ? barValue(*bars_.vertical).value_or(0) : 0;
    deadline_ = platform::uptime() + kPagingSeconds;
    app_ = appElement(pid);
    focused_ = axElement(app_, "AXFocusedUIElement");
    pid_ = pid;
    activity_ = counts(kActivityTypes);
    touched_ = startColumn_ != 0 || startRow_ != 0;
    std::optional<SheetReader::Paged> kept;
    try {
      const Move origin = toOrigin();
      if (origin == Move::reached) kept = SheetReader::Paged{readSheet(title), touched_};
      if (origin == Move::bounded) kept = SheetReader::Paged{{title, {}, 0, 0, true}, touched_, false};
    } catch (...) {
      putBack();
      throw;
    }
    putBack();
    return kept;
  }

 private:
  using Move = SheetReader::Move;

  Move toOrigin() {
    const Move across = bars_.horizontal && startColumn_ != 0 ? step(*bars_.horizontal, 0) : Move::reached;
    if (across != Move::reached || !bars_.vertical || startRow_ == 0) return across;
    return step(*bars_.vertical, 0);
  }

  // A move of paging: where its steps take the bar is kept, for putting the bar back.
  Move step(const Element& bar, std::int64_t target) {
    return SheetReader::move(bar, target, bars_.horizontal && bar == *bars_.horizontal ? &columnLands_ : &rowLands_);
  }

  // A move during the sweeps; one that is not done ends the paging as a cut reading.
  bool moveOn(const Element& bar, std::int64_t target) {
    const Move moved = step(bar, target);
    if (moved == Move::bounded) bounded_ = true;
    if (moved != Move::reached) cut_ = true;
    return moved == Move::reached;
  }

  SheetReader::Kept readSheet(const std::string& title) {
    const std::vector<SheetAddress> first = take(0, 0);
    pageColumns_ = {0};
    sweepRight(first, 0, nullptr);
    sweepDown();
    return {title, std::move(cells_), columns_, rows_, cut_};
  }

  bool limitReached(Paging paging) const {
    const bool right = paging == Paging::right;
    const bool bar = right ? bars_.horizontal.has_value() : bars_.vertical.has_value();
    const bool known = right ? columns_ >= SheetRange::columns : rows_ >= SheetRange::rows;
    return !bar || known || bounded_ || reads_ >= SheetRange::pages || platform::uptime() >= deadline_;
  }

  // Reads the table's children; the cells at or past `column` and `row` are taken. Their addresses, in
  // reading order.
  std::vector<SheetAddress> take(std::int64_t column, std::int64_t row) {
    ++reads_;
    std::vector<SheetAddress> taken;
    for (const Element& child : axChildren(table_)) {
      const std::optional<SheetReader::Read> cell = SheetReader::read(child);
      if (!cell || cell->address.column < column || cell->address.row < row) continue;
      cells_.insert_or_assign(cell->address, child);
      if (cell->filled) filled_.insert(cell->address);
      columns_ = std::max(columns_, cell->address.column + 1);
      rows_ = std::max(rows_, cell->address.row + 1);
      taken.push_back(cell->address);
    }
    return taken;
  }

  // Pages right from `last` while its outermost column holds a filled cell; pages join `band` if given.
  // Every way out while the sheet goes on leaves the reading cut.
  void sweepRight(std::vector<SheetAddress> last, std::int64_t bandRow, std::vector<SheetAddress>* band) {
    while (SheetRange::goesOn(last, filled_, true)) {
      if (limitReached(Paging::right)) {
        cut_ = true;
        return;
      }
      touched_ = true;
      const std::int64_t before = columns_;
      if (!moveOn(*bars_.horizontal, before)) {
        stuck_ = true;
        return;
      }
      last = take(before, bandRow);
      if (last.empty()) {
        cut_ = true;
        stuck_ = true;
        return;
      }
      pageColumns_.push_back(before);
      if (band) band->insert(band->end(), last.begin(), last.end());
    }
  }

  void sweepDown() {
    std::vector<SheetAddress> lastRow = atRow(cells_, rows_ - 1);
    while (SheetRange::goesOn(lastRow, filled_, false)) {
      if (limitReached(Paging::down)) {
        cut_ = true;
        return;
      }
      touched_ = true;
      if (!moveOn(*bars_.vertical, rows_)) return;
      const std::vector<SheetAddress> band = readBand(rows_);
      if (band.empty()) {
        cut_ = true;
        return;
      }
      lastRow = atRow(band, rows_ - 1);
    }
  }

  // One band from `bandRow` down: a page at each column a page was read at before, then a sweep right.
  std::vector<SheetAddress> readBand(std::int64_t bandRow) {
    std::vector<SheetAddress> band;
    std::vector<SheetAddress> latest;
    const std::vector<std::int64_t> columns =
        bars_.horizontal ? pageColumns_ : std::vector<std::int64_t>{pageColumns_.front()};
    for (const std::int64_t column : columns) {
      if (bars_.horizontal && !moveOn(*bars_.horizontal, column)) return band;
      latest = take(column, bandRow);
      band.insert(band.end(), latest.begin(), latest.end());
    }
    if (!stuck_) sweepRight(std::move(latest), bandRow, &band);
    return band;
  }

  // Each step under a fresh deadline of its own and marked as clean-up, so that it also runs after the
  // look ran out of time or the client went away.
  template <class Step>
  void cleanUp(Step&& step) {
    withDisconnectCleanup([&] {
      const ReplacedDeadline fresh(platform::uptime() + kPutBackSeconds);
      step();
    });
  }

  std::optional<Element> focusedNow() {
    return orNone([&] { return axElement(app_, "AXFocusedUIElement"); });
  }

  void putBack() {
    std::optional<Element> left;
    if (touched_) cleanUp([&] { left = focusedNow(); });
    const bool across = !bars_.horizontal || moveBack(*bars_.horizontal, columnLands_, startColumn_);
    const bool down = !bars_.vertical || moveBack(*bars_.vertical, rowLands_, startRow_);
    if (!touched_) return;
    bool back = false;
    cleanUp([&] {
      if (!focused_ || !leftAlone(left)) return;
      platform::axBackend().setAttributeValue(*focused_, "AXFocused", AXAny(true));
      back = same(focusedNow(), *focused_);
    });
    if (!back || !across || !down) reader_.keysLost.insert(window_);
  }

  // Takes back every step paging made, however long they take: neither the look's time nor a bound of
  // steps cuts it, only a request that hangs or a step the bar refuses. Counted from where paging's own
  // steps land: a move cut short may have steps the bar has yet to show. Whether the bar is back.
  bool moveBack(const Element& bar, std::optional<std::int64_t> landsAt, std::int64_t start) {
    if (!landsAt) return true;
    cleanUp([&] { orNone([&] { waitUntil(kBarSettle, [&] { return barValue(bar) == landsAt; }); }); });
    std::optional<std::int64_t> current;
    cleanUp([&] { current = orNone([&] { return barValue(bar); }); });
    if (!current) return false;
    const std::string action = *current < start ? "AXIncrement" : "AXDecrement";
    const std::int64_t count = std::max(start - *current, *current - start);
    bool taken = true;
    for (std::int64_t step = 0; taken && step < count; ++step) {
      cleanUp([&] {
        taken = orNone([&] {
                  axPrepare(bar);
                  return platform::axBackend().performAction(bar, action) == platform::kAXErrorSuccess;
                }).value_or(false);
      });
    }
    bool back = false;
    cleanUp([&] {
      back = orNone([&] { return waitUntil(kBarSettle, [&] { return barValue(bar) == start; }); }).value_or(false);
    });
    return back;
  }

  // Whether focus is still where paging left it, and the seller has not worked in Calc in front since
  // paging began: else focus stays as the seller put it.
  bool leftAlone(const std::optional<Element>& left) {
    if (calcInFront(pid_) && counts(kActivityTypes) != activity_) return false;
    const std::optional<Element> now = focusedNow();
    return now.has_value() == left.has_value() && (!now || same(now, *left));
  }

  SheetReader& reader_;
  const Element& table_;
  const Element& window_;
  Bars bars_;
  std::int64_t startColumn_ = 0;
  std::int64_t startRow_ = 0;
  double deadline_ = 0;
  Element app_;
  std::optional<Element> focused_;
  pid_t pid_ = 0;
  Counts activity_;  // the seller's input counters when paging began
  bool touched_ = false;
  SheetReader::Cells cells_;
  SheetAddresses filled_;
  std::int64_t columns_ = 0;
  std::int64_t rows_ = 0;
  int reads_ = 0;
  bool cut_ = false;
  bool bounded_ = false;                     // a move was not done: paging ends
  bool stuck_ = false;                       // the sweep right stopped short: bands below do not sweep right
  std::optional<std::int64_t> columnLands_;  // where paging's steps take each bar
  std::optional<std::int64_t> rowLands_;
  std::vector<std::int64_t> pageColumns_;
};

SheetReader::Cells SheetReader::drawnCells(const Element& table) {
  Cells cells;
  for (const Element& child : axChildren(table)) {
    if (const std::optional<Read> cell = read(child)) cells.insert_or_assign(cell->address, child);
  }
  return cells;
}

std::optional<SheetReader::Read> SheetReader::read(const Element& element) {
  const std::map<std::string, AXAny> values = axAttributes(element, {"AXRole", "AXTitle", "AXValue"});
  const auto text = [&](const char* name) -> const std::string* {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : found->second.get<std::string>();
  };
  const std::string* role = text("AXRole");
  const std::string* title = text("AXTitle");
  if (!role || *role != "AXTextField" || !title) return std::nullopt;
  const std::optional<SheetAddress> address = SheetAddress::parse(*title);
  if (!address) return std::nullopt;
  bool filled = false;
  if (const auto value = values.find("AXValue"); value != values.end()) {
    const AXAny& v = value->second;
    const std::string* string = v.get<std::string>();
    filled = string ? !string->empty() : (v.get<std::int64_t>() || v.get<double>() || v.get<bool>());
  }
  return Read{*address, filled};
}

SheetReader::Move SheetReader::move(const Element& bar, std::int64_t target, std::optional<std::int64_t>* landsAt) {
  const std::optional<std::int64_t> current = barValue(bar);
  if (!current) return Move::missed;
  if (landsAt) *landsAt = *current;
  const std::int64_t direction = *current < target ? 1 : -1;
  const std::string action = direction > 0 ? "AXIncrement" : "AXDecrement";
  const std::int64_t count = std::max(target - *current, *current - target);
  if (count > kMoveSteps) return Move::bounded;
  for (std::int64_t step = 0; step < count; ++step) {
    checkConnected();
    if (axDeadline && platform::uptime() >= *axDeadline) return Move::bounded;
    if (platform::axBackend().performAction(bar, action) != platform::kAXErrorSuccess) break;
    if (landsAt) **landsAt += direction;
  }
  return waitUntil(kBarSettle, [&] { return barValue(bar) == target; }) ? Move::reached : Move::missed;
}

std::optional<SheetReader::Paged> SheetReader::page(const Element& table, const Element& window,
                                                    const std::string& title, pid_t pid) {
  return SheetPaging(*this, table, window).run(title, pid);
}

bool SheetReader::reusable(const Kept& entry, const Cells& visible, SheetAddresses& filled) const {
  for (const auto& [address, element] : visible) {
    const auto known = entry.cells.find(address);
    if (known != entry.cells.end() && !(known->second == element)) return false;
  }
  for (const auto& [address, element] : entry.cells) {
    if (visible.contains(address)) continue;
    const std::optional<Read> now = orNone([&] { return read(element); });
    if (!now || now->address != address) return false;
    if (now->filled) filled.insert(address);
  }
  if (entry.cut) return true;
  return std::none_of(filled.begin(), filled.end(),
                      [&](const SheetAddress& a) { return a.column >= entry.columns - 1 || a.row >= entry.rows - 1; });
}

std::optional<SheetCells> SheetReader::cells(const Element& table, const std::vector<Element>& inView,
                                             const Element& window, pid_t pid) {
  if (!isLibreOffice(pid) || inView.empty()) return std::nullopt;
  Cells visible;
  SheetAddresses filled;
  for (const Element& element : inView) {
    const std::optional<Read> cell = read(element);
    if (!cell) return std::nullopt;
    visible.insert_or_assign(cell->address, element);
    if (cell->filled) filled.insert(cell->address);
  }
  std::optional<std::string> title = axString(table, "AXTitle");
  if (!title) title = axString(table, "AXDescription");

  const auto entry = kept.find(table);
  Kept reading;
  if (entry != kept.end() && entry->second.title == title.value_or("") && reusable(entry->second, visible, filled)) {
    reading = std::move(entry->second);
    layOver(reading.cells, visible);
  } else if (sellerAtWork(pid)) {
    return listing(visible, filled, visible, true);
  } else {
    std::optional<Paged> paged = page(table, window, title.value_or(""), pid);
    if (!paged) return std::nullopt;
    // Scrolling may have drawn the view anew, with new elements for its cells.
    if (paged->moved) visible = drawnCells(table);
    if (!paged->read) return listing(visible, filled, visible, true);
    reading = std::move(paged->kept);
    layOver(reading.cells, visible);
    filled.clear();
    std::erase_if(reading.cells, [&](const auto& cell) {
      const std::optional<Read> now = orNone([&] { return read(cell.second); });
      if (now && now->address == cell.first && now->filled) filled.insert(cell.first);
      return !now || now->address != cell.first;  // gone since: no row for it
    });
  }
  kept.clear();
  const Kept& stored = kept.emplace(table, std::move(reading)).first->second;
  return listing(visible, filled, stored.cells, stored.cut);
}

bool SheetReader::takeLostKeys(const Element& window) { return keysLost.erase(window) > 0; }

SheetReader& sheetReader() {
  static SheetReader reader;
  return reader;
}

void resetSheetReader() {
  sheetReader().kept.clear();
  sheetReader().keysLost.clear();
}

}  // namespace tolka
