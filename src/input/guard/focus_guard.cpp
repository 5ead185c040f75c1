#include "input/guard/focus_guard.h"

#include "server/connection.h"
#include "server/tolka_error.h"

namespace tolka {

namespace {

// No guard can be open for any pid until the guard itself lands.
void refuseWithoutGuard() {
  throw TolkaError{"the app's input guard is unavailable. Look again before trying the action."};
}

}  // namespace

void FocusGuard::checkAction(pid_t) {
  checkConnected();
  refuseWithoutGuard();
}

void FocusGuard::openRequest(pid_t, bool) {
  checkConnected();
  refuseWithoutGuard();
}

}  // namespace tolka
