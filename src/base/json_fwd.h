// The name of the protocol's JSON value, for headers that only pass values along.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tolka {

// Objects keep their members in the order they were read or added.
using Json = nlohmann::ordered_json;

}  // namespace tolka
