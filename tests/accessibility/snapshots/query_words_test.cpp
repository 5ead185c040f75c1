#include "accessibility/snapshots/query_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolka {
namespace {

using Strings = std::vector<std::string>;

TEST(QueryWords, LowerCasedAndSplitAtWhiteSpace) {
  struct Case {
    std::optional<std::string> query;
    Strings expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {}},
      {"", {}},
      {" \t\u3000\n", {}},
      {"Save", {"save"}},
      {"  Save  AS\tnow\r\n", {"save", "as", "now"}},
      {"[12]", {"[12]"}},
      {"\u00C9CRIRE\u00A0Datei", {"\u00E9crire", "datei"}},
      {"cafe\u0301", {"caf\u00E9"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(queryWords(c.query ? std::optional<std::string_view>(*c.query) : std::nullopt), c.expected)
        << (c.query ? *c.query : "(none)");
  }
}

TEST(QueryWords, LineKeptWhenItContainsAnyWord) {
  const std::string line = "    - [12] AXButton \"Save As\" (focused)";
  struct Case {
    std::string query;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"save", true},    {"SAVE", true},    {"open save", true}, {"open close", false},
      {"[12]", true},  // the number prefix is part of the line
      {"[1]", false},    {"12]", true},     {"- [", true},       {"axbutton", true},
      {"focused", true}, {"saveas", false}, {"\"save", true},
  };
  for (const auto& c : cases) EXPECT_EQ(lineMatchesQuery(line, queryWords(c.query)), c.kept) << c.query;

  EXPECT_TRUE(lineMatchesQuery(line, {}));
  EXPECT_TRUE(lineMatchesQuery("- AXStaticText \"Cafe\u0301 \u00C5\"", queryWords("CAF\u00C9")));
  EXPECT_TRUE(lineMatchesQuery("- AXStaticText \"\u0130stanbul\"", queryWords("\u0130STANBUL")));
  EXPECT_FALSE(lineMatchesQuery("- AXStaticText \"Stra\u00DFe\"", queryWords("strasse")));
}

}  // namespace
}  // namespace tolka
