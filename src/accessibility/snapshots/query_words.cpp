#include "accessibility/snapshots/query_words.h"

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

}  // namespace tolka
