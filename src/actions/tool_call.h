// One checked tool call as its handler gets it, and where a call aims, read once from its arguments.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "platform/geometry.h"

namespace tolka {

// Where a call aims: a row, or pixels of a window's screenshot, and the window. A call's arguments
// convert to it, so that a step which needs only the aim takes the arguments as they come.
struct Aim {
  Aim() = default;
  // Throws TolkaError on a "window_id" that is no window number.
  Aim(const Json& arguments);  // NOLINT: arguments convert to where they aim

  std::optional<std::string> token;       // "element_token"
  std::optional<platform::Point> pixels;  // "x" and "y"
  std::optional<std::string> snapshot;    // "snapshot_id", of the screenshot the pixels are from
  std::optional<std::uint32_t> window;    // "window_id"
};

struct ToolCall {
  std::string_view tool;
  pid_t pid = 0;  // 0 for the tools that take no application
  // Read once, by the handler, into the tool's own struct.
  const Json& arguments;
  // Acting calls: the Name Box a click chose just before, taken from the Driver for this call.
  std::optional<std::uint32_t> nameBoxChosen;
};

}  // namespace tolka
