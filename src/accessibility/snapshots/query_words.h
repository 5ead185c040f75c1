// The "query" of a look: which printed lines of the outline it keeps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tolka {

// The query lower-cased and split into words at white space. No query, or one of white space only,
// gives no words.
std::vector<std::string> queryWords(std::optional<std::string_view> query);

// Whether a printed line (indentation, dash and number prefix included) is kept: its lower-cased form
// contains one of the words, compared up to canonical equivalence. No words keep every line.
bool lineMatchesQuery(std::string_view line, const std::vector<std::string>& words);

// A word is found within a line's prefix ("- ", and "[number] " for a numbered row) or within its
// content, never across the space between them: so a row's content can be matched before its number is
// known, and its prefix after. The prefix holds few words, looked up here rather than searched for.
class PrefixWords {
 public:
  PrefixWords() = default;
  explicit PrefixWords(const std::vector<std::string>& words);

  // Whether the prefix of a row with this number (none: an unnumbered row) holds one of the words.
  bool matchPrefix(std::optional<long> number) const;

 private:
  std::unordered_set<std::string> words_;  // those made only of characters a prefix holds
};

}  // namespace tolka
