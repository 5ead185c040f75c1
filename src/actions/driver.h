// The one object that performs tool calls, and owns what outlives one call. Tools not built yet are
// refused: a call never gets a made-up success.
#pragma once

#include <string>

#include "accessibility/snapshots/snapshot_store.h"
#include "server/json.h"

namespace tolka {

class Driver {
 public:
  virtual ~Driver() = default;
  // Takes a validated tool call and returns its tool result; throws TolkaError on failure. Virtual so
  // that the line server's tests can script what a call does.
  virtual Json call(const std::string& tool, const Json& arguments);

 private:
  // Earlier looks of get_window_state.
  Snapshots snapshots_;
};

}  // namespace tolka
