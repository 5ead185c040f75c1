/*
 * Keeps overlay panels and their layer trees in memory in place of real windows, and writes a
 * readable step for many of the changes while the world's journal is recording. Calls name panels
 * and layers by handle, and changes to an unknown handle are ignored. Layers hang together by
 * parent and sublayer handles and reach a panel through its root layer, which gives each step a
 * path such as "root/0/1". Animations are stored with their start times and evaluated only when a
 * position is asked for. mutex_ guards the overlay's own state, and recording takes the world's
 * mutex while holding it, so a thread that holds the world's mutex must not call methods that lock
 * mutex_.
 */
#include "platform/sim/overlay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>

#include "platform/clock.h"
#include "platform/sim/state.h"

namespace tolka::sim {

namespace {

using platform::LayerRef;
using platform::PanelRef;
using platform::Point;
using platform::Rect;

// Handles are never reused within the process, so one kept from an earlier world never names a new thing.
std::atomic<std::uint64_t> nextHandle{1};

// Rounds to four decimals and drops trailing zeros, so steps compare as stable text: 1.0 / 3 gives
// "0.3333" and 2.0 gives "2".
std::string number(double value) {
  std::ostringstream out;
  out.precision(12);
  out << std::round(value * 10000) / 10000;
  return out.str();
}

std::string text(Point p) { return number(p.x) + "," + number(p.y); }

std::string text(const Rect& r) {
  return number(r.minX()) + "," + number(r.minY()) + "," + number(r.size.width) + "," + number(r.size.height);
}

std::string text(const std::variant<double, Point>& value) {
  if (const Point* p = std::get_if<Point>(&value)) return text(*p);
  return number(std::get<double>(value));
}

std::string list(const std::vector<double>& values) {
  std::string out;
  for (double v : values) {
    if (!out.empty()) out += ',';
    out += number(v);
  }
  return out;
}

// The platform's ease-out curve: the cubic Bézier from (0, 0) to (1, 1) with control points (0, 0) and
// (0.58, 1); x is the progress in time, y the progress in value.
double easeOut(double progress) {
  // One coordinate of the curve at parameter t, with end points 0 and 1 and control coordinates a
  // and b.
  const auto bezier = [](double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
  };
  double low = 0;
  double high = 1;
  // The curve gives x for t, not t for x, so t is found by halving. This works because x rises
  // steadily with t, and 50 halvings narrow the range to about 1e-15.
  for (int i = 0; i < 50; ++i) {
    const double mid = (low + high) / 2;
    (bezier(0.0, 0.58, mid) < progress ? low : high) = mid;
  }
  // y at the t just found. A progress of 0.5 leads to t of about 0.626 and a result of about 0.68,
  // past halfway as an ease-out should be.
  return bezier(0.0, 1.0, (low + high) / 2);
}

}  // namespace

void Overlay::setReduceMotion(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  reduceMotion_ = on;
}

// Affects later setActivationPolicy calls; the policy already in force stays.
void Overlay::refuseActivationPolicy(bool refuse) {
  std::lock_guard<std::mutex> guard(mutex_);
  refusePolicy_ = refuse;
}

std::vector<OverlayStep> Overlay::steps() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return steps_;
}

std::vector<PanelRef> Overlay::panels() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<PanelRef> made;
  for (const auto& [ref, panel] : panels_) made.push_back(ref);
  return made;
}

// Hands out a copy, which stays readable after the panel changes or is released.
std::optional<OverlayPanel> Overlay::panel(PanelRef panel) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  if (it == panels_.end()) return std::nullopt;
  return it->second;
}

std::vector<PanelRef> Overlay::visiblePanels() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<PanelRef> visible;
  for (const auto& [ref, panel] : panels_) {
    if (panel.visible) visible.push_back(ref);
  }
  return visible;
}

// Finds a layer by the same path the steps use: "root" is the panel's root layer, "root/0" its
// first sublayer. Nothing is found before setContentView has given the panel a root.
std::optional<OverlayLayer> Overlay::layer(PanelRef panel, const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  if (it == panels_.end() || !it->second.root) return std::nullopt;
  for (const auto& [ref, layer] : layers_) {
    if (placeOf(ref) == std::pair{panel, path}) return layer;
  }
  return std::nullopt;
}

int Overlay::transactionsCommitted() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return committed_;
}

std::vector<platform::Screen> Overlay::screens() {
  std::lock_guard<std::mutex> guard(world_.mutex);
  std::vector<platform::Screen> screens;
  if (world_.displays.empty()) return screens;
  // The bottom edge of the first display in the world's coordinates, where y grows downwards.
  // Screen frames count y upwards from that edge: with a first display 900 high at y = 0, a
  // display 600 high at y = 100 gets 900 - (100 + 600) = 200.
  const double top = world_.displays.front().bounds.y + world_.displays.front().bounds.height;
  for (const Display& d : world_.displays) {
    platform::Screen screen;
    screen.frame = {{d.bounds.x, top - (d.bounds.y + d.bounds.height)}, {d.bounds.width, d.bounds.height}};
    screen.backingScaleFactor = d.scale;
    if (!d.adversarialNoScreenNumber) screen.screenNumber = d.id;
    screens.push_back(screen);
  }
  return screens;
}

int Overlay::activationPolicy() {
  std::lock_guard<std::mutex> guard(mutex_);
  return policy_;
}

bool Overlay::setActivationPolicy(int policy) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Written down before the refusal is applied, so refused attempts show in the steps as well.
  // Panel 0 stands for no panel, as handles start at 1.
  record(0, "policy " + std::to_string(policy) + (refusePolicy_ ? " refused" : ""));
  if (refusePolicy_) return false;
  policy_ = policy;
  return true;
}

bool Overlay::reduceMotion() {
  std::lock_guard<std::mutex> guard(mutex_);
  return reduceMotion_;
}

// The last two arguments have no effect here. The panel starts with the content rectangle as its
// frame, unchanged by the style mask.
PanelRef Overlay::createPanel(const Rect& contentRect, unsigned styleMask, int, bool) {
  std::lock_guard<std::mutex> guard(mutex_);
  const PanelRef ref = nextHandle++;
  panels_[ref] = {.frame = contentRect, .styleMask = styleMask};
  record(ref, "made " + text(contentRect) + " style " + std::to_string(styleMask));
  return ref;
}

void Overlay::setFrame(PanelRef panel, const Rect& frame, bool) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  if (it == panels_.end()) return;
  it->second.frame = frame;
  record(panel, "frame " + text(frame));
}

// An unknown or released panel gives an empty rectangle, not an error.
Rect Overlay::frame(PanelRef panel) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  return it == panels_.end() ? Rect{} : it->second.frame;
}

void Overlay::applySettings(PanelRef panel, const platform::PanelSettings& settings) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  if (it == panels_.end()) return;
  it->second.settings = settings;
  record(panel, "level " + std::to_string(settings.level) + " behaviour " +
                    std::to_string(settings.collectionBehavior) +
                    (settings.ignoresMouseEvents ? " click-through" : ""));
}

// Ties a layer tree to the panel: from here on placeOf reports its layers under "root" instead of
// "loose". No step is recorded.
void Overlay::setContentView(PanelRef panel, const Rect& viewFrame, LayerRef rootLayer) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  if (it == panels_.end()) return;
  it->second.viewFrame = viewFrame;
  it->second.root = rootLayer;
}

bool Overlay::isVisible(PanelRef panel) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  return it != panels_.end() && it->second.visible;
}

// Recorded on every call, also for a panel already visible, whereas orderOut records only a real
// change.
void Overlay::orderFrontRegardless(PanelRef panel) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  if (it == panels_.end()) return;
  it->second.visible = true;
  record(panel, "front");
}

void Overlay::orderOut(PanelRef panel) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  if (it == panels_.end() || !it->second.visible) return;
  it->second.visible = false;
  record(panel, "out");
}

// Nothing is drawn, so there is nothing to bring up to date.
void Overlay::displayIfNeeded(PanelRef) {}

void Overlay::releasePanel(PanelRef panel) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = panels_.find(panel);
  if (it == panels_.end()) return;
  // Recorded before the erase, which would invalidate the iterator that `visible` is read through.
  // The panel's layers stay in layers_ and count as loose afterwards.
  record(panel, std::string("released") + (it->second.visible ? " while shown" : ""));
  panels_.erase(it);
}

LayerRef Overlay::createLayer(bool shape) {
  std::lock_guard<std::mutex> guard(mutex_);
  const LayerRef ref = nextHandle++;
  layers_[ref].shape = shape;
  return ref;
}

// Appends at the end, and the place in this list becomes the child's index in paths. Both layers
// must exist, otherwise neither side is linked.
void Overlay::addSublayer(LayerRef parent, LayerRef child) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!layers_.count(parent) || !layers_.count(child)) return;
  layers_[parent].sublayers.push_back(child);
  layers_[child].parent = parent;
}

void Overlay::setBounds(LayerRef layer, const Rect& bounds) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (layers_.count(layer)) layers_[layer].bounds = bounds;
}

void Overlay::setLayerFrame(LayerRef layer, const Rect& frame) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!layers_.count(layer)) return;
  OverlayLayer& l = layers_[layer];
  l.bounds = {{0, 0}, frame.size};
  // The position is where the anchor point falls within the frame. A frame at 10,20 of size 100 by
  // 50 with anchor 0.5,0.5 gives 10 + 50 = 60 and 20 + 25 = 45.
  l.position = {frame.minX() + l.anchor.x * frame.size.width, frame.minY() + l.anchor.y * frame.size.height};
}

// Leaves the position alone, so set the anchor before setLayerFrame, which computes the position
// from the anchor of that moment.
void Overlay::setAnchorPoint(LayerRef layer, Point anchor) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (layers_.count(layer)) layers_[layer].anchor = anchor;
}

// Sets the resting position and records it, which setLayerFrame does not. An animation of the
// position that is running still decides what presentationPosition returns.
void Overlay::setPosition(LayerRef layer, Point position) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!layers_.count(layer)) return;
  layers_[layer].position = position;
  recordLayer(layer, "position " + text(position));
}

void Overlay::setOpacity(LayerRef layer, double opacity) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (layers_.count(layer)) layers_[layer].opacity = opacity;
}

void Overlay::setContentsScale(LayerRef layer, double scale) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (layers_.count(layer)) layers_[layer].contentsScale = scale;
}

void Overlay::setShape(LayerRef layer, const platform::ShapeStyle& style) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (layers_.count(layer)) layers_[layer].style = style;
}

// An animation under a key already in use replaces the earlier one and its start time.
void Overlay::addAnimation(LayerRef layer, const std::string& key, const platform::Animation& animation) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!layers_.count(layer)) return;
  OverlayLayer& l = layers_[layer];
  dropFinished(l);
  const double now = platform::uptime();
  std::string what = "animation " + key + " ";
  double begin = 0;
  if (const auto* basic = std::get_if<platform::BasicAnimation>(&animation)) {
    // A begin time of 0 means at once. The resolved time is kept in `started`, because the
    // animation itself does not say when it was added.
    begin = basic->beginTime > 0 ? basic->beginTime : now;
    what += basic->keyPath + " " + text(basic->from) + " -> " + text(basic->to) + " for " + number(basic->duration) +
            (basic->easeOut ? " ease-out" : "");
  } else {
    const auto& keyframes = std::get<platform::KeyframeAnimation>(animation);
    begin = keyframes.beginTime > 0 ? keyframes.beginTime : now;
    what += keyframes.keyPath + " " + list(keyframes.values) + " at " + list(keyframes.keyTimes) + " for " +
            number(keyframes.duration);
  }
  l.animations[key] = animation;
  l.started[key] = begin;
  // A later start is given as a delay: beginning at 12.5 when it is now 12 adds "after 0.5".
  recordLayer(layer, begin > now ? what + " after " + number(begin - now) : what);
}

void Overlay::removeAnimation(LayerRef layer, const std::string& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!layers_.count(layer)) return;
  layers_[layer].animations.erase(key);
  // Both maps must lose the key together, as dropFinished and presentationPosition look up
  // `started` for each entry of `animations`.
  layers_[layer].started.erase(key);
}

void Overlay::removeAllAnimations(LayerRef layer) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!layers_.count(layer)) return;
  layers_[layer].animations.clear();
  layers_[layer].started.clear();
}

// Where the layer appears at this moment: a point along the first running basic animation of
// "position", or else the resting position. Keyframe animations are not considered.
std::optional<Point> Overlay::presentationPosition(LayerRef layer) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = layers_.find(layer);
  if (it == layers_.end()) return std::nullopt;
  OverlayLayer& l = it->second;
  dropFinished(l);
  const double now = platform::uptime();
  for (const auto& [key, animation] : l.animations) {
    const auto* basic = std::get_if<platform::BasicAnimation>(&animation);
    // Before its delayed start an animation has no effect. Requiring a positive duration also
    // keeps the division below from dividing by zero.
    if (!basic || basic->keyPath != "position" || now < l.started[key] || !(basic->duration > 0)) continue;
    const Point* from = std::get_if<Point>(&basic->from);
    const Point* to = std::get_if<Point>(&basic->to);
    if (!from || !to) continue;
    const double linear = (now - l.started[key]) / basic->duration;
    const double f = basic->easeOut ? easeOut(linear) : linear;
    // Moving from 0,0 to 100,0 over 2 seconds without easing, the layer is at 25,0 after half a
    // second.
    return Point{from->x + (to->x - from->x) * f, from->y + (to->y - from->y) * f};
  }
  return l.position;
}

// The same clock addAnimation and dropFinished read, so a begin time worked out from this value
// can be compared with theirs.
double Overlay::mediaTime() { return platform::uptime(); }

void Overlay::beginTransaction() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++openTransactions_;
}

void Overlay::setDisableActions(bool) {}

void Overlay::commitTransaction() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Never goes below zero; a commit without an open transaction is still counted in committed_.
  if (openTransactions_ > 0) --openTransactions_;
  ++committed_;
}

// Changes are stored as soon as they are made, so no work waits for a flush.
void Overlay::flushTransaction() {}

// Must be called with mutex_ held, which guards steps_. The world's mutex is held only for the
// check of the journal and released before the step is added.
void Overlay::record(PanelRef panel, std::string what) {
  {
    std::lock_guard<std::mutex> guard(world_.mutex);
    if (!world_.journal.recording()) return;
  }
  steps_.push_back({platform::uptime(), panel, std::move(what)});
}

void Overlay::recordLayer(LayerRef layer, const std::string& what) {
  const auto [panel, path] = placeOf(layer);
  record(panel, path + " " + what);
}

// Walks up from the layer, putting each index in front: the second child of the root's first child
// collects "/1", then "/0/1", and ends as "root/0/1". A top layer that is no panel's root gives
// panel 0 and "loose". The layer must exist, since `at` throws otherwise.
std::pair<PanelRef, std::string> Overlay::placeOf(LayerRef layer) const {
  std::string path;
  LayerRef at = layer;
  for (;;) {
    const OverlayLayer& l = layers_.at(at);
    if (!l.parent) break;
    const auto& siblings = layers_.at(*l.parent).sublayers;
    const auto index = std::find(siblings.begin(), siblings.end(), at) - siblings.begin();
    path.insert(0, std::to_string(index));
    path.insert(path.begin(), '/');
    at = *l.parent;
  }
  for (const auto& [ref, panel] : panels_) {
    if (panel.root == at) return {ref, "root" + path};
  }
  return {0, "loose" + path};
}

// An animation is over as soon as its start plus its duration is reached, so one of zero duration
// goes at the first check after it begins. The caller holds mutex_.
void Overlay::dropFinished(OverlayLayer& layer) {
  const double now = platform::uptime();
  for (auto it = layer.animations.begin(); it != layer.animations.end();) {
    const double duration = std::visit([](const auto& a) { return a.duration; }, it->second);
    if (now >= layer.started[it->first] + duration) {
      // The start time goes first, because its key is read through the iterator that the next line
      // invalidates.
      layer.started.erase(it->first);
      it = layer.animations.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tolka::sim
