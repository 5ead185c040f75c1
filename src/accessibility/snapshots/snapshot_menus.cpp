#include "accessibility/snapshots/snapshot_menus.h"

#include "accessibility/ax_calls.h"
#include "platform/dispatch.h"

namespace tolka {

using platform::axBackend;

namespace {

void onMain(const platform::Work& work) {
  if (platform::isMainThread()) {
    work();
  } else {
    platform::mainSync(work);
  }
}

// Releases an observer that never got its source added, on every way out of `observe`.
class PendingObserver {
 public:
  explicit PendingObserver(platform::Observer observer) : observer_(observer) {}
  ~PendingObserver() {
    if (observer_) axBackend().observerRelease(*observer_);
  }
  PendingObserver(const PendingObserver&) = delete;
  PendingObserver& operator=(const PendingObserver&) = delete;

  const platform::Observer& get() const { return *observer_; }
  platform::Observer keep() {
    const platform::Observer kept = *observer_;
    observer_.reset();
    return kept;
  }

 private:
  std::optional<platform::Observer> observer_;
};

}  // namespace

SnapshotMenus::SnapshotMenus() : state_(std::make_shared<State>()) {}

SnapshotMenus::~SnapshotMenus() {
  if (!observer_) return;
  onMain([source = observer_->source] { platform::RunLoop::main().removeSource(source); });
  axBackend().observerRelease(*observer_);
}

void SnapshotMenus::observe(pid_t pid, const platform::Element& app) {
  if (attempted_) return;
  attempted_ = true;
  platform::Observer created;
  const auto callback = [state = state_](const platform::Element&, const std::string&) { state->ended = true; };
  if (axBackend().observerCreate(pid, callback, created) != platform::kAXErrorSuccess || created.id == 0) return;
  PendingObserver observer(created);
  for (const char* notification : notifications) {
    axPrepare(app);
    if (axBackend().observerAddNotification(observer.get(), app, notification) != platform::kAXErrorSuccess) return;
  }
  observer_ = observer.keep();
  platform::RunLoop::main().addSource(observer_->source);
}

bool SnapshotMenus::uninterrupted() const {
  bool uninterrupted = false;
  onMain([&] { uninterrupted = !state_->ended; });
  return uninterrupted;
}

}  // namespace tolka
