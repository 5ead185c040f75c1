// Whether a window is a LibreOffice Calc spreadsheet window, and where in its sheet keyboard focus sits.
// Calc's own routes are not built yet: no window counts as one, so every caller takes its general route.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "accessibility/windows.h"
#include "platform/ax.h"

namespace tolka {

inline bool isCalcWindow(pid_t, const WindowInfo&) { return false; }

// The focused cell of the sheet table, or its editor, when keyboard focus is on one (titled `address`
// when `exactCell`).
inline std::optional<platform::Element> calcKeyTarget(const platform::Element&, const WindowInfo&,
                                                      const platform::Element&, const std::string&, bool) {
  return std::nullopt;
}

}  // namespace tolka
