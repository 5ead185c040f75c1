// Watches, while an application is launched, whether another one is activated meanwhile: the guard of
// the launch then starts aside, since the seller's focus may have moved on. Its fields are the main
// thread's.
#pragma once

#include <memory>
#include <optional>

#include "platform/workspace.h"

namespace tolka {

class LaunchFront {
 public:
  static std::shared_ptr<LaunchFront> create();
  // Ends the watch; the launch tool calls it on every way out.
  void stop();

  // Main thread only: the application in front when the launch began, and whether another one was
  // activated since.
  const std::optional<platform::RunningApplication>& initial() const { return initial_; }
  bool changed() const { return changed_; }

 private:
  std::optional<platform::RunningApplication> initial_;
  bool changed_ = false;
  std::optional<platform::WorkspaceObserverToken> observer_;
};

}  // namespace tolka
