// Building the simulated LibreOffice Calc, and what tests read of its state. See calc.h.
#include "platform/sim/calc.h"

#include <mutex>

#include "platform/sim/calc_model.h"

namespace tolka::sim {

namespace {

constexpr double kToolbarTop = kCalcTitleBar;
constexpr double kToolbarHeight = 32;
// The split group and the sidebar start below the toolbar strip whether or not the formula toolbar
// is built, so with CalcLayout::formulaBar false the strip stays as an empty gap and the cells
// keep their places.
constexpr double kSplitTop = kToolbarTop + kToolbarHeight;
constexpr double kSidebarWidth = 200;

// "/Users/seller/Documents/Budget.ods" gives "Budget.ods"; a path without a slash comes back
// whole, and one that ends in a slash gives an empty string.
std::string fileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs the change with the state's mutex held. The mutex is a plain std::mutex, so a change must
// not call editState or readWindow on the same world again: the second lock would never be
// granted.
template <typename Change>
void editState(World& world, Change&& change) {
  World::State& s = world.state();
  std::lock_guard<std::mutex> guard(s.mutex);
  change(s);
}

// Drops the settable attributes and actions the node was built with, so that only what the model's
// setUp adds is left. The node keeps a pointer to the model, which must outlive it. Call this
// before setValues, so that the caller's values win over any that setUp writes.
void setModel(const Node& node, const ControlModel& model) {
  edit(node, [&](World::State&, NodeState& n) {
    n.model = &model;
    n.settable.clear();
    n.actions.clear();
    if (model.setUp) model.setUp(n);
  });
}

void setValues(const Node& node, std::initializer_list<std::pair<const char*, AXAny>> values) {
  edit(node, [&](World::State&, NodeState& n) {
    for (const auto& [name, value] : values) n.values[name] = value;
  });
}

// Runs a menu command on the app's focused (else main) Calc window.
Work onCalcWindow(World& world, pid_t pid, void (*command)(World::State&, CalcWindowState&)) {
  // The window is looked up when the menu item is pressed, not when the menu is built, so one item
  // serves windows opened later. The returned work holds the world by reference and must not
  // outlive it.
  return [&world, pid, command] {
    editState(world, [&](World::State& s) {
      AppState* a = s.app(pid);
      if (!a) return;
      // An id of 0 means none. The main window counts only when nothing is focused: if the focused
      // window has no Calc state, the command does nothing and does not fall back to the main one.
      const std::uint64_t id = a->focusedWindow ? a->focusedWindow : a->mainWindow;
      const NodeState* window = id ? s.find({pid, id}) : nullptr;
      if (CalcWindowState* w = window ? calcWindowOf(s, *window) : nullptr) command(s, *w);
    });
  };
}

void buildMenus(World& world, App app) {
  Node bar = app.menuBar();
  bar.menuBarItem("Apple");
  bar.menuBarItem("LibreOffice").menu().menuItem("Quit LibreOffice", "Q", 0);
  Node file = bar.menuBarItem("File").menu();
  file.menuItem("Save", "S", 0);
  // The last argument holds the modifiers: 0 is command alone, 1 adds shift, which tells this item
  // from Save on the same key.
  file.menuItem("Save As\u2026", "S", 1);
  Node edit = bar.menuBarItem("Edit").menu();
  edit.menuItem("Copy", "C", 0).sends(EditAction::copy);
  edit.menuItem("Paste", "V", 0).sends(EditAction::paste);
  edit.menuItem("Select All", "A", 0).sends(EditAction::selectAll);
  Node navigate = bar.menuBarItem("Sheet").menu().menuItem("Navigate").submenu();
  navigate.menuItem("To Next Sheet").onPress(onCalcWindow(world, app.pid(), [](World::State& s, CalcWindowState& w) {
    switchSheet(s, w, w.current + 1);
  }));
  navigate.menuItem("To Previous Sheet")
      .onPress(onCalcWindow(world, app.pid(), [](World::State& s, CalcWindowState& w) {
        // On the first sheet the item does nothing, so the index never drops below 0.
        if (w.current > 0) switchSheet(s, w, w.current - 1);
      }));
  bar.menuBarItem("Window");
}

// Fills two records side by side: the nodes that tests use go into the CalcWindow, and the element
// ids that the model works with go into the CalcWindowState. Children are added in the order
// accessibility lists them, so moving a call changes the tree.
void buildFormulaBar(CalcWindow& made, CalcWindowState& state, double width) {
  Node toolbar = made.window.add("AXToolbar", "", Bounds{0, kToolbarTop, width, kToolbarHeight});
  setValues(toolbar, {{"AXTitle", "Formula Toolbar"}});
  const Bounds box{8, kToolbarTop + 4, 100, 24};
  Node holder = toolbar;
  // Each pass nests one more group of the same frame; a depth of 0 leaves the Name Box's group
  // directly in the toolbar.
  for (std::size_t i = 0; i < state.layout.nameBoxDepth; ++i) holder = holder.group("", box);
  Node group = holder.group("Name Box", box);
  made.nameBox = group.comboBox("A1", {}, box);
  setValues(made.nameBox, {{"AXIdentifier", "pos_window"}});
  // The Name Box as modelled so far: a focus given to it leaves the caret where it was.
  made.nameBox.setCombo({.focusSelectsText = false});
  made.field = made.nameBox.children().front();
  // The model is set directly and not through setModel, so the text area keeps the settable
  // attributes and actions that comboBox gave it.
  edit(made.field, [&](World::State&, NodeState& n) {
    n.model = &calcNameBoxFieldModel();
    n.frame = box;
  });
  toolbar.button("Function Wizard", Bounds{116, kToolbarTop + 4, 28, 24});
  Node middle =
      toolbar.menuButton("Select Function", {"SUM", "AVERAGE", "MIN", "MAX"}, Bounds{148, kToolbarTop + 4, 28, 24});
  toolbar.button("Formula", Bounds{180, kToolbarTop + 4, 28, 24});
  if (const std::size_t depth = state.layout.toolbarControlDepth; depth > 0) {
    const Bounds panel{width - 140, kToolbarTop + 4, 120, 24};
    Node holder = toolbar;
    // Counts from 1 because the control itself is the last level: a depth of 3 makes two groups
    // with the pop-up button inside the inner one, and a depth of 1 puts the button straight into
    // the toolbar.
    for (std::size_t i = 1; i < depth; ++i) holder = holder.group("", panel);
    state.toolbarControl = holder.add("AXPopUpButton", "", panel).key().id;
  }
  // Starting at 216 with a width of width - 224, the line ends 8 points short of the window's
  // right edge.
  Node input = toolbar.textArea("", Bounds{216, kToolbarTop + 4, width - 224, 24});
  setValues(input, {{"AXDescription", "Input line"}});
  made.toolbar = toolbar;
  state.toolbar = toolbar.key().id;
  state.nameBox = made.nameBox.key().id;
  state.field = made.field.key().id;
  state.middleButton = middle.key().id;
  state.inputLine = input.key().id;
}

void buildBars(CalcWindow& made, Node& view, const CalcLayout& layout) {
  const double cellsWidth = static_cast<double>(layout.columns) * kCalcCellWidth;
  const double cellsHeight = static_cast<double>(layout.rows) * kCalcCellHeight;
  made.horizontal =
      view.add("AXScrollBar", "", Bounds{kCalcRowHeader, kCalcTableTop + cellsHeight, cellsWidth, kCalcBar});
  made.vertical =
      view.add("AXScrollBar", "", Bounds{kCalcRowHeader + cellsWidth, kCalcTableTop, kCalcBar, cellsHeight});
  for (Node bar : {made.horizontal, made.vertical}) setModel(bar, calcScrollBarModel());
  // The value is the first column in view, so its maximum is the column count less the columns
  // drawn: with 8 drawn, the furthest view shows the last 8 columns. Rows follow the same rule
  // below.
  setValues(made.horizontal, {{"AXOrientation", "AXHorizontalOrientation"},
                              {"AXMaxValue", std::int64_t{kCalcColumns - layout.columns}}});
  setValues(made.vertical,
            {{"AXOrientation", "AXVerticalOrientation"}, {"AXMaxValue", std::int64_t{kCalcRows - layout.rows}}});
}

// The bar shares the model of the sheet's bars, but its id is not recorded in the CalcWindowState;
// only the CalcWindow keeps it.
void buildSidebar(CalcWindow& made, Sidebar kind, double left, double height) {
  Node sidebar = made.window.group("Sidebar", Bounds{left, kSplitTop, kSidebarWidth, height - kSplitTop});
  const bool across = kind == Sidebar::barAcross;
  const Bounds bar = across ? Bounds{left, height - kCalcBar, kSidebarWidth, kCalcBar}
                            : Bounds{left + kSidebarWidth - kCalcBar, kSplitTop, kCalcBar, height - kSplitTop};
  made.sidebarBar = sidebar.add("AXScrollBar", "", bar);
  setModel(*made.sidebarBar, calcScrollBarModel());
  setValues(*made.sidebarBar, {{"AXOrientation", across ? "AXHorizontalOrientation" : "AXVerticalOrientation"},
                               {"AXMaxValue", std::int64_t{20}}});
}

// The width here is that of the sheet alone, without the sidebar, while the height is the whole
// window's.
void buildSheetView(CalcWindow& made, CalcWindowState& state, const CalcDocument& document, double width,
                    double height) {
  const CalcLayout& layout = state.layout;
  const double cellsWidth = static_cast<double>(layout.columns) * kCalcCellWidth;
  const double cellsHeight = static_cast<double>(layout.rows) * kCalcCellHeight;
  made.splitGroup = made.window.add("AXSplitGroup", "", Bounds{0, kSplitTop, width, height - kSplitTop});
  Node view = made.splitGroup.group("", Bounds{0, kSplitTop, width, height - kSplitTop - kCalcTabBar});
  made.table = view.add("AXTable", "", Bounds{kCalcRowHeader, kCalcTableTop, cellsWidth, cellsHeight});
  setModel(made.table, calcTableModel());
  if (layout.scrollBars) buildBars(made, view, layout);
  // Room for the horizontal bar is kept even when the layout has none, so the tab bar always ends
  // exactly at the window's foot, matching the height worked out in openWindow.
  const double tabTop = kCalcTableTop + cellsHeight + kCalcBar;
  Node tabBar = made.splitGroup.group("Sheet Tabs", Bounds{0, tabTop, width, kCalcTabBar});
  tabBar.button("Scroll to first sheet", Bounds{4, tabTop + 2, 20, 20});
  // The tab ids are stored in sheet order, so index i names the same sheet in both lists. Tabs are
  // 86 wide and 90 apart: the third starts at 30 + 2 * 90 = 210, with a gap of 4 before it.
  for (std::size_t i = 0; i < document.sheets.size(); ++i) {
    Node tab = tabBar.add("AXRadioButton", "AXTabButton", Bounds{30 + static_cast<double>(i) * 90, tabTop + 2, 86, 20});
    setModel(tab, calcTabModel());
    setValues(tab, {{"AXTitle", document.sheets[i].name}, {"AXSelected", i == 0}, {"AXValue", std::int64_t{i == 0}}});
    made.tabs.push_back(tab);
    state.tabs.push_back(tab.key().id);
  }
  state.splitGroup = made.splitGroup.key().id;
  state.view = view.key().id;
  state.table = made.table.key().id;
  // Without scroll bars buildBars has not run and the two nodes were never built, so their keys
  // must not be read.
  if (layout.scrollBars) {
    state.horizontal = made.horizontal.key().id;
    state.vertical = made.vertical.key().id;
  }
}

std::vector<CalcSheetState> sheetsOf(const CalcDocument& document) {
  std::vector<CalcSheetState> sheets;
  for (const CalcSheet& sheet : document.sheets) {
    CalcSheetState state{sheet.name, {}, {}, {}};
    for (const auto& [address, entry] : sheet.cells) {
      // An address that does not parse is dropped without an error. Entries are kept as typed; a
      // formula is worked out only when the cell's shown value is asked for.
      if (auto cell = parseCellRef(address)) state.entries[*cell] = entry;
    }
    sheets.push_back(std::move(state));
  }
  return sheets;
}

// Builds the elements first and gathers their ids in a local state, then hands that state to the
// app in one locked step. The app's CalcState must exist by then, which is why World::calc creates
// it before the first window.
CalcWindow openWindow(World& world, App app, const CalcDocument& document, const CalcLayout& layout) {
  const double sheetWidth = kCalcRowHeader + static_cast<double>(layout.columns) * kCalcCellWidth + kCalcBar;
  const double width = sheetWidth + (layout.sidebar != Sidebar::none ? kSidebarWidth : 0);
  const double height = kCalcTableTop + static_cast<double>(layout.rows) * kCalcCellHeight + kCalcBar + kCalcTabBar;
  CalcWindow made;
  made.window = app.window(fileName(document.path) + " - LibreOffice Calc", Bounds{layout.x, layout.y, width, height});
  setValues(made.window, {{"AXDocument", "file://" + document.path}});
  CalcWindowState state;
  state.window = made.window.key().id;
  state.layout = layout;
  state.sheets = sheetsOf(document);
  state.names = document.names;
  // Added before the toolbar so that they come ahead of it among the window's children; they have
  // no size.
  for (std::size_t i = 0; i < layout.paddingGroups; ++i) made.window.group("", Bounds{0, kCalcTitleBar, 0, 0});
  if (layout.formulaBar) buildFormulaBar(made, state, width);
  buildSheetView(made, state, document, sheetWidth, height);
  if (layout.sidebar != Sidebar::none) buildSidebar(made, layout.sidebar, sheetWidth, height);
  editState(world, [&](World::State& s) {
    CalcWindowState& w = s.app(app.pid())->calc->windows.emplace(state.window, std::move(state)).first->second;
    nameSheet(s, w);
    redraw(s, w);
    // The cursor is placed before the view is scrolled, so the layout's first column and row
    // decide what is in view. With firstRow 100 the window opens on row index 100 while the cursor
    // stays at A1.
    moveCursor(s, w, {0, 0}, true);
    scrollView(s, w, true, w.layout.firstColumn);
    scrollView(s, w, false, w.layout.firstRow);
  });
  return made;
}

}  // namespace

Calc World::calc(const CalcDocument& document) { return calc(document, CalcLayout{}, CalcVariants{}); }

Calc World::calc(const CalcDocument& document, const CalcLayout& layout, const CalcVariants& variants) {
  App made = app("LibreOffice", "org.libreoffice.script");
  editState(*this, [&](World::State& s) {
    AppState& a = *s.app(made.pid());
    a.model = &appModel(AppFamily::calc);
    a.calc = std::make_shared<CalcState>();
    // Set before the window is opened, so the first drawing already follows the variants.
    a.calc->variants = variants;
    // Calc makes a window key on AppKit's own activation event: the route the system's background focus takes.
    a.variants.activation = SyntheticActivation::honoured;
  });
  buildMenus(*this, made);
  Calc result{made, {}};
  result.window = openWindow(*this, made, document, layout);
  return result;
}

// The new window belongs to the same process and shares its variants; the window member still
// refers to the first document's.
CalcWindow Calc::open(CalcDocument document, CalcLayout layout) const {
  return openWindow(app.world(), app, document, layout);
}

// No CalcWindowState is stored for this window, so the readers below throw when given it.
Node Calc::writerWindow(const std::string& path) const {
  App made = app;
  Node window = made.window(fileName(path) + " - LibreOffice Writer", Bounds{160, 120, 700, 500});
  setValues(window, {{"AXDocument", "file://" + path}});
  window.textArea("", Bounds{0, kCalcTitleBar + 40, 700, 500 - kCalcTitleBar - 40}).focus();
  return window;
}

void Calc::setVariants(CalcVariants variants) const {
  // Replaces the whole set for all Calc windows of the process: a field the caller leaves out
  // returns to its default.
  editState(app.world(), [&](World::State& s) { s.app(app.pid())->calc->variants = variants; });
}

namespace {

// Looks the window up with at(), which throws for a window that has no Calc state. The answer is
// returned by value, so nothing refers to the state once the lock is released.
template <typename Answer>
auto readWindow(const App& app, const Node& window, Answer&& answer) {
  World::State& s = app.world().state();
  std::lock_guard<std::mutex> guard(s.mutex);
  return answer(s, s.app(app.pid())->calc->windows.at(window.key().id));
}

}  // namespace

std::string Calc::sheet(const Node& window) const {
  return readWindow(app, window, [](World::State&, CalcWindowState& w) { return w.sheet().name; });
}

std::string Calc::cursor(const Node& window) const {
  return readWindow(app, window, [](World::State&, CalcWindowState& w) { return cellName(w.sheet().cursor); });
}

std::string Calc::entry(const Node& window, const std::string& sheet, const std::string& address) const {
  return readWindow(app, window, [&](World::State&, CalcWindowState& w) {
    for (const CalcSheetState& at : w.sheets) {
      if (at.name != sheet) continue;
      // An address that does not parse throws here. An empty cell and an unknown sheet name both
      // give an empty string, so a test cannot tell them apart.
      const auto found = at.entries.find(parseCellRef(address).value());
      return found == at.entries.end() ? std::string() : found->second;
    }
    return std::string();
  });
}

AXAny Calc::shown(const Node& window, const std::string& address) const {
  return readWindow(app, window, [&](World::State&, CalcWindowState& w) -> AXAny {
    // Worked out afresh from the current sheet's entries and the named ranges, so it also answers
    // for cells out of view.
    const CellShown shown = showCell({&w.sheet().entries, &w.names}, parseCellRef(address).value());
    if (const double* number = std::get_if<double>(&shown)) return *number;
    return std::get<std::string>(shown);
  });
}

std::optional<Node> Calc::cell(const Node& window, const std::string& address) const {
  return readWindow(app, window, [&](World::State& s, CalcWindowState& w) -> std::optional<Node> {
    // Only cells drawn now are found: one scrolled out of view gives nullopt even if its old
    // element still answers.
    const auto found = w.drawn.find(parseCellRef(address).value());
    if (found == w.drawn.end()) return std::nullopt;
    return s.handle({app.pid(), found->second});
  });
}

std::pair<std::int64_t, std::int64_t> Calc::origin(const Node& window) const {
  return readWindow(app, window, [](World::State&, CalcWindowState& w) {
    // Column first, then row, both counted from 0: a view with C11 at its top left gives {2, 10}.
    return std::pair{w.sheet().origin.column, w.sheet().origin.row};
  });
}

std::optional<std::string> Calc::editing(const Node& window) const {
  return readWindow(app, window, [](World::State& s, CalcWindowState& w) -> std::optional<std::string> {
    // Nullopt means that no cell is being edited; an open editor with no text gives an empty
    // string instead.
    if (!isEditing(w)) return std::nullopt;
    return editText(s, w);
  });
}

}  // namespace tolka::sim
