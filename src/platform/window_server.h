// The window server: window lists, levels, displays. One function per platform call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace tolka::platform {

// CGWindowListCopyWindowInfo answers loosely typed dictionaries; JSON keeps them loose, so that a
// malformed entry (a missing number, bounds that are not a dictionary) can be staged. Keys:
// "kCGWindowNumber", "kCGWindowOwnerPID", "kCGWindowLayer", "kCGWindowBounds" {"X","Y","Width","Height"},
// "kCGWindowName", "kCGWindowIsOnscreen".
using WindowInfoList = nlohmann::ordered_json;

inline constexpr int kCGWindowListOptionAll = 0;
inline constexpr int kCGWindowListOptionOnScreenOnly = 1;
inline constexpr int kCGWindowListOptionOnScreenAboveWindow = 2;
inline constexpr int kCGWindowListOptionOnScreenBelowWindow = 4;
inline constexpr int kCGWindowListOptionIncludingWindow = 8;
inline constexpr int kCGWindowListExcludeDesktopElements = 16;

inline constexpr int kCGDraggingWindowLevelKey = 12;
inline constexpr int kCGHelpWindowLevelKey = 16;

struct DisplayMode {
  std::size_t pixelWidth = 0;  // CGDisplayModeGetPixelWidth
  std::size_t width = 0;       // CGDisplayModeGetWidth, in points
};

class WindowServerBackend {
 public:
  virtual ~WindowServerBackend() = default;
  // Front to back for the on-screen options; none when the server gives no list.
  virtual std::optional<WindowInfoList> copyWindowInfo(int option, std::uint32_t relativeToWindow) = 0;
  virtual int windowLevelForKey(int key) = 0;
  // CGGetDisplaysWithPoint.
  virtual std::vector<std::uint32_t> displaysWithPoint(Point point) = 0;
  // CGDisplayCopyDisplayMode; none when the display has no mode.
  virtual std::optional<DisplayMode> displayMode(std::uint32_t display) = 0;
};

WindowServerBackend& windowServer();
void installWindowServer(WindowServerBackend* backend);

}  // namespace tolka::platform
