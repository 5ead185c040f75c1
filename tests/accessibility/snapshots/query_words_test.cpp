/*
 * Checks how a query is cut into words and how those words pick outline lines. queryWords prepares
 * the query, and lineMatchesQuery looks for its words in a line or in a row's content alone.
 * PrefixWords looks for the same words in the part before the content, the dash and the number,
 * which is known only later. The tests hold the two partial checks to the answer the whole line
 * would give.
 */
#include "accessibility/snapshots/query_words.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "accessibility/snapshots/tree_walk.h"

namespace tolka {
namespace {

using Strings = std::vector<std::string>;

// White space includes the ideographic space U+3000 and the no-break space U+00A0. An e with a
// combining accent comes out as the single composed letter, so both spellings give the same word.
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

// One word found anywhere in the line is enough: "open save" matches by "save" alone. "saveas"
// fails because the line has a space between the two words.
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

  // No words means no filter, so the line is kept.
  EXPECT_TRUE(lineMatchesQuery(line, {}));
  EXPECT_TRUE(lineMatchesQuery("- AXStaticText \"Cafe\u0301 \u00C5\"", queryWords("CAF\u00C9")));
  EXPECT_TRUE(lineMatchesQuery("- AXStaticText \"\u0130stanbul\"", queryWords("\u0130STANBUL")));
  // Only case is levelled: the sharp s is not spelled out as "ss".
  EXPECT_FALSE(lineMatchesQuery("- AXStaticText \"Stra\u00DFe\"", queryWords("strasse")));
}

// A look matches a row's content as the walk brings it and the prefix once the row has its number: kept
// or not, as the whole line would be.
TEST(QueryWords, TheContentAndThePrefixMatchAsTheWholeLine) {
  const std::vector<std::string> contents = {
      "AXButton \"Save As\"", "AXStaticText \"- [7] 12\"", "AXGroup", "AXStaticText \"\u0600 x\"", "",
  };
  const std::vector<std::optional<long>> numbers = {std::nullopt, 0, 7, 12, 1234567};
  const std::vector<std::string> queries = {
      "save",    "as\"",  "-",        "[",  "]",   "[]",     "[7]", "7]",      "12",     "[12]",
      "234",     "[0]",   "- [",      "-[", "] a", "[7] 12", "x",   "\u0600 x", "group", "1234567] axgroup",
      "axgroup", "nope",  "- axgroup", " ",
  };
  for (const std::string& content : contents) {
    for (const auto& number : numbers) {
      const TreeRow row{2, content, std::nullopt, RowSource::ofWindow()};
      const std::string line = rowLine(row, number);
      for (const std::string& query : queries) {
        const std::vector<std::string> words = queryWords(query);
        // Words hold no white space and a space parts the prefix from the content, so no word can
        // straddle the two. That is why checking each part alone loses no match.
        const bool split = lineMatchesQuery(content, words) || PrefixWords(words).matchPrefix(number);
        EXPECT_EQ(split, lineMatchesQuery(line, words)) << line << " | " << query;
      }
    }
  }
}

// A numbered row has the prefix "- [123]", one without a number only the dash. "23]" is found in
// it, but "[12]" is not, as the digits go on; "-1" fails at the space and bracket between. An
// empty query finds nothing here, unlike in lineMatchesQuery, where it keeps the line.
TEST(QueryWords, ThePrefixHoldsTheDashAndTheBracketedNumber) {
  struct Case {
    std::string query;
    std::optional<long> number;
    bool found;
  };
  const std::vector<Case> cases = {
      {"", 12, false},         {"-", std::nullopt, true}, {"[", std::nullopt, false}, {"[", 0, true},
      {"[12]", 12, true},      {"[12]", 123, false},      {"23]", 123, true},         {"[1", 123, true},
      {"save 2", 123, true},   {"save", 123, false},      {"-1", 1, false},           {"[]", 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrefixWords(queryWords(c.query)).matchPrefix(c.number), c.found)
        << c.query << " on " << (c.number ? std::to_string(*c.number) : "none");
  }
}

}  // namespace
}  // namespace tolka
