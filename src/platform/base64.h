// Base64 text of bytes, as the platform's data objects write it.
#pragma once

#include <string>

#include "platform/image.h"

namespace tolka::platform {

// Standard alphabet with padding, no line breaks.
std::string base64(const Bytes& data);

}  // namespace tolka::platform
