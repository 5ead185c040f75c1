// Standard error, caught write by write, for the tests of the one line the system writes there.
#pragma once

#include <fcntl.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace tolka {

// Installs itself as the process backend while it lives and installs null when destroyed, so of
// two alive at once the first destroyed uninstalls the other.
class StderrCatcher final : public platform::ProcessBackend {
 public:
  StderrCatcher() { platform::installProcess(this); }
  ~StderrCatcher() override { platform::installProcess(nullptr); }
  int getFileStatusFlags(int) override { return O_RDWR; }
  int setFileStatusFlags(int, int) override { return 0; }
  // Accepts the whole buffer at once and leaves the error argument untouched, so callers meet
  // neither short writes nor failures.
  ssize_t write(int fd, const void* bytes, size_t count, int&) override {
    writes.emplace_back(fd, std::string(static_cast<const char*>(bytes), count));
    return static_cast<ssize_t>(count);
  }
  void ignoreBrokenPipe() override {}
  std::optional<std::string> readLine() override { return std::nullopt; }
  void startDetached(std::function<void()>) override {}
  // Must not return, so it aborts the test run.
  [[noreturn]] void exit(int) override { std::abort(); }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }

  // One entry per call, oldest first, whatever the descriptor.
  std::vector<std::pair<int, std::string>> writes;
};

}  // namespace tolka
