// Random UUIDs, as NSUUID makes them.
#pragma once

#include <string>

namespace tolka::platform {

// A fresh random (version 4) UUID in its upper-case text form, with its four hyphens.
std::string randomUUID();

}  // namespace tolka::platform
