/*
 * Pins down how raw text becomes safe to print in one outline row. First clean() folds white
 * space, trims the ends and limits the length; then rowEscape() escapes what is left for a quoted
 * string. The order matters: clean() reduces every tested kind of line break to U+2028, the one
 * break the escape tests expect to become a backslash and an n.
 */
#include "accessibility/snapshots/row_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolka {
namespace {

const std::string kLs = "\u2028";
const std::string kEllipsis = "\u2026";

// The count is of pieces, not bytes or characters, so a piece may be a whole white-space run or a
// multi-byte sequence.
std::string times(std::size_t n, const std::string& piece) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(RowText, CleanCollapsesAndTrimsWhiteSpace) {
  struct Case {
    std::optional<std::string> text;
    std::string expected;
  };
  // A run containing a line break becomes one U+2028, other runs one space, and runs at either end
  // vanish. Missing text gives the same result as empty text.
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"", ""},
      {" \t\n\u3000 ", ""},
      {"Save", "Save"},
      {"  Save\n\n  As  ", "Save" + kLs + "As"},
      {"a \t\u00A0\u3000\u2009 b", "a b"},
      {"a\r\nb", "a" + kLs + "b"},
      {"a \r\n b", "a" + kLs + "b"},
      {"\u00E9\r\n\u00E9", "\u00E9" + kLs + "\u00E9"},
      {"a\rb", "a" + kLs + "b"},
      {"a\vb", "a" + kLs + "b"},
      {"a\fb", "a" + kLs + "b"},
      {"a\u0085b", "a" + kLs + "b"},
      {"a\u2028b", "a" + kLs + "b"},
      {"a\u2029b", "a" + kLs + "b"},
      {"a\u00A0\u2029\u00A0b", "a" + kLs + "b"},
      {"\n\n a  b \n", "a b"},
      {"a\u200Bb", "a\u200Bb"},  // a zero-width space is not white space
      {"cafe\u0301  ok", "cafe\u0301 ok"},
      {"a\xFF  b", "a\uFFFD b"},
      {"(x)  \"y\"", "(x) \"y\""},
  };
  for (const auto& c : cases) {
    // The view points into c.text, which outlives the call; missing text is passed on as nullopt
    // and never dereferenced.
    EXPECT_EQ(clean(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt), c.expected)
        << (c.text ? *c.text : "(none)");
  }
}

TEST(RowText, CleanCutsWholeCharactersAt2000) {
  const std::string x1999 = times(1999, "x");
  const std::string x2000 = times(2000, "x");
  // Five code points joined into one visible character: after 1999 x's it is the 2000th and must
  // survive whole.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string thumbs = "\U0001F44D\U0001F3FD";
  struct Case {
    std::string name, text, expected;
  };
  // Trimming comes before counting, so a final CR LF leaves 1999 characters and no ellipsis. With
  // text after it, a break counts: 999 pairs plus an x make 1999, the break is the 2000th, and y
  // forces the cut. The ellipsis comes on top of the 2000.
  const std::vector<Case> cases = {
      {"exactly 2000", x2000, x2000},
      {"2001", x2000 + "y", x2000 + kEllipsis},
      {"far longer", times(100000, "x"), x2000 + kEllipsis},
      {"combining sequence as the 2000th", x1999 + "e\u0301", x1999 + "e\u0301"},
      {"combining sequence at the cut", x1999 + "e\u0301" + "y", x1999 + "e\u0301" + kEllipsis},
      {"emoji sequence at the cut", x1999 + family + "y", x1999 + family + kEllipsis},
      {"modified emoji at the cut", x1999 + thumbs + thumbs, x1999 + thumbs + kEllipsis},
      {"flags at the cut", x1999 + "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7",
       x1999 + "\U0001F1E9\U0001F1EA" + kEllipsis},
      {"CR LF as the 2000th", x1999 + "\r\n", x1999},
      // Counted on the result: runs count as one character each.
      {"collapsed runs", times(1001, "x \t  "), times(1000, "x ") + kEllipsis},
      {"line break at the cut", times(999, "x ") + "x\r\n\r\ny", times(999, "x ") + "x" + kLs + kEllipsis},
      {"leading run not counted", times(5000, " ") + x2000, x2000},
      // A tab run becomes a space that fuses with the combining mark after it: one character.
      {"fused separator", times(1998, "x") + "\t\u0301yz", times(1998, "x") + " \u0301y" + kEllipsis},
      {"invalid bytes count as characters", times(1999, "x") + "\xFF\xFF", x1999 + "\uFFFD" + kEllipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(clean(c.text), c.expected) << c.name;
}

TEST(RowText, EscapeOrderAndParentheses) {
  struct Case {
    std::string text;
    std::string kept, removed;
  };
  // Backslashes from the input are doubled, those added by escaping are not: a backslash and a
  // quote become four characters. U+2029 passes through unchanged.
  const std::vector<Case> cases = {
      {"plain", "plain", "plain"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \\\"hi\\\""},
      {"\\\"", "\\\\\\\"", "\\\\\\\""},
      {"Save" + kLs + "As", "Save\\nAs", "Save\\nAs"},
      {"\\" + kLs, "\\\\\\n", "\\\\\\n"},
      {"(draft)", "(draft)", "draft"},
      {"f(\"x\")", "f(\\\"x\\\")", "f\\\"x\\\""},
      {"\u00E9(\u00FC) \u2029", "\u00E9(\u00FC) \u2029", "\u00E9\u00FC \u2029"},
      {"()", "()", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rowEscape(c.text, Parentheses::kept), c.kept) << c.text;
    EXPECT_EQ(rowEscape(c.text, Parentheses::removed), c.removed) << c.text;
  }
  EXPECT_EQ(rowEscape(clean("  Save\n\n  As  "), Parentheses::kept), "Save\\nAs");
}

}  // namespace
}  // namespace tolka
