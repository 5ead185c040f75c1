// The seller's real pointer and the help tags (tooltips) it brings up.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - The pointer moves with the seller's hardware pointer events and with pointer events posted at the
//   HID event tap; events posted to a process, or at the session taps, never move it. It starts at the
//   middle of the first display.
// - An element with a tooltip (Node::tooltip, its "AXHelp") shows a help tag once the pointer has rested
//   on it its app's help-tag delay (kHelpTagDelay unless AppVariants::helpTagDelay says longer), while
//   its app is the active one: a child of the application element holding a static text with the
//   tooltip. Its form is open (AppVariants::helpTag): by default it is an "AXWindow" of the subrole
//   "AXHelpTag" (a child of the application, absent from its "AXWindows") with an untitled window at the
//   help window level on the screen; in the element form it has the platform's help-tag role,
//   "AXHelpTag", and no window shows. The pointer moving off the element takes the tag away; moving
//   within it starts the wait again but leaves a tag that shows.
#include <utility>

#include "platform/sim/backends.h"
#include "platform/sim/control_model.h"
#include "platform/sim/taps.h"

namespace tolka::sim {

namespace {

// The element with a tooltip under the point, in the topmost window there.
std::optional<ElementKey> tooltipAt(const World::State& s, platform::Point point) {
  const WindowRecord* top = s.windowAt(point);
  if (!top || !top->node) return std::nullopt;
  for (std::uint64_t id = s.deepestAt(top->node, point);;) {
    const NodeState& n = s.nodes.at(id);
    if (storedText(n, "AXHelp")) return n.key;
    if (id == top->node || !n.parent) return std::nullopt;
    id = *n.parent;
  }
}

void hideHelpTag(World::State& s) {
  if (!s.helpTag) return;
  if (NodeState* tag = s.find(s.helpTag->tag)) s.destroy(*tag);
  if (s.helpTag->window && s.record(s.helpTag->window)) s.removeWindowRecord(s.helpTag->window);
  s.helpTag.reset();
}

void showHelpTag(World::State& s, const ElementKey& owner) {
  const NodeState* element = s.find(owner);
  const AppState* app = s.app(owner.pid);
  if (!element || !app || s.active != owner.pid || s.helpTag) return;
  const std::string text = *storedText(*element, "AXHelp");
  const Bounds at{s.pointer.x + 8, s.pointer.y + 18, 8.0 * static_cast<double>(text.size()) + 12, 20};
  const bool window = app->variants.helpTag == HelpTagForm::window;
  Node tag = s.addNode({owner.pid, 0}, window ? "AXWindow" : "AXHelpTag", window ? "AXHelpTag" : "", at);
  Node label = s.addNode(tag.key(), "AXStaticText", {}, at);
  s.node(label.key().id).values["AXValue"] = text;
  s.helpTag = ShownHelpTag{tag.key(), owner};
  if (window) {
    WindowRecord record;
    record.owner = owner.pid;
    record.ownerName = app->name;
    record.layer = s.windowServer->windowLevelForKey(platform::kCGHelpWindowLevelKey);
    record.bounds = at.rect();
    s.helpTag->window = s.addWindowRecord(std::move(record));
  }
  s.post(tag.key(), "AXCreated");
}

}  // namespace

bool movesPointer(const EventRecord& event) {
  return (event.type >= platform::kCGEventLeftMouseDown && event.type <= 9) ||
         (event.type >= platform::kCGEventOtherMouseDown && event.type <= 27);
}

void World::State::movePointer(platform::Point to) {
  if (to == pointer) return;
  pointer = to;
  const std::uint64_t move = ++pointerMoves;
  const std::optional<ElementKey> under = tooltipAt(*this, to);
  if (helpTag && (!under || !(*under == helpTag->owner))) hideHelpTag(*this);
  if (!under) return;
  const AppState* app = this->app(under->pid);
  afterLag(app ? app->variants.helpTagDelay : kHelpTagDelay, [this, move, owner = *under] {
    if (pointerMoves == move) showHelpTag(*this, owner);
  });
}

void Node::tooltip(std::string text) {
  edit(*this, [&](World::State&, NodeState& n) { n.values["AXHelp"] = std::move(text); });
}

platform::Point World::pointer() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->pointer;
}

}  // namespace tolka::sim
