// Full-screen windows: each on a space of its own, as large as the display, which the display shows
// while its app is the active one.
#include <algorithm>

#include "platform/sim/state.h"

namespace tolka::sim {

// Moves a window onto a space of its own and back, and picks the space the display shows. Entering
// stores the window's bounds and space in its record, and leaving restores that pair. The State
// methods work on shared records without locking, so their caller must hold the mutex, as the Node
// method that toggles a window does. The button's press only schedules a toggle, which comes back
// through the Node methods.
void World::State::setFullScreen(NodeState& w, bool on) {
  WindowRecord* r = record(w.window);
  // A repeated request must stop here: entering twice would save the full-screen bounds over the
  // ones to go back to.
  if (w.role != "AXWindow" || !r || r->fullScreen == on || r->minimized) return;
  const int leaving = r->space;
  if (on) {
    r->savedBounds = r->bounds;
    r->savedSpace = r->space;
    r->bounds = displays.front().bounds.rect();
    r->space = nextFullScreenSpace++;
  } else {
    r->bounds = r->savedBounds;
    r->space = r->savedSpace;
  }
  r->fullScreen = on;
  post(w.key, "AXWindowResized");
  AppState& a = apps.at(w.key.pid);
  focusWindow(a, w.key.id, Becomes::keyAndMain);
  // Leaving moves the display only if it showed the space being left: with the window on 5 and the
  // display on 1, it stays on 1.
  if (on || currentSpace == leaving) currentSpace = r->space;
  if (on) activate(a.pid);
}

void World::State::showSpaceOf(const AppState& a) {
  const std::uint64_t w = a.mainWindow ? a.mainWindow : a.focusedWindow;
  const WindowRecord* r = w ? record(nodes.at(w).window) : nullptr;
  if (!r || r->minimized) return;
  if (r->fullScreen) {
    currentSpace = r->space;
    return;
  }
  const bool onFullScreenSpace = std::any_of(windows.begin(), windows.end(), [&](const auto& entry) {
    return entry.second.fullScreen && entry.second.space == currentSpace;
  });
  if (onFullScreenSpace) currentSpace = r->space;
}

void Node::setFullScreen(bool on) {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (NodeState* n = s.find(key_)) s.setFullScreen(*n, on);
}

bool Node::isFullScreen() const {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  const NodeState* n = s.find(key_);
  const WindowRecord* r = n ? s.record(n->window) : nullptr;
  return r && r->fullScreen;
}

Node Node::fullScreenButton() {
  Node button = add("AXButton", "AXFullScreenButton");
  {
    World::State& s = world_->state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.node(key_.id).values["AXFullScreenButton"] = button.element();
  }
  button.onPress([window = *this] {
    // The state is read after the delay, not at the press, so two quick presses switch it on and
    // off again.
    window.world().after(kFullScreenAnimation, [window]() mutable { window.setFullScreen(!window.isFullScreen()); });
  });
  return button;
}

}  // namespace tolka::sim
