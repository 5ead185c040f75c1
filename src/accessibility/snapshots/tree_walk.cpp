/*
 * Turns accessibility elements into outline rows, one pending node per step. `lookBranches` makes
 * branches for the window, the menu bar and those open menus it can bind to the look's menu
 * watcher. A branch keeps its own stack: `Branch::step` pops a node, reads its attributes in one
 * call, condenses them into a `Reading`, adds the rows and pushes the children. As that state
 * lives in the branch, a caller can alternate between branches and stop after any step. An element
 * with nothing to show adds no row, and its children take its indent.
 */
#include "accessibility/snapshots/tree_walk.h"

#include <algorithm>
#include <variant>

#include "accessibility/ax_calls.h"
#include "accessibility/snapshots/row_text.h"
#include "accessibility/snapshots/sheet_lister.h"

namespace tolka {

using platform::axBackend;

// The order is bound to `Slot`: the answer for entry i is read through the enumerator of value i,
// as with AXSubrole at 10. An entry added or moved here must be added or moved there too.
const std::array<const char*, 13> kWalkAttributes = {"AXRole",
                                                     "AXTitle",
                                                     "AXDescription",
                                                     "AXValue",
                                                     "AXPlaceholderValue",
                                                     "AXEnabled",
                                                     "AXSelected",
                                                     "AXFocused",
                                                     "AXChildrenInNavigationOrder",
                                                     "AXChildren",
                                                     "AXSubrole",
                                                     "AXRoleDescription",
                                                     "AXHelp"};

// These roles are numbered without asking the element for its actions. Others, such as AXButton,
// get their number through an action in the next list.
const std::array<const char*, 12> kNumberedRoles = {"AXComboBox", "AXPopUpButton", "AXMenuButton",  "AXTextField",
                                                    "AXTextArea", "AXCheckBox",    "AXRadioButton", "AXSlider",
                                                    "AXTab",      "AXLink",        "AXMenuItem",    "AXMenuBarItem"};

const std::array<const char*, 6> kNumberedActions = {"AXPress", "AXPick",      "AXConfirm",
                                                     "AXOpen",  "AXIncrement", "AXShowMenu"};

// Tried in this order; the first that gives a shorter, non-empty list is used.
const std::array<const char*, 3> kVisibleListAttributes = {"AXVisibleRows", "AXVisibleChildren", "AXVisibleCells"};

namespace {

// Positions in `kWalkAttributes`.
enum class Slot : std::size_t {
  role,
  title,
  description,
  value,
  placeholder,
  enabled,
  selected,
  focused,
  navigationOrder,
  children,
  subrole,
  roleDescription,
  help,
};

using Values = std::vector<std::optional<platform::AXAny>>;

// The index is unchecked, so `values` must hold an entry for each name in `kWalkAttributes`,
// including those without a value.
std::optional<platform::AXAny>& at(Values& values, Slot slot) { return values[static_cast<std::size_t>(slot)]; }
const std::optional<platform::AXAny>& at(const Values& values, Slot slot) {
  return values[static_cast<std::size_t>(slot)];
}

// The view points into `values` and is good only while that entry is left alone. A value of
// another type counts as no text, so a numeric AXValue never becomes a label.
std::optional<std::string_view> text(const Values& values, Slot slot) {
  const auto& value = at(values, slot);
  if (!value) return std::nullopt;
  const std::string* s = value->get<std::string>();
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// Tests the pointers that `get` returns, not what they point to, so 0 and false are numbers too.
bool isNumber(const platform::AXAny& v) { return v.get<std::int64_t>() || v.get<double>() || v.get<bool>(); }

// A number's Boolean value, as the platform bridges it: a Boolean, or the integer 0 or 1.
std::optional<bool> booleanOf(const Values& values, Slot slot) { return tolka::booleanOf(at(values, slot)); }

// The elements of an array value, taken out of it; none unless the value is an array.
std::optional<std::vector<platform::Element>> takeElements(std::optional<platform::AXAny>& value) {
  if (!value) return std::nullopt;
  auto* array = std::get_if<platform::AXAny::Array>(&value->value);
  if (!array) return std::nullopt;
  std::vector<platform::Element> found;
  found.reserve(array->size());
  for (platform::AXAny& entry : *array) {
    // Entries that are no elements are dropped. The others are moved out, so the same slot cannot
    // be read a second time.
    if (auto* element = std::get_if<platform::Element>(&entry.value)) found.push_back(std::move(*element));
  }
  return found;
}

const std::vector<std::string>& attributeNames() {
  static const std::vector<std::string> names(kWalkAttributes.begin(), kWalkAttributes.end());
  return names;
}

// What the walk makes of one element before its rows are written.
struct Reading {
  std::string role;
  std::vector<platform::Element> children;
  std::size_t hidden = 0;           // children of a big list left out as not visible
  std::optional<std::string> note;  // the sheet reader's
  // Cleaned but not yet escaped, so it can be compared with the value and the tip; escaping
  // happens when the row is written.
  std::string label;
  // In printed order, with the value and the tip already escaped.
  std::vector<std::string> states;
  bool disabled = false;
};

// A menu below the branch root: an open one becomes its own row source, bound with the look's menu
// watcher; a closed menu-bar menu stays in the menu bar. False when an open menu cannot be bound.
bool placeMenu(const Branch::Node& node, pid_t pid, const platform::Element& app, const WindowInfo& window,
               const std::shared_ptr<SnapshotMenus>& menus, RowSource& rowSource) {
  // Presentation is tested only below the menu bar; a menu found under any other source is treated
  // as open and has to be bound.
  const bool closedMenuBarMenu =
      rowSource.kind == RowSource::Kind::menuBar && !menuIsPresented(node.element, app, node.parent);
  if (closedMenuBarMenu) return true;
  // Watching starts before the capture, so a menu that opens or closes while the binding is taken
  // shows up in the `uninterrupted` check after it.
  menus->observe(pid, app);
  if (!menus->hasObserver()) return false;
  auto binding = OpenMenuBinding::capture(node.element, app, window, node.parent);
  if (!binding || !menus->hasObserver() || !menus->uninterrupted()) return false;
  rowSource = RowSource::ofOpenMenu(std::move(*binding), menus);
  return true;
}

// The children in navigation order when the element offers it; a big list cut to its visible part.
void listChildren(const platform::Element& element, Values& values, Reading& reading) {
  // An empty navigation-order array still counts as an answer; AXChildren is used only when there
  // is no array at all.
  if (auto ordered = takeElements(at(values, Slot::navigationOrder))) {
    reading.children = std::move(*ordered);
  } else if (auto plain = takeElements(at(values, Slot::children))) {
    reading.children = std::move(*plain);
  }
  if (reading.children.size() < kBigChildList) return;
  for (const char* name : kVisibleListAttributes) {
    auto visible = elements(ax(element, name));
    // An empty or equally long answer says nothing about what is visible, so the next attribute is
    // tried. If 1000 children are a big list and 40 are visible, those 40 are kept and `hidden` is
    // 960. Without a usable answer the whole list stays.
    if (visible && !visible->empty() && visible->size() < reading.children.size()) {
      reading.hidden = reading.children.size() - visible->size();
      reading.children = std::move(*visible);
      return;
    }
  }
}

void describe(const Values& values, Reading& reading) {
  // The first text still non-empty after cleaning wins, so a title of mere spaces gives way to the
  // description.
  for (const Slot slot : {Slot::title, Slot::description, Slot::value, Slot::placeholder}) {
    reading.label = clean(text(values, slot));
    if (!reading.label.empty()) break;
  }
  // The role description stands in as label only for an element with a known subrole; otherwise
  // the label stays empty, which can keep a plain container out of the outline.
  if (reading.label.empty()) {
    const auto subrole = text(values, Slot::subrole);
    if (subrole && !subrole->empty() && *subrole != "AXUnknown") {
      reading.label = clean(text(values, Slot::roleDescription));
    }
  }

  std::string shownValue = clean(text(values, Slot::value));
  if (const auto& raw = at(values, Slot::value); raw && isNumber(*raw)) {
    shownValue = reading.role == "AXCheckBox" ? (booleanOf(values, Slot::value).value_or(false) ? "on" : "off")
                                              : shownNumber(*raw);
  }
  // A value or tip made only of parentheses would leave an empty state: it is left out.
  if (!shownValue.empty() && shownValue != reading.label) {
    if (std::string escaped = rowEscape(shownValue, Parentheses::removed); !escaped.empty()) {
      reading.states.push_back(std::move(escaped));
    }
  }
  // A missing AXEnabled yields an empty optional, which is not equal to false, so the element
  // counts as enabled.
  reading.disabled = booleanOf(values, Slot::enabled) == false;
  if (reading.disabled) reading.states.emplace_back("disabled");
  if (booleanOf(values, Slot::selected) == true) reading.states.emplace_back("selected");
  if (booleanOf(values, Slot::focused) == true) reading.states.emplace_back("focused");
  if (const std::string tip = clean(text(values, Slot::help)); !tip.empty() && tip != reading.label) {
    if (std::string escaped = rowEscape(tip, Parentheses::removed); !escaped.empty()) {
      reading.states.push_back("tip: " + escaped);
    }
  }
}

// Whether the row gets a number: a control role, a row or cell of a table, or an element offering an
// action an agent can use (not a bare group whose only action is its menu), or a raisable window.
bool isNumbered(const Branch::Node& node, const Reading& reading) {
  // Decided before the actions are fetched, which spares a call to the application for these
  // roles.
  if (among(kNumberedRoles, reading.role) || (node.inTable && (reading.role == "AXRow" || reading.role == "AXCell"))) {
    return true;
  }
  const std::vector<std::string> actions = axActions(node.element);
  std::vector<std::string> offered;
  for (const std::string& action : actions) {
    if (among(kNumberedActions, action)) offered.push_back(action);
  }
  // Compared after filtering, so an unlabelled group offering AXShowMenu and an action outside the
  // list still counts as bare.
  const bool onlyGroupMenu =
      offered == std::vector<std::string>{"AXShowMenu"} && reading.role == "AXGroup" && reading.label.empty();
  const bool raisable =
      reading.role == "AXWindow" && std::find(actions.begin(), actions.end(), "AXRaise") != actions.end();
  return (!offered.empty() && !onlyGroupMenu) || raisable;
}

// A button titled Save that is disabled and has a help text reads: AXButton "Save" (disabled, tip:
// Saves the file).
std::string content(const Reading& reading) {
  std::string text = reading.role.empty() ? "AXUnknown" : reading.role;
  if (!reading.label.empty()) {
    text += " \"";
    text += rowEscape(reading.label, Parentheses::kept);
    text += '"';
  }
  if (!reading.states.empty()) {
    text += " (";
    for (std::size_t i = 0; i < reading.states.size(); ++i) {
      if (i > 0) text += ", ";
      text += reading.states[i];
    }
    text += ')';
  }
  return text;
}

// A text row one level below the element's own.
TreeRow noteRow(const Branch::Node& node, const std::string& text, const RowSource& rowSource) {
  return {node.indent + 1, noteContent(text), std::nullopt, rowSource};
}

// A window table of many cells is listed after the rest of the window; read only after the table's own
// row is in, so a read that fails still leaves that row.
bool isDeferred(const Reading& reading, const RowSource& rowSource) {
  // The size test also guards `front()` below, which needs at least one child;
  // `kDeferredTableChildren` must therefore stay above zero.
  if (reading.role != "AXTable" || rowSource.kind != RowSource::Kind::window ||
      reading.children.size() < kDeferredTableChildren) {
    return false;
  }
  // Only a table whose children are cells themselves is deferred; one made of rows or columns is
  // walked in place.
  const auto first = axString(reading.children.front(), "AXRole");
  return first != "AXRow" && first != "AXColumn";
}

// The children's nodes, taken first to last; a deferred table's cells go to the bottom of the stack
// behind a heading row, so they are taken after the rest of the window.
void pushChildren(std::vector<Branch::Node>& pending, const Branch::Node& node, Reading&& reading, int childIndent,
                  const RowSource& rowSource) {
  // Must come before the loop, which moves the children out, while `isDeferred` still reads the
  // first of them.
  const bool deferred = isDeferred(reading, rowSource);
  // Inherited by all descendants, so a cell inside a row inside a table is still numbered as a
  // table cell.
  const bool childInTable = node.inTable || reading.role == "AXTable" || reading.role == "AXOutline";
  std::vector<Branch::Node> nodes;
  nodes.reserve(reading.children.size() + 1);
  // The stack is popped at its back, so the children go in reversed and come out first to last.
  for (auto it = reading.children.rbegin(); it != reading.children.rend(); ++it) {
    nodes.push_back(
        Branch::Node{std::move(*it), node.depth + 1, childIndent, childInTable, node.element, rowSource, std::nullopt});
  }
  if (!deferred) {
    pending.insert(pending.end(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
    return;
  }
  std::string heading = "AXTable";
  if (!reading.label.empty()) {
    heading += " \"";
    heading += rowEscape(reading.label, Parentheses::kept);
    heading += '"';
  }
  heading += " - its cells, after the rest of the window:";
  // Pushed last, so it is popped before the cells. With x still pending and cells c1 and c2, the
  // stack becomes c2, c1, heading, x and is taken as x, heading, c1, c2. A table deferred later
  // goes beneath an earlier one and so is listed after it.
  nodes.push_back(Branch::Node{node.element, 0, node.indent, false, std::nullopt, rowSource, std::move(heading)});
  pending.insert(pending.begin(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
}

}  // namespace

// Indent 2 and number 17 give four spaces, then "- [17] " and the content. A negative indent is
// raised to 0 first, since the cast would turn it into a huge length.
std::string rowLine(const TreeRow& row, std::optional<long> number) {
  std::string line(static_cast<std::size_t>(std::max(row.indent, 0)) * 2, ' ');
  line += "- ";
  if (number) {
    line += '[';
    line += std::to_string(*number);
    line += "] ";
  }
  line += row.content;
  return line;
}

std::string noteContent(std::string_view note) {
  std::string content = "AXStaticText \"(";
  content += note;
  content += ")\"";
  return content;
}

// The root has depth 0 and no source of its own, so `step` gives it the branch's source.
Branch::Branch(platform::Element root, RowSource source) : source(std::move(source)) {
  pending.push_back(Node{std::move(root), 0, 0, false, std::nullopt, std::nullopt, std::nullopt});
}

std::size_t Branch::step(pid_t pid, const platform::Element& app, const WindowInfo& window,
                         const std::shared_ptr<SnapshotMenus>& menus) {
  if (pending.empty()) return 0;
  Node node = std::move(pending.back());
  pending.pop_back();
  RowSource rowSource = node.source ? std::move(*node.source) : source;

  // Handled before the visited check: a heading carries its table's element, which was visited
  // already and would be turned away there.
  if (node.heading) {
    rows.push_back({node.indent, std::move(*node.heading), std::nullopt, std::move(rowSource)});
    return 1;
  }
  // An element reached again adds nothing, so a tree that refers back to itself still comes to an
  // end.
  if (!visited.insert(node.element).second) return 0;
  pid_t owner = 0;
  // An element of another process, or one whose owner cannot be read, is left out together with
  // everything below it.
  if (axBackend().getPid(node.element, owner) != platform::kAXErrorSuccess || owner != pid) return 0;

  Values values = axValues(node.element, attributeNames());
  Reading reading;
  reading.role = text(values, Slot::role).value_or("");
  // A menu at depth 0 is a branch root that `lookBranches` has already bound. Below that,
  // `placeMenu` may replace `rowSource`, which the menu's rows and descendants then carry; this
  // has to precede the menu-item test that follows.
  if (node.depth > 0 && reading.role == "AXMenu" && !placeMenu(node, pid, app, window, menus, rowSource)) return 0;
  // Items of closed pop-up menus in the window.
  if (rowSource.kind == RowSource::Kind::window && reading.role == "AXMenuItem") return 0;

  listChildren(node.element, values, reading);
  SheetLister* lister = sheetLister();
  if (lister && reading.role == "AXTable" && rowSource.kind == RowSource::Kind::window) {
    // The lister receives the list after it was cut to the visible part. The cells it returns
    // replace that list before the row is judged, so they also decide whether the table is
    // deferred.
    if (auto sheet = lister->cells(node.element, reading.children, window.element, pid)) {
      reading.children = std::move(sheet->cells);
      reading.hidden = 0;  // the count described the children just replaced
      reading.note = std::move(sheet->note);
    }
  }
  describe(values, reading);

  std::optional<std::string> fixedText;
  if (node.depth == 0 && rowSource.kind == RowSource::Kind::menuBar) fixedText = "AXMenuBar";
  if (node.depth == 0 && rowSource.kind == RowSource::Kind::openMenu) fixedText = "AXMenu \"open menu\"";
  // A disabled element keeps its row but gets no number, and its actions are not asked for.
  const bool numbered = !reading.disabled && !fixedText && isNumbered(node, reading);
  // An unlabelled group with one child gets no row for its structure, with two it does; a window
  // gets one even without children.
  const bool structural = !reading.role.empty() && reading.role != "AXUnknown" &&
                          !(reading.role == "AXGroup" && reading.children.size() < 2) &&
                          (!reading.children.empty() || reading.role == "AXWindow");
  const bool shown = fixedText || numbered || !reading.label.empty() || !reading.states.empty() || structural;
  const bool leaf = node.depth >= kDepthLimit || reading.role == "AXScrollBar";
  // Nothing to print and no descent allowed, so the node ends here.
  if (!shown && leaf) return 0;

  std::size_t produced = 0;
  int childIndent = node.indent;
  if (shown) {
    // The element and the source are copied, not moved, because the notes and the children below
    // still need them.
    rows.push_back({node.indent, fixedText ? std::move(*fixedText) : content(reading),
                    numbered ? std::optional(node.element) : std::nullopt, rowSource});
    ++produced;
    if (reading.hidden > 0) {
      rows.push_back(
          noteRow(node, std::to_string(reading.hidden) + " more out of view - scroll to see them", rowSource));
      ++produced;
    }
    if (reading.note) {
      rows.push_back(noteRow(node, *reading.note, rowSource));
      ++produced;
    }
    // The row and its notes stay, but the children of a scroll bar or of an element at the depth
    // limit are never queued.
    if (leaf) return produced;
    childIndent = node.indent + 1;
  }
  // Comes after the row is stored, because deciding on a deferral may read from the application
  // again.
  pushChildren(pending, node, std::move(reading), childIndent, rowSource);
  return produced;
}

std::vector<Branch> lookBranches(pid_t pid, const platform::Element& app, const WindowInfo& window,
                                 const std::shared_ptr<SnapshotMenus>& menus) {
  std::vector<Branch> branches;
  // Must stay first: the walk gives the branch at index 0 more steps in each round, and rows are
  // numbered and printed in branch order.
  branches.emplace_back(window.element, RowSource::ofWindow());
  if (const std::optional<platform::Element> menuBar = axElement(app, "AXMenuBar")) {
    branches.emplace_back(*menuBar, RowSource::ofMenuBar());
  }
  for (const platform::Element& child : axChildren(app)) {
    if (axString(child, "AXRole") != "AXMenu") continue;
    menus->observe(pid, app);
    // Without an observer a change of the menu would go unnoticed, so the menu is left out.
    if (!menus->hasObserver()) continue;
    std::optional<OpenMenuBinding> binding = OpenMenuBinding::capture(child, app, window, std::nullopt);
    // Checked again after the capture: if any menu opened or closed meanwhile, the binding is
    // dropped and this menu gets no branch.
    if (binding && menus->hasObserver() && menus->uninterrupted()) {
      branches.emplace_back(child, RowSource::ofOpenMenu(std::move(*binding), menus));
    }
  }
  return branches;
}

}  // namespace tolka
