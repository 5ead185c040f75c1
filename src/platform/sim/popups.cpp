// Pop-up buttons and menu buttons: a press or "AXShowMenu" opens the menu; a pop-up's choice is the item
// of its menu that carries the check mark, shown in "AXValue" as its title, as the item itself, or not
// at all (PopUpVariants); some take a written value, and keys while they hold the focus with the menu
// closed choose by the beginning of a title, open the menu, or do nothing.
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/sim/control_model.h"
#include "platform/text.h"

namespace tolka::sim {

namespace {

constexpr const char* kCheckMark = "\u2713";
// Letters typed further apart start a new title.
constexpr double kTypeSelectPause = 1.0;

void buttonSetUp(NodeState& n) {
  n.settable = {"AXFocused"};
  n.actions = {"AXPress", "AXShowMenu"};
  n.values["AXExpanded"] = false;
}

// The live children of the pop-up's menu, in order.
std::vector<std::uint64_t> itemsOf(const World::State& s, const NodeState& popUp) {
  // Positions count live children only: with A, a destroyed B and C, index 1 is C. itemWhere,
  // choosePopUpItem and markShownItem share this numbering, so an index holds only while the menu
  // stays unchanged.
  std::vector<std::uint64_t> items;
  if (!popUp.menu) return items;
  for (std::uint64_t child : s.nodes.at(popUp.menu).children) {
    if (!s.nodes.at(child).destroyed) items.push_back(child);
  }
  return items;
}

// Answers 0 when nothing is marked. Any non-empty mark counts, and the first in menu order wins.
std::uint64_t markedItem(const World::State& s, const NodeState& popUp) {
  for (std::uint64_t item : itemsOf(s, popUp)) {
    const std::string* mark = storedText(s.nodes.at(item), "AXMenuItemMarkChar");
    if (mark && !mark->empty()) return item;
  }
  return 0;
}

// The place of the first enabled item whose title satisfies `wanted`.
template <class Wanted>
std::optional<std::size_t> itemWhere(const World::State& s, const NodeState& popUp, Wanted&& wanted) {
  // Items that cannot match still take up a position, so the result can go straight to
  // choosePopUpItem: a match after one disabled item is at 1.
  const std::vector<std::uint64_t> items = itemsOf(s, popUp);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const NodeState& item = s.nodes.at(items[i]);
    const std::string* title = storedText(item, "AXTitle");
    if (item.role == "AXMenuItem" && title && !title->empty() && isEnabled(s, item) && wanted(*title)) return i;
  }
  return std::nullopt;
}

// In the text variant choosePopUpItem keeps the title among the node's stored values, so AXValue
// is not claimed here.
bool popUpSupports(const World::State&, const NodeState& n, const std::string& name) {
  return name == "AXValue" && n.popUp.value == PopUpVariants::Value::element;
}

// An empty optional means this model has no answer of its own for the name; kAXErrorNoValue is an
// answer, given when no item is marked.
std::optional<AXError> popUpRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  if (name != "AXValue" || n.popUp.value != PopUpVariants::Value::element) return std::nullopt;
  const std::uint64_t item = markedItem(s, n);
  if (!item) return platform::kAXErrorNoValue;
  out = Element(ElementKey{n.key.pid, item});
  return platform::kAXErrorSuccess;
}

// The title must match exactly, case included. A value that is not text, an unknown title or a
// disabled item gives the illegal argument error and changes nothing.
std::optional<AXError> popUpWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name != "AXValue") return std::nullopt;
  const std::string* text = value.get<std::string>();
  const auto item = text ? itemWhere(s, n, [&](const std::string& title) { return title == *text; }) : std::nullopt;
  if (!item) return platform::kAXErrorIllegalArgument;
  choosePopUpItem(s, n, *item);
  return platform::kAXErrorSuccess;
}

void popUpKey(World::State& s, NodeState& n, const KeyInput& in, std::vector<Work>&) {
  const std::uint64_t chords = platform::kCGEventFlagMaskCommand | platform::kCGEventFlagMaskControl;
  // Shift and Option are not among the chords, since they take part in typing ordinary characters.
  if (!in.down || in.text.empty() || (in.flags & chords) || !n.menu || s.isOpen(s.nodes.at(n.menu))) return;
  switch (n.popUp.keys) {
    case PopUpVariants::Keys::ignored:
      return;
    case PopUpVariants::Keys::opensMenu:
      s.openMenu(s.nodes.at(n.menu));
      return;
    case PopUpVariants::Keys::typeSelect:
      break;
  }
  const double now = platform::uptime();
  // The pause is measured from the last key, not the first: "S" at 10.0 and "a" at 10.6 search for
  // "Sa", and a key at 11.7 starts anew. A letter that matches nothing stays in the prefix until
  // then.
  n.typedAhead = (now - n.typedAt < kTypeSelectPause ? n.typedAhead : std::string()) + in.text;
  n.typedAt = now;
  const std::string typed = platform::foldCase(n.typedAhead);
  const auto item =
      itemWhere(s, n, [&](const std::string& title) { return platform::foldCase(title).starts_with(typed); });
  if (item) choosePopUpItem(s, n, *item);
}

}  // namespace

// An index past the end changes nothing and posts nothing; choosing the item already marked still
// posts the change. Whether the item is enabled is not checked here; itemWhere does that for the
// callers above.
void choosePopUpItem(World::State& s, NodeState& popUp, std::size_t index) {
  const std::vector<std::uint64_t> items = itemsOf(s, popUp);
  if (index >= items.size()) return;
  // Clears the mark from all live items first, because markedItem would otherwise stop at an older
  // one.
  for (std::uint64_t id : items) s.nodes.at(id).values.erase("AXMenuItemMarkChar");
  NodeState& item = s.nodes.at(items[index]);
  item.values["AXMenuItemMarkChar"] = kCheckMark;
  if (popUp.popUp.value == PopUpVariants::Value::text) {
    const std::string* title = storedText(item, "AXTitle");
    popUp.values["AXValue"] = title ? *title : std::string();
  }
  s.post(popUp.key, "AXValueChanged");
}

// The reverse of choosePopUpItem: it derives the mark from the stored title. It clears no other
// mark and posts nothing, and without an enabled item of that title the menu stays as it is.
void markShownItem(World::State& s, NodeState& popUp) {
  const std::string* shown = storedText(popUp, "AXValue");
  const auto item =
      shown ? itemWhere(s, popUp, [&](const std::string& title) { return title == *shown; }) : std::nullopt;
  if (item) s.nodes.at(itemsOf(s, popUp)[*item]).values["AXMenuItemMarkChar"] = kCheckMark;
}

void addPopUpModels(ControlTable& table) {
  table["AXPopUpButton"] = {.description = "pop up button",
                            .setUp = buttonSetUp,
                            .supports = popUpSupports,
                            .read = popUpRead,
                            .write = popUpWrite,
                            .perform = opensMenu,
                            .key = popUpKey,
                            .focusNeedsFullKeyboardAccess = true};
  table["AXMenuButton"] = {
      .description = "menu button", .setUp = buttonSetUp, .perform = opensMenu, .focusNeedsFullKeyboardAccess = true};
}

void Node::setPopUp(PopUpVariants variants) {
  edit(*this, [&](World::State&, NodeState& n) {
    n.popUp = variants;
    // A title left over from the text variant would outlive its meaning in the others. Switching
    // to text does not fill the value in; the next choice does.
    if (variants.value != PopUpVariants::Value::text) n.values.erase("AXValue");
    if (variants.valueSettable) {
      n.settable.insert("AXValue");
    } else {
      n.settable.erase("AXValue");
    }
  });
}

}  // namespace tolka::sim
