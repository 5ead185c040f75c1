// Placeholder until pointing targets land; removed by their change.
#include "actions/driver.h"
#include "server/tolka_error.h"

namespace tolka {

// Ends pointing calls with a TolkaError, so a scroll or typeText aimed by pixels stops in hit
// before any wheel event or key is sent.
Spot Driver::target(pid_t, const Json&, const std::string&, const std::string&, const std::string&) {
  throw TolkaError{"pointing targets are not built yet."};
}
std::pair<platform::Element, WindowInfo> Driver::hit(pid_t, const Json&, std::optional<AgentCursor::Cue>) {
  throw TolkaError{"pointing targets are not built yet."};
}
// Must not throw like its neighbours: scroll, typeText and setValue call it on their row routes
// before acting.
void Driver::showCursor(const platform::Element&, const WindowInfo&, AgentCursor::Cue) {}
std::optional<std::string> Driver::clickWithoutMouse(const platform::Element&, const std::string&, pid_t,
                                                     const WindowInfo&) {
  throw TolkaError{"pointing targets are not built yet."};
}

}  // namespace tolka
