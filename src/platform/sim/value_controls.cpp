// What text fields that hold values do beyond the standard field: a number formatter that shows a number
// written into the field in its own form, and a select-all that takes only the paragraph at the caret.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sim/control_model.h"
#include "platform/sim/utf16.h"

namespace tolka::sim {

namespace {

// The text as a number, when the whole of it is one.
std::optional<double> numberIn(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string shortest(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc{} ? std::string(buffer, end) : std::string();
}

// Two decimals, the thousands of the whole part set apart by commas.
std::string grouped(double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.2f", std::fabs(value));
  const std::string digits(buffer);
  const std::size_t point = digits.find('.');
  std::string out = std::signbit(value) && value != 0 ? "-" : "";
  for (std::size_t i = 0; i < point; ++i) {
    if (i > 0 && (point - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  out.append(digits, point, std::string::npos);
  return out;
}

}  // namespace

std::string formatted(FieldVariants::Format format, const std::string& text) {
  const std::optional<double> number = numberIn(text);
  if (!number) return text;
  switch (format) {
    case FieldVariants::Format::none:
      return text;
    case FieldVariants::Format::withUnit:
      return shortest(*number) + " kr";
    case FieldVariants::Format::grouped:
      return grouped(*number);
  }
  return text;
}

platform::CFRange paragraphAt(const std::string& text, long caret) {
  long at = 0;
  std::size_t byte = 0;
  while (byte < text.size()) {
    const std::size_t next = text.find('\n', byte);
    const std::string line = text.substr(byte, next == std::string::npos ? std::string::npos : next - byte);
    const long length = static_cast<long>(utf16Length(line));
    if (caret <= at + length || next == std::string::npos) return {at, length};
    at += length + 1;
    byte = next + 1;
  }
  return {at, 0};
}

}  // namespace tolka::sim
