#include "input/guard/focus_guard.h"

#include "server/connection.h"
#include "server/tolka_error.h"

namespace tolka {

namespace {

// No guard can be open for any pid until the guard itself lands.
[[noreturn]] void refuseWithoutGuard() {
  throw TolkaError{"the app's input guard is unavailable. Look again before trying the action."};
}

}  // namespace

std::shared_ptr<FocusGuard> FocusGuard::begin(pid_t, const std::shared_ptr<LaunchFront>&) {
  checkConnected();
  refuseWithoutGuard();
}

void FocusGuard::checkAction(pid_t) {
  checkConnected();
  refuseWithoutGuard();
}

void FocusGuard::requireProtectedInput(pid_t) {
  checkConnected();
  refuseWithoutGuard();
}

void FocusGuard::openRequest(pid_t, bool) {
  checkConnected();
  refuseWithoutGuard();
}

void FocusGuard::lendKeyboard(pid_t, bool) {}

bool FocusGuard::allowsSyntheticRelease(pid_t) { return false; }

void FocusGuard::stop() {}

std::shared_ptr<LaunchFront> LaunchFront::create() { return std::make_shared<LaunchFront>(); }

void LaunchFront::stop() {}

}  // namespace tolka
