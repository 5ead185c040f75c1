// The launch_app tool: opens an application, with files or without, in the background, and answers its
// pid. The seller's focus is guarded from the moment the application's process is known.
#pragma once

#include <optional>
#include <string>

#include "base/json_fwd.h"

namespace tolka {

// The tool with its validated arguments ("bundle_id" or "name", and "urls"); throws TolkaError.
Json launchApp(const Json& arguments);

// The bundle of the application with this display or file name (any case, ".app" or not): a running
// one's, else the first installed one in the application folders.
std::optional<std::string> applicationURL(const std::string& named);

}  // namespace tolka
