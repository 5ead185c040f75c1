// The control models of text: fields and areas with their UTF-16 value and selection, search fields,
// secure fields that never show their text, and combo boxes holding their text in an inner text area;
// with the builders of the last three.
#include <algorithm>

#include "platform/sim/control_model.h"
#include "platform/sim/utf16.h"

namespace tolka::sim {

namespace {

using platform::AXValueBox;
using platform::AXValueType;

AXAny rangeBox(long location, long length) {
  return AXValueBox{AXValueType::cfRange, platform::CFRange{location, length}, true};
}

std::string textOf(const NodeState& n) {
  const std::string* text = storedText(n, "AXValue");
  return text ? *text : std::string();
}

platform::CFRange selectionOf(const NodeState& n) {
  auto it = n.values.find("AXSelectedTextRange");
  if (it == n.values.end()) return {};
  auto b = it->second.get<AXValueBox>();
  if (!b) return {};
  auto r = std::get_if<platform::CFRange>(&b->payload);
  return r ? *r : platform::CFRange{};
}

// Replaces the text; the caret goes to its end.
void setText(World::State& s, NodeState& n, const std::string& text) {
  n.values["AXValue"] = text;
  n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(text)), 0);
  s.post(n.key, "AXValueChanged");
}

void textSetUp(NodeState& n) {
  n.settable = {"AXValue", "AXSelectedTextRange", "AXFocused"};
  n.values["AXValue"] = std::string();
  n.values["AXSelectedTextRange"] = rangeBox(0, 0);
}

bool textSupports(const World::State&, const NodeState&, const std::string& name) {
  return name == "AXNumberOfCharacters" || name == "AXSelectedText";
}

std::optional<AXError> textRead(const World::State&, const NodeState& n, const std::string& name, AXAny& out) {
  if (name == "AXNumberOfCharacters") {
    out = static_cast<std::int64_t>(utf16Length(textOf(n)));
  } else if (name == "AXSelectedText") {
    const auto range = selectionOf(n);
    out = utf16Slice(textOf(n), range.location, range.length);
  } else {
    return std::nullopt;
  }
  return platform::kAXErrorSuccess;
}

// A secure field shows nothing of its text: an empty value, no characters, no selection.
std::optional<AXError> secureRead(const World::State&, const NodeState&, const std::string& name, AXAny& out) {
  if (name == "AXValue" || name == "AXSelectedText") {
    out = std::string();
  } else if (name == "AXNumberOfCharacters") {
    out = std::int64_t{0};
  } else if (name == "AXSelectedTextRange") {
    out = rangeBox(0, 0);
  } else {
    return std::nullopt;
  }
  return platform::kAXErrorSuccess;
}

std::optional<AXError> textWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name == "AXValue") {
    const auto* text = value.get<std::string>();
    if (!text) return platform::kAXErrorIllegalArgument;
    setText(s, n, *text);
    return platform::kAXErrorSuccess;
  }
  if (name != "AXSelectedTextRange") return std::nullopt;
  const auto* b = value.get<AXValueBox>();
  const auto* range = b ? std::get_if<platform::CFRange>(&b->payload) : nullptr;
  if (!range || b->type != AXValueType::cfRange || range->location < 0 || range->length < 0) {
    return platform::kAXErrorIllegalArgument;
  }
  const long length = static_cast<long>(utf16Length(textOf(n)));
  const long location = std::min(range->location, length);
  n.values[name] = rangeBox(location, std::min(range->length, length - location));
  s.post(n.key, "AXSelectedTextChanged");
  return platform::kAXErrorSuccess;
}

// The combo box's inner text area; 0 when it has none.
std::uint64_t innerArea(const World::State& s, const NodeState& combo) {
  for (std::uint64_t child : combo.children) {
    const NodeState& c = s.nodes.at(child);
    if (!c.destroyed && c.role == "AXTextArea") return child;
  }
  return 0;
}

void comboSetUp(NodeState& n) {
  n.settable = {"AXValue", "AXFocused"};
  n.actions = {"AXShowMenu"};
  n.values["AXExpanded"] = false;
}

bool comboSupports(const World::State&, const NodeState&, const std::string& name) { return name == "AXValue"; }

std::optional<AXError> comboRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  if (name != "AXValue") return std::nullopt;
  const std::uint64_t area = innerArea(s, n);
  out = area ? textOf(s.nodes.at(area)) : std::string();
  return platform::kAXErrorSuccess;
}

std::optional<AXError> comboWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name != "AXValue") return std::nullopt;
  const auto* text = value.get<std::string>();
  if (!text) return platform::kAXErrorIllegalArgument;
  setComboText(s, n, *text);
  return platform::kAXErrorSuccess;
}

}  // namespace

void setComboText(World::State& s, NodeState& combo, const std::string& text) {
  if (const std::uint64_t area = innerArea(s, combo)) setText(s, s.nodes.at(area), text);
  s.post(combo.key, "AXValueChanged");
}

void addTextModels(ControlTable& table) {
  ControlModel text{"text field", textSetUp, textSupports, textRead, textWrite};
  table["AXTextField"] = text;
  text.description = "search text field";
  table["AXTextField/AXSearchField"] = text;
  table["AXTextField/AXSecureTextField"] = {"secure text field", textSetUp, textSupports, secureRead, textWrite};
  text.description = "text entry area";
  table["AXTextArea"] = text;
  table["AXComboBox"] = {"combo box", comboSetUp, comboSupports, comboRead, comboWrite};
}

Node Node::searchField(std::string value, std::string placeholder, std::optional<Bounds> frame) {
  Node field = add("AXTextField", "AXSearchField", frame);
  edit(field, [&](World::State&, NodeState& n) {
    n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(value)), 0);
    n.values["AXValue"] = std::move(value);
    if (!placeholder.empty()) n.values["AXPlaceholderValue"] = std::move(placeholder);
  });
  return field;
}

Node Node::secureField(std::string value, std::optional<Bounds> frame) {
  Node field = add("AXTextField", "AXSecureTextField", frame);
  edit(field, [&](World::State&, NodeState& n) {
    n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(value)), 0);
    n.values["AXValue"] = std::move(value);
  });
  return field;
}

Node Node::comboBox(std::string value, const std::vector<std::string>& items, std::optional<Bounds> frame) {
  Node combo = add("AXComboBox", {}, frame);
  Node area = combo.add("AXTextArea");
  edit(area, [&](World::State&, NodeState& n) {
    n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(value)), 0);
    n.values["AXValue"] = std::move(value);
  });
  Node menu = combo.add("AXMenu");
  edit(combo, [&](World::State&, NodeState& n) { n.menu = menu.key().id; });
  for (const auto& item : items) menu.menuItem(item);
  return combo;
}

}  // namespace tolka::sim
