#include "actions/driver.h"

#include <limits>

#include "accessibility/running_apps.h"
#include "accessibility/windows.h"
#include "server/catalogue.h"
#include "server/tolka_error.h"

namespace tolka {

Json Driver::call(const std::string& tool, const Json& arguments) {
  if (tool == "list_apps") return listApps();
  if (tool == "list_windows") {
    const auto pid = intArgument(arguments, "pid");
    if (!pid || *pid < 1 || *pid > std::numeric_limits<pid_t>::max()) throw TolkaError{"use a pid from list_apps."};
    return listWindows(static_cast<pid_t>(*pid));
  }
  throw TolkaError{tool + " is not available yet."};
}

}  // namespace tolka
