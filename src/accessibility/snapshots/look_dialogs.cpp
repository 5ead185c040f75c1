/*
 * Lets keyboard focus decide whether a look shows dialogs at all: `lookDialogs` asks
 * `focusLeavesDialogs` first, and on a no returns an empty list without computing the dialogs.
 */
#include "accessibility/snapshots/look_dialogs.h"

#include <cstdint>
#include <optional>

#include "accessibility/ax_calls.h"
#include "platform/ax.h"

namespace tolka {

using platform::Element;

bool focusLeavesDialogs(pid_t pid) {
  const Element app = appElement(pid);
  const std::optional<Element> focused = axElement(app, "AXFocusedUIElement");
  if (!focused || axString(*focused, "AXRole") == "AXWindow") return true;
  const std::optional<Element> window = axElement(*focused, "AXWindow");
  // A focused control that names no window hides the dialogs, and so does a window whose number
  // cannot be read below.
  if (!window) return false;
  axPrepare(*window);
  std::uint32_t number = 0;
  return platform::axBackend().getWindow(*window, number) == platform::kAXErrorSuccess &&
         cameUpInAction.contains(number);
}

std::vector<WindowInfo> lookDialogs(pid_t pid, const std::vector<WindowInfo>& windows, const WindowInfo& over) {
  if (!focusLeavesDialogs(pid)) return {};
  return dialogs(windows, over);
}

}  // namespace tolka
