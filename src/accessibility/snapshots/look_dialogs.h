// Which windows a look shows as dialogs over its window. The picture and the look decide it by this one
// rule; the resolver of screenshot points counts every dialog, so that one the picture did not show
// covers the pixels under it instead of letting a click through to the window beneath.
#pragma once

#include <sys/types.h>

#include <vector>

#include "accessibility/windows.h"

namespace tolka {

// Whether the application's keyboard focus lets the windows that came up during actions stand as
// dialogs: nothing is focused, a window is, or the focused control lies inside one of those windows (a
// dialog holding focus in its own field is still a dialog). Errors of the reads pass out.
bool focusLeavesDialogs(pid_t pid);

// The dialogs in front of `over` among `windows` (front to back), none when focus rests on a control
// outside them.
std::vector<WindowInfo> lookDialogs(pid_t pid, const std::vector<WindowInfo>& windows, const WindowInfo& over);

}  // namespace tolka
