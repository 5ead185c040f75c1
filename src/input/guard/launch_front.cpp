#include "input/guard/launch_front.h"

#include "platform/dispatch.h"

namespace tolka {

std::shared_ptr<LaunchFront> LaunchFront::create() {
  auto front = std::make_shared<LaunchFront>();
  platform::mainSync([&front] {
    platform::WorkspaceBackend& workspace = platform::workspace();
    const std::weak_ptr<LaunchFront> weak = front;
    front->observer_ = workspace.addObserverForName(
        platform::NSWorkspaceDidActivateApplicationNotification,
        [weak](const std::optional<platform::RunningApplication>& activated) {
          const std::shared_ptr<LaunchFront> watching = weak.lock();
          if (!watching) return;
          const auto& initial = watching->initial_;
          if (!initial || !activated || activated->processIdentifier != initial->processIdentifier) {
            watching->changed_ = true;
          }
        });
    front->initial_ = workspace.frontmostApplication();
  });
  return front;
}

void LaunchFront::stop() {
  platform::mainSync([this] {
    if (observer_) platform::workspace().removeObserver(*observer_);
    observer_.reset();
  });
}

}  // namespace tolka
