// The simulated Mac's screens, this process's activation policy, Reduce Motion and the overlay panels
// with their layers, installed with the world as the overlay backend.
//
// How macOS behaves here, and what this model chose:
// - The screens are the world's displays, in their order (the first has the menu bar), in AppKit
//   coordinates; each describes its display number as "NSScreenNumber". Displays come and go and change
//   scale at the world's scheduled times (World::removeDisplay, World::setDisplayScale).
// - A process started without an application bundle has the prohibited activation policy (2) until it
//   switches; a switch can be refused (refuseActivationPolicy), as -setActivationPolicy: may answer NO.
// - A panel is visible from -orderFrontRegardless until -orderOut. Panels are not listed among the window
//   server's windows here: their level (25) is above every layer the system compares, and they take no
//   mouse events, so the seller's clicks pass through them.
// - Core Animation: a layer shows its model values; an animation added under a key replaces the one
//   under that key and is removed once it has run. A begin time of 0 starts it when added. The
//   presentation position follows a running "position" animation on the virtual clock (ease-out is the
//   platform's curve with control points (0, 0) and (0.58, 1)); media time is the clock's uptime.
//
// Every step that shows (policy switches, panels made, their settings, frames and ordering, layer
// positions and animations) is recorded with its virtual time while the world's journal records; setting
// up a layer's looks is kept as state only.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/overlay.h"
#include "platform/sim/world.h"

namespace tolka::sim {

struct OverlayStep {
  double time = 0;
  platform::PanelRef panel = 0;  // 0: a step of the process, not of a panel
  std::string what;              // e.g. "front", "root/0 position 100,800", "policy 1"
  friend bool operator==(const OverlayStep&, const OverlayStep&) = default;
};

struct OverlayLayer {
  bool shape = false;
  std::optional<platform::LayerRef> parent;
  std::vector<platform::LayerRef> sublayers;
  platform::Rect bounds;
  platform::Point anchor{0.5, 0.5};
  platform::Point position;
  double opacity = 1;
  double contentsScale = 1;
  platform::ShapeStyle style;
  std::map<std::string, platform::Animation> animations;
  std::map<std::string, double> started;  // when each animation began
};

struct OverlayPanel {
  platform::Rect frame;  // AppKit coordinates
  unsigned styleMask = 0;
  platform::PanelSettings settings = {};
  std::optional<platform::LayerRef> root = {};
  platform::Rect viewFrame = {};
  bool visible = false;
};

class Overlay : public platform::OverlayBackend {
 public:
  explicit Overlay(World::State& world) : world_(world) {}

  void setReduceMotion(bool on);
  void refuseActivationPolicy(bool refuse);
  std::vector<OverlayStep> steps() const;
  std::vector<platform::PanelRef> panels() const;  // made and not released, oldest first
  std::optional<OverlayPanel> panel(platform::PanelRef panel) const;
  std::vector<platform::PanelRef> visiblePanels() const;
  // The layer at `path` below a panel's root ("root", "root/0", "root/0/1"), as it is now.
  std::optional<OverlayLayer> layer(platform::PanelRef panel, const std::string& path) const;
  int transactionsCommitted() const;

  std::vector<platform::Screen> screens() override;
  int activationPolicy() override;
  bool setActivationPolicy(int policy) override;
  bool reduceMotion() override;
  platform::PanelRef createPanel(const platform::Rect& contentRect, unsigned styleMask, int backing,
                                 bool defer) override;
  void setFrame(platform::PanelRef panel, const platform::Rect& frame, bool display) override;
  platform::Rect frame(platform::PanelRef panel) override;
  void applySettings(platform::PanelRef panel, const platform::PanelSettings& settings) override;
  void setContentView(platform::PanelRef panel, const platform::Rect& viewFrame, platform::LayerRef rootLayer) override;
  bool isVisible(platform::PanelRef panel) override;
  void orderFrontRegardless(platform::PanelRef panel) override;
  void orderOut(platform::PanelRef panel) override;
  void displayIfNeeded(platform::PanelRef panel) override;
  void releasePanel(platform::PanelRef panel) override;
  platform::LayerRef createLayer(bool shape) override;
  void addSublayer(platform::LayerRef parent, platform::LayerRef child) override;
  void setBounds(platform::LayerRef layer, const platform::Rect& bounds) override;
  void setLayerFrame(platform::LayerRef layer, const platform::Rect& frame) override;
  void setAnchorPoint(platform::LayerRef layer, platform::Point anchor) override;
  void setPosition(platform::LayerRef layer, platform::Point position) override;
  void setOpacity(platform::LayerRef layer, double opacity) override;
  void setContentsScale(platform::LayerRef layer, double scale) override;
  void setShape(platform::LayerRef layer, const platform::ShapeStyle& style) override;
  void addAnimation(platform::LayerRef layer, const std::string& key, const platform::Animation& animation) override;
  void removeAnimation(platform::LayerRef layer, const std::string& key) override;
  void removeAllAnimations(platform::LayerRef layer) override;
  std::optional<platform::Point> presentationPosition(platform::LayerRef layer) override;
  double mediaTime() override;
  void beginTransaction() override;
  void setDisableActions(bool disable) override;
  void commitTransaction() override;
  void flushTransaction() override;

 private:
  // Locked: records a step, of the panel that shows `layer` when given one.
  void record(platform::PanelRef panel, std::string what);
  void recordLayer(platform::LayerRef layer, const std::string& what);
  // Locked: the panel whose content shows the layer, and the layer's path below the panel's root.
  std::pair<platform::PanelRef, std::string> placeOf(platform::LayerRef layer) const;
  // Locked: the layer's animations that have run to their end are gone.
  void dropFinished(OverlayLayer& layer);

  World::State& world_;
  mutable std::mutex mutex_;
  bool reduceMotion_ = false;
  bool refusePolicy_ = false;
  int policy_ = 2;
  std::map<platform::PanelRef, OverlayPanel> panels_;
  std::map<platform::LayerRef, OverlayLayer> layers_;
  std::vector<OverlayStep> steps_;
  int openTransactions_ = 0;
  int committed_ = 0;
};

}  // namespace tolka::sim
