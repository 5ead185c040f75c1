#include "input/guard/focus_guard.h"

#include "server/connection.h"
#include "server/tolka_error.h"

namespace tolka {

namespace {

// No guard is open for any pid until the guard itself lands.
void requireGuard(pid_t) {
  throw TolkaError{"the app's input guard is unavailable. Look again before trying the action."};
}

}  // namespace

void FocusGuard::checkAction(pid_t pid) {
  checkConnected();
  requireGuard(pid);
}

void FocusGuard::openRequest(pid_t pid, bool) {
  checkConnected();
  requireGuard(pid);
}

}  // namespace tolka
