// The disconnect rules: long tool work notices that the client went away and
// stops, except inside clean-up, which runs to its end.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/dispatch.h"

namespace tolka {

// The client's connection: a group entered once at start-up and left once when standard input ends.
class Connection {
 public:
  void enter();
  void leave();
  // Whether the group was left; never blocks.
  bool gone();
  // Waits until the group is left (answers true) or until `deadline` in seconds of uptime, none = for
  // ever (answers false).
  bool waitGone(std::optional<double> deadline);

 private:
  platform::Group group_;
};

// The process-wide connection. Until the first reset it is a connected one.
std::shared_ptr<Connection> connection();
// Installs a fresh connection, entered once: start-up does this, and tests between cases.
std::shared_ptr<Connection> resetConnection();

// Throws TolkaError "the caller disconnected." once the client is gone, unless this thread is in
// clean-up.
void checkConnected();

// The wait of tool work: `seconds` (negative or not-a-number as 0), ended early by a disconnect with
// TolkaError "the caller disconnected."; inside clean-up a plain sleep.
void sleepConnected(double seconds);

// Whether the calling thread runs inside withDisconnectCleanup.
bool inCleanup();

// Marks the calling thread as in clean-up for its lifetime and puts the earlier mark back afterwards.
class CleanupMark {
 public:
  CleanupMark();
  ~CleanupMark();
  CleanupMark(const CleanupMark&) = delete;
  CleanupMark& operator=(const CleanupMark&) = delete;

 private:
  bool saved_;
};

// Runs `body` marked as clean-up, so that it finishes after a disconnect; gives back what it returns or
// passes on what it throws. The mark belongs to the thread: work sent to another thread is not marked.
template <class Body>
decltype(auto) withDisconnectCleanup(Body&& body) {
  CleanupMark mark;
  return std::forward<Body>(body)();
}

}  // namespace tolka
