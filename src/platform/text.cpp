/*
 * Decodes UTF-8 text and folds, normalises, segments, measures and searches it, mostly through
 * ICU. Case and normalisation work runs on UTF-16 copies: toUnicode brings text in, normalized
 * first makes it stream-safe, and toUtf8 takes the result out. Segmentation walks the UTF-8 bytes
 * in forEachCharacter, on which trimWhiteSpace and splitWords are built. The offset functions
 * decode one code point at a time without a copy. The state kept between calls is one spare break
 * iterator per thread.
 */
#include "platform/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace tolka::platform {
namespace {

const std::uint8_t* bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

bool isAscii(std::string_view text) {
  // Where char is signed, a byte such as 0xC3 is negative and would pass as below 0x80; the cast
  // makes it 195.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isValidUtf8(std::string_view text) {
  const auto* s = bytes(text);
  const auto n = static_cast<std::int64_t>(text.size());
  for (std::int64_t i = 0; i < n;) {
    UChar32 c = 0;
    // U8_NEXT itself moves i past the sequence it reads, so the loop has no increment, and it
    // makes c negative for an ill-formed one.
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string withReplacements(std::string_view text) {
  const auto* s = bytes(text);
  const auto n = static_cast<std::int64_t>(text.size());
  std::string out;
  out.reserve(text.size());
  for (std::int64_t i = 0; i < n;) {
    const auto start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (c < 0) {
      // These three bytes are U+FFFD in UTF-8. The result can outgrow its input: a, 0xFF, b comes
      // out as five bytes, so offsets into one do not fit the other.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

// ICU offsets are 32-bit: longer input is cut there rather than misread as a negative length.
std::int32_t icuLength(std::size_t size) {
  return static_cast<std::int32_t>(std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max()));
}

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), icuLength(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Non-starters in a row past which normalising reorders at a cost that grows with the square of the run.
constexpr int kMaxNonStarters = 30;
constexpr UChar32 kGraphemeJoiner = 0x034F;

// The non-starters of a compatibility decomposition before its first starter and after its last one.
struct NonStarters {
  int leading = 0;
  int trailing = 0;
  // True by default, so that NonStarters{} describes a plain starter, as the shortcut in
  // streamSafeForm needs.
  bool hasStarter = true;
};

// Walks the decomposition and restarts the trailing count at each starter. U+00E9 becomes e and
// U+0301, giving leading 0 and trailing 1; U+0301 alone gives leading 1 and no starter.
NonStarters nonStartersOf(const icu::Normalizer2& compatibility, UChar32 c) {
  icu::UnicodeString decomposition;
  // getDecomposition answers false for a code point that does not decompose; it then stands for
  // itself.
  if (!compatibility.getDecomposition(c, decomposition)) decomposition = icu::UnicodeString(c);
  NonStarters count{0, 0, false};
  for (std::int32_t i = 0; i < decomposition.length(); i = decomposition.moveIndex32(i, 1)) {
    if (compatibility.getCombiningClass(decomposition.char32At(i)) == 0) {
      count.hasStarter = true;
      count.trailing = 0;
    } else if (count.hasStarter) {
      ++count.trailing;
    } else {
      ++count.leading;
    }
  }
  return count;
}

// A grapheme joiner after each run of 30 non-starters: a starter, so normalising never reorders across it.
icu::UnicodeString streamSafeForm(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* compatibility = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out;
  int run = 0;
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    // Below U+00A0 nothing decomposes and every code point is a starter.
    const NonStarters count = c < 0xA0 ? NonStarters{} : nonStartersOf(*compatibility, c);
    // Tested before c is appended, so the joiner lands in front of the code point that would pass
    // the limit. With a followed by 31 times U+0301, run is 30 at the last mark, 30 + 1 exceeds
    // 30, and the joiner goes in before that mark.
    if (run + count.leading > kMaxNonStarters) {
      out.append(kGraphemeJoiner);
      run = 0;
    }
    out.append(c);
    // A starter within c ends the old run, so only the marks after it carry over; without one the
    // run continues through c.
    run = count.hasStarter ? count.trailing : run + count.leading;
  }
  return out;
}

// The two canonical normalisation forms: composed (NFC) and decomposed (NFD).
enum class Form { composed, decomposed };

// Unicode text in `to`, from its stream-safe form; the input unchanged (with U+FFFD repairs) should the
// normaliser be unavailable.
icu::UnicodeString normalized(const icu::UnicodeString& text, Form to) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form =
      to == Form::composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out = form->normalize(streamSafeForm(text), status);
  return U_FAILURE(status) ? text : out;
}

// Decomposes before folding so that composed and decomposed spellings fold alike, then normalises
// again because folding can leave text outside the normal form. É becomes E with U+0301, then e
// with U+0301, then é.
icu::UnicodeString caselessForm(std::string_view text) {
  icu::UnicodeString decomposed = normalized(toUnicode(text), Form::decomposed);
  return normalized(decomposed.foldCase(U_FOLD_CASE_DEFAULT), Form::composed);
}

struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// Making a character iterator costs more than segmenting a short label, so each thread keeps one. A
// call takes it out of the slot while it runs, so a nested call makes its own.
thread_local std::unique_ptr<icu::BreakIterator> spareCharacterBreaks;

struct CharacterBreaks {
  // Moving from the slot leaves it null, which is how a nested call on the same thread finds that
  // it must make its own.
  std::unique_ptr<icu::BreakIterator> iterator = std::move(spareCharacterBreaks);
  CharacterBreaks() {
    if (iterator) return;
    UErrorCode status = U_ZERO_ERROR;
    iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) iterator.reset();
  }
  ~CharacterBreaks() {
    // Nested holders end first, so the outermost stores last, and its iterator replaces and frees
    // the one a nested call left here.
    if (iterator) spareCharacterBreaks = std::move(iterator);
  }
  CharacterBreaks(const CharacterBreaks&) = delete;
  CharacterBreaks& operator=(const CharacterBreaks&) = delete;
};

}  // namespace

// Full folding can change the length: ß becomes ss. The result is not normalised, so composed and
// decomposed spellings can still differ here, unlike in caselessKey.
std::string foldCase(std::string_view text) { return toUtf8(toUnicode(text).foldCase(U_FOLD_CASE_DEFAULT)); }

std::string lowercase(std::string_view text) { return toUtf8(toUnicode(text).toLower(icu::Locale::getRoot())); }

std::string streamSafe(std::string_view text) { return toUtf8(streamSafeForm(toUnicode(text))); }

std::string nfc(std::string_view text) { return toUtf8(normalized(toUnicode(text), Form::composed)); }

bool canonicallyEqual(std::string_view a, std::string_view b) {
  return normalized(toUnicode(a), Form::composed) == normalized(toUnicode(b), Form::composed);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) { return caselessForm(a) == caselessForm(b); }

std::string caselessKey(std::string_view text) { return toUtf8(caselessForm(text)); }

// The views passed to visit point into text or into the local repaired copy, so a visitor must
// copy whatever it keeps after the call.
void forEachCharacter(std::string_view text, const std::function<bool(std::string_view)>& visit) {
  std::string repaired;
  if (!isValidUtf8(text)) {
    repaired = withReplacements(text);
    text = repaired;
  }
  if (isAscii(text)) {
    // The cluster rules join nothing in ASCII but CR LF.
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = text.substr(i, 2) == "\r\n" ? 2 : 1;
      if (!visit(text.substr(i, length))) return;
      i += length;
    }
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  // The UText refers to the bytes without copying them, so text, and repaired behind it, must
  // outlive it.
  std::unique_ptr<UText, UTextCloser> utf8(utext_openUTF8(nullptr, text.data(), icuLength(text.size()), &status));
  CharacterBreaks held;
  icu::BreakIterator* breaks = held.iterator.get();
  if (U_FAILURE(status) || !utf8 || !breaks) return;
  // A reused iterator still refers to an earlier call's text, so this has to come before first().
  breaks->setText(utf8.get(), status);
  if (U_FAILURE(status)) return;
  // Over UTF-8 text the iterator's boundaries are byte offsets.
  std::int32_t start = breaks->first();
  for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
    if (!visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))) {
      return;
    }
    start = end;
  }
}

std::optional<char32_t> firstCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto n = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes(text), i, n, c);
  return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
}

bool isWhiteSpace(char32_t codePoint) { return u_isUWhiteSpace(static_cast<UChar32>(codePoint)); }

bool isNumeric(char32_t codePoint) {
  return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Empty input has no first code point and answers false; the cluster CR LF is judged by its CR.
bool isWhiteSpaceCharacter(std::string_view character) {
  const auto first = firstCodePoint(character);
  return first && isWhiteSpace(*first);
}

std::string trimWhiteSpace(std::string_view text) {
  std::string kept;
  std::string pending;
  forEachCharacter(text, [&](std::string_view character) {
    if (isWhiteSpaceCharacter(character)) {
      // White space waits in pending until a later character proves it to be interior. For " a b "
      // the first space is dropped because kept is empty, the second is added along with b, and
      // the last stays in pending and is lost.
      if (!kept.empty()) pending.append(character);
    } else {
      kept.append(pending).append(character);
      pending.clear();
    }
    return true;
  });
  return kept;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  forEachCharacter(text, [&](std::string_view character) {
    if (!isWhiteSpaceCharacter(character)) {
      // An empty word here means leading or repeated white space, which must not produce an empty
      // entry.
      word.append(character);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // built.
      word.clear();
    }
    return true;
  });
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::u16string toUtf16(std::string_view text) {
  const icu::UnicodeString unicode = toUnicode(text);
  // The length is passed because getBuffer does not promise a terminating null.
  return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

std::string fromUtf16(std::u16string_view text) {
  return toUtf8(icu::UnicodeString(text.data(), icuLength(text.size())));
}

std::size_t utf16Length(std::string_view text) {
  const auto* s = bytes(text);
  const auto n = static_cast<std::int64_t>(text.size());
  std::size_t units = 0;
  for (std::int64_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    // Code points above U+FFFF take a surrogate pair. An ill-formed sequence has a negative c and
    // counts as 1, the length of U+FFFD.
    units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

// Decodes until the units read reach utf16Offset. In "a😀b" offset 3 gives byte 5, while offset 2
// lies inside the pair: the count jumps from 1 to 3 and the answer is none. An offset equal to the
// whole length gives text.size().
std::optional<std::size_t> utf8Offset(std::string_view text, std::size_t utf16Offset) {
  const auto* s = bytes(text);
  const auto n = static_cast<std::int64_t>(text.size());
  std::size_t units = 0;
  std::int64_t i = 0;
  while (units < utf16Offset && i < n) {
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    units += c > 0xFFFF ? 2 : 1;
  }
  if (units != utf16Offset) return std::nullopt;
  return static_cast<std::size_t>(i);
}

std::optional<ByteRange> utf8Range(std::string_view text, std::size_t utf16Location, std::size_t utf16Length) {
  // A sum that wrapped round could name an end before the start, and the subtraction below would
  // then underflow.
  if (utf16Length > std::numeric_limits<std::size_t>::max() - utf16Location) return std::nullopt;
  const auto start = utf8Offset(text, utf16Location);
  const auto end = utf8Offset(text, utf16Location + utf16Length);
  if (!start || !end) return std::nullopt;
  return ByteRange{*start, *end - *start};
}

// Defined here so that text.h needs no ICU header; copies of a Regex share one of these.
struct Regex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<Regex> Regex::compile(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto compiled = std::make_shared<Compiled>();
  compiled->pattern.reset(icu::RegexPattern::compile(toUnicode(pattern), 0, status));
  // Each Regex made here therefore has a pattern, which search relies on when it dereferences
  // without a test.
  if (U_FAILURE(status) || !compiled->pattern) return std::nullopt;
  return Regex(std::move(compiled));
}

std::optional<bool> Regex::search(std::string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string rather than copying it, so it must be a named local that
  // outlives the matcher.
  const icu::UnicodeString input = toUnicode(text);
  // A pattern may serve several threads at once; each search has its own matcher.
  const std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return std::nullopt;
  const bool found = matcher->find(status);
  // ICU can give up during matching, for example when its backtracking stack is full; that answers
  // none, not false.
  if (U_FAILURE(status)) return std::nullopt;
  return found;
}

// Compiles anew on each call, so a pattern used repeatedly is cheaper as a kept Regex.
std::optional<bool> regexSearch(std::string_view pattern, std::string_view text) {
  const std::optional<Regex> expression = Regex::compile(pattern);
  if (!expression) return std::nullopt;
  return expression->search(text);
}

}  // namespace tolka::platform
