// The "query" of a look: which printed lines of the outline it keeps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolka {

// The query lower-cased and split into words at white space. No query, or one of white space only,
// gives no words.
std::vector<std::string> queryWords(std::optional<std::string_view> query);

// Whether a printed line (indentation, dash and number prefix included) is kept: its lower-cased form
// contains one of the words, compared up to canonical equivalence. No words keep every line.
bool lineMatchesQuery(std::string_view line, const std::vector<std::string>& words);

}  // namespace tolka
