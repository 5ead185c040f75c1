// The tools that find applications and their windows, look at a window, and open an application.
#include "accessibility/running_apps.h"
#include "accessibility/windows.h"
#include "actions/driver.h"
#include "actions/launch_app.h"
#include "base/json.h"
#include "base/tool_result.h"

namespace tolka {

Json Driver::listApps(const ToolCall&) { return tolka::listApps(); }

Json Driver::listWindows(const ToolCall& call) { return tolka::listWindows(call.pid); }

// The snapshot store reads the look's own arguments.
Json Driver::getWindowState(const ToolCall& call) {
  return snapshots.state(call.pid, windowID(call.arguments), call.arguments);
}

Json Driver::launchApp(const ToolCall& call) { return tolka::launchApp(call.arguments); }

}  // namespace tolka
