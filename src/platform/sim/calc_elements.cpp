// The element models of the simulated Calc: sheet cells, the sheet table, its scroll bars, the sheet
// tabs and the Name Box's text area.
//
// Where LibreOffice's documentation leaves a point open, what this model chose (each a variant, calc.h):
// - A cell's element is drawn at its place in the view; out of view it lies outside the table's frame.
// - A cell's element that Calc keeps answers with what the cell shows now, drawn or not; one it replaced
//   with a new element keeps what it showed last.
// - "AXFocused" written on a cell gives the cell focus; the cell cursor stays where it was unless the
//   variant moves it there too.
// - A scroll bar's "AXValue" is the index of the first column (row) in view; a step moves it by one,
//   within 0 and the sheet's last, from where the bar stands when the step lands (also while earlier
//   steps are still on their way). A bar of the sidebar steps its own value.
// - "AXFocused" written on the Name Box's text area moves focus there, except while a formula is edited.
#include <algorithm>

#include "platform/sim/calc_model.h"

namespace tolka::sim {

namespace {

std::optional<platform::Rect> cellFrame(const World::State& s, const NodeState& n) {
  const CalcWindowState* w = calcWindowOf(s, n);
  const std::optional<CellRef> cell = cellOf(n);
  const std::optional<platform::Rect> window = w ? s.frameOf(s.nodes.at(w->window)) : std::nullopt;
  if (!cell || !window) return std::nullopt;
  const Bounds b = cellBounds(*w, *cell);
  return platform::Rect{{window->origin.x + b.x, window->origin.y + b.y}, {b.width, b.height}};
}

// The cursor goes to the cell, when the cell still stands for one of the current sheet.
void moveCursorTo(World::State& s, NodeState& n) {
  CalcWindowState* w = calcWindowOf(s, n);
  const std::optional<CellRef> cell = cellOf(n);
  if (!w || !cell) return;
  const auto drawn = w->drawn.find(*cell);
  if (drawn == w->drawn.end() || drawn->second != n.key.id) return;
  moveCursor(s, *w, *cell, false);
}

std::optional<AXError> cellWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name != "AXFocused" || asBool(value) != true) return std::nullopt;
  if (calcOf(s, n.key.pid)->variants.cellFocusMovesCursor) moveCursorTo(s, n);
  s.focusElement(n);
  return platform::kAXErrorSuccess;
}

std::optional<AXError> cellRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  const CalcWindowState* w = name == "AXValue" ? calcWindowOf(s, n) : nullptr;
  const std::optional<CellRef> cell = cellOf(n);
  if (!w || !cell) return std::nullopt;
  for (std::size_t sheet = 0; sheet < w->sheets.size(); ++sheet) {
    const auto kept = w->kept.find({sheet, *cell});
    if (kept == w->kept.end() || kept->second != n.key.id) continue;
    out = shownValue(*w, sheet, *cell);
    return platform::kAXErrorSuccess;
  }
  return std::nullopt;
}

void cellClick(World::State& s, NodeState& n, const ClickInput& click, std::vector<Work>&) {
  if (!click.down) return;
  moveCursorTo(s, n);
  s.focusInApp(n);
}

void barSetUp(NodeState& n) {
  n.actions = {"AXIncrement", "AXDecrement"};
  n.values["AXValue"] = std::int64_t{0};
  n.values["AXMinValue"] = std::int64_t{0};
}

// A step past where a sticking sheet bar stops; a bar not of the sheet never sticks.
bool pastStop(const CalcWindowState& w, const CalcVariants& variants, std::uint64_t bar, std::int64_t step) {
  const bool horizontal = bar == w.horizontal;
  if (!horizontal && bar != w.vertical) return false;
  const CalcSheetState& sheet = w.sheets.at(w.current);
  const std::int64_t to = (horizontal ? sheet.origin.column : sheet.origin.row) + step;
  const std::optional<std::int64_t>& stop = horizontal ? variants.columnsStopAt : variants.rowsStopAt;
  return stop && to > *stop;
}

// One step of a bar from where it stands when the step lands: the sheet's view, or a bar's own value.
void stepBar(World::State& s, const ElementKey& key, std::int64_t step) {
  NodeState* bar = s.find(key);
  CalcWindowState* w = bar ? calcWindowOf(s, *bar) : nullptr;
  if (!w || pastStop(*w, calcOf(s, key.pid)->variants, key.id, step)) return;
  if (key.id == w->horizontal || key.id == w->vertical) {
    const bool horizontal = key.id == w->horizontal;
    const CellRef& origin = w->sheet().origin;
    return scrollView(s, *w, horizontal, (horizontal ? origin.column : origin.row) + step);
  }
  const auto* now = bar->values["AXValue"].get<std::int64_t>();
  const auto* max = bar->values["AXMaxValue"].get<std::int64_t>();
  const std::int64_t to = std::clamp<std::int64_t>((now ? *now : 0) + step, 0, max ? *max : 0);
  if (now && *now == to) return;
  bar->values["AXValue"] = to;
  s.post(bar->key, "AXValueChanged");
}

std::optional<AXError> barPerform(World::State& s, NodeState& n, const std::string& action, std::vector<Work>&) {
  CalcWindowState* w = calcWindowOf(s, n);
  if (!w || (action != "AXIncrement" && action != "AXDecrement")) return std::nullopt;
  const std::int64_t step = action == "AXIncrement" ? 1 : -1;
  const CalcVariants& variants = calcOf(s, n.key.pid)->variants;
  if (variants.barRefuses && pastStop(*w, variants, n.key.id, step)) return platform::kAXErrorCannotComplete;
  s.afterLag(variants.barDelay, [&s, key = n.key, step] { stepBar(s, key, step); });
  return platform::kAXErrorSuccess;
}

void tabClick(World::State& s, NodeState& n, const ClickInput& click, std::vector<Work>&) {
  CalcWindowState* w = calcWindowOf(s, n);
  if (!click.down || !w) return;
  const auto at = std::find(w->tabs.begin(), w->tabs.end(), n.key.id);
  if (at != w->tabs.end()) switchSheet(s, *w, static_cast<std::size_t>(at - w->tabs.begin()));
}

void focusField(World::State& s, const ElementKey& key) {
  NodeState* field = s.find(key);
  CalcWindowState* w = field ? calcWindowOf(s, *field) : nullptr;
  if (!w) return;
  const bool formula = isEditing(*w) && editText(s, *w).starts_with("=");
  if (!formula) s.focusElement(*field);
}

std::optional<AXError> fieldWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name != "AXFocused") return controlModel("AXTextArea", "").write(s, n, name, value);
  const auto flag = asBool(value);
  if (!flag) return platform::kAXErrorIllegalArgument;
  if (!*flag) return platform::kAXErrorSuccess;
  const CalcVariants& variants = calcOf(s, n.key.pid)->variants;
  if (variants.direct == CalcRoute::works) focusField(s, n.key);
  if (variants.direct == CalcRoute::late) s.afterLag(variants.lateBy, [&s, key = n.key] { focusField(s, key); });
  return platform::kAXErrorSuccess;
}

}  // namespace

std::optional<CellRef> cellOf(const NodeState& n) {
  if (n.model != &calcCellModel()) return std::nullopt;
  const auto* title = storedText(n, "AXTitle");
  return title ? parseCellRef(*title) : std::nullopt;
}

const ControlModel& calcCellModel() {
  static const ControlModel model{
      .description = "text field", .read = cellRead, .write = cellWrite, .frame = cellFrame, .click = cellClick};
  return model;
}

const ControlModel& calcTableModel() {
  static const ControlModel model{.description = "table"};
  return model;
}

const ControlModel& calcScrollBarModel() {
  static const ControlModel model{.description = "scroll bar", .setUp = barSetUp, .perform = barPerform};
  return model;
}

const ControlModel& calcTabModel() {
  static const ControlModel model{.description = "tab", .click = tabClick};
  return model;
}

const ControlModel& calcNameBoxFieldModel() {
  static const ControlModel model = [] {
    ControlModel area = controlModel("AXTextArea", "");
    area.write = fieldWrite;
    return area;
  }();
  return model;
}

}  // namespace tolka::sim
