#include "cursor/agent_cursor.h"

namespace tolka {

AgentCursor& AgentCursor::shared() {
  static AgentCursor cursor;
  return cursor;
}

// No overlay is drawn yet: nothing to ready, nothing shown, and callers skip their work for it.
void AgentCursor::prepare(const platform::Rect&) {}
bool AgentCursor::enabled() const { return false; }
void AgentCursor::show(platform::Point, Cue) {}
void AgentCursor::drag(platform::Point, platform::Point) {}

}  // namespace tolka
