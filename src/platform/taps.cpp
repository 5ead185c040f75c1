/*
 * Passes the backend given to installTaps on to callers of taps through one shared holder.
 */
#include "platform/taps.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<TapsBackend> installed("event taps backend");
}

TapsBackend& taps() { return installed.get(); }

void installTaps(TapsBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
