// The agent cursor: the overlay that shows the agent's pointer over the seller's screen. Only the entry
// the look uses exists so far; it draws nothing yet.
#pragma once

#include "platform/geometry.h"

namespace tolka {

class AgentCursor {
 public:
  // The one cursor of the process.
  static AgentCursor& shared();

  // Readies the overlay for a window at `frame`, so that a later cue shows without delay.
  void prepare(const platform::Rect& frame);
};

}  // namespace tolka
