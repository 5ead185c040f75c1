// One event tap of the focus guard and its callback, which decides for every seller event and every
// focus notice whether it passes, is withheld, or goes to the seller's own application instead. The
// callback runs on the main run loop and answers at once: field reads, at most one window-server query
// for a press, and posts.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "platform/dispatch.h"
#include "platform/events.h"
#include "platform/taps.h"
#include "platform/workspace.h"

namespace tolka {

class FocusGuard;

// The window server telling an application that it loses or gains keyboard focus.
inline constexpr platform::CGEventType kFocusNoticeType = 21;

// A seller key whose key-down went to the seller's application instead of the target.
struct RedirectedKey {
  platform::RunningApplication destination;
  platform::Event down;     // the key-down as re-posted
  platform::Event release;  // the key-up to post when the key must be let go
};

class FocusTap {
 public:
  // Makes the tap (on the annotated session when `pid` is none, else on that process), puts its source
  // on the main run loop and enables it; null when any step fails, with what it made taken down again.
  static std::shared_ptr<FocusTap> make(std::weak_ptr<FocusGuard> owner, std::optional<pid_t> pid,
                                        platform::CGEventMask mask);

  explicit FocusTap(std::weak_ptr<FocusGuard> owner) : owner_(std::move(owner)) {}

  bool enabled() const;
  // Takes the source off the main run loop and invalidates the port: the callback is not called again.
  void remove();

 private:
  platform::Event callback(platform::CGEventType type, const platform::Event& event);

  // The guard's rules, first match deciding. Each answers the event to let it pass, or null to withhold
  // it; `followHeld` answers none when the event goes on to the later rules.
  static platform::Event decide(FocusGuard& guard, platform::CGEventType type, const platform::Event& event);
  static std::optional<platform::Event> followHeld(FocusGuard& guard, platform::CGEventType type,
                                                   const platform::Event& event);
  static void pressed(FocusGuard& guard, const platform::Event& event);
  static platform::Event notice(FocusGuard& guard, const platform::Event& event);
  static void noteGainOnItsWay(FocusGuard& guard, const platform::Event& event);
  static platform::Event afterToldLoss(FocusGuard& guard, const platform::Event& event);
  static platform::Event key(FocusGuard& guard, platform::CGEventType type, const platform::Event& event);
  static platform::Event redirect(FocusGuard& guard, const platform::Event& event);

  std::weak_ptr<FocusGuard> owner_;
  platform::TapPort port_;
  platform::RunLoop::SourceId source_ = 0;
};

}  // namespace tolka
