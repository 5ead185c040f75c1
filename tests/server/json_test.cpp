/*
 * Pins the text layer under the server: how broken UTF-8 is repaired, how values are written and
 * which texts the reader accepts. One table of byte sequences drives both validUTF8 and writeJson,
 * so the two must repair in the same way. The depth cap and the refusal of anything but a single
 * JSON text are tested on parseJson.
 */
#include "server/json.h"

#include <gtest/gtest.h>

#include <string>

namespace tolka {
namespace {

// Defined ahead of the table, which uses it while being initialised; objects in one source file
// are initialised in the order they are written.
const std::string fffd = "\xEF\xBF\xBD";

struct Utf8Case {
  std::string bytes;
  std::string expected;
};

// One U+FFFD per maximal subpart of an invalid sequence; the byte that breaks a sequence starts anew.
const Utf8Case utf8Cases[] = {
    {"plain", "plain"},
    {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
    {"a\x80z", "a" + fffd + "z"},
    {"\xC0\x80", fffd + fffd},                        // overlong two-byte
    {"\xC1\xBF", fffd + fffd},                        // overlong two-byte
    {"\xE0\x80\x80", fffd + fffd + fffd},             // overlong three-byte
    {"\xF0\x80\x80\x80", fffd + fffd + fffd + fffd},  // overlong four-byte
    {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
    {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
    {"\xF5\x80", fffd + fffd},
    {"\xFF\xFE", fffd + fffd},
    {"\xE2\x82", fffd},                // truncated at the end
    {"\xF0\x9F\x98", fffd},            // truncated at the end
    {"\xE2\x82" "A", fffd + "A"},      // broken by an ASCII byte
    {"\xF0\x9F\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},  // broken by a new lead byte
    {"\xC3", fffd},
};

TEST(Json, ValidUTF8ReplacesMaximalSubparts) {
  for (const Utf8Case& row : utf8Cases) {
    EXPECT_EQ(validUTF8(row.bytes), row.expected) << testing::PrintToString(row.bytes);
  }
}

TEST(Json, WriterReplacesInvalidUTF8LikeTheReader) {
  for (const Utf8Case& row : utf8Cases) {
    Json object = Json::object();
    // The bytes serve as key and value at once, since both have to come out repaired.
    object[row.bytes] = row.bytes;
    EXPECT_EQ(writeJson(object), "{\"" + row.expected + "\":\"" + row.expected + "\"}")
        << testing::PrintToString(row.bytes);
  }
}

TEST(Json, WriterIsCompactAndEscapesEverySlash) {
  const Json value = {{"url", "file:///tmp/a b"}, {"a/b", Json::array({1, "/", "\"/\\"})}};
  const std::string text = writeJson(value);
  EXPECT_EQ(text, R"({"url":"file:\/\/\/tmp\/a b","a\/b":[1,"\/","\"\/\\"]})");
  EXPECT_EQ(parseJson(text), value);
}

TEST(Json, ParserAcceptsNestingUpToTheCap) {
  const auto nested = [](int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parseJson(nested(jsonMaxDepth)).has_value());
  EXPECT_FALSE(parseJson(nested(jsonMaxDepth + 1)).has_value());
  // Unclosed, so invalid at any depth; what matters is that the reader returns for such depth at
  // all.
  EXPECT_FALSE(parseJson(std::string(100000, '[')).has_value());
  EXPECT_FALSE(parseJson(std::string(100000, '{')).has_value());
  // Brackets inside strings are text, not nesting.
  const std::string deepText = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
  // The escaped quote lies between the two runs of brackets, so a depth count that took it for the
  // end of the string would run past the cap. The length is 1000 + 1 + 1000.
  ASSERT_TRUE(parseJson(deepText).has_value());
  EXPECT_EQ(parseJson(deepText)->at(0).get<std::string>().size(), 2001u);
}

TEST(Json, ParserAnswersNoneForAnythingButOneJsonText) {
  for (const char* text : {"", " ", "{", "{\"a\":}", "[1,]", "{} {}", "nul", "{\"a\":1} x", "// c\n{}", "'a'"}) {
    EXPECT_FALSE(parseJson(text).has_value()) << text;
  }
  EXPECT_EQ(parseJson("7"), Json(7));
  EXPECT_EQ(parseJson("\"s\""), Json("s"));
  EXPECT_EQ(parseJson(" {\"b\":1,\"a\":[true,null]} "), (Json{{"b", 1}, {"a", {true, nullptr}}}));
}

}  // namespace
}  // namespace tolka
