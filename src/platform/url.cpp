/*
 * Splits a written URL into a scheme and a decoded path, and takes file names and extensions from
 * paths. URLWithString first percent-encodes the input, then strips scheme, authority, query and
 * fragment from the front and back, and decodes what is left. That order matters: encoded rejects
 * a malformed "%", and decoded relies on it. The path functions work on plain text and decode
 * nothing.
 */
#include "platform/url.h"

#include <cctype>

#include "platform/text.h"

namespace tolka::platform {

namespace {

bool isURLCharacter(unsigned char c) {
  if (std::isalnum(c)) return true;
  static constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=%";
  return others.find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scheme before the first ":", when that prefix is one.
std::optional<std::string> schemeOf(std::string_view text) {
  // The first character must be a letter and the rest letters, digits, "+", "-" or ".", so "1a:b"
  // has no scheme.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::string(text.substr(0, colon));
}

std::optional<std::string> decoded(std::string_view escaped) {
  std::string out;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '%') {
      out += escaped[i];
      continue;
    }
    // Reads two characters ahead without a bounds test: the caller must pass text from encoded,
    // where two hex digits follow each "%".
    out += static_cast<char>(hexValue(escaped[i + 1]) * 16 + hexValue(escaped[i + 2]));
    i += 2;
  }
  // Text with an invalid sequence changes on its way through UTF-16, where it becomes U+FFFD.
  if (fromUtf16(toUtf16(out)) != out) return std::nullopt;
  return out;
}

// The text with every byte outside the URL character set percent-encoded; none for a "%" that starts
// no escape.
std::optional<std::string> encoded(std::string_view text) {
  static constexpr std::string_view hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)) {
      return std::nullopt;
    }
    if (isURLCharacter(c)) {
      out += static_cast<char>(c);
    } else {
      // Works byte by byte, high half first: é is 0xC3 0xA9 and becomes "%C3%A9".
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

}  // namespace

bool URL::isFileURL() const { return equalIgnoringCase(scheme, "file"); }

std::optional<URL> URLWithString(std::string_view written) {
  if (written.empty()) return std::nullopt;
  const std::optional<std::string> whole = encoded(written);
  if (!whole) return std::nullopt;
  const std::string_view text = *whole;
  URL url;
  std::string_view rest = text;
  if (auto scheme = schemeOf(text)) {
    url.scheme = std::move(*scheme);
    rest.remove_prefix(url.scheme.size() + 1);
  }
  if (rest.starts_with("//")) {
    // The search starts at 2 to pass over the two slashes that open the authority.
    const std::size_t end = rest.find_first_of("/?#", 2);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto path = decoded(rest);
  if (!path) return std::nullopt;
  while (path->size() > 1 && path->back() == '/') path->pop_back();
  url.path = std::move(*path);
  return url;
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  return std::string(path.substr(path.find_last_of('/') + 1));
}

std::string pathExtension(std::string_view path) {
  const std::string name = lastPathComponent(path);
  const std::size_t dot = name.find_last_of('.');
  // A leading dot marks no extension, so ".profile" gives "", while "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

std::string nameWithoutExtension(std::string_view path) {
  std::string name = lastPathComponent(path);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace tolka::platform
