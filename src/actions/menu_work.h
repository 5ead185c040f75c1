// Working a menu of another application: picking one item that is already shown.
#pragma once

#include <functional>

#include "platform/ax.h"

namespace tolka {

// Picks the item ("AXPick" where it offers it, else "AXPress") after the caller's last check `verify`;
// whether the application accepted it. Throws the check's failure, "the caller disconnected." and
// AXDeadlineReached once the deadline in force has passed; the caller gives that deadline its message.
bool pickMenuItem(const platform::Element& item, const std::function<void()>& verify);

}  // namespace tolka
