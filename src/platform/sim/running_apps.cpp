// The simulated workspace and kernel process list: the workspace reports applications a little after
// the kernel, and keeps an application that quit (terminated) until it catches up.
#include <algorithm>

#include "platform/sim/backends.h"

namespace tolka::sim {

platform::RunningApplication Workspace::describe(const AppState& a) const {
  platform::RunningApplication r;
  r.processIdentifier = a.pid;
  if (a.localizedName) r.localizedName = a.name;
  if (!a.bundleId.empty()) r.bundleIdentifier = a.bundleId;
  r.bundleURL = a.bundleURL;
  r.activationPolicy = a.policy;
  r.isActive = a.alive && s_.frontmost == a.pid;
  r.isHidden = a.hidden;
  r.isTerminated = a.terminated;
  return r;
}

std::vector<platform::RunningApplication> Workspace::runningApplications() {
  std::lock_guard<std::mutex> guard(s_.mutex);
  std::vector<platform::RunningApplication> list;
  for (pid_t pid : s_.launchOrder) {
    const AppState& a = s_.apps.at(pid);
    if (a.listed) list.push_back(describe(a));
  }
  return list;
}

std::optional<platform::RunningApplication> Workspace::runningApplication(pid_t pid) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const AppState* a = s_.app(pid);
  if (!a || (!a->alive && !a->listed)) return std::nullopt;
  return describe(*a);
}

std::optional<platform::RunningApplication> Workspace::frontmostApplication() {
  std::lock_guard<std::mutex> guard(s_.mutex);
  if (!s_.frontmost) return std::nullopt;
  return describe(s_.apps.at(*s_.frontmost));
}

int Workspace::listAllPids(pid_t* buffer, int capacity) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  if (s_.listAllPidsFails) return -1;
  const int count = static_cast<int>(s_.processes.size());
  if (!buffer) return count;
  // Newest first, as the kernel lists them.
  int i = 0;
  for (auto it = s_.processes.rbegin(); it != s_.processes.rend() && i < capacity; ++it) buffer[i++] = *it;
  return count;
}

}  // namespace tolka::sim
