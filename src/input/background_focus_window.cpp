// The window-server side of background focus: a real click on a window's title bar, and raising a
// window over its own application's windows.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include "accessibility/ax_calls.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/tolka_error.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "input/seller_on_top.h"
#include "platform/window_server.h"

namespace tolka {

namespace {

// Below the window's top edge, inside its title bar.
constexpr double kTitleBarDepth = 8;
constexpr double kAfterMove = 0.012;
constexpr double kButtonHeld = 0.01;
constexpr double kAfterClick = 0.05;

constexpr const char* kUnplacedMessage =
    "could not confirm the target window's position on screen. Look at the window again.";

// The click may bring the target's windows over the seller's: they are kept on top afterwards, on every
// way out.
struct KeepSellerAfter {
  pid_t target;
  ~KeepSellerAfter() { keepSellerOnTop(target); }
};

void click(pid_t pid, const WindowInfo& window) {
  const platform::Point point{window.frame.midX(), window.frame.minY() + kTitleBarDepth};
  if (!window.isOnScreen) throw TolkaError{awayMessage};
  FocusGuard::requireProtectedInput(pid);
  postInput(windowMouse(platform::kCGEventMouseMoved, point, window), pid);
  sleepConnected(kAfterMove);
  const platform::Event down = windowMouse(platform::kCGEventLeftMouseDown, point, window, 1);
  const platform::Event up = windowMouse(platform::kCGEventLeftMouseUp, point, window, 1);
  FocusGuard::withFocusChange(pid, false, [&] { postInput(down, pid); });
  std::exception_ptr disconnected;
  try {
    sleepConnected(kButtonHeld);
  } catch (const TolkaError&) {
    // A button left down would stay down in the app: the up goes out first.
    disconnected = std::current_exception();
  }
  postButtonUp(pid, platform::kCGEventLeftMouseUp, point, window, 1, up);
  if (disconnected) std::rethrow_exception(disconnected);
  sleepConnected(kAfterClick);
}

// Whether raising the target is wanted: only its own application's windows cover it. Higher layers
// (floating panels) stay above it whatever happens.
bool raiseWanted(pid_t pid, const WindowInfo& window) {
  const std::optional<platform::WindowInfoList> list =
      platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
  if (!list || !list->is_array()) throw TolkaError{kUnplacedMessage};
  const auto target = std::find_if(list->begin(), list->end(), [&](const Json& entry) {
    return exactIntegerAt<std::uint32_t>(entry, "kCGWindowNumber") == window.id;
  });
  if (target == list->end()) throw TolkaError{kUnplacedMessage};
  const std::optional<int> targetLayer = exactIntegerAt<int>(*target, "kCGWindowLayer");
  if (exactIntegerAt<pid_t>(*target, "kCGWindowOwnerPID") != pid || !targetLayer) throw TolkaError{kUnplacedMessage};
  bool own = false;
  bool others = false;
  for (auto entry = list->begin(); entry != target; ++entry) {
    const std::optional<pid_t> owner = exactIntegerAt<pid_t>(*entry, "kCGWindowOwnerPID");
    const std::optional<int> layer = exactIntegerAt<int>(*entry, "kCGWindowLayer");
    if (!owner || *owner <= 0 || !layer) {
      throw TolkaError{"could not confirm which windows a raise would cover. Choose the app's focused window."};
    }
    if (*layer > *targetLayer) continue;
    (*owner == pid ? own : others) = true;
  }
  return own && !others;
}

}  // namespace

void clickTitleBar(pid_t pid, const WindowInfo& window) {
  const KeepSellerAfter keep{pid};
  click(pid, window);
}

void raiseForInput(pid_t pid, const WindowInfo& window) {
  bool unneeded = false;
  const bool raised = axDo(window.element, "AXRaise", [&] {
    unneeded = !raiseWanted(pid, window);
    return !unneeded;
  });
  if (!raised && !unneeded) throw TolkaError{"the app could not raise the target window."};
}

}  // namespace tolka
