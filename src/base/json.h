// JSON for the protocol and for tool results: ordered objects, a nesting cap, U+FFFD for invalid UTF-8
// on the way in and out, a slash in strings written as "\/", and the one reader of integers.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json_fwd.h"

namespace tolka {

inline constexpr int kJsonMaxDepth = 512;

// Replaces every invalid UTF-8 sequence with U+FFFD (maximal subparts, as the platform decoders do).
std::string validUTF8(std::string_view bytes);

// Parses one protocol line in time linear in its length: none when it is not one JSON text or nests
// deeper than jsonMaxDepth. A key repeated in an object keeps its first place and its last value.
std::optional<Json> parseJson(std::string_view text);

// Compact text; never fails: invalid UTF-8 in strings becomes U+FFFD, a slash is written as "\/".
std::string writeJson(const Json& value);

// A number that is exactly a signed 64-bit integer: an integer, or a floating-point number with no
// fraction (12.0 reads as 12); none for anything else, Booleans included.
std::optional<std::int64_t> exactInteger(const Json& value);

// An exact integer that T holds; none when absent, not exact or out of T's range.
template <class T>
std::optional<T> exactIntegerOf(const Json& value) {
  const std::optional<std::int64_t> number = exactInteger(value);
  if (!number || !std::in_range<T>(*number)) return std::nullopt;
  return static_cast<T>(*number);
}

// The same for the member `key` of an object (a window-server record); none when there is no such member.
template <class T>
std::optional<T> exactIntegerAt(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  return found == object.end() ? std::nullopt : exactIntegerOf<T>(*found);
}

}  // namespace tolka
