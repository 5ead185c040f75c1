/*
 * Turns a byte sequence into padded base64 text, taking three bytes at a time as a 24-bit group
 * and ending with at most one partial group; empty input gives empty text.
 */
#include "platform/base64.h"

#include <cstddef>
#include <cstdint>

namespace tolka::platform {

std::string base64(const Bytes& data) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(group >> shift) & 0x3f];
  }
  const std::size_t left = data.size() - i;
  if (left > 0) {
    // One leftover byte 0xff makes the group 0xff0000, so indices 63 and 48, and the text "/w==".
    std::uint32_t group = std::uint32_t{data[i]} << 16;
    if (left == 2) group |= std::uint32_t{data[i + 1]} << 8;
    text += alphabet[(group >> 18) & 0x3f];
    text += alphabet[(group >> 12) & 0x3f];
    text += left == 2 ? alphabet[(group >> 6) & 0x3f] : '=';
    text += '=';
  }
  return text;
}

}  // namespace tolka::platform
