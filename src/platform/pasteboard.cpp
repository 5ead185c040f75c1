/*
 * Keeps the installed pasteboard backend in one file-local slot; the general board is just a name,
 * made without asking the backend.
 */
#include "platform/pasteboard.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<PasteboardBackend> installed("pasteboard backend");
}

PasteboardBackend& pasteboards() { return installed.get(); }

void installPasteboards(PasteboardBackend* backend) { installed.install(backend); }

Pasteboard generalPasteboard() { return {NSPasteboardNameGeneral}; }

}  // namespace tolka::platform
