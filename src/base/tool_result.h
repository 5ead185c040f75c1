// The tool result every tool returns, the readers of integer arguments, and the text of a caught error.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace tolka {

// {"content": [{"type": "text", "text": text}]}, plus "structuredContent" exactly as given when present
// (an empty object stays {}).
Json reply(std::string text);
Json reply(std::string text, std::optional<Json> structured);

// An integer argument as every tool reads it (see exactInteger): none when absent or not an integer.
std::optional<std::int64_t> intArgument(const Json& arguments, std::string_view name);

// None when "window_id" is absent; the window number when it is a non-zero unsigned 32-bit integer
// (42.0 is, true is not); throws TolkaError "use a window_id from list_windows." otherwise.
std::optional<std::uint32_t> windowID(const Json& arguments);

// The sentence for a caught error: a TolkaError's message, a fixed sentence for AXDeadlineReached and
// another for anything else.
std::string errorText(std::exception_ptr error);

}  // namespace tolka
