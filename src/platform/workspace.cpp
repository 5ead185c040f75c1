/*
 * Holds the workspace backend in one file-local slot, set by installWorkspace() and handed out by
 * workspace().
 */
#include "platform/workspace.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<WorkspaceBackend> installed("workspace");
}

WorkspaceBackend& workspace() { return installed.get(); }

void installWorkspace(WorkspaceBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
