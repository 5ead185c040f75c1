/*
 * Turns a call's JSON arguments into an aim; a missing or wrongly typed token, point or snapshot
 * just stays empty.
 */
#include "actions/tool_call.h"

#include "base/json.h"
#include "base/tool_result.h"

namespace tolka {

Aim::Aim(const Json& arguments) : window(windowID(arguments)) {
  const auto token = arguments.find("element_token");
  if (token != arguments.end() && token->is_string()) this->token = token->get<std::string>();
  const auto x = arguments.find("x");
  const auto y = arguments.find("y");
  // Both coordinates must be numbers, so an "x" without a "y" leaves no point at all.
  if (x != arguments.end() && y != arguments.end() && x->is_number() && y->is_number()) {
    pixels = platform::Point{x->get<double>(), y->get<double>()};
  }
  const auto shot = arguments.find("snapshot_id");
  if (shot != arguments.end() && shot->is_string()) snapshot = shot->get<std::string>();
}

}  // namespace tolka
