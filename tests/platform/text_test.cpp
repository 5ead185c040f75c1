#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tolka::platform {
namespace {

std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  forEachCharacter(text, [&](std::string_view character) {
    out.emplace_back(character);
    return true;
  });
  return out;
}

using Strings = std::vector<std::string>;

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Text, CaseMappingIsFullAndInTheRootLocale) {
  EXPECT_EQ(foldCase("Stra\u00DFe"), "strasse");
  EXPECT_EQ(foldCase("\u1E9E"), "ss");  // capital sharp s
  EXPECT_EQ(foldCase("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C3");
  EXPECT_EQ(lowercase("\u00C0B"), "\u00E0b");
  // Root locale: the dotted capital I keeps its dot; it is not the Turkish dotless mapping.
  EXPECT_EQ(lowercase("\u0130"), "i\u0307");
  EXPECT_EQ(lowercase("I"), "i");
  // Context-sensitive final sigma.
  EXPECT_EQ(lowercase("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
}

TEST(Text, EqualityIsCanonicalAndCaselessWhereAsked) {
  struct Case {
    std::string a, b;
    bool canonical, caseless;
  };
  const std::vector<Case> cases = {
      {"caf\u00E9", "cafe\u0301", true, true}, {"\u212B", "\u00C5", true, true},  // angstrom sign and A with ring
      {"Stra\u00DFe", "STRASSE", false, true}, {"CAF\u00C9", "cafe\u0301", false, true},
      {"\u01C5", "\u01C6", false, true},  // title-case and lower-case dz with caron
      {"e", "\u00E9", false, false},           {"Save", "Save ", false, false},
      // Long runs of marks: precomposed or not, and in either canonical order of their classes.
      {"\u00E9" + repeated("\u0316", 40), "e\u0301" + repeated("\u0316", 40), true, true},
      {"e" + repeated("\u0316", 20) + "\u0301" + repeated("\u0316", 20), "\u00C9" + repeated("\u0316", 40), false,
       true},
      {"e" + repeated("\u0301", 40), "e" + repeated("\u0301", 39), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicallyEqual(c.a, c.b), c.canonical) << c.a << " | " << c.b;
    EXPECT_EQ(equalIgnoringCase(c.a, c.b), c.caseless) << c.a << " | " << c.b;
    EXPECT_EQ(caselessKey(c.a) == caselessKey(c.b), c.caseless) << c.a << " | " << c.b;
  }
  EXPECT_EQ(nfc("cafe\u0301"), "caf\u00E9");
}

// Normalising reorders each run of non-starters; past 30 in a row a grapheme joiner bounds the run, so a
// long argument costs its length. Runs are counted in compatibility decompositions.
TEST(Text, TheStreamSafeFormBreaksRunsOfNonStartersAfterThirty) {
  const std::string joiner = "\u034F";
  const std::string acute = "\u0301";
  struct Case {
    const char* name;
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"plain", "Save As", "Save As"},
      {"a few marks", "cafe\u0301 \u1E69\u0301", "cafe\u0301 \u1E69\u0301"},
      {"29 marks", "a" + repeated(acute, 29), "a" + repeated(acute, 29)},
      {"30 marks", "a" + repeated(acute, 30), "a" + repeated(acute, 30)},
      {"31 marks", "a" + repeated(acute, 31), "a" + repeated(acute, 30) + joiner + acute},
      {"61 marks with no starter", repeated(acute, 61),
       repeated(acute, 30) + joiner + repeated(acute, 30) + joiner + acute},
      {"marks after a starter start afresh", "a" + repeated(acute, 30) + "b" + repeated(acute, 30),
       "a" + repeated(acute, 30) + "b" + repeated(acute, 30)},
      // s with two marks below and above decomposes into a starter and two non-starters.
      {"marks of a precomposed letter count", "\u1E69" + repeated(acute, 29),
       "\u1E69" + repeated(acute, 28) + joiner + acute},
      // One code point that decomposes into two non-starters.
      {"a mark that is two", "a" + repeated("\u0344", 16), "a" + repeated("\u0344", 15) + joiner + "\u0344"},
      {"alternating classes", repeated("\u0301\u0316", 16),
       repeated("\u0301\u0316", 15) + joiner + "\u0301\u0316"},
  };
  for (const Case& c : cases) EXPECT_EQ(streamSafe(c.text), c.expected) << c.name;

  // The comparisons see the joiner; the same long run on both sides still compares as it should.
  const std::string run = repeated("\u0301\u0316", 40);
  EXPECT_EQ(nfc("a" + run), nfc(streamSafe("a" + run)));
  EXPECT_NE(nfc("a" + run).find(joiner), std::string::npos);
  EXPECT_TRUE(canonicallyEqual("a" + run, "a" + repeated("\u0316\u0301", 40)));
  EXPECT_TRUE(equalIgnoringCase("A" + run, "a" + run));
  EXPECT_EQ(caselessKey("A" + run), caselessKey("a" + run));
}

TEST(Text, CharactersAreExtendedGraphemeClusters) {
  struct Case {
    std::string text;
    Strings expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"e\u0301x", {"e\u0301", "x"}},
      {"a\r\nb\n\r", {"a", "\r\n", "b", "\n", "\r"}},
      {"\u00E9\r\n\r", {"\u00E9", "\r\n", "\r"}},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
      {"\U0001F44D\U0001F3FD", {"\U0001F44D\U0001F3FD"}},
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"}},
      {"\u1100\u1161\u11A8", {"\u1100\u1161\u11A8"}},
      {"\u0915\u093F", {"\u0915\u093F"}},  // a consonant with its vowel sign
  };
  for (const auto& c : cases) EXPECT_EQ(characters(c.text), c.expected) << c.text;

  int visited = 0;
  forEachCharacter("abc", [&](std::string_view) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);
}

TEST(Text, InvalidUtf8ReadsAsReplacementCharacters) {
  const std::string fffd = "\uFFFD";
  // One U+FFFD per maximal subpart: a truncated sequence is one, a lead byte that its next byte cannot
  // follow is one by itself.
  EXPECT_EQ(characters("a\xFF"
                       "b"),
            (Strings{"a", fffd, "b"}));
  EXPECT_EQ(characters("\xE2\x82"), (Strings{fffd}));
  EXPECT_EQ(characters("\xED\xA0\x80"), (Strings{fffd, fffd, fffd}));  // an encoded surrogate
  EXPECT_EQ(characters(std::string("a\0b", 3)), (Strings{"a", std::string(1, '\0'), "b"}));
  EXPECT_EQ(utf16Length("\xE2\x82"), 1u);
  EXPECT_EQ(utf16Length("\xED\xA0\x80"), 3u);
  EXPECT_EQ(lowercase("A\xFF"), "a\uFFFD");
  EXPECT_EQ(nfc("\xC3"), fffd);
  EXPECT_EQ(firstCodePoint("\x80x"), U'\uFFFD');
  EXPECT_EQ(firstCodePoint(""), std::nullopt);
  EXPECT_EQ(splitWords("a\xFF b"), (Strings{"a\uFFFD", "b"}));
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(isWhiteSpace(c)) << static_cast<std::uint32_t>(c);
  }
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E', U'\0', U'\u001F'}) {
    EXPECT_FALSE(isWhiteSpace(c)) << static_cast<std::uint32_t>(c);
  }
  // A character is judged by its first code point.
  EXPECT_TRUE(isWhiteSpaceCharacter(" \u0301"));
  EXPECT_TRUE(isWhiteSpaceCharacter("\r\n"));
  EXPECT_FALSE(isWhiteSpaceCharacter("e\u0301"));
  EXPECT_FALSE(isWhiteSpaceCharacter(""));
}

TEST(Text, NumericIsAnyNumericType) {
  // Digits of several scripts, a superscript, a fraction, a roman numeral, an ideographic number.
  for (char32_t c : {U'0', U'9', U'\u0663', U'\u0967', U'\uFF15', U'\u00B2', U'\u00BD', U'\u216B', U'\u4E09'}) {
    EXPECT_TRUE(isNumeric(c)) << static_cast<std::uint32_t>(c);
  }
  for (char32_t c : {U'a', U'.', U'-', U',', U' ', U'\u00A0', U'\u2212', U'+'}) {
    EXPECT_FALSE(isNumeric(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(Text, SplitWordsTakesMaximalRunsOfNonWhiteCharacters) {
  struct Case {
    std::string text;
    Strings expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\r\n\u00A0", {}},
      {"Save", {"Save"}},
      {"  Save\u00A0As\tnow\r\n", {"Save", "As", "now"}},
      {"a\u3000\u2028b\u2029c", {"a", "b", "c"}},
      {"cafe\u0301 x", {"cafe\u0301", "x"}},
      {"a\u200Bb", {"a\u200Bb"}},
      {"1 2 3 4 5 6 7 8 9 10 11", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitWords(c.text), c.expected) << c.text;
}

TEST(Text, Utf16LengthsAndOffsets) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\u00E9"), 1u);
  EXPECT_EQ(utf16Length("e\u0301"), 2u);
  EXPECT_EQ(utf16Length("\U0001F600"), 2u);
  EXPECT_EQ(utf16Length("\U0001F468\u200D\U0001F469"), 5u);

  const std::string text = "a\U0001F600\u00E9b";  // bytes: a(1) emoji(4) e-acute(2) b(1)
  struct Case {
    std::size_t utf16;
    std::optional<std::size_t> byte;
  };
  const std::vector<Case> cases = {
      {0, 0}, {1, 1}, {2, std::nullopt}, {3, 5}, {4, 7}, {5, 8}, {6, std::nullopt}, {100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Offset(text, c.utf16), c.byte) << c.utf16;
  EXPECT_EQ(utf8Offset("\xFF"
                       "a",
                       1),
            1u);

  EXPECT_EQ(utf8Range(text, 1, 2), (ByteRange{1, 4}));
  EXPECT_EQ(utf8Range(text, 5, 0), (ByteRange{8, 0}));
  EXPECT_EQ(utf8Range(text, 1, 1), std::nullopt);
  EXPECT_EQ(utf8Range(text, 4, 2), std::nullopt);
  EXPECT_EQ(utf8Range(text, 1, std::numeric_limits<std::size_t>::max()), std::nullopt);
}

TEST(Text, RegexSearchFindsAnywhereWithUnicodeClasses) {
  struct Case {
    std::string pattern, text;
    std::optional<bool> found;
  };
  const std::vector<Case> cases = {
      {"^file:", "file:///tmp/a.txt", true},
      {"^file:", "xfile:", false},
      {"^file:", "FILE:", false},
      {"o", "foo", true},
      {"\\p{Lu}", "abc", false},
      {"\\p{Lu}", "ab\u00C7", true},
      {"^\\w+$", "\u00FCber", true},
      {"^[A-Z]{1,3}[1-9][0-9]{0,6}\\z", "AB12", true},
      {"^[A-Z]{1,3}[1-9][0-9]{0,6}\\z", "A01", false},
      {"^[A-Z]{1,3}[1-9][0-9]{0,6}\\z", "A1\n", false},
      {"^[A-Z]+[0-9]+(:[A-Z]+[0-9]+)?$", "A1:B2", true},
      {"(", "(", std::nullopt},
      {"[a-", "a", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(regexSearch(c.pattern, c.text), c.found) << c.pattern << " on " << c.text;
  }
}

}  // namespace
}  // namespace tolka::platform
