// Key chords: the key events of a key, given by name or as one character of the current keyboard
// layout, pressed with modifier keys; chords the system keeps for itself are refused.
#pragma once

#include <string>
#include <vector>

#include "platform/events.h"

namespace tolka {

// The key events in posting order, not posted: modifier downs, the key's down and up, modifier ups in
// reverse. Every check comes before the first event is made, so a refused chord makes none. Throws
// TolkaError. Looks the character up on the main thread and waits for it, so never call it there.
std::vector<platform::Event> chord(const std::string& key, const std::vector<std::string>& modifierNames);

}  // namespace tolka
