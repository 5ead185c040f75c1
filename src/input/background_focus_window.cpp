// The window-server side of background focus: a real click on a window's title bar, and raising a
// window over its own application's windows.
#include <cstdint>
#include <optional>

#include "accessibility/ax_calls.h"
#include "accessibility/window_records.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "input/background_focus.h"
#include "input/mouse_gestures.h"
#include "input/seller_on_top.h"
#include "platform/window_server.h"

namespace tolka {

namespace {

// Below the window's top edge, inside its title bar.
constexpr double kTitleBarDepth = 8;
constexpr double kAfterClick = 0.05;

// The click may bring the target's windows over the seller's: they are kept on top afterwards, on every
// way out.
struct KeepSellerAfter {
  pid_t target;
  ~KeepSellerAfter() { keepSellerOnTop(target); }
};

void click(pid_t pid, const WindowInfo& window) {
  const Spot spot{{window.frame.midX(), window.frame.minY() + kTitleBarDepth}, window};
  clickAt(
      pid, window, Button::left, 1, [&] { return spot; }, nullptr, std::nullopt);
  sleepConnected(kAfterClick);
}

// Whether raising the target is wanted: only its own application's windows cover it. Higher layers
// (floating panels) stay above it whatever happens.
bool raiseWanted(pid_t pid, const WindowInfo& window) {
  const std::optional<Covering> cover = covering(window.id, pid);
  if (!cover || cover->window.owner != pid || !cover->window.layer) throw TolkaError{kPositionUnconfirmed};
  if (cover->unread) {
    throw TolkaError{kCoverUnconfirmed};
  }
  return cover->own && !cover->others;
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
  if (!raised && !unneeded) throw TolkaError{TolkaError::Kind::appCouldNot, kNotRaised};
}

}  // namespace tolka
