// The screenshot tool as a child process, and the private folder it writes into. One function per
// platform call, with the platform's error numbers; no policy here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace tolka::platform {

using ChildId = std::uint64_t;

// How a child ended, as the platform's task reports it: the exit code, or the number of the signal that
// ended it.
struct ChildStatus {
  enum class Reason { exit, uncaughtSignal };
  Reason reason = Reason::exit;
  int status = 0;
  friend bool operator==(const ChildStatus&, const ChildStatus&) = default;
};

class ScreenshotBackend {
 public:
  virtual ~ScreenshotBackend() = default;

  // The user's temporary directory, ending in "/".
  virtual std::string temporaryDirectory() = 0;
  // A fresh random UUID in its text form, as a folder name.
  virtual std::string uuidString() = 0;
  // mkdir without intermediate folders, failing when `path` exists; the folder gets exactly `mode`.
  // 0 or an errno value.
  virtual int createDirectory(const std::string& path, mode_t mode) = 0;
  // Removes `path` and everything below it; 0 or an errno value.
  virtual int removeItem(const std::string& path) = 0;
  // The file's bytes; none when it cannot be read.
  virtual std::optional<Bytes> readFile(const std::string& path) = 0;

  // Starts the program at `path` with `arguments` (not counting the program itself). Its standard
  // streams are the null device, it inherits no other descriptor, and it starts with every signal at its
  // default disposition and none blocked. `terminationHandler` runs once, on a platform thread, when the
  // child has ended. 0 with the child's id, or an errno value and no child.
  virtual int launch(const std::string& path, const std::vector<std::string>& arguments,
                     std::function<void()> terminationHandler, ChildId& out) = 0;
  virtual bool isRunning(ChildId child) = 0;
  // SIGTERM; nothing once the child has ended.
  virtual void terminate(ChildId child) = 0;
  // SIGKILL; nothing once the child has ended.
  virtual void kill(ChildId child) = 0;
  // Waits until the child has ended and its termination handler has returned, collects it and forgets
  // it; every launched child is reaped exactly once.
  virtual ChildStatus reap(ChildId child) = 0;
};

// The backend in force: the real one until a test or the start-up installs another (nullptr: the real
// one again). The caller keeps an installed backend alive while it is installed.
ScreenshotBackend& screenshotBackend();
void installScreenshot(ScreenshotBackend* backend);
// The real one, whatever is installed: a simulated tool still writes into real folders.
ScreenshotBackend& realScreenshot();

}  // namespace tolka::platform
