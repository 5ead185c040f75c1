/*
 * Keeps the installed named-pasteboards backend in one file-local slot, which the installer fills
 * and the accessor reads.
 */
#include "platform/named_pasteboards.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<NamedPasteboardsBackend> installed("named pasteboards");
}

NamedPasteboardsBackend& namedPasteboards() { return installed.get(); }

void installNamedPasteboards(NamedPasteboardsBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
