#include "actions/driver.h"

#include <limits>

#include "accessibility/running_apps.h"
#include "accessibility/windows.h"
#include "server/catalogue.h"
#include "server/tolka_error.h"
#include "server/tool_result.h"

namespace tolka {

namespace {

// The "pid" of a tool from list_windows on.
pid_t toolPid(const Json& arguments) {
  const auto pid = intArgument(arguments, "pid");
  if (!pid || *pid < 1 || *pid > std::numeric_limits<pid_t>::max()) throw TolkaError{"use a pid from list_apps."};
  return static_cast<pid_t>(*pid);
}

}  // namespace

Json Driver::call(const std::string& tool, const Json& arguments) {
  if (tool == "list_apps") return listApps();
  if (tool == "list_windows") return listWindows(toolPid(arguments));
  if (tool == "get_window_state") {
    const pid_t pid = toolPid(arguments);
    const std::optional<std::uint32_t> window = windowID(arguments);
    return snapshots_.state(pid, window, arguments);
  }
  throw TolkaError{tool + " is not available yet."};
}

}  // namespace tolka
