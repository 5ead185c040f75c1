/*
 * Holds the file manager backend in one file-local slot; install it before fileManager() is
 * called, which otherwise aborts.
 */
#include "platform/files.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<FileManagerBackend> installed("file manager");
}

FileManagerBackend& fileManager() { return installed.get(); }

void installFileManager(FileManagerBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
