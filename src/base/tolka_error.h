// The one error type of the system, and the errors that are not it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tolka {

struct TolkaError {
  // What failed, for the callers that decide by it; the agent reads only the message.
  enum class Kind {
    other,
    appCouldNot,     // the application could not do what it was asked
    addressedInput,  // the application could not receive addressed input in the window
    guardRefusal,    // the focus guard refused a step of the action
  };

  // The sentence the agent reads; several callers compare it with kStale exactly.
  std::string message;
  // Typing cannot work in the field: the agent is to use the clipboard-paste route.
  bool pasteFallback = false;
  // A clipboard change count to report with the failure.
  std::optional<std::int64_t> changeCount;
  // An application that did open although the tool failed.
  std::optional<pid_t> pid;
  Kind kind = Kind::other;

  explicit TolkaError(std::string message, bool pasteFallback = false,
                      std::optional<std::int64_t> changeCount = std::nullopt)
      : message(std::move(message)), pasteFallback(pasteFallback), changeCount(changeCount) {}
  TolkaError(Kind kind, std::string message) : message(std::move(message)), kind(kind) {}
};

// The time granted by an enclosing wait is over; never a failure of the application.
struct AXDeadlineReached {};

}  // namespace tolka
