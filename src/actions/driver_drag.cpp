// The drag tool: the left button goes down on the source, the pointer travels to the destination while
// it is held, and comes up there, all as events addressed to the application's windows; the seller's
// pointer never moves. Two short nudges first give the application the chance to begin a drag-and-drop
// operation; when it does, the button comes up only once its drag image has gone.
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "accessibility/ax_calls.h"
#include "accessibility/waits.h"
#include "accessibility/window_records.h"
#include "actions/driver.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "platform/clock.h"
#include "platform/pasteboard.h"

namespace tolka {

namespace {

using platform::Point;

constexpr std::array<double, 2> kDragNudges = {8.0, 16.0};
constexpr double kGlideSpeed = 1500;  // points per second
constexpr double kGlideLeast = 0.2;
constexpr double kGlideRate = 120;  // steps per second
constexpr double kNudgeWait = 0.15;
constexpr double kNudgePoll = 0.002;
constexpr double kImageWait = 0.5;
constexpr double kImagePoll = 0.004;
constexpr int kRestEvents = 20;
constexpr double kRestStep = 0.002;
constexpr int kImageEndRounds = 5;
constexpr double kImageEndWait = 0.2;
constexpr double kImageEndPoll = 0.01;
// A destination row taller than this is entered near the edge the pointer comes from.
constexpr double kTallRow = 8;
constexpr double kRowInsetShare = 0.25;
constexpr double kRowInsetMost = 4;

std::int64_t dragCount() { return platform::pasteboards().changeCount({platform::NSPasteboardNameDrag}); }

// Whether the application shows an on-screen window at the dragging window level: its drag image.
bool dragSessionShowing(pid_t pid) {
  const auto records = windowRecords(platform::kCGWindowListOptionOnScreenOnly);
  if (!records) return false;
  const int level = platform::windowServer().windowLevelForKey(platform::kCGDraggingWindowLevelKey);
  for (const WindowRecord& r : *records) {
    if (r.owner == pid && r.layer == level) return true;
  }
  return false;
}

// Whether the window server still has the window; a list that cannot be read says nothing against it.
bool stillListed(std::uint32_t number) {
  const auto records = windowRecords(platform::kCGWindowListOptionIncludingWindow, number);
  return !records ||
         std::any_of(records->begin(), records->end(), [&](const WindowRecord& r) { return r.number == number; });
}

// A string argument; none when absent or not a string.
std::optional<std::string> stringArgument(const Json& arguments, const std::string& name) {
  const auto value = arguments.find(name);
  if (value == arguments.end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// One end of the drag as a pointing target in `window`: the row "<end>_token", or the pixels "<end>_x",
// "<end>_y" of the screenshot "snapshot_id".
Aim endOf(const Json& arguments, const std::string& end, std::optional<std::uint32_t> window) {
  Aim aim;
  aim.token = stringArgument(arguments, end + "_token");
  const auto x = arguments.find(end + "_x");
  const auto y = arguments.find(end + "_y");
  if (x != arguments.end() && y != arguments.end() && x->is_number() && y->is_number()) {
    aim.pixels = Point{x->get<double>(), y->get<double>()};
  }
  aim.snapshot = stringArgument(arguments, "snapshot_id");
  aim.window = window;
  return aim;
}

Point along(Point from, Point to, double share) {
  return {from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
}

double distanceBetween(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// One call of the drag tool: its ends, where the pointer is, and the drag board's count before the press.
class Drag {
 public:
  Drag(Driver& driver, pid_t pid, const Json& arguments) : driver_(driver), pid_(pid) {
    const std::optional<std::uint32_t> window = dragWindow(arguments);
    from_ = endOf(arguments, "from", window);
    to_ = endOf(arguments, "to", window);
  }

  void run() {
    const Spot source = driver_.target(pid_, from_);
    destination_ = destination();
    raiseForInput(pid_, source.window);
    makeKeyForMouse(pid_, source.window);
    initialCount_ = dragCount();
    FocusGuard::lendKeyboard(pid_, Lend::begin);
    std::exception_ptr failure;
    try {
      pressMouse(
          pid_, source.window, Button::left, 1, nullptr, [this] { return resolve(); },
          [this](const Spot& down, Spot& release) { hold(down, release); });
    } catch (...) {
      failure = std::current_exception();
    }
    FocusGuard::lendKeyboard(pid_, Lend::end);
    if (failure) std::rethrow_exception(failure);
    // Events to a window that has gone are made and posted all the same: a source window that closed
    // during the drag took it with it.
    if (!stillListed(source.window.id)) throw TolkaError{kStale};
  }

 private:
  // The window both ends are in: "window_id" when given. Pixels name their window; so does a lone row.
  // When neither does, the window of the row given, else the one the application would act in.
  std::optional<std::uint32_t> dragWindow(const Json& arguments) {
    if (arguments.contains("window_id")) return windowID(arguments);
    const std::optional<std::string> from = stringArgument(arguments, "from_token");
    const std::optional<std::string> to = stringArgument(arguments, "to_token");
    if (from && to) return std::nullopt;
    if (const auto row = from ? from : to) return driver_.snapshots.row(pid_, *row).second.id;
    return chooseWindow(pid_, std::nullopt).id;
  }

  // The destination spot; a row taller than kTallRow is entered just inside the edge the source faces.
  Spot destination() {
    Spot spot = driver_.target(pid_, to_);
    if (!to_.token) return spot;
    const platform::Element row = driver_.snapshots.row(pid_, *to_.token).first;
    const std::optional<platform::Rect> frame = axFrame(row);
    if (!frame || !(frame->size.height > kTallRow)) return spot;
    const Point source = driver_.target(pid_, from_).point;
    const double inset = std::min(kRowInsetShare * frame->size.height, kRowInsetMost);
    spot.point.y = source.y > frame->midY() ? frame->minY() + inset : frame->maxY() - inset;
    return spot;
  }

  // Both ends afresh: the destination for the hold, the source for the press.
  Spot resolve() {
    destination_ = destination();
    return driver_.target(pid_, from_);
  }

  bool countMoved() const { return dragCount() != initialCount_; }

  // Posts one dragged event at `point`, addressed to the destination window where it lies in it.
  void post(Point point, Spot& release) {
    const WindowInfo& window = destination_.window.frame.contains(point) ? destination_.window : downWindow_;
    const platform::Event event = windowMouse(platform::kCGEventLeftMouseDragged, point, window, 1);
    platform::events().setDoubleValueField(event, platform::kCGMouseEventDeltaX, point.x - release.point.x);
    platform::events().setDoubleValueField(event, platform::kCGMouseEventDeltaY, point.y - release.point.y);
    FocusGuard::checkAction(pid_);
    postInput(event, pid_);
    release = {point, window};
  }

  // Whether the drag board's count moved within `seconds`, the guard consulted at every look.
  bool sessionBegan(double seconds) {
    return waitUntil(
        seconds,
        [this] {
          FocusGuard::checkAction(pid_);
          return countMoved();
        },
        kNudgePoll);
  }

  // Sleeps until `time` of uptime, not at all when it has passed.
  static void sleepUntil(double time) { sleepConnected(std::max(0.0, time - platform::uptime())); }

  // True when a drag-and-drop operation began during the nudges.
  bool nudge(const Spot& down, Spot& release) {
    const Point to = destination_.point;
    const double distance = distanceBetween(down.point, to);
    for (const double n : kDragNudges) {
      if (!(distance > n)) break;
      FocusGuard::lendKeyboard(pid_, Lend::begin);
      post(along(down.point, to, n / distance), release);
      if (sessionBegan(kNudgeWait)) return true;
    }
    return false;
  }

  // The smooth travel from where the pointer is to the destination; true when a drag-and-drop
  // operation began on the way.
  bool glide(Spot& release) {
    const Point start = release.point;
    const Point to = destination_.point;
    const double duration = std::max(distanceBetween(start, to) / kGlideSpeed, kGlideLeast);
    const auto steps = static_cast<int>(std::ceil(kGlideRate * duration));
    const double t0 = platform::uptime();
    for (int i = 1; i <= steps; ++i) {
      const double u = static_cast<double>(i) / steps;
      sleepUntil(t0 + duration * u);
      if (countMoved()) return true;
      const double eased = u * u * u * (u * (6 * u - 15) + 10);
      post(along(start, to, eased), release);
    }
    return false;
  }

  void hold(const Spot& down, Spot& release) {
    downWindow_ = down.window;
    AgentCursor::shared().drag(down.point, destination_.point);
    bool session = nudge(down, release) || glide(release);
    if (session) {
      FocusGuard::lendKeyboard(pid_, Lend::begin);
      // Only gives the drag image time to appear.
      waitUntil(
          kImageWait, [this] { return dragSessionShowing(pid_); }, kImagePoll);
    }
    const double t1 = platform::uptime();
    for (int k = 1; k <= kRestEvents; ++k) {
      sleepUntil(t1 + kRestStep * k);
      post(destination_.point, release);
    }
    if (!session) return;
    for (int round = 0; round < kImageEndRounds; ++round) {
      if (waitUntil(
              kImageEndWait, [this] { return !dragSessionShowing(pid_); }, kImageEndPoll))
        return;
      post(destination_.point, release);
    }
  }

  Driver& driver_;
  const pid_t pid_;
  Aim from_;
  Aim to_;
  Spot destination_;
  WindowInfo downWindow_;
  std::int64_t initialCount_ = 0;
};

}  // namespace

Json Driver::drag(const ToolCall& call) {
  Drag(*this, call.pid, call.arguments).run();
  return reply("dragged.");
}

}  // namespace tolka
