// The 18 tools with their argument schemas, and the validation of every tool call against the same
// data that tools/list announces.
#pragma once

#include <string_view>

#include "base/json_fwd.h"

namespace tolka {

// The 33 argument schemas by argument name.
const Json& fields();

// The catalogue: 18 entries {"name", "description", "inputSchema"} in order, built once.
const Json& toolsList();

// The catalogue entry named `name`, or null.
const Json* findTool(std::string_view name);

// Whether one argument value fits one schema; never fails.
bool valid(const Json& value, const Json& schema);

// Throws TolkaError with the message of the first failed check; returns when the call is valid.
void validateTool(std::string_view name, const Json& arguments);

}  // namespace tolka
