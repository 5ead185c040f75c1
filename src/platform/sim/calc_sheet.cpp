// The simulated Calc's sheet view: which cells are drawn and as which elements, the cell cursor, the
// scroll bars, the sheets, the Name Box's text and the in-place editor. See calc.h.
#include <algorithm>

#include "platform/sim/calc_model.h"
#include "platform/text.h"

namespace tolka::sim {

namespace {

// The entry as stored, where shownValue gives what it evaluates to. A cell without an entry reads
// as an empty string; commitEdit never stores an empty text, so "" here means the cell holds
// nothing.
std::string entryOf(const CalcWindowState& w, const CellRef& cell) {
  const auto& entries = w.sheets.at(w.current).entries;
  const auto found = entries.find(cell);
  return found == entries.end() ? std::string() : found->second;
}

// Replaces the whole text and puts an empty selection at its end, so a caret follows the last
// character. The position counts UTF-16 units, as AX ranges do: "abc" gives location 3, length 0.
void setAreaText(World::State& s, NodeState& area, const std::string& text) {
  area.values["AXValue"] = text;
  area.values["AXSelectedTextRange"] = platform::AXValueBox{
      platform::AXValueType::cfRange, platform::CFRange{static_cast<long>(platform::utf16Length(text)), 0}, true};
  s.post(area.key, "AXValueChanged");
}

void showInInputLine(World::State& s, CalcWindowState& w, const std::string& text) {
  if (w.inputLine) setAreaText(s, s.node(w.inputLine), text);
}

// The value is read from the sheet at w.current, so switchSheet must set that index before it
// redraws.
std::uint64_t newCell(World::State& s, CalcWindowState& w, const CellRef& cell) {
  const pid_t pid = s.node(w.window).key.pid;
  const std::uint64_t id = s.addNode({pid, w.table}, "AXTextField", "", std::nullopt).key().id;
  NodeState& n = s.node(id);
  n.model = &calcCellModel();
  n.settable = {"AXFocused"};
  n.values = {{"AXEnabled", true}, {"AXTitle", cellName(cell)}, {"AXValue", shownValue(w, w.current, cell)}};
  s.post(n.key, "AXCreated");
  return id;
}

// Cells leave the view, as the identity variant says.
void leaveView(World::State& s, CalcWindowState& w, const std::vector<std::uint64_t>& ids) {
  // With the other variants the elements stay alive out of view, and w.kept still holds their ids.
  if (calcOf(s, s.node(w.window).key.pid)->variants.cells != CellIdentity::invalid) return;
  for (std::uint64_t id : ids) {
    if (NodeState* n = s.find({s.node(w.window).key.pid, id})) s.destroy(*n);
  }
}

void setBar(World::State& s, std::uint64_t bar, std::int64_t value) {
  if (!bar) return;
  NodeState& n = s.node(bar);
  n.values["AXValue"] = value;
  s.post(n.key, "AXValueChanged");
}

// The button changes role by being replaced: the old element is destroyed and a new one takes over
// its frame and its place in the toolbar. The id is therefore a new one, and w.middleButton must
// follow it or the next swap would look up a destroyed element.
void swapMiddleButton(World::State& s, CalcWindowState& w, bool editing) {
  if (!w.toolbar || !w.middleButton) return;
  NodeState& toolbar = s.node(w.toolbar);
  // The index has to be taken while the old button is still in place.
  const auto at =
      std::find(toolbar.children.begin(), toolbar.children.end(), w.middleButton) - toolbar.children.begin();
  const Bounds frame = s.node(w.middleButton).frame.value_or(Bounds{});
  s.destroy(s.node(w.middleButton));
  const pid_t pid = toolbar.key.pid;
  const std::uint64_t id = s.addNode({pid, w.toolbar}, editing ? "AXButton" : "AXMenuButton", "", frame).key().id;
  s.node(id).values["AXTitle"] = std::string(editing ? "Cancel" : "Select Function");
  auto& children = s.node(w.toolbar).children;
  // addNode put the new button last among the children; it is taken off the end and inserted where
  // the old one stood.
  children.pop_back();
  children.insert(children.begin() + at, id);
  w.middleButton = id;
  s.post({pid, id}, "AXCreated");
}

// The part commitEdit and cancelEdit share. It touches neither the entries nor the focus. Clearing
// both ids makes isEditing answer false and lets focusCursor aim at a cell again instead of the
// closed editor.
void endEdit(World::State& s, CalcWindowState& w) {
  if (NodeState* editor = s.find({s.node(w.window).key.pid, w.editor})) s.destroy(*editor);
  w.editor = 0;
  w.editorArea = 0;
  swapMiddleButton(s, w, false);
}

}  // namespace

// With the origin at column 2, row 0, the cell at column 3, row 4 lies at x = 40 + 1 * 80 = 120
// and y = 80 + 4 * 20 = 160. A cell before the origin gets a negative offset from the table's
// first cell.
Bounds cellBounds(const CalcWindowState& w, const CellRef& cell) {
  const CellRef& origin = w.sheets.at(w.current).origin;
  return {kCalcRowHeader + static_cast<double>(cell.column - origin.column) * kCalcCellWidth,
          kCalcTableTop + static_cast<double>(cell.row - origin.row) * kCalcCellHeight, kCalcCellWidth,
          kCalcCellHeight};
}

CalcState* calcOf(World::State& s, pid_t pid) {
  AppState* a = s.app(pid);
  return a ? a->calc.get() : nullptr;
}

const CalcState* calcOf(const World::State& s, pid_t pid) {
  const AppState* a = s.app(pid);
  return a ? a->calc.get() : nullptr;
}

CalcWindowState* calcWindowOf(World::State& s, const NodeState& n) {
  // The lookup is written once, in the const overload. Casting the const away is valid because `s`
  // came in as non-const.
  return const_cast<CalcWindowState*>(calcWindowOf(static_cast<const World::State&>(s), n));
}

const CalcWindowState* calcWindowOf(const World::State& s, const NodeState& n) {
  const CalcState* calc = calcOf(s, n.key.pid);
  if (!calc) return nullptr;
  // The map is keyed by window element, so a window is looked up by its own id and anything else
  // by the window it lies in.
  const auto found = calc->windows.find(n.role == "AXWindow" ? n.key.id : s.windowOf(n));
  return found == calc->windows.end() ? nullptr : &found->second;
}

namespace {

void refreshCell(World::State& s, const CalcWindowState& w, const CellRef& cell, std::uint64_t id) {
  NodeState& n = s.node(id);
  AXAny value = shownValue(w, w.current, cell);
  // An unchanged value posts nothing, so refreshing all drawn cells notifies just for those whose
  // result differs.
  if (platform::cfEqual(n.values["AXValue"], value)) return;
  n.values["AXValue"] = std::move(value);
  s.post(n.key, "AXValueChanged");
}

}  // namespace

// Walks the cells in view row by row and picks an element for each: the one already drawn, else
// with `stable` the one kept from earlier, else a new one. The result replaces w.drawn and the
// table's children.
void redraw(World::State& s, CalcWindowState& w) {
  const bool stable = calcOf(s, s.node(w.window).key.pid)->variants.cells == CellIdentity::stable;
  const CalcSheetState& sheet = w.sheet();
  std::map<CellRef, std::uint64_t> now;
  std::vector<std::uint64_t> children;
  std::vector<std::pair<CellRef, std::uint64_t>> back;  // kept elements back in view
  for (std::int64_t r = sheet.origin.row; r < std::min(sheet.origin.row + w.layout.rows, kCalcRows); ++r) {
    for (std::int64_t c = sheet.origin.column; c < std::min(sheet.origin.column + w.layout.columns, kCalcColumns);
         ++c) {
      const CellRef cell{c, r};
      std::uint64_t id = 0;
      // A cell that stays in view keeps its element under every identity variant.
      if (auto drawn = w.drawn.find(cell); drawn != w.drawn.end()) id = drawn->second;
      // The key holds the sheet index too, so the same address on two sheets has two elements.
      if (auto kept = w.kept.find({w.current, cell}); !id && stable && kept != w.kept.end()) {
        id = kept->second;
        back.emplace_back(cell, id);
      }
      if (!id) id = newCell(s, w, cell);
      // For a renewed cell this overwrites the id of the element drawn before.
      w.kept[{w.current, cell}] = id;
      now[cell] = id;
      children.push_back(id);
    }
  }
  std::vector<std::uint64_t> gone;
  for (const auto& [cell, id] : w.drawn) {
    if (!now.contains(cell)) gone.push_back(id);
  }
  w.drawn = std::move(now);
  leaveView(s, w, gone);
  // newCell has already added its elements to the table's children through addNode; assigning the
  // full list puts old and new ones in row order and drops those that left the view.
  s.node(w.table).children = std::move(children);
  s.post(s.node(w.table).key, "AXRowCountChanged");
  // A kept element back in view shows what its cell holds now; cells that stayed in view are current,
  // as every edit refreshes the drawn ones.
  for (const auto& [cell, id] : back) refreshCell(s, w, cell, id);
}

AXAny shownValue(const CalcWindowState& w, std::size_t sheet, const CellRef& cell) {
  const CellShown shown = showCell({&w.sheets.at(sheet).entries, &w.names}, cell);
  if (const double* number = std::get_if<double>(&shown)) return *number;
  return std::get<std::string>(shown);
}

// All drawn cells are recomputed, not just the edited one, because showCell works from the whole
// map of entries and the names.
void refreshCells(World::State& s, CalcWindowState& w) {
  for (const auto& [cell, id] : w.drawn) refreshCell(s, w, cell, id);
}

void scrollView(World::State& s, CalcWindowState& w, bool horizontal, std::int64_t value) {
  CalcSheetState& sheet = w.sheet();
  // The origin stops where the last page is full: 100 columns with 10 in view would end at 90. The
  // layout must not be larger than the sheet, or the upper bound would fall below 0.
  const std::int64_t last = horizontal ? kCalcColumns - w.layout.columns : kCalcRows - w.layout.rows;
  value = std::clamp<std::int64_t>(value, 0, last);
  std::int64_t& origin = horizontal ? sheet.origin.column : sheet.origin.row;
  // Lets moveCursor call this for both directions without a needless redraw or notification.
  if (origin == value) return;
  origin = value;
  setBar(s, horizontal ? w.horizontal : w.vertical, value);
  redraw(s, w);
}

// With several names for the same cell, the first in the map's order is shown. A range of more
// than one cell never matches, even when it contains the cell.
std::string nameOrAddress(const CalcWindowState& w, const CellRef& cell) {
  for (const auto& [name, target] : w.names) {
    if (parseCellRange(target) == std::pair{cell, cell}) return name;
  }
  return cellName(cell);
}

void showInNameBox(World::State& s, CalcWindowState& w, const std::string& text) {
  if (w.nameBox) setComboText(s, s.node(w.nameBox), text);
}

void focusIn(World::State& s, CalcWindowState& w, std::uint64_t id) {
  AppState& a = *s.app(s.node(w.window).key.pid);
  // Read before firstResponder changes, since announceFocus needs the element that had the focus
  // until now.
  const ElementKey before = s.focusedElementOf(a);
  s.node(w.window).firstResponder = id;
  s.announceFocus(a, before);
}

void focusCursor(World::State& s, CalcWindowState& w) {
  if (w.editorArea) return focusIn(s, w, w.editorArea);
  const auto drawn = w.drawn.find(w.sheet().cursor);
  // scrollView moves the origin but not the cursor, so the cursor's cell may have no drawn
  // element.
  focusIn(s, w, drawn == w.drawn.end() ? w.table : drawn->second);
}

void moveCursor(World::State& s, CalcWindowState& w, CellRef cell, bool focus) {
  // Committing first closes the editor; otherwise focusCursor below would go back to the editor's
  // text area instead of the new cell.
  if (isEditing(w)) commitEdit(s, w);
  CalcSheetState& sheet = w.sheet();
  cell.column = std::clamp<std::int64_t>(cell.column, 0, kCalcColumns - 1);
  cell.row = std::clamp<std::int64_t>(cell.row, 0, kCalcRows - 1);
  sheet.cursor = cell;
  // Scrolls as little as possible. With 10 columns shown from 0, column 12 gives 12 - 10 + 1 = 3,
  // which makes it the last in view; column 5 leaves the origin at 0.
  auto intoView = [](std::int64_t at, std::int64_t origin, std::int64_t shown) {
    if (at < origin) return at;
    if (at >= origin + shown) return at - shown + 1;
    return origin;
  };
  scrollView(s, w, true, intoView(cell.column, sheet.origin.column, w.layout.columns));
  scrollView(s, w, false, intoView(cell.row, sheet.origin.row, w.layout.rows));
  showInNameBox(s, w, nameOrAddress(w, cell));
  showInInputLine(s, w, entryOf(w, cell));
  if (focus) focusCursor(s, w);
}

void switchSheet(World::State& s, CalcWindowState& w, std::size_t index) {
  if (index == w.current || index >= w.sheets.size()) return;
  // Must come before w.current changes, because commitEdit writes into the sheet at that index.
  if (isEditing(w)) commitEdit(s, w);
  const ElementKey focused = s.focusedElementOf(*s.app(s.node(w.window).key.pid));
  // Remembers whether the focus was on the table or one of its cells, while w.drawn still lists
  // the old sheet's elements. Focus elsewhere, such as in a tab, is left alone.
  const bool onSheet =
      focused.id == w.table || w.drawn.end() != std::find_if(w.drawn.begin(), w.drawn.end(),
                                                             [&](const auto& d) { return d.second == focused.id; });
  std::vector<std::uint64_t> gone;
  for (const auto& [cell, id] : w.drawn) gone.push_back(id);
  // w.drawn is keyed by cell alone. Without this, redraw would reuse the old sheet's elements for
  // the same addresses on the new sheet.
  w.drawn.clear();
  leaveView(s, w, gone);
  w.current = index;
  nameSheet(s, w);
  for (std::size_t i = 0; i < w.tabs.size(); ++i) {
    NodeState& tab = s.node(w.tabs[i]);
    tab.values["AXSelected"] = i == index;
    tab.values["AXValue"] = std::int64_t{i == index};
    s.post(tab.key, "AXValueChanged");
  }
  // Each sheet has its own origin, so the bars take up the position the new sheet was left at.
  setBar(s, w.horizontal, w.sheet().origin.column);
  setBar(s, w.vertical, w.sheet().origin.row);
  redraw(s, w);
  showInNameBox(s, w, cellName(w.sheet().cursor));
  showInInputLine(s, w, entryOf(w, w.sheet().cursor));
  if (onSheet) focusCursor(s, w);
}

void nameSheet(World::State& s, CalcWindowState& w) {
  NodeState& table = s.node(w.table);
  if (calcOf(s, table.key.pid)->variants.sheetName == SheetNameIn::description) {
    table.values["AXDescription"] = w.sheet().name;
    return;
  }
  table.values["AXTitle"] = w.sheet().name;
  s.post(table.key, "AXTitleChanged");
}

bool isEditing(const CalcWindowState& w) { return w.editor != 0; }

std::string editText(const World::State& s, const CalcWindowState& w) {
  if (!w.editorArea) return {};
  const auto* text = storedText(s.nodes.at(w.editorArea), "AXValue");
  return text ? *text : std::string();
}

void beginEdit(World::State& s, CalcWindowState& w, const std::string& first) {
  const pid_t pid = s.node(w.window).key.pid;
  // Kept apart from the cursor, so that commitEdit writes to the cell the edit began on.
  w.edited = w.sheet().cursor;
  const Bounds frame = cellBounds(w, w.edited);
  w.editor = s.addNode({pid, w.view}, "AXGroup", "", frame).key().id;
  s.node(w.editor).values["AXTitle"] = w.sheet().name + " " + cellName(w.edited);
  s.post({pid, w.editor}, "AXCreated");
  w.editorArea = s.addNode({pid, w.editor}, "AXTextArea", "", frame).key().id;
  s.post({pid, w.editorArea}, "AXCreated");
  // The caret ends up after `first`, where further typing continues.
  setAreaText(s, s.node(w.editorArea), first);
  swapMiddleButton(s, w, true);
  showInInputLine(s, w, first);
  focusIn(s, w, w.editorArea);
}

void commitEdit(World::State& s, CalcWindowState& w) {
  // Read before endEdit, which clears the id editText depends on.
  const std::string text = editText(s, w);
  auto& entries = w.sheets.at(w.current).entries;
  // Committing an empty text clears the cell.
  if (text.empty()) {
    entries.erase(w.edited);
  } else {
    entries[w.edited] = text;
  }
  endEdit(s, w);
  refreshCells(s, w);
  showInInputLine(s, w, entryOf(w, w.sheet().cursor));
}

// The entries are untouched, so no cell needs refreshing; the input line goes back to the stored
// entry. Unlike commitEdit, this also returns the focus to the sheet.
void cancelEdit(World::State& s, CalcWindowState& w) {
  endEdit(s, w);
  showInInputLine(s, w, entryOf(w, w.sheet().cursor));
  focusCursor(s, w);
}

}  // namespace tolka::sim
