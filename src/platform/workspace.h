// The workspace: running applications, the frontmost one, the kernel's process list.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tolka::platform {

inline constexpr int NSApplicationActivationPolicyRegular = 0;
inline constexpr int NSApplicationActivationPolicyAccessory = 1;
inline constexpr int NSApplicationActivationPolicyProhibited = 2;

// What an NSRunningApplication reports at the moment it is read.
struct RunningApplication {
  pid_t processIdentifier = 0;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundleURL;  // a file path, e.g. "/Applications/TextEdit.app"
  int activationPolicy = NSApplicationActivationPolicyRegular;
  bool isActive = false;
  bool isHidden = false;
  bool isTerminated = false;
};

class WorkspaceBackend {
 public:
  virtual ~WorkspaceBackend() = default;
  // NSWorkspace.runningApplications, in the workspace's order (it may lag behind the kernel).
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // NSRunningApplication(processIdentifier:).
  virtual std::optional<RunningApplication> runningApplication(pid_t pid) = 0;
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // proc_listallpids: with no buffer, an estimate of the count; otherwise fills at most `capacity`
  // entries and answers the count of live processes (<= 0 on failure).
  virtual int listAllPids(pid_t* buffer, int capacity) = 0;
};

WorkspaceBackend& workspace();
void installWorkspace(WorkspaceBackend* backend);

}  // namespace tolka::platform
