// The snapshot store and get_window_state: every look at a window is kept, with its numbered rows and
// its picture's measures, so that later tool calls can name a row by its element token or a point by
// screenshot pixels. Row numbers stay with their element from look to look.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "accessibility/snapshots/tree_walk.h"
#include "accessibility/snapshots/window_picture.h"
#include "accessibility/windows.h"
#include "base/json_fwd.h"
#include "platform/ax.h"
#include "platform/geometry.h"

namespace tolka {

// Snapshots kept after a look: this many normally, never more than twice as many.
inline constexpr std::size_t kKeptSnapshots = 20;
// A pid's element-to-number map is emptied once it holds this many entries.
inline constexpr std::size_t kNumbersLimit = 20001;
inline constexpr double kLookSeconds = 5;
inline constexpr long kDefaultRowBudget = 500;
// The pause after a Chromium-family application is asked for its web content.
inline constexpr double kWebTreeSeconds = 0.4;

// Applications whose web-content accessibility was switched on; only grows. Request thread only.
extern std::set<pid_t> webTreesOn;

// One numbered row of a look.
struct RowRef {
  platform::Element element;
  RowSource source;
};

// One look.
struct Snapshot {
  std::string id;  // 12 upper-case hexadecimal characters
  pid_t pid = 0;
  WindowInfo window;  // as chosen at the start of the look
  std::map<long, RowRef> refs;
  std::optional<platform::Size> pixels;  // the screenshot's size; none without one
  // Pixels per point of the screenshot, or the display's without one; the vertical one beside the
  // horizontal, so that a pixel's y maps back through its own axis.
  double scale = 1;
  double scaleY = 1;
  platform::Point offset;               // the screenshot's origin minus the window's, in points
  std::vector<PicturedDialog> dialogs;  // shown in the screenshot, window-relative, back to front
  // The snapshot holding this window's latest screenshot: this one's own id when it took one.
  std::optional<std::string> picture;
};

// A stored snapshot as eviction sees it.
struct KeptLook {
  std::string window;  // pid and window number
  bool hasPicture = false;
};

// Which of the stored snapshots (oldest first) to let go after a look: none while `cap` holds them all;
// the oldest beyond twice the cap; otherwise the oldest, never the newest, that is not the latest
// picture of its window; none when every candidate is such a picture.
std::optional<std::size_t> snapshotToDrop(const std::vector<KeptLook>& entries, std::size_t cap);

class Snapshots {
 public:
  // get_window_state: looks at the window and stores the look. `windowId` as read from the arguments.
  Json state(pid_t pid, std::optional<std::uint32_t> windowId, const Json& arguments);

  // Resolvers of what an earlier look showed (resolve.cpp). A row's element and its window now.
  std::pair<platform::Element, WindowInfo> row(pid_t pid, const std::string& token);
  // A screen point inside the row's visible part that hits the row, and its window.
  std::pair<platform::Point, WindowInfo> rowPoint(pid_t pid, const std::string& token);
  // The screen point under pixels of the window's latest screenshot, and the window (or dialog) there.
  std::pair<platform::Point, WindowInfo> point(pid_t pid, std::uint32_t windowId, const std::string& snapshotId,
                                               double x, double y);
  // The window of the first stored snapshot of the pid whose id and a colon begin the token.
  std::optional<std::uint32_t> windowID(pid_t pid, const std::string& token) const;

 private:
  WindowInfo currentWindow(const Snapshot& snapshot) const;
  // A new look's snapshot: its picture's measures, or the display's scale and the window's latest
  // picture among those kept.
  Snapshot record(pid_t pid, const WindowInfo& window, std::map<long, RowRef> refs,
                  const std::optional<Picture>& picture) const;
  // Lets go of at most one stored snapshot, as `snapshotToDrop` says.
  void evict();

  std::vector<Snapshot> kept_;  // oldest first
  std::map<pid_t, std::unordered_map<platform::Element, long, platform::ElementHash>> numbers_;
  std::map<pid_t, long> nextNumber_;
};

}  // namespace tolka
