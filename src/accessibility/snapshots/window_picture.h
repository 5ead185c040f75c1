// Window pictures: one window captured by the screenshot tool, with the application's own windows in
// front of it painted in when the window is on top, measured against the window's frame so that pixels
// map back to screen points.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "accessibility/window_records.h"
#include "accessibility/windows.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace tolka {

inline constexpr const char* kScreenshotToolPath = "/usr/sbin/screencapture";

struct PicturedDialog {
  std::uint32_t id = 0;
  // Relative to the pictured window's origin.
  platform::Rect frame;
  friend bool operator==(const PicturedDialog&, const PicturedDialog&) = default;
};

struct Picture {
  platform::Bytes data;  // PNG
  int width = 0;
  int height = 0;
  // Pixels per point, horizontally and vertically: the picture may be accepted with axes that differ.
  double scale = 0;
  double scaleY = 0;
  // The picture frame's origin minus the window frame's origin, in points.
  platform::Point offset;
  // Back to front.
  std::vector<PicturedDialog> dialogs;

  Picture() = default;
  // Takes the picture of `window`; `onTop`: its application has keyboard focus and it is the topmost
  // normal window at its centre. Throws TolkaError, or the platform's error when the folder or the tool
  // cannot be had. Leaves no folder, file or child process behind.
  Picture(const WindowInfo& window, pid_t pid, bool onTop);
};

struct WindowPictureLayer {
  std::uint32_t id = 0;
  platform::Rect frame;  // screen points, top-left origin
  bool isDialog = false;
  friend bool operator==(const WindowPictureLayer&, const WindowPictureLayer&) = default;
};

// Whether a window's picture takes in the windows attached to it, or shows the window alone.
enum class Capture { withAttached, onlyThisWindow };

// One run of the screenshot tool for window `id`, writing into `folder`; none when the tool failed or
// its file cannot be read. `deadline` in seconds of uptime.
std::optional<platform::Bytes> windowPNG(std::uint32_t id, const std::string& folder, Capture capture, double deadline);

// The application's windows to paint over the frame `over`, back to front, from the window server's
// records (front to back).
std::vector<WindowPictureLayer> pictureLayers(const std::vector<WindowRecord>& windows, pid_t pid,
                                              const platform::Rect& over, const std::set<std::uint32_t>& dialogs = {});

// The frames of the application's on-screen normal-layer windows, front to back.
std::vector<platform::Rect> appWindowFrames(pid_t pid);

bool sameDialogs(const std::vector<PicturedDialog>& first, const std::vector<PicturedDialog>& second);

}  // namespace tolka
