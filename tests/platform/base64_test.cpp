/*
 * Compares base64() with known pairs covering empty input, every remainder of the length divided
 * by three, and bytes that need the slash.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tolka::platform {
namespace {

TEST(Base64, WritesTheStandardAlphabetWithPaddingAndNoLineBreaks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(base64(Bytes(text.begin(), text.end())), expected) << text;
  }
  const std::string longer = base64(Bytes(200, 0x41));
  EXPECT_EQ(longer.find('\n'), std::string::npos);
  // 200 bytes make 67 groups of three, the last one padded, and 67 times 4 is 268.
  EXPECT_EQ(longer.size(), 268u);
}

}  // namespace
}  // namespace tolka::platform
