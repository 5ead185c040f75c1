// The simulated Calc's own state and the steps its key, click and menu handling share (calc.cpp,
// calc_input.cpp). Every function here runs under the world's lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sim/app_model.h"
#include "platform/sim/calc.h"
#include "platform/sim/calc_formula.h"
#include "platform/sim/control_model.h"
#include "platform/sim/state.h"

namespace tolka::sim {

struct CalcSheetState {
  std::string name;
  std::map<CellRef, std::string> entries;
  CellRef cursor;
  CellRef origin;  // the first column and row in view
};

struct CalcWindowState {
  std::uint64_t window = 0;
  std::uint64_t toolbar = 0;  // these three: 0 without a formula bar
  std::uint64_t nameBox = 0;
  std::uint64_t field = 0;
  std::uint64_t inputLine = 0;
  std::uint64_t splitGroup = 0;
  std::uint64_t view = 0;  // the group holding the table, the editor and the scroll bars
  std::uint64_t table = 0;
  std::uint64_t horizontal = 0;
  std::uint64_t vertical = 0;
  std::vector<std::uint64_t> tabs;
  std::uint64_t editor = 0;  // the in-place editor's group and text area, while a cell is edited
  std::uint64_t editorArea = 0;
  CellRef edited;                    // the cell being edited
  std::uint64_t middleButton = 0;    // the toolbar's AXMenuButton, an AXButton while a cell is edited
  std::uint64_t toolbarControl = 0;  // where F6 into the toolbar lands; 0: the toolbar itself

  CalcLayout layout;
  std::vector<CalcSheetState> sheets;
  std::map<std::string, std::string> names;
  std::size_t current = 0;
  std::map<CellRef, std::uint64_t> drawn;  // the current sheet's cells in view
  // The element Calc keeps for each cell of each sheet, drawn or not: the one for good (stable), the last one
  // drawn (renewed); with `invalid` the ones out of view are gone.
  std::map<std::tuple<std::size_t, CellRef>, std::uint64_t> kept;
  bool sectionsOnTheWay = false;  // a late F6 has not landed yet

  CalcSheetState& sheet() { return sheets.at(current); }
};

struct CalcState {
  CalcVariants variants;
  std::map<std::uint64_t, CalcWindowState> windows;  // by window element
};

// Layout, relative to the window.
inline constexpr double kCalcTitleBar = 28;
inline constexpr double kCalcTableTop = 80;
inline constexpr double kCalcRowHeader = 40;
inline constexpr double kCalcCellWidth = 80;
inline constexpr double kCalcCellHeight = 20;
inline constexpr double kCalcBar = 14;
inline constexpr double kCalcTabBar = 24;

// Where a cell is drawn with the view's origin where it is now (outside the table when out of view).
Bounds cellBounds(const CalcWindowState& w, const CellRef& cell);

CalcState* calcOf(World::State& s, pid_t pid);
const CalcState* calcOf(const World::State& s, pid_t pid);
// The Calc window an element lies in; null for none.
CalcWindowState* calcWindowOf(World::State& s, const NodeState& n);
const CalcWindowState* calcWindowOf(const World::State& s, const NodeState& n);
// The cell an element of the table stands for; none for other elements.
std::optional<CellRef> cellOf(const NodeState& n);

// The table's children become the current sheet's cells in view, as the identity variant says.
void redraw(World::State& s, CalcWindowState& w);
// The cursor goes to `cell`, scrolling it into view; with `focus` its cell takes keyboard focus.
void moveCursor(World::State& s, CalcWindowState& w, CellRef cell, bool focus);
// The first column or row in view becomes `value` (kept within the sheet).
void scrollView(World::State& s, CalcWindowState& w, bool horizontal, std::int64_t value);
void switchSheet(World::State& s, CalcWindowState& w, std::size_t index);
// The table names the current sheet, in the attribute the variant says.
void nameSheet(World::State& s, CalcWindowState& w);
void showInNameBox(World::State& s, CalcWindowState& w, const std::string& text);
// What the Name Box shows for the cursor on `cell`: the name of a range that is that one cell, else its
// address.
std::string nameOrAddress(const CalcWindowState& w, const CellRef& cell);
// Keyboard focus moves to `id` inside the window, which stays the app's key window or not as it is.
void focusIn(World::State& s, CalcWindowState& w, std::uint64_t id);
// Focus back on the sheet: the open editor, else the cursor's cell (its element in view), else the table.
void focusCursor(World::State& s, CalcWindowState& w);

// The in-place editor.
void beginEdit(World::State& s, CalcWindowState& w, const std::string& first);
void commitEdit(World::State& s, CalcWindowState& w);
void cancelEdit(World::State& s, CalcWindowState& w);
bool isEditing(const CalcWindowState& w);
std::string editText(const World::State& s, const CalcWindowState& w);

// Each cell in view shows what its entry gives now.
void refreshCells(World::State& s, CalcWindowState& w);
// What a cell of a sheet shows: its text, or the number its entry gives.
AXAny shownValue(const CalcWindowState& w, std::size_t sheet, const CellRef& cell);
// The element models of Calc's own elements.
const ControlModel& calcCellModel();
const ControlModel& calcTableModel();
const ControlModel& calcScrollBarModel();
const ControlModel& calcTabModel();
const ControlModel& calcNameBoxFieldModel();

// What Calc does with an event delivered to it (calc_input.cpp).
void calcTake(World::State& s, AppState& app, const EventRecord& event, std::vector<Work>& later);

}  // namespace tolka::sim
