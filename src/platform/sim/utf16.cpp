#include "platform/sim/utf16.h"

namespace tolka::sim {

namespace {

// The byte length of the UTF-8 sequence at `i` and how many UTF-16 units it makes; a malformed byte
// counts as one unit (it reads as U+FFFD).
std::pair<std::size_t, std::size_t> step(const std::string& s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > s.size()) return {1, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return {1, 1};
  }
  return {length, length == 4 ? 2 : 1};
}

}  // namespace

std::size_t utf16Length(const std::string& utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    auto [bytes, n] = step(utf8, i);
    i += bytes;
    units += n;
  }
  return units;
}

std::string utf16Slice(const std::string& utf8, long location, long length) {
  std::string out;
  long unit = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    auto [bytes, n] = step(utf8, i);
    const long units = static_cast<long>(n);
    if (unit >= location && unit + units <= location + length) out.append(utf8, i, bytes);
    unit += units;
    i += bytes;
  }
  return out;
}

}  // namespace tolka::sim
