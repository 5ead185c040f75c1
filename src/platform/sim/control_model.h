// How each kind of element behaves: one control model per role (a subrole may refine it), found in one
// table. The generic element (element_model.cpp) answers what every element has: role, parent, children,
// frame, window, stored attributes, settable flags, listed actions, a disabled element ignoring actions.
// A model adds what its kind computes, checks or does. Every slot runs under the world's lock and never
// blocks; the reactions an action starts go to `later` and run once the lock is released.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/state.h"

namespace tolka::sim {

// A key event or a click, as the event pipeline hands it to the element it reaches.
struct KeyInput {
  int keyCode = 0;
  std::string text;  // the event's own string, else what its key types on the current layout
  std::uint64_t flags = 0;
  bool down = true;
};
struct ClickInput {
  platform::Point point;  // global
  int button = 0;
  int count = 1;
  bool down = true;
};

struct ControlModel {
  std::string description = {};  // "AXRoleDescription"
  // What a new element of the kind stores, can be written and can do.
  void (*setUp)(NodeState&) = nullptr;
  // Attributes the kind answers beyond those the element stores.
  bool (*supports)(const World::State&, const NodeState&, const std::string& name) = nullptr;
  // Each answers none where the attribute or action is not the kind's own: the stored value answers a
  // read, a write of a settable attribute is stored, an action succeeds and runs the press reaction.
  std::optional<AXError> (*read)(const World::State&, const NodeState&, const std::string& name, AXAny& out) = nullptr;
  std::optional<AXError> (*write)(World::State&, NodeState&, const std::string& name, const AXAny& value) = nullptr;
  std::optional<AXError> (*perform)(World::State&, NodeState&, const std::string& action,
                                    std::vector<Work>& later) = nullptr;
  // Where the element is drawn, global; none: laid out by the generic element.
  std::optional<platform::Rect> (*frame)(const World::State&, const NodeState&) = nullptr;
  // Input the app hands to the element; empty where the kind takes none. `key`: every key event while
  // the element has the keyboard focus of the key window of an app that believes it is active. `click`:
  // the left button going down on the element, then (not `down`) coming up inside it; an element that
  // is no control of its own passes clicks to the element it lies in.
  std::function<void(World::State&, NodeState&, const KeyInput&, std::vector<Work>&)> key = nullptr;
  std::function<void(World::State&, NodeState&, const ClickInput&, std::vector<Work>&)> click = nullptr;
  // Whether the kind takes keyboard focus only while Full Keyboard Access is on (World::setFullKeyboardAccess).
  bool focusNeedsFullKeyboardAccess = false;
  // A standard action an Edit menu item sends while the element is the focused control; none: ignored.
  void (*edit)(World::State&, NodeState&, EditAction) = nullptr;
};

// By role, or by "role/subrole" where the subrole changes the behaviour.
using ControlTable = std::map<std::string, ControlModel>;

const ControlModel& controlModel(const std::string& role, const std::string& subrole);

// The families of models, each registered by the unit that implements it.
void addElementModels(ControlTable& table);  // application, system-wide, windows and sheets
void addControlModels(ControlTable& table);  // buttons, boxes, radio buttons, tabs, sliders, steppers
void addTextModels(ControlTable& table);     // text fields and areas, search, secure, combo boxes
void addMenuModels(ControlTable& table);     // menu bar, menus, items
void addPopUpModels(ControlTable& table);    // pop-up and menu buttons
void addTableModels(ControlTable& table);    // tables, outlines, lists, rows, columns, cells
void addScrollModels(ControlTable& table);   // scroll areas and scroll bars

// Small pieces the models share.
std::optional<bool> asBool(const AXAny& value);  // a Boolean, or the integers 0 and 1
std::optional<double> asNumber(const AXAny& value);
// Whether the element takes input: its "AXEnabled" is not false.
bool isEnabled(const World::State& s, const NodeState& n);
inline bool hasAction(const NodeState& n, const std::string& action) {
  for (const auto& a : n.actions) {
    if (a == action) return true;
  }
  return false;
}
inline const std::string* storedText(const NodeState& n, const std::string& name) {
  auto it = n.values.find(name);
  return it == n.values.end() ? nullptr : it->second.get<std::string>();
}

// A press on a control with a menu of its own opens that menu.
std::optional<AXError> opensMenu(World::State& s, NodeState& n, const std::string& action, std::vector<Work>& later);
// A pop-up button takes the item at `index` among the live children of its menu as its choice.
void choosePopUpItem(World::State& s, NodeState& popUp, std::size_t index);
// A new pop-up button's menu marks the item whose title the button shows.
void markShownItem(World::State& s, NodeState& popUp);
// What a field with a number formatter shows for a text written as its whole value.
std::string formatted(FieldVariants::Format format, const std::string& text);
// The UTF-16 range of the paragraph (the line between line breaks) that holds unit `caret`.
platform::CFRange paragraphAt(const std::string& text, long caret);

// A combo box takes a text (an item picked from its menu): its inner text area holds it.
void setComboText(World::State& s, NodeState& combo, const std::string& text);

// Changes a built element under the world's lock.
template <typename Change>
void edit(const Node& node, Change&& change) {
  World::State& s = node.world().state();
  std::lock_guard<std::mutex> guard(s.mutex);
  change(s, s.node(node.key().id));
}

}  // namespace tolka::sim
