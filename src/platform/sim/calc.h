// LibreOffice Calc on the simulated Mac: one application model, built with World::calc.
//
// A Calc window, as accessibility shows it:
//   AXWindow "Budget.ods - LibreOffice Calc" ("AXDocument" the file's URL)
//     AXToolbar "Formula Toolbar"
//       AXGroup "Name Box"
//         AXComboBox, "AXIdentifier" "pos_window"
//           AXTextArea: the cell cursor's address, a range, or a range's name
//       AXButton, AXMenuButton, AXButton (while a cell is edited: three AXButton)
//       AXTextArea "Input line": the cursor cell's entry, or the edit so far
//     AXSplitGroup
//       AXGroup (the sheet's view)
//         AXTable titled with the sheet's name (or described by it, `CalcVariants::sheetName`): the cells
//           drawn on screen, row-major, each an AXTextField titled with its address whose value is its text
//           or number
//         AXGroup "<sheet> <address>" with a focused AXTextArea: the in-place editor, while a cell is edited
//         AXScrollBar (horizontal) and AXScrollBar (vertical): "AXValue" is the first column (row) in view;
//           "AXIncrement"/"AXDecrement" move it by one (none with `CalcLayout::scrollBars` false)
//       AXGroup "Sheet Tabs": AXButton "Scroll to first sheet", then one AXRadioButton (subrole
//         AXTabButton) per sheet, the current one "AXSelected"; they offer no "AXPress"
//     AXGroup "Sidebar" (with `CalcLayout::sidebar`): an AXScrollBar that steps its own value
// and the application's menu bar: Apple, LibreOffice, File (Save command-S, Save As... shift-command-S),
// Edit, Sheet (Navigate > To Next Sheet / To Previous Sheet, run on the focused, else main, window) and
// Window.
//
// Keys reach the element with keyboard focus only while its window is the app's key window and the app
// believes it is active (delivery.cpp). By where focus sits:
// - a cell: a character opens the in-place editor with it; Return, Tab, the arrows (Shift: back) move
//   the cursor; command-Page Down/Up switch to the next or previous sheet; F6 and Shift+F6 move through
//   the sections: the cell, the Name Box, the toolbar, the menu bar, the split group, round again.
// - the in-place editor: characters and Backspace edit; Return commits and moves down, Tab right, an
//   arrow commits and moves its way; Escape cancels. A plain-text edit stays open while the Name Box is
//   worked, and the Return typed there commits it before the cursor moves; a formula edit keeps focus
//   (F6 and a focus write on the Name Box change nothing).
// - the Name Box: its text area types (command-A selects all); Return takes an address or range (in
//   either case) or a range's name: the cursor goes there, the view scrolls it into sight, the box shows
//   it (a name where one names exactly the cursor's cell) and the cell takes focus; anything else brings up the
//   invalid-reference dialog. Escape gives focus back to the cursor's cell and the box shows its address again.
// - a section: F6 and Shift+F6 only.
//
// A left click into the title bar (the top 28 points) of a Calc window makes it key, with focus on the
// window itself, and the cursor's cell takes focus shortly after; a click on a cell moves the cursor
// there; a click on a sheet tab switches to its sheet.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/world.h"

namespace tolka::sim {

struct CalcSheet {
  std::string name;
  std::map<std::string, std::string> cells;  // address ("B7") to the entry as typed: "Rent", "1200", "=SUM(B2:B5)"
};

struct CalcDocument {
  std::string path;  // "/Users/seller/Documents/Budget.ods"
  std::vector<CalcSheet> sheets;
  std::map<std::string, std::string> names;  // named ranges: name to "B2:B8" or "B2"
};

// A sidebar at the window's right, nearer the window than the sheet's bars, with a scroll bar of its own
// that steps: along its right edge, or along its foot (a panel too narrow for what it holds).
enum class Sidebar { none, barDown, barAcross };

// How much of the sheet a window shows, and where.
struct CalcLayout {
  double x = 120;
  double y = 90;
  std::int64_t columns = 8;  // columns drawn
  std::int64_t rows = 16;    // rows drawn
  bool formulaBar = true;    // false: the window shows no formula toolbar, so no Name Box
  bool scrollBars = true;    // false: the sheet's view shows no scroll bars
  // The first column and row in view when the window opens (the person scrolled there before).
  std::int64_t firstColumn = 0;
  std::int64_t firstRow = 0;
  Sidebar sidebar = Sidebar::none;
  // Empty groups the window holds before its toolbar, as a window crowded with panels shows them.
  std::size_t paddingGroups = 0;
  // Groups the Name Box's group lies in below the formula toolbar, as a toolbar of nested panels holds it.
  std::size_t nameBoxDepth = 0;
  // F6 into the formula toolbar landing on a control this many levels deep in it, as a toolbar of nested
  // panels has it; 0: on the toolbar itself.
  std::size_t toolbarControlDepth = 0;
};

// Whether a route to keyboard focus takes effect at once, only after `CalcVariants::lateBy`, or never.
enum class CalcRoute { works, late, ignored };

// What becomes of a cell's element when the cell leaves the view.
enum class CellIdentity {
  stable,   // one element per cell for good: out of view it still answers, back in view it is drawn again
  invalid,  // it is destroyed (-25202); back in view the cell gets a new element
  renewed,  // it still answers out of view, but back in view the cell gets a new, unequal element
};

// What Return does in the Name Box with a text that is neither a reference nor a range's name.
enum class BadReference { dialog, nothing };

// Where the first F6 from a cell lands.
enum class F6Landing { nameBox, toolbar };

// The attribute in which the sheet's table names its sheet; it has no other of the two.
enum class SheetNameIn { title, description };

struct CalcVariants {
  CellIdentity cells = CellIdentity::stable;
  // "AXFocused" written on the Name Box's text area.
  CalcRoute direct = CalcRoute::works;
  // F6 (and Shift+F6) moving between sections.
  CalcRoute f6 = CalcRoute::works;
  F6Landing f6Landing = F6Landing::nameBox;
  // A click into the title bar making the window key.
  CalcRoute titleBar = CalcRoute::works;
  // After that click, the cursor's cell taking focus from the window itself.
  CalcRoute bareTitleBar = CalcRoute::works;
  double bareTitleBarDelay = 0.1;
  double lateBy = 0.6;  // beyond the waits of 0.4 s the system allows a route
  // command-Page Down/Up switching sheets; ignored: only the menu items do.
  bool sheetKeys = true;
  // Return in the Name Box moving the cursor to an address it takes; false: the cursor stays.
  bool cursorArrives = true;
  // Return in the Name Box taking effect this much later (cursor, box text and focus together).
  double returnLag = 0;
  // After that Return moved the cursor, focus staying in the Name Box this much longer.
  double boxKeepsFocus = 0;
  // Shift+F6 taking effect this much later, from where focus sits by then: Calc's own loop gets to the
  // key after the window server has acted on what came next (a title-bar click).
  double shiftF6Lag = 0;
  BadReference badReference = BadReference::dialog;
  // "AXFocused" written on a cell moving the cell cursor there too; false: the cell takes focus and the
  // cursor stays.
  bool cellFocusMovesCursor = false;
  // How long a scroll bar's "AXValue" takes to show a step.
  double barDelay = 0.05;
  // A sheet bar that sticks: the first column (row) in view goes no further than this. A step past it
  // is taken and does nothing, or, with `barRefuses`, is answered with an error.
  std::optional<std::int64_t> columnsStopAt = {};
  std::optional<std::int64_t> rowsStopAt = {};
  bool barRefuses = false;
  SheetNameIn sheetName = SheetNameIn::title;
};

// A Calc window and the elements tests look at.
struct CalcWindow {
  Node window;
  Node nameBox;  // the AXComboBox; none without a formula bar
  Node field;    // its AXTextArea
  Node toolbar;
  Node splitGroup;
  Node table;
  Node horizontal;  // scroll bars
  Node vertical;
  std::optional<Node> sidebarBar;
  std::vector<Node> tabs;
};

struct Calc {
  App app;
  CalcWindow window;  // the first document's

  // Another document in a window of its own, in front.
  CalcWindow open(CalcDocument document, CalcLayout layout = {}) const;
  // A Writer window of the same process ("AXDocument" a .odt file) with a text area.
  Node writerWindow(const std::string& path) const;
  void setVariants(CalcVariants variants) const;

  // What the model holds for a window: its current sheet, the cursor, the Name Box's text, the entry
  // typed into a cell of a sheet, what the cell shows, the element drawn for a cell now (if any), the
  // first column and row in view, whether a cell is being edited and the editor's text.
  std::string sheet(const Node& window) const;
  std::string cursor(const Node& window) const;
  std::string entry(const Node& window, const std::string& sheet, const std::string& address) const;
  AXAny shown(const Node& window, const std::string& address) const;
  std::optional<Node> cell(const Node& window, const std::string& address) const;
  std::pair<std::int64_t, std::int64_t> origin(const Node& window) const;
  std::optional<std::string> editing(const Node& window) const;
};

}  // namespace tolka::sim
