#include "cursor/agent_cursor.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/dispatch.h"
#include "platform/process.h"
#include "platform/workspace.h"

namespace tolka {

namespace {

using platform::Point;
using platform::Rect;
using platform::Screen;

constexpr double kTravel = 0.3;
constexpr double kShown = 2.2;
constexpr double kOrderOutAfter = 2.25;
// How far around its path the arrow can reach a screen.
constexpr double kReach = 42;

std::mutex made;
std::shared_ptr<AgentCursor> instance;

// The accessibility space to AppKit's: y up from the bottom of the first screen, whose top is `top`.
Point appKit(Point p, double top) { return {p.x, top - p.y}; }

bool onScreen(const Screen& screen, Point p) {
  const Rect& f = screen.frame;
  return f.minX() <= p.x && p.x < f.maxX() && f.minY() < p.y && p.y <= f.maxY();
}

double area(const Rect& a, const Rect& b) {
  const std::optional<Rect> common = platform::intersection(a, b);
  return common ? common->size.width * common->size.height : 0;
}

Rect rectangle(double x, double y, double width, double height) { return {{x, y}, {width, height}}; }

// The cue's ring or caret, timed to play when the arrow arrives.
void playCue(const CursorPanel& panel, AgentCursor::Cue cue, double travel, bool reduceMotion) {
  platform::OverlayBackend& o = platform::overlay();
  o.removeAllAnimations(panel.indicator);
  if (cue == AgentCursor::Cue::point) return;
  const bool click = cue == AgentCursor::Cue::click;
  platform::ShapeStyle style;
  const Rect r = click ? rectangle(6, 6, 20, 20) : rectangle(14, 11, 4, 10);
  style.path = {r.origin, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
  if (click) {
    style.stroke = kCursorBlue;
    style.lineWidth = 2.0;
  } else {
    style.fill = kCursorBlue;
    style.stroke = platform::Colour{1, 1, 1, 1};
    style.lineWidth = 1.2;
  }
  o.setShape(panel.indicator, style);
  o.setPosition(panel.indicator, click ? kHotSpot : Point{45, 22});
  const double length = click ? 0.32 : 0.62;
  const double begin = o.mediaTime() + travel;
  o.addAnimation(panel.indicator, "pulse",
                 platform::KeyframeAnimation{"opacity", {1, 1, 0}, {0, 0.52, 1}, length, begin});
  if (click && !reduceMotion) {
    o.addAnimation(panel.indicator, "expand",
                   platform::BasicAnimation{"transform.scale", 0.45, 1.1, length, false, begin});
  }
}

}  // namespace

AgentCursor::AgentCursor()
    : isEnabled_(platform::process().environment("VELMORA_AGENT_CURSOR") != std::optional<std::string>("0")) {}

AgentCursor& AgentCursor::shared() {
  std::lock_guard<std::mutex> guard(made);
  if (!instance) instance = std::shared_ptr<AgentCursor>(new AgentCursor);
  return *instance;
}

void AgentCursor::reset() {
  std::lock_guard<std::mutex> guard(made);
  instance.reset();
}

void AgentCursor::prepare(const Rect& frame) {
  if (!isEnabled_ || requestedPrewarm_) return;
  requestedPrewarm_ = true;
  platform::mainAsync([this, frame] { prewarm(frame); });
}

void AgentCursor::show(Point at, Cue cue) {
  if (!isEnabled_) return;
  platform::mainAsync([this, at, cue] { draw(std::nullopt, at, cue); });
}

void AgentCursor::drag(Point start, Point end) {
  if (!isEnabled_) return;
  platform::mainAsync([this, start, end] { draw(start, end, Cue::click); });
}

void AgentCursor::prewarm(const Rect& frame) {
  platform::OverlayBackend& o = platform::overlay();
  const std::vector<Screen> screens = o.screens();
  if (screens.empty()) return;
  const double top = screens.front().frame.maxY();
  const Rect window{{frame.minX(), top - frame.maxY()}, frame.size};
  const Screen* best = &screens.front();
  double largest = area(best->frame, window);
  for (const Screen& screen : screens) {
    if (area(screen.frame, window) > largest) {
      best = &screen;
      largest = area(screen.frame, window);
    }
  }
  if (!(largest > 0)) return;
  if (const CursorPanel* made = panel(*best)) {
    o.displayIfNeeded(made->panel);
    o.flushTransaction();
  }
}

void AgentCursor::draw(std::optional<Point> from, Point to, Cue cue) {
  platform::OverlayBackend& o = platform::overlay();
  const std::vector<Screen> screens = o.screens();
  if (screens.empty()) return;
  const double top = screens.front().frame.maxY();
  const Point target = appKit(to, top);
  if (std::none_of(screens.begin(), screens.end(), [&](const Screen& s) { return onScreen(s, target); })) return;
  dropStale(screens);
  Point start = startPoint(from, target, top);
  lastSpot_ = to;
  const bool reduceMotion = o.reduceMotion();
  const double travel = (reduceMotion || start == target) ? 0 : kTravel;
  if (travel == 0) start = target;
  const Rect region = rectangle(std::min(start.x, target.x) - kReach, std::min(start.y, target.y) - kReach,
                                std::abs(start.x - target.x) + 2 * kReach, std::abs(start.y - target.y) + 2 * kReach);
  if (idle_) *idle_ = true;
  idle_.reset();

  o.beginTransaction();
  o.setDisableActions(true);
  for (const Screen& screen : screens) {
    if (screen.frame.intersects(region)) {
      if (const CursorPanel* shown = panel(screen)) animate(*shown, start, target, travel, cue, reduceMotion);
    } else if (const CursorPanel* away = matching(screen)) {
      o.orderOut(away->panel);
    }
  }
  o.commitTransaction();
  o.flushTransaction();
  scheduleOrderOut();
}

CursorPanel* AgentCursor::panel(const Screen& screen) {
  if (CursorPanel* known = matching(screen)) return known;
  platform::OverlayBackend& o = platform::overlay();
  if (o.activationPolicy() != platform::NSApplicationActivationPolicyAccessory &&
      !o.setActivationPolicy(platform::NSApplicationActivationPolicyAccessory)) {
    return nullptr;
  }
  panels_.push_back(std::make_unique<CursorPanel>(makeCursorPanel(screen)));
  return panels_.back().get();
}

CursorPanel* AgentCursor::matching(const Screen& screen) {
  for (const auto& known : panels_) {
    if (known->matches(screen)) return known.get();
  }
  return nullptr;
}

void AgentCursor::dropStale(const std::vector<Screen>& screens) {
  std::erase_if(panels_, [&](const std::unique_ptr<CursorPanel>& known) {
    const bool stale = std::none_of(screens.begin(), screens.end(), [&](const Screen& s) { return known->matches(s); });
    if (stale) {
      platform::overlay().orderOut(known->panel);
      platform::overlay().releasePanel(known->panel);
    }
    return stale;
  });
}

Point AgentCursor::startPoint(std::optional<Point> from, Point target, double top) {
  if (from) return appKit(*from, top);
  platform::OverlayBackend& o = platform::overlay();
  for (const auto& known : panels_) {
    if (!o.isVisible(known->panel)) continue;
    const std::optional<Point> at = o.presentationPosition(known->cursor);
    if (!at) break;
    const Rect frame = o.frame(known->panel);
    return {at->x + frame.minX(), at->y + frame.minY()};
  }
  return lastSpot_ ? appKit(*lastSpot_, top) : target;
}

void AgentCursor::animate(const CursorPanel& shown, Point start, Point target, double travel, Cue cue,
                          bool reduceMotion) {
  platform::OverlayBackend& o = platform::overlay();
  const Rect frame = o.frame(shown.panel);
  const auto local = [&](Point p) { return Point{p.x - frame.minX(), p.y - frame.minY()}; };
  o.setPosition(shown.cursor, local(target));
  o.removeAnimation(shown.cursor, "travel");
  if (travel > 0) {
    o.addAnimation(shown.cursor, "travel",
                   platform::BasicAnimation{"position", local(start), local(target), travel, true, 0});
  }
  o.addAnimation(shown.cursor, "visibility",
                 platform::KeyframeAnimation{"opacity", {1, 1, 0}, {0, 0.91, 1}, kShown, 0});
  playCue(shown, cue, travel, reduceMotion);
  if (!o.isVisible(shown.panel)) o.orderFrontRegardless(shown.panel);
}

void AgentCursor::scheduleOrderOut() {
  auto cancelled = std::make_shared<bool>(false);
  idle_ = cancelled;
  platform::mainAsyncAfter(kOrderOutAfter, [cursor = weak_from_this(), cancelled] {
    if (*cancelled) return;
    if (const std::shared_ptr<AgentCursor> alive = cursor.lock()) alive->orderOutAll();
  });
}

void AgentCursor::orderOutAll() {
  idle_.reset();
  for (const auto& known : panels_) platform::overlay().orderOut(known->panel);
}

}  // namespace tolka
