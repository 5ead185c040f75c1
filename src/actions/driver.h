// The one object that performs tool calls. Until the tools land, every valid call is refused: a call
// never gets a made-up success.
#pragma once

#include <string>

#include "server/json.h"

namespace tolka {

class Driver {
 public:
  virtual ~Driver() = default;
  // Takes a validated tool call and returns its tool result; throws TolkaError on failure. Virtual so
  // that the line server's tests can script what a call does.
  virtual Json call(const std::string& tool, const Json& arguments);
};

}  // namespace tolka
