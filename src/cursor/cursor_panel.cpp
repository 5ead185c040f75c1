/*
 * Builds the transparent panel that carries the arrow over one screen, and tells whether an
 * existing panel still fits a screen. makeCursorPanel stores the screen's number, frame and scale
 * in the result, and matches compares the same three values later. The layers are nested: the root
 * fills the panel, the cursor layer hangs from the root, and the cue layer and the arrow hang from
 * the cursor layer, so moving or fading that one layer carries both.
 */
#include "cursor/cursor_panel.h"

namespace tolka {

namespace {

using platform::Point;
using platform::Rect;

constexpr platform::Colour kWhite{1, 1, 1, 1};

platform::PanelSettings overlaySettings() {
  platform::PanelSettings settings;
  settings.opaque = false;
  settings.clearBackground = true;
  settings.hasShadow = false;
  // A panel hides by default while its application is inactive; this one has to stay visible over
  // other applications' windows.
  settings.hidesOnDeactivate = false;
  settings.ignoresMouseEvents = true;
  settings.excludedFromWindowsMenu = true;
  settings.animationBehavior = platform::NSWindowAnimationBehaviorNone;
  settings.level = 25;
  settings.collectionBehavior =
      platform::NSWindowCollectionBehaviorCanJoinAllSpaces | platform::NSWindowCollectionBehaviorStationary |
      platform::NSWindowCollectionBehaviorIgnoresCycle | platform::NSWindowCollectionBehaviorFullScreenAuxiliary;
  settings.accessibilityElement = false;
  settings.accessibilityHidden = true;
  return settings;
}

// An arrow pointing up and left, its tip at the hot spot.
platform::ShapeStyle arrow() {
  platform::ShapeStyle style;
  // The first point equals kHotSpot, which also sets the layer's anchor: change both together, or
  // the tip leaves the layer's position.
  style.path = {{20, 38}, {43, 30}, {34, 27}, {39, 20}, {34, 17}, {29, 24}, {25, 16}};
  style.fill = kCursorBlue;
  style.stroke = kWhite;
  style.lineWidth = 1.6;
  style.miterJoin = true;
  style.shadowPath = style.path;
  style.shadowOpacity = 0.55;
  style.shadowRadius = 1.8;
  style.shadowOffset = {0, -1};
  return style;
}

}  // namespace

bool CursorPanel::matches(const platform::Screen& screen) const {
  return screen.screenNumber == displayNumber && screen.frame == displayFrame &&
         screen.backingScaleFactor == displayScale;
}

CursorPanel makeCursorPanel(const platform::Screen& screen) {
  platform::OverlayBackend& o = platform::overlay();
  CursorPanel made;
  made.displayNumber = screen.screenNumber;
  made.displayFrame = screen.frame;
  made.displayScale = screen.backingScaleFactor;
  made.panel = o.createPanel(screen.frame, platform::NSWindowStyleMaskNonactivatingPanel,
                             platform::NSBackingStoreBuffered, false);
  o.setFrame(made.panel, screen.frame, false);
  o.applySettings(made.panel, overlaySettings());

  // The view starts at zero even when the screen's frame does not, because it is laid out inside
  // the panel.
  const Rect view{{0, 0}, screen.frame.size};
  const platform::LayerRef root = o.createLayer(false);
  o.setLayerFrame(root, view);
  o.setContentView(made.panel, view, root);

  made.cursor = o.createLayer(false);
  o.setBounds(made.cursor, {{0, 0}, {64, 64}});
  // Anchor points are fractions of the bounds: 20/64 = 0.3125 and 38/64 = 0.59375.
  o.setAnchorPoint(made.cursor, {kHotSpot.x / 64, kHotSpot.y / 64});
  o.setOpacity(made.cursor, 0);
  o.addSublayer(root, made.cursor);

  made.indicator = o.createLayer(true);
  o.setBounds(made.indicator, {{0, 0}, {32, 32}});
  o.setOpacity(made.indicator, 0);
  o.setContentsScale(made.indicator, screen.backingScaleFactor);
  o.addSublayer(made.cursor, made.indicator);

  // Added after the cue layer, so the arrow is drawn over it.
  const platform::LayerRef shape = o.createLayer(true);
  o.setLayerFrame(shape, {{0, 0}, {64, 64}});
  o.setShape(shape, arrow());
  o.setContentsScale(shape, screen.backingScaleFactor);
  o.addSublayer(made.cursor, shape);
  return made;
}

}  // namespace tolka
