// The text rules of an outline row: how an attribute's text is normalised, and how it is escaped inside
// the row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ax.h"

namespace tolka {

// Characters (grapheme clusters) a cleaned text keeps before it is cut.
inline constexpr std::size_t kRowTextLimit = 2000;

// `clean`: white-space runs inside the text become one space, or one U+2028 when the run holds a line
// break; runs at either end are dropped; past `kRowTextLimit` characters the text is cut there and
// U+2026 appended. No text gives the empty text.
std::string clean(std::optional<std::string_view> text);

// The value and the tip lose their parentheses inside a row; the label keeps them.
enum class Parentheses { kept, removed };

// The row escape: backslash doubled, double quote and U+2028 written as \" and \n.
std::string rowEscape(std::string_view text, Parentheses parentheses);

// A number value as a row writes it: integers in decimal, doubles in their shortest round-trip form,
// Booleans as "1" and "0"; none for a value that is no number.
std::optional<std::string> rowNumber(const platform::AXAny& value);

}  // namespace tolka
