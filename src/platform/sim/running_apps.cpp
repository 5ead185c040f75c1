// The simulated workspace and kernel process list: the workspace reports applications a little after
// the kernel, and keeps an application that quit (terminated) until it catches up. Its notifications
// run on the main thread, each with the application as it was when posted.
#include <algorithm>

#include "platform/sim/backends.h"

namespace tolka::sim {

platform::RunningApplication World::State::runningApplicationOf(const AppState& a) const {
  platform::RunningApplication r;
  r.processIdentifier = a.pid;
  if (a.localizedName) r.localizedName = a.name;
  if (!a.bundleId.empty()) r.bundleIdentifier = a.bundleId;
  r.bundleURL = a.bundleURL;
  r.activationPolicy = a.policy;
  // The alive check keeps an application that has quit from showing as active while frontmost
  // still names it.
  r.isActive = a.alive && frontmost == a.pid;
  r.isHidden = a.hidden;
  r.isTerminated = a.terminated;
  return r;
}

void World::State::notifyWorkspace(const char* name, const AppState* a) {
  std::optional<platform::RunningApplication> application;
  // Taken before the wait check, so a held report carries the state at posting and not at
  // delivery.
  if (a) application = runningApplicationOf(*a);
  // push_back returns void, so this line both queues the report and leaves.
  if (reportsWait()) return heldReports.push_back({name, std::move(application)});
  report(name, application);
}

// Walks the observer map, which is changed under the world's mutex, so callers need to hold it.
// The block and the application are copied into the signalled work, which then does not depend on
// the map entry.
void World::State::report(const char* name, const std::optional<platform::RunningApplication>& application) {
  for (const auto& [token, observer] : workspaceObservers) {
    if (observer.name != name) continue;
    platform::RunLoop::main().signal(observer.source, [block = observer.block, application] { block(application); });
  }
}

std::vector<platform::RunningApplication> Workspace::runningApplications() {
  std::lock_guard<std::mutex> guard(s_.mutex);
  std::vector<platform::RunningApplication> list;
  for (pid_t pid : s_.launchOrder) {
    // Relies on each pid in launchOrder having an entry in apps; at() throws otherwise.
    const AppState& a = s_.apps.at(pid);
    if (a.listed) list.push_back(s_.runningApplicationOf(a));
  }
  return list;
}

std::optional<platform::RunningApplication> Workspace::runningApplication(pid_t pid) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const AppState* a = s_.app(pid);
  // Wider than the list above: an application that runs but is not listed yet is found too, and so
  // is one that quit but is still listed.
  if (!a || (!a->alive && !a->listed)) return std::nullopt;
  return s_.runningApplicationOf(*a);
}

std::optional<platform::RunningApplication> Workspace::frontmostApplication() {
  std::lock_guard<std::mutex> guard(s_.mutex);
  if (!s_.frontmost) return std::nullopt;
  return s_.runningApplicationOf(s_.apps.at(*s_.frontmost));
}

// A null buffer answers the number of processes, so a caller can size its buffer first. Capacity
// counts pids, not bytes: with 5 processes and a capacity of 3, the newest three are written and 3
// is returned.
int Workspace::listAllPids(pid_t* buffer, int capacity) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  if (s_.listAllPidsFails) return -1;
  if (!buffer) return static_cast<int>(s_.processes.size());
  // Newest first, as the kernel lists them.
  int filled = 0;
  for (auto it = s_.processes.rbegin(); it != s_.processes.rend() && filled < capacity; ++it) buffer[filled++] = *it;
  return filled;
}

platform::WorkspaceObserverToken Workspace::addObserverForName(const std::string& name,
                                                               platform::WorkspaceObserverBlock block) {
  platform::RunLoop& main = platform::RunLoop::main();
  const platform::RunLoop::SourceId source = main.createSource("workspace " + name);
  // The source is on the main loop before the observer is entered, so report cannot signal one
  // that is not there yet.
  main.addSource(source);
  std::lock_guard<std::mutex> guard(s_.mutex);
  const platform::WorkspaceObserverToken token = s_.nextWorkspaceObserver++;
  s_.workspaceObservers.emplace(token, WorkspaceObserverState{name, std::move(block), source});
  return token;
}

// Erasing the entry under the lock first keeps new reports from reaching the source before it is
// removed. An unknown or already removed token does nothing.
void Workspace::removeObserver(platform::WorkspaceObserverToken token) {
  platform::RunLoop::SourceId source = 0;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    auto found = s_.workspaceObservers.find(token);
    if (found == s_.workspaceObservers.end()) return;
    source = found->second.source;
    s_.workspaceObservers.erase(found);
  }
  platform::RunLoop::main().removeSource(source);
}

// Gives one name per observer, so a name observed twice appears twice.
std::vector<std::string> World::workspaceObservers() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  std::vector<std::string> names;
  for (const auto& [token, observer] : state_->workspaceObservers) names.push_back(observer.name);
  return names;
}

}  // namespace tolka::sim
