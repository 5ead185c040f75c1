// The one error type of the system, and the errors that are not it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tolka {

struct TolkaError {
  // The sentence the agent reads; several callers compare it with kStale exactly.
  std::string message;
  // Typing cannot work in the field: the agent is to use the clipboard-paste route.
  bool pasteFallback = false;
  // A clipboard change count to report with the failure.
  std::optional<std::int64_t> changeCount;
  // An application that did open although the tool failed.
  std::optional<pid_t> pid;

  explicit TolkaError(std::string message, bool pasteFallback = false,
                      std::optional<std::int64_t> changeCount = std::nullopt)
      : message(std::move(message)), pasteFallback(pasteFallback), changeCount(changeCount) {}
};

// The time granted by an enclosing wait is over; never a failure of the application.
struct AXDeadlineReached {};

}  // namespace tolka
