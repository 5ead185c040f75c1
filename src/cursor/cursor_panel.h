// One click-through overlay panel of the agent cursor, covering one screen: it carries the blue arrow and
// the cue layer drawn at the arrow's tip.
#pragma once

#include <optional>

#include "platform/overlay.h"

namespace tolka {

struct CursorPanel {
  platform::PanelRef panel = 0;
  std::optional<std::uint32_t> displayNumber;
  platform::Rect displayFrame;  // AppKit coordinates, when the panel was made
  double displayScale = 1;
  platform::LayerRef cursor = 0;     // 64 x 64; its position is the arrow's tip
  platform::LayerRef indicator = 0;  // the 32 x 32 cue layer inside `cursor`

  // Whether the panel still belongs to `screen`: same number (or both without), frame and scale.
  bool matches(const platform::Screen& screen) const;
};

// The arrow's tip in `cursor`'s own coordinates.
inline constexpr platform::Point kHotSpot{20, 38};
inline constexpr platform::Colour kCursorBlue{0.13, 0.32, 0.96, 1.0};

// Makes the panel of `screen`, with its layers, not yet ordered in.
CursorPanel makeCursorPanel(const platform::Screen& screen);

}  // namespace tolka
