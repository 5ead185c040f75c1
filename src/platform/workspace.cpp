#include "platform/workspace.h"

#include <cstdio>
#include <cstdlib>

namespace tolka::platform {

namespace {
WorkspaceBackend* installed = nullptr;
}

WorkspaceBackend& workspace() {
  if (!installed) {
    std::fputs("no workspace installed\n", stderr);
    std::abort();
  }
  return *installed;
}

void installWorkspace(WorkspaceBackend* backend) { installed = backend; }

}  // namespace tolka::platform
