/*
 * Pins down how JSON text is read and written: repair of broken UTF-8, escaping, the nesting cap,
 * strictness, key order and exact integers. One table of byte strings serves both validUTF8 and
 * writeJson, so the two must repair alike. parseJson answers an optional, with none for refused
 * text, and several tests send its result back through writeJson to compare the order of keys as
 * well as the values.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace tolka {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Utf8Case {
  std::string bytes;
  std::string expected;
};

// One U+FFFD per maximal subpart of an invalid sequence; the byte that breaks a sequence starts anew.
const Utf8Case kUtf8Cases[] = {
    {"plain", "plain"},
    {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
    {"a\x80z", "a" + kFffd + "z"},
    {"\xC0\x80", kFffd + kFffd},                          // overlong two-byte
    {"\xC1\xBF", kFffd + kFffd},                          // overlong two-byte
    {"\xE0\x80\x80", kFffd + kFffd + kFffd},              // overlong three-byte
    {"\xF0\x80\x80\x80", kFffd + kFffd + kFffd + kFffd},  // overlong four-byte
    {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogate
    {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
    {"\xF5\x80", kFffd + kFffd},
    {"\xFF\xFE", kFffd + kFffd},
    {"\xE2\x82", kFffd},      // truncated at the end
    {"\xF0\x9F\x98", kFffd},  // truncated at the end
    {"\xE2\x82"
     "A",
     kFffd + "A"},                                     // broken by an ASCII byte
    {"\xF0\x9F\xE2\x82\xAC", kFffd + "\xE2\x82\xAC"},  // broken by a new lead byte
    {"\xC3", kFffd},
};

TEST(Json, ValidUTF8ReplacesMaximalSubparts) {
  for (const Utf8Case& row : kUtf8Cases) {
    // The message prints the bytes escaped, since raw invalid UTF-8 would be unreadable in the
    // output.
    EXPECT_EQ(validUTF8(row.bytes), row.expected) << testing::PrintToString(row.bytes);
  }
}

TEST(Json, WriterReplacesInvalidUTF8LikeTheReader) {
  for (const Utf8Case& row : kUtf8Cases) {
    Json object = Json::object();
    // The object holds the raw bytes as key and as value, so the replacement has to happen while
    // writing. The expected text needs no escaping because no row contains a quote, backslash,
    // slash or control character.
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
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parseJson(nested(kJsonMaxDepth)).has_value());
  EXPECT_FALSE(parseJson(nested(kJsonMaxDepth + 1)).has_value());
  // Unclosed input far past any closing bracket must be refused too, not only well-formed deep
  // text.
  EXPECT_FALSE(parseJson(std::string(100000, '[')).has_value());
  EXPECT_FALSE(parseJson(std::string(100000, '{')).has_value());
  // Brackets inside strings are text, not nesting.
  const std::string deepText = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
  // The escaped quote in the middle keeps the string open. A scan that missed the escape would
  // take the 1000 braces after it for nesting. The length is 1000 + 1 + 1000 = 2001, as the escape
  // leaves one quote.
  ASSERT_TRUE(parseJson(deepText).has_value());
  EXPECT_EQ(parseJson(deepText)->at(0).get<std::string>().size(), 2001u);
}

TEST(Json, ParserAnswersNoneForAnythingButOneJsonText) {
  for (const char* text : {"", " ", "{", "{\"a\":}", "[1,]", "{} {}", "nul", "{\"a\":1} x", "// c\n{}", "'a'"}) {
    EXPECT_FALSE(parseJson(text).has_value()) << text;
  }
  // A bare number or string is a whole JSON text, and blanks around the text are allowed.
  EXPECT_EQ(parseJson("7"), Json(7));
  EXPECT_EQ(parseJson("\"s\""), Json("s"));
  EXPECT_EQ(parseJson(" {\"b\":1,\"a\":[true,null]} "), (Json{{"b", 1}, {"a", {true, nullptr}}}));
}

TEST(Json, ParserRefusesANulByteAnywhere) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL. As plain C strings, the first row would end early
  // and read as a valid {}.
  for (const std::string& text : {"{}\0"s, "{\"a\":1}\0}}}]]]"s, "\0{}"s, "{\"a\":\"x\0y\"}"s, "[1,\0 2]"s}) {
    EXPECT_FALSE(parseJson(text).has_value()) << testing::PrintToString(text);
  }
  EXPECT_EQ(parseJson(R"({"a":"x\u0000y"})"), (Json{{"a", "x\0y"s}})) << "an escaped NUL is text";
}

TEST(Json, ParserKeepsTheFirstPlaceAndTheLastValueOfARepeatedKey) {
  const std::optional<Json> parsed = parseJson(R"({"b":1,"a":{"x":1,"y":2,"x":[3]},"b":{"c":4},"d":5})");
  ASSERT_TRUE(parsed);
  // The key b stays first but holds the value given last, {"c":4}. The nested x likewise stays
  // before y and holds [3].
  EXPECT_EQ(writeJson(*parsed), R"({"b":{"c":4},"a":{"x":[3],"y":2},"d":5})");
}

TEST(Json, ParserKeepsTheOrderOfManyKeys) {
  std::string text = "{";
  // Keys run downwards from k5000, an order that sorting would not give. The extra k4999 adds no
  // entry, so the size stays 5000 and the second place now holds "again".
  for (int i = 5000; i > 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k4999\":\"again\"}";
  const std::optional<Json> parsed = parseJson(text);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 5000u);
  EXPECT_EQ(parsed->begin().key(), "k5000");
  EXPECT_EQ(std::next(parsed->begin())->get<std::string>(), "again");
  EXPECT_EQ(std::prev(parsed->end()).key(), "k1");
}

// The limits are those of a signed 64-bit integer. 9223372036854775807 has to be read as an
// integer, because a double would round it up to 2^63, which is refused. -2^63 is exact as a
// double, so its ".0" form is accepted.
TEST(Json, ExactIntegerReadsIntegralNumbersOnly) {
  const struct {
    const char* value;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"12", 12},
      {"12.0", 12},
      {"-5", -5},
      {"-0.0", 0},
      {"1e3", 1000},
      {"9007199254740991", 9007199254740991},
      {"9223372036854775807", 9223372036854775807},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775808.0", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"9223372036854775808.0", std::nullopt},
      {"1e19", std::nullopt},
      {"12.5", std::nullopt},
      {"true", std::nullopt},
      {"\"12\"", std::nullopt},
      {"null", std::nullopt},
      {"[12]", std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(exactInteger(*parseJson(row.value)), row.expected) << row.value;
  }
}

}  // namespace
}  // namespace tolka
