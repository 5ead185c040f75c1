// The desktop the server binary shows on Linux: a few familiar applications on the simulated Mac, with
// the seller's own application (Notes) in front, Preview installed but not running, and a few documents
// in ~/Documents.
#pragma once

#include <memory>

#include "platform/sim/world.h"

namespace tolka::sim {

// Makes and installs the demo world; it stays installed while the answer lives. Its observer callbacks
// need the main run loop running on the binary's main thread.
std::unique_ptr<World> makeDemoDesktop();

}  // namespace tolka::sim
