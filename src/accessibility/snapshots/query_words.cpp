#include "accessibility/snapshots/query_words.h"

#include <algorithm>

#include "platform/text.h"

namespace tolka {

// Both sides are brought to NFC, so a word typed precomposed finds the same letters that an
// application shows decomposed. A match between UTF-8 texts never starts inside a code point.
std::vector<std::string> queryWords(std::optional<std::string_view> query) {
  if (!query) return {};
  std::vector<std::string> words = platform::splitWords(platform::lowercase(*query));
  for (auto& word : words) word = platform::nfc(word);
  return words;
}

bool lineMatchesQuery(std::string_view line, const std::vector<std::string>& words) {
  if (words.empty()) return true;
  const std::string lowered = platform::nfc(platform::lowercase(line));
  for (const auto& word : words) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

PrefixWords::PrefixWords(const std::vector<std::string>& words) {
  constexpr std::string_view prefixCharacters = "-[]0123456789";
  for (const std::string& word : words) {
    if (std::ranges::all_of(word, [&](char c) { return prefixCharacters.find(c) != std::string_view::npos; })) {
      words_.insert(word);
    }
  }
}

bool PrefixWords::matchPrefix(std::optional<long> number) const {
  if (words_.empty()) return false;
  if (words_.contains("-")) return true;
  if (!number) return false;
  std::string bracketed = "[";
  bracketed += std::to_string(*number);
  bracketed += ']';
  for (std::size_t start = 0; start < bracketed.size(); ++start) {
    for (std::size_t length = 1; start + length <= bracketed.size(); ++length) {
      if (words_.contains(bracketed.substr(start, length))) return true;
    }
  }
  return false;
}

}  // namespace tolka
