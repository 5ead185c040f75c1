// Overlay panels: the screens, this process's activation policy, the Reduce Motion setting, click-through
// panels and the Core Animation layers and animations drawn in them. One function per platform call;
// panels and layers are handles the backend hands out. All of it is used on the main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace tolka::platform {

// NSScreen, in AppKit coordinates: y grows upwards from the bottom of the first screen, and a frame's
// origin is its bottom-left corner.
struct Screen {
  Rect frame;
  double backingScaleFactor = 1;
  // deviceDescription["NSScreenNumber"]; absent when the description has none or it is not a number.
  std::optional<std::uint32_t> screenNumber;
  friend bool operator==(const Screen&, const Screen&) = default;
};

struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(const Colour&, const Colour&) = default;
};

using PanelRef = std::uint64_t;
using LayerRef = std::uint64_t;

inline constexpr unsigned NSWindowStyleMaskNonactivatingPanel = 1u << 7;
inline constexpr int NSBackingStoreBuffered = 2;
inline constexpr int NSWindowAnimationBehaviorNone = 2;
inline constexpr unsigned NSWindowCollectionBehaviorCanJoinAllSpaces = 1u << 0;
inline constexpr unsigned NSWindowCollectionBehaviorStationary = 1u << 4;
inline constexpr unsigned NSWindowCollectionBehaviorIgnoresCycle = 1u << 6;
inline constexpr unsigned NSWindowCollectionBehaviorFullScreenAuxiliary = 1u << 8;

// The NSWindow properties a panel is given once made, set one by one on the platform.
struct PanelSettings {
  bool opaque = true;
  bool clearBackground = false;  // backgroundColor = clearColor
  bool hasShadow = true;
  bool hidesOnDeactivate = false;
  bool ignoresMouseEvents = false;
  bool excludedFromWindowsMenu = false;
  int animationBehavior = 0;
  int level = 0;
  unsigned collectionBehavior = 0;
  bool accessibilityElement = true;
  bool accessibilityHidden = false;
  friend bool operator==(const PanelSettings&, const PanelSettings&) = default;
};

// The CAShapeLayer properties: a closed path of straight segments and how it is painted.
struct ShapeStyle {
  std::vector<Point> path;
  std::optional<Colour> fill;  // none: no fill
  std::optional<Colour> stroke;
  double lineWidth = 1;
  bool miterJoin = true;
  std::vector<Point> shadowPath;  // empty: no shadow path
  double shadowOpacity = 0;
  double shadowRadius = 3;
  Point shadowOffset{0, -3};
  friend bool operator==(const ShapeStyle&, const ShapeStyle&) = default;
};

// CABasicAnimation. A begin time of 0 starts it when its transaction commits.
struct BasicAnimation {
  std::string keyPath;
  std::variant<double, Point> from;
  std::variant<double, Point> to;
  double duration = 0;
  bool easeOut = false;  // kCAMediaTimingFunctionEaseOut; else linear
  double beginTime = 0;
  friend bool operator==(const BasicAnimation&, const BasicAnimation&) = default;
};

// CAKeyframeAnimation of a number.
struct KeyframeAnimation {
  std::string keyPath;
  std::vector<double> values;
  std::vector<double> keyTimes;
  double duration = 0;
  double beginTime = 0;
  friend bool operator==(const KeyframeAnimation&, const KeyframeAnimation&) = default;
};

using Animation = std::variant<BasicAnimation, KeyframeAnimation>;

class OverlayBackend {
 public:
  virtual ~OverlayBackend() = default;

  // NSScreen.screens: the first is the one with the menu bar.
  virtual std::vector<Screen> screens() = 0;
  // NSApp.activationPolicy and -setActivationPolicy: (false when the switch was refused).
  virtual int activationPolicy() = 0;
  virtual bool setActivationPolicy(int policy) = 0;
  // NSWorkspace.accessibilityDisplayShouldReduceMotion.
  virtual bool reduceMotion() = 0;

  // -[NSPanel initWithContentRect:styleMask:backing:defer:].
  virtual PanelRef createPanel(const Rect& contentRect, unsigned styleMask, int backing, bool defer) = 0;
  // -setFrame:display: and -frame.
  virtual void setFrame(PanelRef panel, const Rect& frame, bool display) = 0;
  virtual Rect frame(PanelRef panel) = 0;
  virtual void applySettings(PanelRef panel, const PanelSettings& settings) = 0;
  // A layer-hosting content view: an NSView of `viewFrame`, hidden from accessibility, given `rootLayer`
  // and then wantsLayer, made the panel's content view.
  virtual void setContentView(PanelRef panel, const Rect& viewFrame, LayerRef rootLayer) = 0;
  virtual bool isVisible(PanelRef panel) = 0;
  virtual void orderFrontRegardless(PanelRef panel) = 0;
  virtual void orderOut(PanelRef panel) = 0;
  virtual void displayIfNeeded(PanelRef panel) = 0;
  // The last reference to the panel goes: it is freed with its content.
  virtual void releasePanel(PanelRef panel) = 0;

  // +[CALayer layer] or +[CAShapeLayer layer].
  virtual LayerRef createLayer(bool shape) = 0;
  virtual void addSublayer(LayerRef parent, LayerRef child) = 0;
  virtual void setBounds(LayerRef layer, const Rect& bounds) = 0;
  virtual void setLayerFrame(LayerRef layer, const Rect& frame) = 0;
  virtual void setAnchorPoint(LayerRef layer, Point anchor) = 0;
  virtual void setPosition(LayerRef layer, Point position) = 0;
  virtual void setOpacity(LayerRef layer, double opacity) = 0;
  virtual void setContentsScale(LayerRef layer, double scale) = 0;
  virtual void setShape(LayerRef layer, const ShapeStyle& style) = 0;
  virtual void addAnimation(LayerRef layer, const std::string& key, const Animation& animation) = 0;
  virtual void removeAnimation(LayerRef layer, const std::string& key) = 0;
  virtual void removeAllAnimations(LayerRef layer) = 0;
  // -presentationLayer.position; none before the layer was ever shown.
  virtual std::optional<Point> presentationPosition(LayerRef layer) = 0;
  // -convertTime:fromLayer:nil of a layer with no time offsets: CACurrentMediaTime().
  virtual double mediaTime() = 0;

  // CATransaction.
  virtual void beginTransaction() = 0;
  virtual void setDisableActions(bool disable) = 0;
  virtual void commitTransaction() = 0;
  virtual void flushTransaction() = 0;
};

OverlayBackend& overlay();
void installOverlay(OverlayBackend* backend);

}  // namespace tolka::platform
