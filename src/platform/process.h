// The process: standard streams, exit and environment. One function per platform call; the backend can
// be replaced so that tests can script a full pipe, a failed write or an exit.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolka::platform {

class ProcessBackend {
 public:
  virtual ~ProcessBackend() = default;
  // fcntl(fd, F_GETFL) / fcntl(fd, F_SETFL, flags): -1 on failure.
  virtual int getFileStatusFlags(int fd) = 0;
  virtual int setFileStatusFlags(int fd, int flags) = 0;
  // write(2): the count written, or -1 with the error number in `error`.
  virtual ssize_t write(int fd, const void* bytes, size_t count, int& error) = 0;
  // signal(SIGPIPE, SIG_IGN).
  virtual void ignoreBrokenPipe() = 0;
  // One line of standard input without its line feed (a carriage return before it is removed too);
  // a last line without a line feed is a line. None at end of input. Blocks.
  virtual std::optional<std::string> readLine() = 0;
  // Starts a thread the clock does not manage (the reader of standard input).
  virtual void startDetached(std::function<void()> body) = 0;
  // _exit(status): output is written with write(2), so nothing needs flushing.
  [[noreturn]] virtual void exit(int status) = 0;
  virtual std::optional<std::string> environment(const std::string& name) = 0;
};

// getpid: the system's own process id, whichever backend is installed.
pid_t processIdentifier();

// The real process; installed until a test installs another.
ProcessBackend& process();
// Installs `backend` (nullptr: the real process again). The caller keeps it alive while installed.
void installProcess(ProcessBackend* backend);

}  // namespace tolka::platform
