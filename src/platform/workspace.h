// The workspace: running applications, the frontmost one, its notifications, the kernel's process list.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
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

// Names of the notifications of NSWorkspace's own notification centre. Each carries the application it is
// about under NSWorkspaceApplicationKey, which may be missing.
inline constexpr const char* NSWorkspaceDidActivateApplicationNotification =
    "NSWorkspaceDidActivateApplicationNotification";
inline constexpr const char* NSWorkspaceDidDeactivateApplicationNotification =
    "NSWorkspaceDidDeactivateApplicationNotification";
inline constexpr const char* NSWorkspaceDidLaunchApplicationNotification =
    "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* NSWorkspaceDidTerminateApplicationNotification =
    "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char* NSWorkspaceDidHideApplicationNotification = "NSWorkspaceDidHideApplicationNotification";
inline constexpr const char* NSWorkspaceDidUnhideApplicationNotification =
    "NSWorkspaceDidUnhideApplicationNotification";

// The block of an observer: the notification's NSWorkspaceApplicationKey, as the application was when the
// notification was posted.
using WorkspaceObserverBlock = std::function<void(const std::optional<RunningApplication>& application)>;
using WorkspaceObserverToken = std::uint64_t;

class WorkspaceBackend {
 public:
  virtual ~WorkspaceBackend() = default;
  // NSWorkspace.runningApplications, in the workspace's order (it may lag behind the kernel).
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // NSRunningApplication(processIdentifier:).
  virtual std::optional<RunningApplication> runningApplication(pid_t pid) = 0;
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // -[NSRunningApplication unhide]: whether the request to unhide could be sent; the application shows
  // itself afterwards, in its own time.
  virtual bool unhide(pid_t pid) = 0;
  // proc_listallpids: with no buffer, an estimate of the count; otherwise fills at most `capacity`
  // entries and answers how many it filled (<= 0 on failure).
  virtual int listAllPids(pid_t* buffer, int capacity) = 0;
  // [NSWorkspace.sharedWorkspace.notificationCenter addObserverForName:name object:nil
  //  queue:NSOperationQueue.mainQueue usingBlock:]: the block runs on the main thread.
  virtual WorkspaceObserverToken addObserverForName(const std::string& name, WorkspaceObserverBlock block) = 0;
  // removeObserver: made on the main thread, no block of the observer runs after it.
  virtual void removeObserver(WorkspaceObserverToken token) = 0;
};

WorkspaceBackend& workspace();
void installWorkspace(WorkspaceBackend* backend);

}  // namespace tolka::platform
