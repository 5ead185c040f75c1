#include "accessibility/snapshots/row_text.h"

#include <charconv>
#include <cstdint>

#include "platform/text.h"

namespace tolka {
namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Byte length of the first `limit` characters of `text`; none when the text has no more than that.
std::optional<std::size_t> cutAfter(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t bytes = 0;
  bool longer = false;
  platform::forEachCharacter(text, [&](std::string_view character) {
    if (count == limit) {
      longer = true;
      return false;
    }
    ++count;
    bytes += character.size();
    return true;
  });
  return longer ? std::optional(bytes) : std::nullopt;
}

}  // namespace

std::string clean(std::optional<std::string_view> text) {
  if (!text) return {};
  std::string out;
  // A separator can fuse with its neighbours into one cluster (a space before a combining mark, after
  // a prepended mark), so `appended` only bounds the result's length from above, and one cluster of the
  // result holds at most two taken characters.
  std::size_t appended = 0;
  std::size_t taken = 0;
  bool inRun = false;
  bool runBreaks = false;
  platform::forEachCharacter(*text, [&](std::string_view character) {
    const char32_t first = platform::firstCodePoint(character).value_or(0xFFFD);
    if (platform::isWhiteSpace(first)) {
      inRun = true;
      runBreaks = runBreaks || isLineBreak(first);
      return true;
    }
    if (inRun && !out.empty()) {
      out += runBreaks ? kLineSeparator : " ";
      ++appended;
    }
    inRun = false;
    runBreaks = false;
    out += character;
    ++appended;
    ++taken;
    return taken <= 2 * kRowTextLimit;
  });
  if (appended <= kRowTextLimit) return out;
  if (const auto cut = cutAfter(out, kRowTextLimit)) {
    out.resize(*cut);
    out += kEllipsis;
  }
  return out;
}

std::string rowEscape(std::string_view text, Parentheses parentheses) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (text.substr(i, kLineSeparator.size()) == kLineSeparator) {
      out += "\\n";
      i += kLineSeparator.size() - 1;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (parentheses == Parentheses::kept || (c != '(' && c != ')')) {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> rowNumber(const platform::AXAny& value) {
  if (const bool* b = value.get<bool>()) return *b ? "1" : "0";
  if (const std::int64_t* i = value.get<std::int64_t>()) return std::to_string(*i);
  const double* d = value.get<double>();
  if (!d) return std::nullopt;
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *d);
  return error == std::errc{} ? std::string(buffer, end) : std::string();
}

}  // namespace tolka
