// The 18 tools with their argument schemas, and the validation of every tool call against the same
// data that tools/list announces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/json.h"

namespace tolka {

using Names = std::vector<std::string>;

// The 33 argument schemas by argument name.
const Json& fields();

// One catalogue entry {"name", "description", "inputSchema"}; `forms` are the alternative target forms.
Json tool(std::string_view name, std::string_view description, const Names& required,
          const Names& optional, const std::vector<Names>& forms);

// The catalogue: 18 entries in order, built once.
const Json& toolsList();

// The catalogue entry named `name`, or null.
const Json* findTool(std::string_view name);

// Whether one argument value fits one schema; never fails.
bool valid(const Json& value, const Json& schema);

// Throws TolkaError with the message of the first failed check; returns when the call is valid.
void validateTool(std::string_view name, const Json& arguments);

// An integer argument as tools read it: an integral number (12.0 too) that fits in 64 bits; none when
// absent or anything else.
std::optional<std::int64_t> intArgument(const Json& arguments, std::string_view name);

}  // namespace tolka
