/*
 * Builds the list of running applications by checking the workspace's reports against the process
 * table. `runningApps` takes one set of live pids, keeps the reported applications found in it,
 * then asks the workspace about each live pid that was not reported. `listApps` narrows that
 * result to regular applications and formats it as text and JSON.
 */
#include "accessibility/running_apps.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/json.h"
#include "base/tool_result.h"
#include "platform/url.h"

namespace tolka {

using platform::RunningApplication;

namespace {

std::set<pid_t> livePids() {
  auto& workspace = platform::workspace();
  const int estimate = workspace.listAllPids(nullptr, 0);
  // The 256 spare slots leave room for processes that start between the two calls: an estimate of
  // 500 gives 756. A negative estimate still gives 256.
  std::vector<pid_t> buffer(static_cast<size_t>(std::max(estimate, 0)) + 256, 0);
  const int count = workspace.listAllPids(buffer.data(), static_cast<int>(buffer.size()));
  std::set<pid_t> live;
  // An empty set makes `runningApps` return nothing, as no application can then pass for alive.
  if (count <= 0) return live;
  const size_t used = std::min(static_cast<size_t>(count), buffer.size());
  for (size_t i = 0; i < used; ++i) {
    if (buffer[i] > 0) live.insert(buffer[i]);
  }
  return live;
}

}  // namespace

std::vector<RunningApplication> runningApps() {
  const std::set<pid_t> live = livePids();
  std::set<pid_t> unreported = live;
  std::vector<RunningApplication> found;
  for (RunningApplication& application : platform::workspace().runningApplications()) {
    // Erased even when the process is not alive, so what remains is live pids the workspace did
    // not report.
    unreported.erase(application.processIdentifier);
    if (live.contains(application.processIdentifier)) found.push_back(std::move(application));
  }
  for (const pid_t pid : unreported) {
    if (auto application = platform::workspace().runningApplication(pid)) found.push_back(std::move(*application));
  }
  std::erase_if(found, [](const RunningApplication& application) { return application.isTerminated; });
  return found;
}

Json listApps() {
  std::string text;
  Json apps = Json::array();
  for (const RunningApplication& application : runningApps()) {
    if (application.activationPolicy != platform::NSApplicationActivationPolicyRegular) continue;
    std::string name = application.localizedName ? *application.localizedName
                       : application.bundleURL   ? platform::nameWithoutExtension(*application.bundleURL)
                                                 : "Untitled";
    name = validUTF8(name);
    // `apps` is still without this entry here, so the first name gets no newline before it.
    if (!apps.empty()) text += '\n';
    text += name;
    apps.push_back({{"pid", application.processIdentifier},
                    {"name", name},
                    {"bundle_id", validUTF8(application.bundleIdentifier.value_or(""))},
                    {"running", true},
                    {"active", application.isActive}});
  }
  return reply(text, Json{{"apps", std::move(apps)}});
}

}  // namespace tolka
