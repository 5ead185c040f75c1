// The Unicode services the system needs, over ICU. Strings are UTF-8; every invalid sequence (each
// maximal subpart) reads as one U+FFFD, so no function here fails on what an application shows.
//
// A "character" is an extended grapheme cluster. A character is white space when its first code point
// has the Unicode White_Space property.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolka::platform {

// Full Unicode case folding.
std::string foldCase(std::string_view text);

// Unicode lower-casing in the root locale.
std::string lowercase(std::string_view text);

// The stream-safe form: a U+034F COMBINING GRAPHEME JOINER after each run of 30 non-starters (counted
// in compatibility decompositions), so that normalising costs the text's length. The normalising
// comparisons below work on both sides in this form; text with shorter runs is unchanged.
std::string streamSafe(std::string_view text);

// The NFC form of the stream-safe form.
std::string nfc(std::string_view text);

// Canonical equivalence of the stream-safe forms.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Case-insensitive comparison: canonical caseless match under full case folding, of the stream-safe
// forms.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The form that case-insensitive comparison compares: equalIgnoringCase(a, b) exactly when the keys of a
// and b are equal. Made once, it compares one text with many at the cost of the others alone.
std::string caselessKey(std::string_view text);

// Calls `visit` with each extended grapheme cluster of `text`, in order, until it answers false. The
// clusters handed over are valid UTF-8.
void forEachCharacter(std::string_view text, const std::function<bool(std::string_view)>& visit);

// The first code point of `text`; U+FFFD for an invalid sequence, none for the empty text.
std::optional<char32_t> firstCodePoint(std::string_view text);

// The Unicode White_Space property.
bool isWhiteSpace(char32_t codePoint);

// Whether a code point is numeric: its Unicode Numeric_Type is other than None (digits of every script,
// fractions, roman numerals, ideographic numbers).
bool isNumeric(char32_t codePoint);

// Whether a character (one grapheme cluster) is white space.
bool isWhiteSpaceCharacter(std::string_view character);

// `text` without the white space at either end.
std::string trimWhiteSpace(std::string_view text);

// The words of `text`: the maximal runs of characters that are not white space, in order.
std::vector<std::string> splitWords(std::string_view text);

// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// The text in UTF-16 code units, and back; an unpaired surrogate reads as U+FFFD.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// A range of a UTF-8 text in bytes.
struct ByteRange {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// The byte offset of a UTF-16 offset; none past the end or between the two halves of a surrogate pair.
std::optional<std::size_t> utf8Offset(std::string_view text, std::size_t utf16Offset);

// The byte range of a UTF-16 range; none when either end is not a boundary of the text (see utf8Offset).
std::optional<ByteRange> utf8Range(std::string_view text, std::size_t utf16Location, std::size_t utf16Length);

// A compiled regular expression (Unicode classes, no locale), shared read-only between threads.
class Regex {
 public:
  // None when `pattern` is not a valid expression.
  static std::optional<Regex> compile(std::string_view pattern);

  // Whether a search finds the expression anywhere in `text`; none when it could not be carried out.
  std::optional<bool> search(std::string_view text) const;

 private:
  struct Compiled;
  explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  std::shared_ptr<const Compiled> compiled_;
};

// Compiles `pattern` and searches `text` for it once; none when the pattern is not a valid expression or
// the search could not be carried out.
std::optional<bool> regexSearch(std::string_view pattern, std::string_view text);

}  // namespace tolka::platform
