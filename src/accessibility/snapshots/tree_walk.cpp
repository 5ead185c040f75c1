#include "accessibility/snapshots/tree_walk.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "accessibility/ax_calls.h"
#include "accessibility/snapshots/row_text.h"
#include "calc/sheet_reader.h"

namespace tolka {

using platform::axBackend;

const std::array<const char*, 13> walkAttributes = {"AXRole",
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

const std::array<const char*, 12> numberedRoles = {"AXComboBox", "AXPopUpButton", "AXMenuButton",  "AXTextField",
                                                   "AXTextArea", "AXCheckBox",    "AXRadioButton", "AXSlider",
                                                   "AXTab",      "AXLink",        "AXMenuItem",    "AXMenuBarItem"};

const std::array<const char*, 6> numberedActions = {"AXPress", "AXPick",      "AXConfirm",
                                                    "AXOpen",  "AXIncrement", "AXShowMenu"};

const std::array<const char*, 3> visibleListAttributes = {"AXVisibleRows", "AXVisibleChildren", "AXVisibleCells"};

namespace {

template <std::size_t N>
bool among(const std::array<const char*, N>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

using Values = std::map<std::string, platform::AXAny>;

std::optional<std::string_view> text(const Values& values, const char* name) {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  const std::string* s = it->second.get<std::string>();
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

std::optional<platform::AXAny> value(const Values& values, const char* name) {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool isNumber(const platform::AXAny& v) { return v.get<std::int64_t>() || v.get<double>() || v.get<bool>(); }

// A number's Boolean value, as the platform bridges it: a Boolean, or the integer 0 or 1.
std::optional<bool> booleanOf(const Values& values, const char* name) {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  if (const bool* b = it->second.get<bool>()) return *b;
  const std::int64_t* i = it->second.get<std::int64_t>();
  if (i && (*i == 0 || *i == 1)) return *i == 1;
  return std::nullopt;
}

// A number's string value: integers in decimal, doubles in their shortest round-trip form, Booleans as
// "1" and "0".
std::string numberText(const platform::AXAny& v) {
  if (const bool* b = v.get<bool>()) return *b ? "1" : "0";
  if (const std::int64_t* i = v.get<std::int64_t>()) return std::to_string(*i);
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *v.get<double>());
  return error == std::errc{} ? std::string(buffer, end) : std::string();
}

const std::vector<std::string>& attributeNames() {
  static const std::vector<std::string> names(walkAttributes.begin(), walkAttributes.end());
  return names;
}

}  // namespace

std::string rowLine(const TreeRow& row, std::optional<long> number) {
  std::string line(static_cast<std::size_t>(std::max(row.indent, 0)) * 2, ' ');
  line += "- ";
  if (number) line += "[" + std::to_string(*number) + "] ";
  line += row.content;
  return line;
}

Branch::Branch(platform::Element root, RowSource source) : source(std::move(source)) {
  pending.push_back(Node{std::move(root), 0, 0, false, std::nullopt, std::nullopt, std::nullopt});
}

std::size_t Branch::step(pid_t pid, const platform::Element& app, const WindowInfo& window,
                         const std::shared_ptr<SnapshotMenus>& menus) {
  if (pending.empty()) return 0;
  const Node node = std::move(pending.back());
  pending.pop_back();
  RowSource rowSource = node.source ? *node.source : source;

  if (node.heading) {
    rows.push_back({node.indent, *node.heading, std::nullopt, std::move(rowSource)});
    return 1;
  }
  if (!visited.insert(node.element).second) return 0;
  pid_t owner = 0;
  if (axBackend().getPid(node.element, owner) != platform::kAXErrorSuccess || owner != pid) return 0;

  const Values values = axAttributes(node.element, attributeNames());
  const std::string role(text(values, "AXRole").value_or(""));

  if (node.depth > 0 && role == "AXMenu") {
    const bool closedMenuBarMenu =
        rowSource.kind == RowSource::Kind::menuBar && !menuIsPresented(node.element, app, node.parent);
    if (!closedMenuBarMenu) {
      menus->observe(pid, app);
      if (!menus->hasObserver()) return 0;
      auto binding = OpenMenuBinding::capture(node.element, app, window, node.parent);
      if (!binding || !menus->hasObserver() || !menus->uninterrupted()) return 0;
      rowSource = RowSource::ofOpenMenu(std::move(*binding), menus);
    }
  }
  // Items of closed pop-up menus in the window.
  if (rowSource.kind == RowSource::Kind::window && role == "AXMenuItem") return 0;

  std::vector<platform::Element> children;
  if (auto ordered = elements(value(values, "AXChildrenInNavigationOrder"))) {
    children = std::move(*ordered);
  } else if (auto plain = elements(value(values, "AXChildren"))) {
    children = std::move(*plain);
  }

  std::size_t hidden = 0;
  if (children.size() >= bigChildList) {
    for (const char* name : visibleListAttributes) {
      auto visible = elements(ax(node.element, name));
      if (visible && !visible->empty() && visible->size() < children.size()) {
        hidden = children.size() - visible->size();
        children = std::move(*visible);
        break;
      }
    }
  }

  std::optional<std::string> note;
  if (role == "AXTable" && rowSource.kind == RowSource::Kind::window) {
    if (auto sheet = sheetReader().cells(node.element, children, window.element, pid)) {
      children = std::move(sheet->cells);
      note = std::move(sheet->note);
    }
  }

  std::string label;
  for (const char* name : {"AXTitle", "AXDescription", "AXValue", "AXPlaceholderValue"}) {
    label = clean(text(values, name));
    if (!label.empty()) break;
  }
  if (label.empty()) {
    const auto subrole = text(values, "AXSubrole");
    if (subrole && !subrole->empty() && *subrole != "AXUnknown") label = clean(text(values, "AXRoleDescription"));
  }

  std::string shownValue = clean(text(values, "AXValue"));
  if (const auto raw = value(values, "AXValue"); raw && isNumber(*raw)) {
    shownValue =
        role == "AXCheckBox" ? (booleanOf(values, "AXValue").value_or(false) ? "on" : "off") : numberText(*raw);
  }

  std::vector<std::string> states;
  // A value or tip made only of parentheses would leave an empty state: it is left out.
  if (!shownValue.empty() && shownValue != label) {
    if (std::string escaped = rowEscape(shownValue, Parentheses::removed); !escaped.empty()) {
      states.push_back(std::move(escaped));
    }
  }
  const bool disabled = booleanOf(values, "AXEnabled") == false;
  if (disabled) states.emplace_back("disabled");
  if (booleanOf(values, "AXSelected") == true) states.emplace_back("selected");
  if (booleanOf(values, "AXFocused") == true) states.emplace_back("focused");
  if (const std::string tip = clean(text(values, "AXHelp")); !tip.empty() && tip != label) {
    if (std::string escaped = rowEscape(tip, Parentheses::removed); !escaped.empty()) {
      states.push_back("tip: " + escaped);
    }
  }

  std::optional<std::string> fixedText;
  if (node.depth == 0 && rowSource.kind == RowSource::Kind::menuBar) fixedText = "AXMenuBar";
  if (node.depth == 0 && rowSource.kind == RowSource::Kind::openMenu) fixedText = "AXMenu \"open menu\"";

  bool numbered = false;
  if (!disabled && !fixedText) {
    numbered = among(numberedRoles, role) || (node.inTable && (role == "AXRow" || role == "AXCell"));
    if (!numbered) {
      const std::vector<std::string> actions = axActions(node.element);
      std::vector<std::string> offered;
      for (const std::string& action : actions) {
        if (among(numberedActions, action)) offered.push_back(action);
      }
      const bool onlyGroupMenu =
          offered == std::vector<std::string>{"AXShowMenu"} && role == "AXGroup" && label.empty();
      const bool raisable = role == "AXWindow" && std::find(actions.begin(), actions.end(), "AXRaise") != actions.end();
      numbered = (!offered.empty() && !onlyGroupMenu) || raisable;
    }
  }

  const bool structural = !role.empty() && role != "AXUnknown" && !(role == "AXGroup" && children.size() < 2) &&
                          (!children.empty() || role == "AXWindow");
  const bool shown = fixedText || numbered || !label.empty() || !states.empty() || structural;
  const bool leaf = node.depth >= depthLimit || role == "AXScrollBar";
  if (!shown && leaf) return 0;

  std::size_t produced = 0;
  int childIndent = node.indent;
  if (shown) {
    std::string content;
    if (fixedText) {
      content = *fixedText;
    } else {
      content = role.empty() ? "AXUnknown" : role;
      if (!label.empty()) content += " \"" + rowEscape(label, Parentheses::kept) + "\"";
      if (!states.empty()) {
        content += " (";
        for (std::size_t i = 0; i < states.size(); ++i) content += (i ? ", " : "") + states[i];
        content += ")";
      }
    }
    rows.push_back({node.indent, std::move(content), numbered ? std::optional(node.element) : std::nullopt, rowSource});
    ++produced;
    if (hidden > 0) {
      rows.push_back({node.indent + 1,
                      "AXStaticText \"(" + std::to_string(hidden) + " more out of view - scroll to see them)\"",
                      std::nullopt, rowSource});
      ++produced;
    }
    if (note) {
      rows.push_back({node.indent + 1, "AXStaticText \"(" + *note + ")\"", std::nullopt, rowSource});
      ++produced;
    }
    if (leaf) return produced;
    childIndent = node.indent + 1;
  }

  // Read only after the table's own row is in, so a read that fails still leaves that row.
  const bool deferred = role == "AXTable" && rowSource.kind == RowSource::Kind::window &&
                        children.size() >= deferredTableChildren && [&] {
                          const auto first = axString(children.front(), "AXRole");
                          return first != "AXRow" && first != "AXColumn";
                        }();
  const bool childInTable = node.inTable || role == "AXTable" || role == "AXOutline";
  std::vector<Node> nodes;
  nodes.reserve(children.size() + 1);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    nodes.push_back(Node{*it, node.depth + 1, childIndent, childInTable, node.element, rowSource, std::nullopt});
  }
  if (deferred) {
    std::string heading = "AXTable";
    if (!label.empty()) heading += " \"" + rowEscape(label, Parentheses::kept) + "\"";
    heading += " - its cells, after the rest of the window:";
    nodes.push_back(Node{node.element, 0, node.indent, false, std::nullopt, rowSource, std::move(heading)});
    pending.insert(pending.begin(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
  } else {
    pending.insert(pending.end(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
  }
  return produced;
}

}  // namespace tolka
