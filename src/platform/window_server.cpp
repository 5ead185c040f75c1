/*
 * Holds the window server backend in one file-local slot, set by installWindowServer() and handed
 * out by windowServer().
 */
#include "platform/window_server.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<WindowServerBackend> installed("window server");
}

WindowServerBackend& windowServer() { return installed.get(); }

void installWindowServer(WindowServerBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
