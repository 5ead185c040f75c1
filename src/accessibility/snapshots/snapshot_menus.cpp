/*
 * Latches a flag at the first menu notification; callback and watcher share its state, so neither
 * depends on the other's lifetime.
 */
#include "accessibility/snapshots/snapshot_menus.h"

#include "platform/dispatch.h"

namespace tolka {

SnapshotMenus::SnapshotMenus() : state_(std::make_shared<State>()) {}

void SnapshotMenus::observe(pid_t pid, const platform::Element& app) {
  if (attempted_) return;
  // Set before trying, so a failed attempt is not repeated.
  attempted_ = true;
  const auto callback = [state = state_](const platform::Element&, const std::string&) { state->ended = true; };
  auto observer = std::make_unique<AppObserver>(pid, callback);
  if (!observer->created()) return;
  for (const char* notification : kNotifications) {
    if (observer->add(app, notification) != platform::kAXErrorSuccess) return;
  }
  observer->start();
  observer_ = std::move(observer);
}

bool SnapshotMenus::uninterrupted() const {
  bool uninterrupted = false;
  const auto read = [&] { uninterrupted = !state_->ended; };
  if (platform::isMainThread()) {
    read();
  } else {
    // `mainSync` waits, so the local captured by reference outlives the read.
    platform::mainSync(read);
  }
  return uninterrupted;
}

}  // namespace tolka
