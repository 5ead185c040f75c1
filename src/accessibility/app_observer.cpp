/*
 * Holds one platform observer from creation to release. The constructor stores it only on success
 * with a non-zero id, and `add` and `start` dereference it unchecked, so callers must see
 * `created()` true first.
 */
#include "accessibility/app_observer.h"

#include <utility>

#include "accessibility/ax_calls.h"
#include "platform/dispatch.h"

namespace tolka {

AppObserver::AppObserver(pid_t pid, platform::ObserverCallback callback) {
  platform::Observer created;
  if (platform::axBackend().observerCreate(pid, std::move(callback), created) != platform::kAXErrorSuccess ||
      created.id == 0) {
    return;
  }
  observer_ = created;
}

AppObserver::~AppObserver() {
  if (!observer_) return;
  if (started_) {
    // The source leaves the run loop on the main thread, whichever thread destroys the object, and
    // before the observer is released.
    const auto remove = [source = observer_->source] { platform::RunLoop::main().removeSource(source); };
    if (platform::isMainThread()) {
      remove();
    } else {
      platform::mainSync(remove);
    }
  }
  platform::axBackend().observerRelease(*observer_);
}

platform::AXError AppObserver::add(const platform::Element& element, const std::string& notification) {
  axPrepare(element);
  return platform::axBackend().observerAddNotification(*observer_, element, notification);
}

void AppObserver::start() {
  platform::RunLoop::main().addSource(observer_->source);
  started_ = true;
}

}  // namespace tolka
