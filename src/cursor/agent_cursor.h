// The agent cursor: the overlay that shows the agent's pointer over the seller's screen. Only the entries
// the other tools call exist so far; it draws nothing yet and reports itself switched off.
#pragma once

#include "platform/geometry.h"

namespace tolka {

class AgentCursor {
 public:
  // What the cursor shows at its point.
  enum class Cue { point, click, type };

  // The one cursor of the process.
  static AgentCursor& shared();

  // Readies the overlay for a window at `frame`, so that a later cue shows without delay.
  void prepare(const platform::Rect& frame);
  // Whether the overlay is switched on.
  bool enabled() const;
  // Moves the cursor to a screen point with a cue; returns at once.
  void show(platform::Point at, Cue cue);
  // Shows the cursor travelling from one screen point to another with the click cue; returns at once.
  void drag(platform::Point from, platform::Point to);
};

}  // namespace tolka
