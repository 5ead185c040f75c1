// The first mouse: a left button going down in a window that is not the app's key window, or in an app
// that does not believe it is active. AppKit makes the window key and hands the press to the view under
// it only where the view accepts a first mouse, which a view does not unless it says so.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - Toolbar items and the window's title-bar buttons (close, minimise, zoom, full screen) accept it, as
//   they do in AppKit's own windows; rows as the app's TableFirstMouse variant says; every other control
//   only under FirstMouse::deliveredAlways.
// - A press that was swallowed leaves nothing for its release: the release completes no click.
// - The seller's hardware click also brings the window to the front; a click another process posted does
//   what the app's AddressedClick variant says (activation_events.cpp).
#include "platform/sim/app_model.h"

namespace tolka::sim {

namespace {

bool isWindowButton(const NodeState& n) {
  return n.role == "AXButton" && (n.subrole == "AXCloseButton" || n.subrole == "AXMinimizeButton" ||
                                  n.subrole == "AXZoomButton" || n.subrole == "AXFullScreenButton");
}

bool inToolbar(const World::State& s, const NodeState& n) {
  for (std::optional<std::uint64_t> up = n.parent; up && *up != 0; up = s.nodes.at(*up).parent) {
    const NodeState& above = s.nodes.at(*up);
    if (above.role == "AXToolbar") return true;
    if (above.role == "AXWindow" || above.role == "AXSheet") return false;
  }
  return false;
}

}  // namespace

bool isFirstMouse(const AppState& a, std::uint64_t window) { return !a.believesActive || a.focusedWindow != window; }

bool acceptsFirstMouse(const World::State& s, const AppState& a, const NodeState& n) {
  if (a.variants.firstMouse == FirstMouse::deliveredAlways) return true;
  if (n.role == "AXRow") return a.variants.tableFirstMouse == TableFirstMouse::accepted;
  return isWindowButton(n) || inToolbar(s, n);
}

void takeFirstMouse(World::State& s, AppState& a, const EventRecord& e, std::uint64_t window) {
  if (postedByProcess(s, e)) return takeAddressedClick(s, a, window);
  s.focusWindow(a, window, Becomes::keyAndMain);
  s.raise(s.nodes.at(window).window);
}

}  // namespace tolka::sim
