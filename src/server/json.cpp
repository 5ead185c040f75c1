#include "server/json.h"

#include <cstddef>

namespace tolka {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

// Length of the valid sequence at `at`, or 0; `consumed` is the maximal subpart an invalid sequence
// covers (at least one byte), which one U+FFFD replaces.
std::size_t sequenceAt(std::string_view bytes, std::size_t at, std::size_t& consumed) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    consumed = 1;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t taken = 1;
  for (; taken < length && at + taken < bytes.size(); ++taken) {
    const auto byte = static_cast<unsigned char>(bytes[at + taken]);
    if (!(taken == 1 ? continuation(byte, low, high) : continuation(byte))) break;
  }
  consumed = taken;
  return taken == length ? length : 0;
}

// Deepest nesting of arrays and objects, counted without recursion; stops counting past the cap.
int nestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > jsonMaxDepth) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::string validUTF8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = sequenceAt(bytes, at, consumed);
    if (length > 0) {
      out.append(bytes.substr(at, length));
    } else {
      out.append(replacement);
    }
    at += consumed;
  }
  return out;
}

std::optional<Json> parseJson(std::string_view text) {
  // The parser itself would accept any depth, but copying, comparing and writing such a value recurse.
  if (nestingDepth(text) > jsonMaxDepth) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string writeJson(const Json& value) {
  const std::string compact = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Outside strings compact JSON holds no slash, so every slash is one inside a string.
  std::string out;
  out.reserve(compact.size());
  for (const char c : compact) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace tolka
