// JSON for the protocol and for tool results: ordered objects, a nesting cap, U+FFFD for invalid UTF-8
// on the way in and out, and a slash in strings written as "\/".
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tolka {

using Json = nlohmann::ordered_json;

inline constexpr int jsonMaxDepth = 512;

// Replaces every invalid UTF-8 sequence with U+FFFD (maximal subparts, as the platform decoders do).
std::string validUTF8(std::string_view bytes);

// Parses one protocol line: none when it is not JSON or nests deeper than jsonMaxDepth.
std::optional<Json> parseJson(std::string_view text);

// Compact text; never fails: invalid UTF-8 in strings becomes U+FFFD, a slash is written as "\/".
std::string writeJson(const Json& value);

}  // namespace tolka
