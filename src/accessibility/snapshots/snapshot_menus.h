// The menu watcher of one look: notices any menu of the application opening or closing from the moment
// it starts watching, so that rows taken from an open menu can be voided. Shared by the look and every
// row source of an open menu; the watching ends when the last of them goes.
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>

#include "accessibility/app_observer.h"
#include "platform/ax.h"

namespace tolka {

class SnapshotMenus {
 public:
  // Written by the observer's callback on the main thread only.
  struct State {
    bool ended = false;
  };

  static constexpr std::array<const char*, 2> kNotifications = {"AXMenuClosed", "AXMenuOpened"};

  SnapshotMenus();
  SnapshotMenus(const SnapshotMenus&) = delete;
  SnapshotMenus& operator=(const SnapshotMenus&) = delete;

  // Starts watching once (later calls return at once). A failing observer leaves no observer and
  // reports nothing; only a failing preparation of the application element throws.
  void observe(pid_t pid, const platform::Element& app);

  bool hasObserver() const { return observer_ != nullptr; }

  // No menu opened or closed since the watching began. Read on the main thread: called elsewhere, it
  // hops there synchronously.
  bool uninterrupted() const;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<AppObserver> observer_;
  bool attempted_ = false;
};

}  // namespace tolka
