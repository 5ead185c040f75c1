// The control models of buttons, check boxes, radio buttons and tabs, sliders and steppers, and the
// plain elements that only show (text, images, groups, scroll areas), with the builders of the controls
// that need more than a role.
#include <algorithm>

#include "platform/sim/control_model.h"

namespace tolka::sim {

namespace {

void pressable(NodeState& n) {
  n.settable = {"AXFocused"};
  n.actions = {"AXPress"};
}

void focusable(NodeState& n) { n.settable = {"AXFocused"}; }

// A click presses the control as "AXPress" does, once the button comes up on it.
void pressOnRelease(World::State& s, NodeState& n, const ClickInput& in, std::vector<Work>& later) {
  // Goes through the world's perform and not the model's own slot, so a click meets the same
  // handling as an action request, with its reactions put in `later`.
  if (!in.down) s.perform(n, "AXPress", later);
}

// Without a `perform` of its own, as for a plain button or link, a press has just the press
// reaction to run.
ControlModel pressableModel(std::string description,
                            std::optional<AXError> (*perform)(World::State&, NodeState&, const std::string&,
                                                              std::vector<Work>&) = nullptr) {
  return {.description = std::move(description),
          .setUp = pressable,
          .perform = perform,
          .click = pressOnRelease,
          .focusNeedsFullKeyboardAccess = true};
}

std::optional<AXError> checkBoxPerform(World::State& s, NodeState& n, const std::string& action, std::vector<Work>&) {
  if (action != "AXPress") return std::nullopt;
  const auto* checked = n.values["AXValue"].get<std::int64_t>();
  // 1 becomes 0 and anything else becomes 1, including a missing value or one that is not an
  // integer.
  n.values["AXValue"] = std::int64_t{checked && *checked == 1 ? 0 : 1};
  s.post(n.key, "AXValueChanged");
  return std::nullopt;  // the press reaction runs too
}

// A radio button (or a tab) is selected by a press, and its siblings lose the selection.
std::optional<AXError> radioPerform(World::State& s, NodeState& n, const std::string& action, std::vector<Work>&) {
  if (action != "AXPress") return std::nullopt;
  const auto* on = n.values["AXValue"].get<std::int64_t>();
  // Pressing the selected button neither clears it nor notifies; the press reaction still runs, as
  // the answer is none.
  if (on && *on == 1) return std::nullopt;
  for (std::uint64_t sibling : s.nodes.at(*n.parent).children) {
    NodeState& other = s.nodes.at(sibling);
    // Other kinds of children in the same parent keep their values.
    if (other.role != "AXRadioButton" || sibling == n.key.id) continue;
    const auto* was = other.values["AXValue"].get<std::int64_t>();
    other.values["AXValue"] = std::int64_t{0};
    // Just a sibling that really lost the selection notifies. Going from the first of three
    // buttons to the second posts two notifications: one for the first, one for the second.
    if (was && *was == 1) s.post(other.key, "AXValueChanged");
  }
  n.values["AXValue"] = std::int64_t{1};
  s.post(n.key, "AXValueChanged");
  return std::nullopt;
}

bool tabGroupSupports(const World::State&, const NodeState&, const std::string& name) { return name == "AXTabs"; }

// The list is built from the children at every read, in their order, so it needs no upkeep when
// tabs are added. Destroyed children may still be listed there and are skipped.
std::optional<AXError> tabGroupRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  if (name != "AXTabs") return std::nullopt;
  AXAny::Array tabs;
  for (std::uint64_t child : n.children) {
    const NodeState& c = s.nodes.at(child);
    if (!c.destroyed && c.role == "AXRadioButton") tabs.push_back(Element(c.key));
  }
  out = std::move(tabs);
  return platform::kAXErrorSuccess;
}

// Sliders and steppers: a number between "AXMinValue" and "AXMaxValue".
void valuedSetUp(NodeState& n) {
  n.settable = {"AXValue", "AXFocused"};
  n.actions = {"AXIncrement", "AXDecrement"};
  n.values["AXValue"] = 0.0;
  n.values["AXMinValue"] = 0.0;
  n.values["AXMaxValue"] = 1.0;
}

// Sets the value, kept within the bounds; answers whether it changed.
bool setNumber(World::State& s, NodeState& n, double value) {
  // A bound that is missing or not a number falls back to the value itself and so does not limit
  // it.
  const double low = asNumber(n.values["AXMinValue"]).value_or(value);
  const double high = asNumber(n.values["AXMaxValue"]).value_or(value);
  // std::clamp requires low <= high. With a minimum of 5 and a maximum of 2 the upper bound
  // becomes 5, and the value is 5.
  value = std::clamp(value, low, std::max(low, high));
  // A value already at its bound stays silent when stepped further.
  if (asNumber(n.values["AXValue"]) == value) return false;
  n.values["AXValue"] = value;
  s.post(n.key, "AXValueChanged");
  return true;
}

std::optional<AXError> valuedWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name != "AXValue") return std::nullopt;
  const auto number = asNumber(value);
  if (!number) return platform::kAXErrorIllegalArgument;
  // A number out of range is not an error: it is clamped and the write succeeds, whether or not
  // the value changed.
  setNumber(s, n, *number);
  return platform::kAXErrorSuccess;
}

// Apart from valuedPerform so that arrowPerform can apply it to the parent. With a value of 9, a
// step of 2 and a maximum of 10, an increment gives 11, which setNumber cuts to 10.
std::optional<AXError> step(World::State& s, NodeState& n, const std::string& action) {
  if (action != "AXIncrement" && action != "AXDecrement") return std::nullopt;
  const double now = asNumber(n.values["AXValue"]).value_or(0);
  setNumber(s, n, action == "AXIncrement" ? now + n.step : now - n.step);
  return platform::kAXErrorSuccess;
}

std::optional<AXError> valuedPerform(World::State& s, NodeState& n, const std::string& action, std::vector<Work>&) {
  return step(s, n, action);
}

// A stepper's arrow buttons step the stepper they belong to.
std::optional<AXError> arrowPerform(World::State& s, NodeState& n, const std::string& action, std::vector<Work>&) {
  if (action != "AXPress") return std::nullopt;
  // The arrow must be a direct child of its stepper, as Node::stepper builds it. Answering success
  // rather than none means the action is handled here, so the arrow runs no press reaction of its
  // own.
  step(s, s.nodes.at(*n.parent), n.subrole == "AXIncrementArrow" ? "AXIncrement" : "AXDecrement");
  return platform::kAXErrorSuccess;
}

// Writes the values directly, not through setNumber, so building a control posts no value change.
// `min` must not exceed `max`, as std::clamp requires. The step is stored in the node and is not
// an attribute.
Node valued(Node node, double value, double min, double max, double step) {
  edit(node, [&](World::State&, NodeState& n) {
    n.values["AXValue"] = std::clamp(value, min, max);
    n.values["AXMinValue"] = min;
    n.values["AXMaxValue"] = max;
    n.step = step;
  });
  return node;
}

// Titles and buttons share the index, so `selected` counts from 0; an index past the last title
// leaves no button selected.
Node buttonGroup(Node group, const std::vector<std::string>& titles, std::size_t selected, const std::string& subrole) {
  for (std::size_t i = 0; i < titles.size(); ++i) {
    Node button = group.add("AXRadioButton", subrole);
    edit(button, [&](World::State&, NodeState& n) {
      n.values["AXTitle"] = titles[i];
      n.values["AXValue"] = std::int64_t{i == selected ? 1 : 0};
    });
  }
  return group;
}

}  // namespace

void addControlModels(ControlTable& table) {
  table["AXButton"] = pressableModel("button");
  table["AXButton/AXIncrementArrow"] = pressableModel("increment arrow button", arrowPerform);
  table["AXButton/AXDecrementArrow"] = pressableModel("decrement arrow button", arrowPerform);
  table["AXLink"] = pressableModel("link");
  table["AXCheckBox"] = pressableModel("check box", checkBoxPerform);
  table["AXRadioButton"] = pressableModel("radio button", radioPerform);
  // Tabs keep the role AXRadioButton and differ by subrole, which is why radioPerform and
  // tabGroupRead find them by role alone.
  table["AXRadioButton/AXTabButton"] = pressableModel("tab", radioPerform);
  table["AXRadioGroup"] = {"radio group"};
  table["AXTabGroup"] = {"tab group", nullptr, tabGroupSupports, tabGroupRead};
  // The initialisers go by position: description, setUp, supports, read, write, perform. A slot
  // inserted among these in ControlModel would shift the functions after it. With no `read`, the
  // stored value answers.
  table["AXSlider"] = {"slider", valuedSetUp, nullptr, nullptr, valuedWrite, valuedPerform};
  table["AXIncrementor"] = {"stepper", valuedSetUp, nullptr, nullptr, valuedWrite, valuedPerform};
  table["AXStaticText"] = {"text"};
  table["AXImage"] = {"image"};
  table["AXGroup"] = {"group"};
  table["AXToolbar"] = {"toolbar"};
  table["AXWebArea"] = {"HTML content", focusable};
}

void Node::setEnabled(bool enabled) {
  edit(*this, [&](World::State&, NodeState& n) { n.values["AXEnabled"] = enabled; });
}

Node Node::slider(double value, double min, double max, double step, std::optional<Bounds> frame) {
  return valued(add("AXSlider", {}, frame), value, min, max, step);
}

Node Node::stepper(double value, double min, double max, double step, std::optional<Bounds> frame) {
  Node stepper = valued(add("AXIncrementor", {}, frame), value, min, max, step);
  // The subrole picks the arrow model in the table and tells arrowPerform which way to step.
  stepper.add("AXButton", "AXIncrementArrow");
  stepper.add("AXButton", "AXDecrementArrow");
  return stepper;
}

Node Node::radioGroup(const std::vector<std::string>& titles, std::size_t selected, std::optional<Bounds> frame) {
  return buttonGroup(add("AXRadioGroup", {}, frame), titles, selected, {});
}

Node Node::tabGroup(const std::vector<std::string>& titles, std::size_t selected, std::optional<Bounds> frame) {
  return buttonGroup(add("AXTabGroup", {}, frame), titles, selected, "AXTabButton");
}

}  // namespace tolka::sim
