#include "base/json.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolka {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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

// Builds the value of one JSON text as the library's own reader does, with two differences. Nesting
// deeper than jsonMaxDepth is refused: reading does not recurse, but copying, comparing and writing the
// value do. And each open object keeps an index of its keys, since the ordered object itself finds a
// key by looking at every member: a line of many keys would take time quadratic in its length.
class LineReader {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(value); }
  bool string(std::string& value) { return put(std::move(value)); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name);
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

  Json value;

 private:
  struct Open {
    Json* value;
    std::unordered_map<std::string, std::size_t> keys;
  };

  // Where the next value goes: the top level, the end of the open array, or the member just keyed.
  Json& slot() {
    if (open_.empty()) return value;
    Json& container = *open_.back().value;
    return container.is_array() ? container.emplace_back() : *member_;
  }
  bool put(Json item) {
    slot() = std::move(item);
    return true;
  }
  bool open(Json container) {
    if (open_.size() == static_cast<std::size_t>(kJsonMaxDepth)) return false;
    Json& at = slot();
    at = std::move(container);
    open_.push_back({&at, {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<Open> open_;
  Json* member_ = nullptr;
};

bool LineReader::key(std::string& name) {
  Open& object = open_.back();
  auto& members = object.value->get_ref<Json::object_t&>();
  const auto [found, added] = object.keys.try_emplace(name, members.size());
  if (added) members.emplace_back(std::move(name), nullptr);
  member_ = &std::next(members.begin(), static_cast<std::ptrdiff_t>(found->second))->second;
  return true;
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
      out.append(kReplacement);
    }
    at += consumed;
  }
  return out;
}

std::optional<Json> parseJson(std::string_view text) {
  // The library's reader takes a NUL byte for the end of the input; no JSON text holds one unescaped.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  LineReader reader;
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return std::move(reader.value);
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

std::optional<std::int64_t> exactInteger(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_number_float()) return std::nullopt;
  const double number = value.get<double>();
  // 2^63 is exact as a double and is the first value out of range.
  constexpr double limit = 9223372036854775808.0;
  if (!std::isfinite(number) || std::trunc(number) != number || number < -limit || number >= limit) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(number);
}

}  // namespace tolka
