// The one error type of the system, and the errors that are not it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolka {

struct TolkaError {
  std::string message;
  bool pasteFallback = false;
  std::optional<std::int64_t> changeCount;
};

// The time granted by an enclosing wait is over; never a failure of the application.
struct AXDeadlineReached {};

}  // namespace tolka
