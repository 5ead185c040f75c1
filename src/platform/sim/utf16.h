// Text lengths and ranges as accessibility counts them: in UTF-16 code units of UTF-8 text.
#pragma once

#include <cstddef>
#include <string>

namespace tolka::sim {

std::size_t utf16Length(const std::string& utf8);
// The characters from unit `location`, `length` units long, clipped to the text; a surrogate pair cut
// in two is left out.
std::string utf16Slice(const std::string& utf8, long location, long length);

}  // namespace tolka::sim
