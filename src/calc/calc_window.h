// Whether a window is a LibreOffice Calc spreadsheet window. Calc's own routes are not built yet: no
// window counts as one, so every caller takes its general route.
#pragma once

#include <sys/types.h>

#include "accessibility/windows.h"

namespace tolka {

inline bool isCalcWindow(pid_t, const WindowInfo&) { return false; }

}  // namespace tolka
