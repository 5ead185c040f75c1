/*
 * Holds the process-wide events backend as a plain pointer; events() aborts until installEvents()
 * has supplied one.
 */
#include "platform/events.h"

#include "platform/installed.h"

namespace tolka::platform {

namespace {
Installed<EventsBackend> installed("events backend");
}

EventsBackend& events() { return installed.get(); }

void installEvents(EventsBackend* backend) { installed.install(backend); }

}  // namespace tolka::platform
