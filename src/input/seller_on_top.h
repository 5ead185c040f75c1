// Keeping the seller's focused window above the target's windows while the agent acts on the target in
// the background: input addressed to it can make it bring its own windows up over the seller's work.
// The seller's application is whichever is frontmost when a loop or watcher starts; with nothing or the
// target frontmost there is nothing to keep. Nothing here throws on its own, and every accessibility call
// goes to the seller's application with a 0.1 s messaging time-out, so a hung seller cannot hold a call.
#pragma once

#include <sys/types.h>

#include <functional>
#include <utility>

#include "platform/dispatch.h"

namespace tolka {

// Whether a window of the target lies above every window of the seller, among the normal (layer 0)
// windows on screen.
bool targetAbove(pid_t seller, pid_t target);

// Raises the seller's focused window whenever the target has come above it, every `everyMicroseconds`,
// for `forSeconds` of uptime; the first pass always runs.
void keepSellerOnTop(pid_t target, double forSeconds = 0.3, long everyMicroseconds = 4000);

// Whether a watcher pass raises the seller's window every time or only while the target lies above it.
enum class Raise { always, whenTargetAbove };

// Raises the seller's focused window from a thread of the global queue every `everyMicroseconds`, as
// `raise` says, until destroyed; the destructor stops the watcher and waits for it to end.
class SellerWatcher {
 public:
  SellerWatcher(pid_t target, Raise raise, long everyMicroseconds);
  ~SellerWatcher();
  SellerWatcher(const SellerWatcher&) = delete;
  SellerWatcher& operator=(const SellerWatcher&) = delete;

 private:
  platform::Semaphore stop_;
  platform::Group running_;
};

// Runs the body on the calling thread while the seller's window is raised every 1 ms, then keeps it on
// top for another 0.3 s; the body's result is returned, or its error passed on after those 0.3 s.
template <class Body>
decltype(auto) whileKeepingSellerOnTop(pid_t target, Body&& body) {
  struct Trailing {
    pid_t target;
    ~Trailing() { keepSellerOnTop(target); }
  } trailing{target};
  SellerWatcher watcher(target, Raise::always, 1000);
  return std::forward<Body>(body)();
}

// Runs the body on the calling thread while the seller's window is raised, every 2 ms, whenever the
// target has come above it. The body handles its own errors.
void whileWatchingSellerOnTop(pid_t target, const std::function<void()>& body);

}  // namespace tolka
