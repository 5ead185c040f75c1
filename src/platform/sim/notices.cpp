// Notifications on their way from an application to the observers registered for them, as the app's
// notification faults let them through: dropped, late, or several repeats as one.
#include <algorithm>

#include "platform/sim/backends.h"

namespace tolka::sim {

namespace {

const NoticeFault* faultFor(const AppState& app, const std::string& notification) {
  for (const auto& [id, fault] : app.noticeFaults) {
    if (!fault.name || *fault.name == notification) return &fault;
  }
  return nullptr;
}

}  // namespace

void World::State::post(const ElementKey& element, const std::string& notification) {
  AppState* a = app(element.pid);
  if (!a || !a->alive) return;
  // A change that posts may end a nested loop (a menu or a modal window closing).
  if (!a->loops.empty()) {
    actor.at(platform::uptime(), [this] {
      {
        std::lock_guard<std::mutex> guard(mutex);
        endLoops();
      }
      ax->flush();
    });
  }
  const NoticeFault* fault = faultFor(*a, notification);
  if (!fault) return deliver(element, notification);
  const double at = platform::uptime() + fault->seconds;
  switch (fault->kind) {
    case NoticeFault::Kind::drop:
      return;
    case NoticeFault::Kind::delay:
      break;
    case NoticeFault::Kind::coalesce:
      if (!a->coalescing.insert({element.pid, element.id, notification}).second) return;
      break;
  }
  actor.at(at, [this, element, notification] {
    std::lock_guard<std::mutex> guard(mutex);
    if (AppState* owner = app(element.pid)) owner->coalescing.erase({element.pid, element.id, notification});
    deliver(element, notification);
  });
}

void World::State::deliver(const ElementKey& element, const std::string& notification) {
  const AppState* a = app(element.pid);
  if (!a || !a->alive) return;
  for (auto& [id, observer] : observers) {
    if (observer.pid != element.pid) continue;
    for (const auto& [key, name] : observer.registrations) {
      if (name != notification || !(key == element || key.id == 0)) continue;
      journal.add(Notice{platform::uptime(), id, element, notification});
      // The callback gets a handle of its own; the run loop drops the delivery when the observer's
      // source is not added by the time it comes up.
      platform::RunLoop::main().signal(observer.source, [callback = observer.callback, element, notification] {
        callback(Element(element), notification);
      });
    }
  }
}

FaultId App::inject(NoticeFault fault) {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  const FaultId id = s.nextFault++;
  s.app(pid_)->noticeFaults.emplace_back(id, std::move(fault));
  return id;
}

}  // namespace tolka::sim
