#include "platform/window_server.h"

#include <cstdio>
#include <cstdlib>

namespace tolka::platform {

namespace {
WindowServerBackend* installed = nullptr;
}

WindowServerBackend& windowServer() {
  if (!installed) {
    std::fputs("no window server installed\n", stderr);
    std::abort();
  }
  return *installed;
}

void installWindowServer(WindowServerBackend* backend) { installed = backend; }

}  // namespace tolka::platform
