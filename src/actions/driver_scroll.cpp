// The scroll tool: a pixel wheel event on the scroll area around the target (or the window's first one),
// else the area's scroll bar moved through accessibility when the area has no frame, else a wheel event
// at the target or the window's middle. It does not check that the content moved: the frame's settle
// and the agent's next look show it.
#include <cmath>
#include <tuple>
#include <unordered_set>

#include "accessibility/ax_calls.h"
#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "platform/clock.h"

namespace tolka {

namespace {

using platform::Element;

// scroll's arguments.
struct ScrollArguments {
  std::string direction;
  double amount = 1.0;
  bool vertical = false;
  // A row or pixels: the call names a point.
  bool pointTarget = false;
  Aim aim;

  explicit ScrollArguments(const Json& arguments) : aim(arguments) {
    const auto given = arguments.find("direction");
    if (given != arguments.end() && given->is_string()) direction = given->get<std::string>();
    const auto pages = arguments.find("amount");
    if (pages != arguments.end() && pages->is_number()) amount = pages->get<double>();
    vertical = direction == "up" || direction == "down";
    pointTarget = arguments.contains("element_token") || arguments.contains("x");
  }
};

constexpr double kSearchTime = 5.0;
constexpr int kClimbLimit = 60;
constexpr double kPage = 0.8;
constexpr double kBarPage = 0.15;

// The scroll areas met on the way from an element up to its window.
struct Areas {
  std::optional<std::pair<Element, platform::Rect>> framed;
  std::optional<Element> frameless;
};

bool isScrollArea(const Element& element) { return axString(element, "AXRole") == "AXScrollArea"; }

// The window's first scroll area whose frame meets the window, depth first in child order; else its
// first one without a frame; none when the time runs out first.
std::optional<Element> firstScrollArea(const WindowInfo& window) {
  const double deadline = platform::uptime() + kSearchTime;
  std::vector<Element> pending{window.element};
  std::unordered_set<Element, platform::ElementHash> visited;
  std::optional<Element> frameless;
  while (!pending.empty()) {
    const Element element = pending.back();
    pending.pop_back();
    if (platform::uptime() > deadline) break;
    if (!visited.insert(element).second) continue;
    if (isScrollArea(element)) {
      const std::optional<platform::Rect> frame = axFrame(element);
      if (frame && frame->intersects(window.frame)) return element;
      if (!frame && !frameless) frameless = element;
    }
    const std::vector<Element> children = axChildren(element);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return frameless;
}

// From `start` up towards the window: the first scroll area with a frame, and the first one without.
Areas climb(std::optional<Element> start, const WindowInfo& window) {
  Areas areas;
  std::optional<Element> at = std::move(start);
  for (int step = 0; at && step < kClimbLimit; ++step) {
    if (isScrollArea(*at)) {
      if (const std::optional<platform::Rect> frame = axFrame(*at)) {
        areas.framed.emplace(*at, *frame);
        return areas;
      }
      if (!areas.frameless) areas.frameless = at;
    }
    if (*at == window.element) break;
    at = axElement(*at, "AXParent");
  }
  return areas;
}

// The frameless area's scroll bar moved by accessibility; false when that route does not apply or the
// bar refused.
bool scrollBar(const Element& area, const WindowInfo& window, const ScrollArguments& arguments) {
  const std::optional<Element> bar =
      axElement(area, arguments.vertical ? "AXVerticalScrollBar" : "AXHorizontalScrollBar");
  if (!bar) return false;
  const std::optional<double> value = numberValue(ax(*bar, "AXValue"));
  if (!value) return false;
  const double min = numberValue(ax(*bar, "AXMinValue")).value_or(0);
  const double max = numberValue(ax(*bar, "AXMaxValue")).value_or(1.0);
  const bool back = arguments.direction == "up" || arguments.direction == "left";
  double moved = *value + (max - min) * (back ? -kBarPage : kBarPage) * arguments.amount;
  if (moved < min) moved = min;
  if (moved > max) moved = max;
  if (!arguments.pointTarget) Driver::showCursor(*bar, window, AgentCursor::Cue::point);
  return std::isfinite(moved) && axSet(*bar, "AXValue", platform::AXAny(moved));
}

// A wheel event at the target, or at the window's middle.
Json wheelAtTarget(Driver& driver, pid_t pid, const WindowInfo& window, const ScrollArguments& arguments) {
  const Aim& aim = arguments.aim;
  platform::Point point{window.frame.midX(), window.frame.midY()};
  if (aim.token) {
    const auto [atRow, rowWindow] = driver.snapshots.rowPoint(pid, *aim.token);
    if (aim.window && *aim.window != rowWindow.id) throw TolkaError{kStale};
    point = atRow;
  } else if (arguments.pointTarget) {
    if (!aim.pixels) throw TolkaError{kUseRowOrPixels};
    if (!aim.snapshot) throw TolkaError{kNoSnapshotId};
    const std::uint32_t shot = aim.window ? *aim.window : chooseWindow(pid, std::nullopt).id;
    point = driver.snapshots.point(pid, shot, *aim.snapshot, aim.pixels->x, aim.pixels->y).first;
  } else {
    AgentCursor::shared().show(point, AgentCursor::Cue::point);
  }
  const double extent = arguments.vertical ? window.frame.size.height : window.frame.size.width;
  wheel(pid, window, point, arguments.direction, arguments.amount * kPage * extent);
  return reply("scrolled.");
}

}  // namespace

Json Driver::scroll(const ToolCall& call) {
  const pid_t pid = call.pid;
  const ScrollArguments arguments(call.arguments);
  const Aim& aim = arguments.aim;
  std::optional<Element> start;
  WindowInfo window;
  if (aim.token) {
    std::tie(start, window) = snapshots.row(pid, *aim.token);
    showCursor(*start, window, AgentCursor::Cue::point);
  } else if (call.arguments.contains("x")) {
    std::tie(start, window) = hit(pid, aim, AgentCursor::Cue::point);
  } else {
    window = chooseWindow(pid, aim.window);
    start = firstScrollArea(window);
  }
  const Areas areas = climb(start, window);
  if (areas.framed) {
    const std::optional<platform::Rect> visible = platform::intersection(areas.framed->second, window.frame);
    if (!visible) throw TolkaError{"the scroll area is outside its window."};
    const platform::Point middle{visible->midX(), visible->midY()};
    if (!arguments.pointTarget) AgentCursor::shared().show(middle, AgentCursor::Cue::point);
    const double extent = arguments.vertical ? visible->size.height : visible->size.width;
    wheel(pid, window, middle, arguments.direction, arguments.amount * kPage * extent);
    return reply("scrolled.");
  }
  if (areas.frameless && scrollBar(*areas.frameless, window, arguments)) return reply("scrolled.");
  return wheelAtTarget(*this, pid, window, arguments);
}

}  // namespace tolka
