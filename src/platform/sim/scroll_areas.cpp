// Scroll areas and their scroll bars: the wheel moves an area's content by the pixel deltas it receives,
// and a bar's value follows; a bar takes a written value and the content follows it.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - A pixel wheel event goes to the innermost scroll area under its point in the window the app gave it
//   to; wheel 1 positive moves the content down (towards its top), wheel 2 positive towards its left
//   edge. The content stops at its edges: a table, outline or list is as tall as its rows; other content
//   does not move. Every delta is noted as the area received it, also one that moved nothing.
// - "AXVerticalScrollBar" and "AXHorizontalScrollBar" of an area answer its bar of that orientation;
//   an area without one does not support the attribute. A bar's "AXValue" runs from "AXMinValue" to
//   "AXMaxValue" (0 to 1 unless built otherwise); a written number outside is clamped to them, a value
//   that is not a finite number is refused (-25201). A bar that refuses writes, or one whose value reads
//   oddly, is staged with faults or `set`.
#include <algorithm>
#include <cmath>

#include "platform/sim/app_model.h"
#include "platform/sim/control_model.h"

namespace tolka::sim {

namespace {

constexpr const char* kVertical = "AXVerticalOrientation";
constexpr const char* kHorizontal = "AXHorizontalOrientation";

bool isScrolledContent(const std::string& role) { return role == "AXTable" || role == "AXOutline" || role == "AXList"; }

const char* barAttribute(const std::string& orientation) {
  return orientation == kVertical ? "AXVerticalScrollBar" : "AXHorizontalScrollBar";
}

// The area's bar whose attribute is `name`; 0 for none.
std::uint64_t barOf(const World::State& s, const NodeState& area, const std::string& name) {
  for (std::uint64_t id : area.children) {
    const NodeState& child = s.nodes.at(id);
    const std::string* orientation = storedText(child, "AXOrientation");
    if (!child.destroyed && child.role == "AXScrollBar" && orientation && barAttribute(*orientation) == name) return id;
  }
  return 0;
}

// How far the content can move down from its top: as far as it is taller than the area.
double scrollRange(const World::State& s, const NodeState& area) {
  const std::optional<platform::Rect> view = s.frameOf(area);
  if (!view) return 0;
  for (std::uint64_t id : area.children) {
    const NodeState& child = s.nodes.at(id);
    if (child.destroyed || !isScrolledContent(child.role)) continue;
    if (const std::optional<platform::Rect> content = s.frameOf(child)) {
      return std::max(0.0, content->size.height - view->size.height);
    }
  }
  return 0;
}

double number(const NodeState& n, const std::string& name, double otherwise) {
  const auto it = n.values.find(name);
  return it == n.values.end() ? otherwise : asNumber(it->second).value_or(otherwise);
}

void setBarValue(World::State& s, NodeState& bar, double value) {
  bar.values["AXValue"] = value;
  s.post(bar.key, "AXValueChanged");
}

// The content moved to `y`: recycled rows show the rows now in view, the vertical bar follows.
void scrollAreaTo(World::State& s, NodeState& area, double y) {
  const double range = scrollRange(s, area);
  area.scrollY = std::clamp(y, 0.0, range);
  s.rebindRows(area);
  if (const std::uint64_t bar = barOf(s, area, "AXVerticalScrollBar")) {
    NodeState& b = s.nodes.at(bar);
    const double min = number(b, "AXMinValue", 0);
    const double max = number(b, "AXMaxValue", 1);
    setBarValue(s, b, range > 0 ? min + (max - min) * area.scrollY / range : min);
  }
}

bool areaSupports(const World::State& s, const NodeState& n, const std::string& name) {
  return (name == "AXVerticalScrollBar" || name == "AXHorizontalScrollBar") && barOf(s, n, name) != 0;
}

std::optional<AXError> areaRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  const std::uint64_t bar = areaSupports(s, n, name) ? barOf(s, n, name) : 0;
  if (!bar) return std::nullopt;
  out = Element(ElementKey{n.key.pid, bar});
  return platform::kAXErrorSuccess;
}

void barSetUp(NodeState& n) { n.settable = {"AXValue"}; }

std::optional<AXError> barWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name != "AXValue") return std::nullopt;
  const std::optional<double> wanted = asNumber(value);
  if (!wanted || !std::isfinite(*wanted)) return platform::kAXErrorIllegalArgument;
  const double min = number(n, "AXMinValue", 0);
  const double max = number(n, "AXMaxValue", 1);
  const double value01 = max > min ? (std::clamp(*wanted, min, max) - min) / (max - min) : 0;
  setBarValue(s, n, std::clamp(*wanted, min, max));
  NodeState& area = s.nodes.at(*n.parent);
  const std::string* orientation = storedText(n, "AXOrientation");
  if (area.role == "AXScrollArea" && orientation && *orientation == kVertical) {
    area.scrollY = value01 * scrollRange(s, area);
    s.rebindRows(area);
  }
  return platform::kAXErrorSuccess;
}

}  // namespace

void addScrollModels(ControlTable& table) {
  table["AXScrollArea"] = {"scroll area", nullptr, areaSupports, areaRead};
  table["AXScrollBar"] = {"scroll bar", barSetUp, nullptr, nullptr, barWrite};
}

void takeWheel(World::State& s, std::uint64_t window, platform::Point point, const EventRecord& e) {
  for (std::uint64_t id = s.deepestAt(window, point);;) {
    NodeState& n = s.nodes.at(id);
    if (n.role == "AXScrollArea") {
      const double down = static_cast<double>(e.integer(platform::kCGScrollWheelEventPointDeltaAxis1));
      const double right = static_cast<double>(e.integer(platform::kCGScrollWheelEventPointDeltaAxis2));
      n.wheels.push_back({right, down});
      scrollAreaTo(s, n, n.scrollY - down);
      return;
    }
    if (id == window || !n.parent) return;
    id = *n.parent;
  }
}

Node Node::scrollBar(bool vertical, double value, double min, double max) {
  Node bar = add("AXScrollBar");
  edit(bar, [&](World::State&, NodeState& n) {
    n.values["AXOrientation"] = std::string(vertical ? kVertical : kHorizontal);
    n.values["AXValue"] = value;
    n.values["AXMinValue"] = min;
    n.values["AXMaxValue"] = max;
  });
  return bar;
}

std::vector<platform::Point> Node::wheelsReceived() const {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  const NodeState* n = s.find(key_, Lookup::evenDestroyed);
  return n ? n->wheels : std::vector<platform::Point>{};
}

double Node::scrolled() const {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  const NodeState* n = s.find(key_, Lookup::evenDestroyed);
  return n ? n->scrollY : 0;
}

}  // namespace tolka::sim
