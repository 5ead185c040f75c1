// The window server's records, read by one rule, and what covers a window.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "platform/window_server.h"

namespace tolka {

// One entry of a window list. A value that does not read is none: numbers are exact integers in their
// type's range (12.0 reads as 12, "12" does not), an owner is a positive pid, and bounds are four finite
// numbers.
struct WindowRecord {
  std::optional<std::uint32_t> number;
  std::optional<pid_t> owner;
  std::optional<int> layer;
  std::optional<platform::Rect> bounds;
};

// The records in the list's order (front to back for the on-screen options); none when the list is
// absent or not a list of dictionaries.
std::optional<std::vector<WindowRecord>> windowRecords(const platform::WindowInfoList& list);
std::optional<std::vector<WindowRecord>> windowRecords(int option, std::uint32_t relativeTo = 0);

// The on-screen windows in front of a window, on its layer or a lower one: higher layers (menus, floating
// panels) stay above it whatever happens.
struct Covering {
  WindowRecord window;
  bool own = false;     // a window of `owner`
  bool others = false;  // another application's window
  bool unread = false;  // a record in front whose owner or layer does not read, so counted as neither
};

// None when the on-screen list cannot be read or does not list the window.
std::optional<Covering> covering(std::uint32_t number, pid_t owner);

}  // namespace tolka
