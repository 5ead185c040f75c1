// The control models of tables, outlines and lists with their rows, columns and cells: selection, the
// rows in view of the scroll area, and tables that recycle their row elements as they scroll; with the
// table builder.
//
// Where the platform's documentation leaves a point open, what this model chose: a native table selects
// a row on the mouse-down (as AppKit's tables do, before the button comes up), a table in a web page on
// the completed click; a completed single click runs the row's press reaction (the table's action), a
// double click its double-click reaction (opening it). Releases that complete no click (delivery.cpp)
// do neither.
#include <algorithm>
#include <cmath>

#include "platform/sim/control_model.h"

namespace tolka::sim {

namespace {

constexpr double kRow = 28;

bool isTable(const std::string& role) { return role == "AXTable" || role == "AXOutline"; }

std::vector<std::uint64_t> childrenOfRole(const World::State& s, const NodeState& n, const std::string& role) {
  std::vector<std::uint64_t> found;
  for (std::uint64_t child : n.children) {
    const NodeState& c = s.nodes.at(child);
    if (!c.destroyed && c.role == role) found.push_back(child);
  }
  return found;
}

bool isSelected(const NodeState& row) {
  auto it = row.values.find("AXSelected");
  return it != row.values.end() && asBool(it->second) == true;
}

AXAny elementsOf(pid_t pid, const std::vector<std::uint64_t>& ids) {
  AXAny::Array list;
  for (std::uint64_t id : ids) list.push_back(Element(ElementKey{pid, id}));
  return list;
}

void tableSetUp(NodeState& n) { n.settable = {"AXSelectedRows", "AXFocused"}; }

bool tableSupports(const World::State&, const NodeState&, const std::string& name) {
  return name == "AXRows" || name == "AXColumns" || name == "AXSelectedRows" || name == "AXVisibleRows";
}

std::optional<AXError> tableRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  std::vector<std::uint64_t> ids;
  if (name == "AXRows" || name == "AXSelectedRows") {
    ids = childrenOfRole(s, n, "AXRow");
    if (name == "AXSelectedRows") {
      std::erase_if(ids, [&](std::uint64_t id) { return !isSelected(s.nodes.at(id)); });
    }
  } else if (name == "AXColumns") {
    ids = childrenOfRole(s, n, "AXColumn");
  } else if (name == "AXVisibleRows") {
    ids = s.visibleChildren(n);
    std::erase_if(ids, [&](std::uint64_t id) { return s.nodes.at(id).role != "AXRow"; });
  } else {
    return std::nullopt;
  }
  out = elementsOf(n.key.pid, ids);
  return platform::kAXErrorSuccess;
}

// Selects exactly `rows` of the table, and tells when that changed the selection.
void select(World::State& s, NodeState& table, const std::set<std::uint64_t>& rows) {
  bool changed = false;
  for (std::uint64_t id : childrenOfRole(s, table, "AXRow")) {
    NodeState& row = s.nodes.at(id);
    const bool on = rows.count(id) > 0;
    changed = changed || on != isSelected(row);
    row.values["AXSelected"] = on;
    if (table.content && on) table.content->selected.insert(row.shownRow);
    if (table.content && !on) table.content->selected.erase(row.shownRow);
  }
  if (changed) s.post(table.key, "AXSelectedRowsChanged");
}

std::optional<AXError> tableWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name != "AXSelectedRows") return std::nullopt;
  const auto* list = value.get<AXAny::Array>();
  if (!list) return platform::kAXErrorIllegalArgument;
  std::set<std::uint64_t> rows;
  for (const AXAny& item : *list) {
    const auto* e = item.get<Element>();
    const NodeState* row = e ? s.find(e->key()) : nullptr;
    if (!row || row->parent != n.key.id || row->role != "AXRow") return platform::kAXErrorIllegalArgument;
    rows.insert(row->key.id);
  }
  select(s, n, rows);
  return platform::kAXErrorSuccess;
}

bool listSupports(const World::State&, const NodeState&, const std::string& name) {
  return name == "AXVisibleChildren";
}

std::optional<AXError> listRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  if (name != "AXVisibleChildren") return std::nullopt;
  out = elementsOf(n.key.pid, s.visibleChildren(n));
  return platform::kAXErrorSuccess;
}

// A row's "AXSelected" = true selects it alone; false leaves the others selected.
std::optional<AXError> rowWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name != "AXSelected") return std::nullopt;
  const auto flag = asBool(value);
  if (!flag) return platform::kAXErrorIllegalArgument;
  NodeState& table = s.nodes.at(*n.parent);
  std::set<std::uint64_t> rows;
  if (*flag) {
    rows.insert(n.key.id);
  } else {
    for (std::uint64_t id : childrenOfRole(s, table, "AXRow")) {
      if (id != n.key.id && isSelected(s.nodes.at(id))) rows.insert(id);
    }
  }
  select(s, table, rows);
  return platform::kAXErrorSuccess;
}

bool inWebArea(const World::State& s, const NodeState& n) {
  for (const NodeState* at = &n; at->parent && *at->parent != 0;) {
    at = &s.nodes.at(*at->parent);
    if (at->role == "AXWebArea") return true;
  }
  return false;
}

// A native table selects a row as the button goes down on it, a web page's table once the click is
// complete. A completed single click also runs the row's press reaction: the table's action.
void rowClick(World::State& s, NodeState& row, const ClickInput& in, std::vector<Work>& later) {
  if (in.down != inWebArea(s, row)) select(s, s.nodes.at(*row.parent), {row.key.id});
  if (!in.down && in.count == 1 && row.onPress) later.push_back(row.onPress);
}

// Columns stand side by side over the table's height; a row's cells side by side across the row.
std::optional<platform::Rect> besideSiblings(const World::State& s, const NodeState& n, const std::string& role) {
  const NodeState& parent = s.nodes.at(*n.parent);
  auto outer = s.frameOf(parent);
  const auto siblings = childrenOfRole(s, parent, role);
  const auto at = std::find(siblings.begin(), siblings.end(), n.key.id);
  if (!outer || at == siblings.end()) return std::nullopt;
  const double width = outer->size.width / static_cast<double>(siblings.size());
  return platform::Rect{{outer->origin.x + width * static_cast<double>(at - siblings.begin()), outer->origin.y},
                        {width, outer->size.height}};
}

std::optional<platform::Rect> columnFrame(const World::State& s, const NodeState& n) {
  return besideSiblings(s, n, "AXColumn");
}

std::optional<platform::Rect> cellFrame(const World::State& s, const NodeState& n) {
  return besideSiblings(s, n, "AXCell");
}

// Shows content row `index` in the row element `row`: its cell texts, index and selection.
void show(World::State& s, NodeState& row, const TableContent& content, std::size_t index) {
  row.shownRow = index;
  row.values["AXIndex"] = static_cast<std::int64_t>(index);
  row.values["AXSelected"] = content.selected.count(index) > 0;
  const auto cells = childrenOfRole(s, row, "AXCell");
  for (std::size_t c = 0; c < cells.size() && c < content.rows[index].size(); ++c) {
    for (std::uint64_t inner : s.nodes.at(cells[c]).children)
      s.nodes.at(inner).values["AXValue"] = content.rows[index][c];
  }
}

Node addRow(Node table, const TableData& data, std::size_t index) {
  Node row = table.add("AXRow", data.outline ? "AXOutlineRow" : "AXTableRow");
  edit(row, [&](World::State&, NodeState& n) {
    n.settable.insert("AXSelected");
    n.values["AXSelected"] = false;
    n.values["AXIndex"] = static_cast<std::int64_t>(index);
    n.shownRow = index;
    if (data.outline) {
      n.values["AXDisclosureLevel"] = std::int64_t{index < data.levels.size() ? data.levels[index] : 0};
      n.values["AXDisclosing"] = false;
    }
  });
  const auto& texts = data.rows[index];
  for (std::size_t c = 0; c < data.columns.size(); ++c) {
    Node cell = row.add("AXCell");
    const std::string text = c < texts.size() ? texts[c] : std::string();
    if (data.textFieldColumn == c) {
      cell.textField(text);
    } else {
      cell.staticText(text);
    }
  }
  return row;
}

// How many row elements a recycling table keeps: enough to fill its scroll area, one more for a row cut
// at each edge.
std::size_t rowElements(const Node& table, const TableData& data) {
  std::size_t count = data.rows.size();
  edit(table, [&](World::State& s, NodeState& n) {
    const NodeState& parent = s.nodes.at(*n.parent);
    if (parent.role != "AXScrollArea") return;
    if (auto view = s.frameOf(parent)) {
      count = std::min(count, static_cast<std::size_t>(std::ceil(view->size.height / kRow)) + 1);
    }
  });
  return count;
}

}  // namespace

void addTableModels(ControlTable& table) {
  table["AXTable"] = {"table", tableSetUp, tableSupports, tableRead, tableWrite};
  table["AXOutline"] = {"outline", tableSetUp, tableSupports, tableRead, tableWrite};
  table["AXList"] = {"list", nullptr, listSupports, listRead};
  table["AXRow"] = {.description = "row", .write = rowWrite, .click = rowClick};
  table["AXRow/AXOutlineRow"] = {.description = "outline row", .write = rowWrite, .click = rowClick};
  table["AXColumn"] = {"column", nullptr, nullptr, nullptr, nullptr, nullptr, columnFrame};
  table["AXCell"] = {"cell", nullptr, nullptr, nullptr, nullptr, nullptr, cellFrame};
}

std::vector<std::uint64_t> World::State::visibleChildren(const NodeState& node) const {
  std::vector<std::uint64_t> all;
  for (std::uint64_t id : node.children) {
    if (!nodes.at(id).destroyed) all.push_back(id);
  }
  const NodeState* scroll = nullptr;
  for (const NodeState* at = &node; at->parent && *at->parent != 0;) {
    at = &nodes.at(*at->parent);
    if (at->role == "AXScrollArea") {
      scroll = at;
      break;
    }
  }
  const auto view = scroll ? frameOf(*scroll) : std::nullopt;
  if (!view) return all;
  std::vector<std::uint64_t> visible;
  for (std::uint64_t id : all) {
    const auto frame = frameOf(nodes.at(id));
    if (frame && frame->minY() < view->maxY() && frame->maxY() > view->minY() && frame->minX() < view->maxX() &&
        frame->maxX() > view->minX()) {
      visible.push_back(id);
    }
  }
  return visible;
}

void World::State::rebindRows(NodeState& area) {
  for (std::uint64_t child : area.children) {
    NodeState& table = nodes.at(child);
    if (table.destroyed || !isTable(table.role) || !table.content) continue;
    const auto rows = childrenOfRole(*this, table, "AXRow");
    const std::size_t total = table.content->rows.size();
    // The first row whose bottom edge is below the top of the view.
    const auto top = static_cast<std::size_t>(std::max(0.0, std::floor(area.scrollY / kRow)));
    const std::size_t first = std::min(top, total - rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) show(*this, nodes.at(rows[i]), *table.content, first + i);
  }
}

Node Node::table(TableData data, std::optional<Bounds> frame) {
  Node table = add(data.outline ? "AXOutline" : "AXTable", {}, frame);
  const bool recycled = data.rowIdentity == RowIdentity::recycled;
  const std::size_t count = recycled ? rowElements(table, data) : data.rows.size();
  for (std::size_t r = 0; r < count; ++r) addRow(table, data, r);
  for (std::size_t c = 0; c < data.columns.size(); ++c) {
    Node column = table.add("AXColumn");
    edit(column, [&](World::State&, NodeState& n) {
      n.values["AXTitle"] = data.columns[c];
      n.values["AXIndex"] = static_cast<std::int64_t>(c);
    });
  }
  if (recycled) {
    edit(table, [&](World::State&, NodeState& n) {
      n.content = std::make_shared<TableContent>(TableContent{std::move(data.rows), {}});
    });
  }
  return table;
}

}  // namespace tolka::sim
