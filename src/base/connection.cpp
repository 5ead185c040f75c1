/*
 * Holds the process-wide connection and turns its group being left into an exception at each check
 * or wait, unless the calling thread carries the clean-up mark.
 */
#include "base/connection.h"

#include <cmath>
#include <mutex>

#include "base/sentences.h"
#include "base/tolka_error.h"
#include "platform/clock.h"

namespace tolka {

namespace {

std::mutex currentMutex;
std::shared_ptr<Connection> current;

// Entered before it is shared, so no thread can find it not yet entered and take it for gone.
std::shared_ptr<Connection> connected() {
  auto fresh = std::make_shared<Connection>();
  fresh->enter();
  return fresh;
}

thread_local bool cleanupMark = false;

}  // namespace

void Connection::enter() { group_.enter(); }

void Connection::leave() { group_.leave(); }

bool Connection::gone() { return group_.wait(platform::uptime()); }

bool Connection::waitGone(std::optional<double> deadline) { return group_.wait(deadline); }

std::shared_ptr<Connection> connection() {
  std::lock_guard lock(currentMutex);
  if (!current) current = connected();
  return current;
}

std::shared_ptr<Connection> resetConnection() {
  auto fresh = connected();
  std::lock_guard lock(currentMutex);
  current = fresh;
  return fresh;
}

void checkConnected() {
  if (connection()->gone() && !inCleanup()) throw TolkaError{kDisconnected};
}

void sleepConnected(double seconds) {
  // Waiting on a connection already gone would return at once, so clean-up sleeps for real to keep
  // its polling paced.
  if (inCleanup()) {
    platform::sleepFor(seconds);
    return;
  }
  const double wait = seconds > 0 ? seconds : 0;
  std::optional<double> deadline = platform::uptime() + wait;
  // An infinite wait becomes no deadline, ending only on disconnect.
  if (!std::isfinite(*deadline)) deadline.reset();
  if (connection()->waitGone(deadline)) throw TolkaError{kDisconnected};
}

bool inCleanup() { return cleanupMark; }

CleanupMark::CleanupMark() : saved_(cleanupMark) { cleanupMark = true; }

CleanupMark::~CleanupMark() { cleanupMark = saved_; }

}  // namespace tolka
