/*
 * Routes launch services calls to whichever backend was installed last; launchServices() aborts
 * when there is none.
 */
#include "platform/launch.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<LaunchServicesBackend> installed("launch services");
}

LaunchServicesBackend& launchServices() { return installed.get(); }

void installLaunchServices(LaunchServicesBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
