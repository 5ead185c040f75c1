#include "input/cursor/agent_cursor.h"

namespace tolka {

AgentCursor& AgentCursor::shared() {
  static AgentCursor cursor;
  return cursor;
}

// No overlay is drawn yet, so there is nothing to ready.
void AgentCursor::prepare(const platform::Rect&) {}

}  // namespace tolka
