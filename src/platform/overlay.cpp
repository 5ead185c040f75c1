/*
 * Keeps the installed overlay backend in one file-local slot, shared by the accessor and the
 * installer.
 */
#include "platform/overlay.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<OverlayBackend> installed("overlay backend");
}

OverlayBackend& overlay() { return installed.get(); }

void installOverlay(OverlayBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
