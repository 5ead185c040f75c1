/*
 * Keeps the keyboard layout backend that keyboard() returns by reference; calling it before
 * installKeyboard() ends the process.
 */
#include "platform/keyboard.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<KeyboardBackend> installed("keyboard layout backend");
}

KeyboardBackend& keyboard() { return installed.get(); }

void installKeyboard(KeyboardBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
