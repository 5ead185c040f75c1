// The three notions of "in front" of the simulated Mac: the workspace's frontmost (active) application,
// each application's key and main windows, and the keyboard focus inside each window.
#include "platform/sim/state.h"

namespace tolka::sim {

namespace {

bool canBeMain(const NodeState& window) {
  return window.role == "AXWindow" && (window.subrole.empty() || window.subrole == "AXStandardWindow");
}

}  // namespace

ElementKey World::State::focusedElementOf(const AppState& a) const {
  // An open menu tracks the keyboard.
  if (!a.openMenus.empty()) return {a.pid, a.openMenus.back()};
  if (!a.focusedWindow) return {a.pid, 0};
  const NodeState& w = nodes.at(a.focusedWindow);
  if (w.firstResponder && !nodes.at(w.firstResponder).destroyed) return {a.pid, w.firstResponder};
  return {a.pid, a.focusedWindow};
}

void World::State::announceFocus(const AppState& a, const ElementKey& before) {
  const ElementKey now = focusedElementOf(a);
  if (!(now == before)) post(now, "AXFocusedUIElementChanged");
}

std::vector<std::uint64_t> World::State::windowsOf(const AppState& a, bool withSheets) const {
  std::vector<std::uint64_t> list;
  for (std::uint32_t number : order) {
    const WindowRecord& r = windows.at(number);
    if (r.owner != a.pid || !r.node) continue;
    const NodeState& n = nodes.at(r.node);
    if (n.destroyed) continue;
    if (n.role == "AXWindow" || (withSheets && n.role == "AXSheet")) list.push_back(r.node);
  }
  return list;
}

void World::State::focusElement(NodeState& n) {
  AppState& a = apps.at(n.key.pid);
  if (n.role == "AXWindow") return focusWindow(a, n.key.id, false);
  const std::uint64_t w = windowOf(n);
  if (!w) return;
  const ElementKey before = focusedElementOf(a);
  nodes.at(w).firstResponder = n.key.id;
  if (a.focusedWindow != w) {
    a.focusedWindow = w;
    post({a.pid, w}, "AXFocusedWindowChanged");
  }
  announceFocus(a, before);
}

void World::State::focusWindow(AppState& a, std::uint64_t w, bool main) {
  const ElementKey before = focusedElementOf(a);
  if (main && canBeMain(nodes.at(w)) && a.mainWindow != w) {
    a.mainWindow = w;
    post({a.pid, w}, "AXMainWindowChanged");
  }
  if (a.focusedWindow != w) {
    a.focusedWindow = w;
    post({a.pid, w}, "AXFocusedWindowChanged");
  }
  announceFocus(a, before);
}

void World::State::dropWindowFocus(AppState& a, std::uint64_t w) {
  const ElementKey before = focusedElementOf(a);
  auto next = [&](bool mainOnly) -> std::uint64_t {
    for (std::uint64_t id : windowsOf(a, false)) {
      const NodeState& candidate = nodes.at(id);
      const WindowRecord* r = record(candidate.window);
      if (id != w && r && !r->minimized && (!mainOnly || canBeMain(candidate))) return id;
    }
    return 0;
  };
  if (a.mainWindow == w) {
    a.mainWindow = next(true);
    post({a.pid, a.mainWindow}, "AXMainWindowChanged");
  }
  if (a.focusedWindow == w) {
    a.focusedWindow = next(false);
    post({a.pid, a.focusedWindow}, "AXFocusedWindowChanged");
  }
  announceFocus(a, before);
}

void World::State::activate(pid_t pid) {
  AppState* a = app(pid);
  if (!a || !a->alive) return;
  if (a->hidden) setHidden(*a, false);
  if (frontmost != pid) {
    if (frontmost) post({*frontmost, 0}, "AXApplicationDeactivated");
    frontmost = pid;
    post({pid, 0}, "AXApplicationActivated");
  }
  // Activation brings the main and key windows forward, the key one in front.
  if (a->mainWindow) raise(nodes.at(a->mainWindow).window);
  if (a->focusedWindow && a->focusedWindow != a->mainWindow) raise(nodes.at(a->focusedWindow).window);
}

void World::State::setHidden(AppState& a, bool hidden) {
  if (a.hidden == hidden) return;
  a.hidden = hidden;
  post({a.pid, 0}, hidden ? "AXApplicationHidden" : "AXApplicationShown");
  if (!hidden || frontmost != a.pid) return;
  post({a.pid, 0}, "AXApplicationDeactivated");
  frontmost.reset();
  activateFrontWindowOwner();
}

void World::State::activateFrontWindowOwner() {
  for (std::uint32_t number : order) {
    const WindowRecord& r = windows.at(number);
    const AppState* owner = app(r.owner);
    if (r.layer == 0 && r.node && isOnScreen(r) && owner &&
        owner->policy == platform::NSApplicationActivationPolicyRegular) {
      activate(r.owner);
      return;
    }
  }
}

void World::State::setMinimized(NodeState& n, bool minimized) {
  WindowRecord* r = record(n.window);
  if (n.role != "AXWindow" || !r || r->minimized == minimized) return;
  AppState& a = apps.at(n.key.pid);
  r->minimized = minimized;
  if (minimized) {
    sendBack(n.window);
    post(n.key, "AXWindowMiniaturized");
    dropWindowFocus(a, n.key.id);
  } else {
    raise(n.window);
    post(n.key, "AXWindowDeminiaturized");
    focusWindow(a, n.key.id, true);
  }
}

}  // namespace tolka::sim
