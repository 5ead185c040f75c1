// An application's windows: its accessibility window elements joined with the window server's records,
// front to back; the window a tool call means; the dialogs in front of a window; who has keyboard focus;
// the window on top at a point.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "base/json_fwd.h"
#include "platform/ax.h"
#include "platform/geometry.h"

namespace tolka {

struct WindowInfo {
  platform::Element element;
  std::uint32_t id = 0;
  platform::Rect frame;
  bool isOnScreen = false;
  // Rank among all on-screen windows: the front-most has the highest, off-screen windows 0.
  int zIndex = 0;
};

struct CGWindowRecord {
  std::uint32_t id = 0;
  platform::Rect frame;
  bool isOnScreen = false;
  int zIndex = 0;
  int layer = 0;
};

// Window numbers that came up during agent actions; only grows. Read and written on the request thread.
extern std::set<std::uint32_t> cameUpInAction;

// The window server's records of one process; never throws.
std::vector<CGWindowRecord> cgWindows(pid_t pid);

struct WindowInventory {
  std::vector<WindowInfo> windows;           // front to back
  std::vector<platform::Element> preferred;  // "AXFocusedWindow", then "AXMainWindow", as far as read
};

WindowInventory windowInfos(pid_t pid);

bool isDialog(std::uint32_t id, const platform::Rect& at, const platform::Rect& over,
              const std::set<std::uint32_t>& among);
// The windows of `among` that are dialogs in front of `over`, front to back.
std::vector<WindowInfo> dialogs(const std::vector<WindowInfo>& among, const WindowInfo& over);
std::vector<WindowInfo> dialogsOver(pid_t pid, const WindowInfo& window);
// The front-most dialog over the window that contains the point (any, without a point), else the window.
WindowInfo dialogOver(pid_t pid, const WindowInfo& window, std::optional<platform::Point> at = std::nullopt);

// The window a tool call means: the given one, else the focused, the main, the front-most on-screen one.
WindowInfo chooseWindow(pid_t pid, std::optional<std::uint32_t> id);

// The list_windows tool.
Json listWindows(pid_t pid);

// The process that owns keyboard focus.
std::optional<pid_t> frontPID();

// The number of the topmost normal-layer on-screen window at a screen point.
std::optional<std::uint32_t> windowOnTop(platform::Point at);

}  // namespace tolka
