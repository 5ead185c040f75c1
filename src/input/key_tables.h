// The key tables of key chords: named keys, their aliases, and the modifier keys.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/events.h"

namespace tolka {

struct Modifier {
  std::vector<std::string> names;  // lower case
  platform::CGKeyCode code;
  platform::CGEventFlags flag;
};

// Key name to virtual key code.
const std::map<std::string, platform::CGKeyCode>& namedKeys();
// Alternative name to the name used for lookup; a name of one character is looked up on the layout.
const std::map<std::string, std::string>& keyAliases();
// In the order chords press them.
const std::vector<Modifier>& modifiers();

}  // namespace tolka
