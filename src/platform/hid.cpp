/*
 * Gives callers the installed event-source state backend, and stops the process if hid() runs
 * before installHID().
 */
#include "platform/hid.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<HIDBackend> installed("event-source state backend");
}

HIDBackend& hid() { return installed.get(); }

void installHID(HIDBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
