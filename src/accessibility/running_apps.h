// Which processes count as running applications, and the list_apps tool.
#pragma once

#include <vector>

#include "base/json_fwd.h"
#include "platform/workspace.h"

namespace tolka {

// The workspace's applications whose process is alive, then the live processes it has not reported yet
// (by pid); never one that has terminated. Never throws.
std::vector<platform::RunningApplication> runningApps();

// The list_apps tool: the regular applications, names one per line.
Json listApps();

}  // namespace tolka
