// Reading a get_window_state result the way an agent does: its outline lines, the number of each row,
// and the picture.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/image.h"

namespace tolka::looks {

// Empty text gives no lines at all, while text that ends in a newline gives an empty last line.
inline std::vector<std::string> linesOf(const Json& result) {
  std::vector<std::string> lines;
  const std::string text = result.at("structuredContent").at("tree_markdown").get<std::string>();
  std::size_t start = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n', start);
    // On the last line end is npos, so the count is far too large and substr cuts it to what is
    // left.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Row number by the row's text (indentation and number left out).
inline std::map<std::string, long> numbersOf(const Json& result) {
  std::map<std::string, long> numbers;
  const std::regex numbered(R"(^ *- \[(\d+)\] (.*)$)");
  for (const std::string& line : linesOf(result)) {
    std::smatch match;
    // Two rows with the same text share one key, and the later row's number wins.
    if (std::regex_match(line, match, numbered)) numbers[match[2]] = std::stol(match[1]);
  }
  return numbers;
}

// Builds "id:number", the form the store takes for a row. A row text that the outline lacks makes
// at() throw, which fails the test.
inline std::string tokenOf(const Json& result, const std::string& row) {
  return result.at("structuredContent").at("snapshot_id").get<std::string>() + ":" +
         std::to_string(numbersOf(result).at(row));
}

// Decodes padded base64 and gives nothing for a bad length or a character outside the alphabet.
// "TQ==" gives 19 and 16, together 1232 in 12 bits; shifted right by 4 that is 77, the single byte
// "M".
inline std::optional<platform::Bytes> fromBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  platform::Bytes bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      // Padding may stand only in the last two places.
      if (i + 2 < text.size()) return std::nullopt;
      continue;
    }
    const std::size_t value = alphabet.find(text[i]);
    if (value == std::string::npos) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // At most 12 bits are waiting here, so one byte per character is enough; older bits shifted
    // out of the group were already written.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((group >> bits) & 0xff));
    }
  }
  return bytes;
}

// The decoded image item of a result; none without one.
inline std::optional<platform::Image> pictureOf(const Json& result) {
  const Json& content = result.at("content");
  // A picture counts only as the second of exactly two content items, and only as PNG.
  if (content.size() != 2 || content[1].value("type", "") != "image" ||
      content[1].value("mimeType", "") != "image/png") {
    return std::nullopt;
  }
  const std::optional<platform::Bytes> png = fromBase64(content[1].at("data").get<std::string>());
  if (!png) return std::nullopt;
  return platform::decodeImage(*png);
}

}  // namespace tolka::looks
