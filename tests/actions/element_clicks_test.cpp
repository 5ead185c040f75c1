/*
 * Checks normalisedTitle against a table of titles: trimming, joining words with one blank, and a
 * cut at 300 characters counted as grapheme clusters, not bytes or code points.
 */
#include "actions/element_clicks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolka {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ElementClicks, TitlesAreQuotedAsTheirWordsJoinedByOneBlankAndCutToThreeHundredCharacters) {
  // "e" with a combining acute accent: one character of two code points.
  const std::string accented = "e\u0301";
  // Three emoji held together by two zero-width joiners: five code points, one character.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  struct Case {
    const char* name;
    std::string title;
    std::string quoted;
  };
  // In the last row 101 words of two letters and 100 joining blanks make 302 characters, so the
  // cut leaves a trailing blank that is kept.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"blanks only", " \t\n", ""},
      {"blanks around", "  Save  ", "Save"},
      {"a line break between words", "Save\nAs", "Save As"},
      {"other white space between words", "Save\u00A0\u2003 As", "Save As"},
      {"three hundred characters", repeated(accented, 300), repeated(accented, 300)},
      {"three hundred and one characters", repeated(accented, 301), repeated(accented, 300)},
      {"clusters are not split", "x" + repeated(family, 300), "x" + repeated(family, 299)},
      {"the cut counts the joining blanks", repeated("ab ", 101), repeated("ab ", 100)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalisedTitle(c.title), c.quoted) << c.name;
  }
}

}  // namespace
}  // namespace tolka
