#include "input/seller_on_top.h"

#include <optional>

#include "accessibility/window_records.h"
#include "platform/ax.h"
#include "platform/clock.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace tolka {

namespace {

// Short enough that a hung seller application cannot hold up the agent's call; the loops try again on
// their next pass anyway.
constexpr float kSellerTimeout = 0.1f;

std::optional<pid_t> frontmostPid() {
  const auto front = platform::workspace().frontmostApplication();
  if (!front) return std::nullopt;
  return front->processIdentifier;
}

// The application frontmost now, unless that is the target (or none is): then there is nothing to keep.
std::optional<pid_t> sellerFacing(pid_t target) {
  const std::optional<pid_t> front = frontmostPid();
  if (!front || *front == target) return std::nullopt;
  return front;
}

platform::Element bounded(platform::Element element) {
  platform::axBackend().setMessagingTimeout(element, kSellerTimeout);
  return element;
}

// The seller's application as noted when a loop or watcher starts. Its calls are plain platform
// requests, not the timed wrappers: they run off the request thread, go to the seller rather than the
// target, must not pass the focus guard, and their failures are of no interest.
class Seller {
 public:
  explicit Seller(pid_t pid) : pid_(pid), app_(bounded(platform::axBackend().createApplication(pid))) {}

  pid_t pid() const { return pid_; }

  // Once the seller has moved on to another application, its old window is no longer theirs to keep up.
  void raiseFocusedWindow() const {
    if (frontmostPid() != pid_) return;
    platform::AXAny value;
    if (platform::axBackend().copyAttributeValue(app_, "AXFocusedWindow", value) != platform::kAXErrorSuccess) return;
    const platform::Element* window = value.get<platform::Element>();
    if (!window) return;
    // The time-out belongs to the handle, and the window's handle is a new one.
    platform::axBackend().performAction(bounded(*window), "AXRaise");
  }

 private:
  pid_t pid_;
  platform::Element app_;
};

void sleepMicroseconds(long microseconds) { platform::sleepFor(static_cast<double>(microseconds) / 1e6); }

}  // namespace

bool targetAbove(pid_t seller, pid_t target) {
  const auto windows =
      windowRecords(platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements);
  if (!windows) return false;
  for (const WindowRecord& window : *windows) {
    // Menus, panels and overlays stand above every document window whoever owns them; only the normal
    // layer tells whose window the seller sees covered.
    if (window.layer != 0) continue;
    if (window.owner == seller) return false;
    if (window.owner == target) return true;
  }
  return false;
}

void keepSellerOnTop(pid_t target, double forSeconds, long everyMicroseconds) {
  const std::optional<pid_t> sellerPid = sellerFacing(target);
  if (!sellerPid) return;
  const Seller seller(*sellerPid);
  const double deadline = platform::uptime() + forSeconds;
  do {
    if (targetAbove(seller.pid(), target)) seller.raiseFocusedWindow();
    sleepMicroseconds(everyMicroseconds);
  } while (platform::uptime() < deadline);
}

SellerWatcher::SellerWatcher(pid_t target, Raise raise, long everyMicroseconds) {
  running_.enter();
  platform::globalAsync([this, target, raise, everyMicroseconds] {
    if (const std::optional<pid_t> sellerPid = sellerFacing(target)) {
      const Seller seller(*sellerPid);
      do {
        if (raise == Raise::always || targetAbove(seller.pid(), target)) seller.raiseFocusedWindow();
        sleepMicroseconds(everyMicroseconds);
      } while (!stop_.wait(platform::uptime()));
    }
    running_.leave();
  });
}

SellerWatcher::~SellerWatcher() {
  stop_.signal();
  running_.wait(std::nullopt);
}

void whileWatchingSellerOnTop(pid_t target, const std::function<void()>& body) {
  const SellerWatcher watcher(target, Raise::whenTargetAbove, 2000);
  body();
}

}  // namespace tolka
