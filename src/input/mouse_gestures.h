// Complete mouse gestures addressed to one window of an application that may stay in the background:
// clicks, a press held while the caller moves the pointer, and a scroll. The seller's real pointer never
// moves. The target is resolved again before each button, so a window that was replaced or left the
// screen stops the gesture, and every button that went down comes up.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "accessibility/windows.h"
#include "cursor/agent_cursor.h"
#include "platform/ax.h"
#include "platform/geometry.h"

namespace tolka {

// A point on the screen (accessibility coordinates) and the window it lies in.
struct Spot {
  platform::Point point;
  WindowInfo window;
};

enum class Button { left, right };

// Gives the caller's target as a spot again each time it is called; throws.
using Resolve = std::function<Spot()>;

// All throw TolkaError; request thread, inside the action frame.
// One click at the caller's target, which must stay `window` on the screen: the pointer moved there, a
// pause, the button down with `count`, a pause, the up. The up follows every down that went out; its
// count is `release`'s answer for where the pointer moved, or `count`. Shows the agent cursor at the
// down with `cue`, when given.
void clickAt(pid_t pid, const WindowInfo& window, Button button, long count, const Resolve& resolve,
             const std::function<long(const Spot& moved)>& release, std::optional<AgentCursor::Cue> cue);
void mouseClick(pid_t pid, const WindowInfo& window, Button button, int count,
                const std::optional<platform::Element>& element, const Resolve& resolve);
// `hold` gets the spot where the button went down and the release spot, which it may change.
void pressMouse(pid_t pid, const WindowInfo& in, Button button, int count,
                const std::function<int(const Spot&)>& releaseCount, const Resolve& resolve,
                const std::function<void(const Spot& down, Spot& release)>& hold);
void wheel(pid_t pid, const WindowInfo& window, platform::Point point, const std::string& direction, double distance);

// Whether the point lies on a row of a native table or outline (on `element`'s row or cell, when
// given); never throws.
bool nativeRowAt(platform::Point point, pid_t pid, const std::optional<platform::Element>& element,
                 const WindowInfo& window);

}  // namespace tolka
