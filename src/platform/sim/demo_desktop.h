// The desktop the server binary shows on Linux: a few familiar applications on the simulated Mac, with
// the seller's own application (Notes) in front with a line of its list on the clipboard, Preview
// installed but not running, and a few documents in ~/Documents. Where applications differ, the demo's take the
// variants under which real ones let the agent work behind the seller: TextEdit and Chromium honour a synthetic
// activation and keep a field's focus to themselves, AppKit makes the focus-notice events the agent posts, and the Mac
// has been up a while (the seller has not touched it since the server started).
#pragma once

#include <memory>

#include "platform/sim/world.h"

namespace tolka::sim {

// Makes and installs the demo world; it stays installed while the answer lives. Its observer callbacks
// need the main run loop running on the binary's main thread.
std::unique_ptr<World> makeDemoDesktop();

}  // namespace tolka::sim
