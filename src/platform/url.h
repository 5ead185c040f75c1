// URLs as the platform's URL objects take them apart, and the path operations of its strings. The
// system meets URLs only as texts from the agent and as file paths, so only file URLs are taken apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolka::platform {

struct URL {
  std::string scheme;  // as written
  std::string path;    // percent escapes decoded, no trailing "/" but for the root
  bool isFileURL() const;
};

// [NSURL URLWithString:] as current systems have it: a character outside the set URLs are written in (a
// space, anything beyond ASCII) is taken as its percent-encoded form; none when a "%" is not followed by
// two hexadecimal digits or a path's escapes do not decode to UTF-8.
std::optional<URL> URLWithString(std::string_view text);

// The last component of a path: "/tmp/scratch.tiff" gives "scratch.tiff", "/tmp/" gives "tmp", "/" "/".
std::string lastPathComponent(std::string_view path);
// What follows the last "." of the last component; "" when there is none, or only a leading one.
std::string pathExtension(std::string_view path);
// The last component without its extension: "/Applications/TextEdit.app" gives "TextEdit".
std::string nameWithoutExtension(std::string_view path);

}  // namespace tolka::platform
