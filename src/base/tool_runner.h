// What runs a tool call once the line server has checked it: the line server knows only this, and the
// process entry hands it the one that does the work.
#pragma once

#include <string>

#include "base/json_fwd.h"

namespace tolka {

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // Takes a validated tool call and returns its tool result; throws TolkaError on failure.
  virtual Json call(const std::string& tool, const Json& arguments) = 0;
};

}  // namespace tolka
