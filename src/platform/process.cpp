/*
 * Carries out the process calls directly on POSIX and chooses, at each process() call, between
 * that real implementation and an installed replacement. The replacement is an atomic pointer, so
 * a switch affects later process() calls, while a reference obtained earlier still points at the
 * former backend. Input read beyond the current line stays buffered for the next readLine().
 */
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace tolka::platform {

namespace {

class RealProcess final : public ProcessBackend {
 public:
  int getFileStatusFlags(int fd) override { return ::fcntl(fd, F_GETFL); }

  int setFileStatusFlags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }

  ssize_t write(int fd, const void* bytes, size_t count, int& error) override {
    const ssize_t written = ::write(fd, bytes, count);
    // errno means something only after a failure, so a success, even a partial write, reports 0.
    error = written < 0 ? errno : 0;
    return written;
  }

  void ignoreBrokenPipe() override { std::signal(SIGPIPE, SIG_IGN); }

  // Only the one reader thread calls it, so the buffer needs no lock.
  std::optional<std::string> readLine() override {
    for (;;) {
      // With "ab" left over and "c\nd" read next, the search resumes at index 2, finds the line
      // feed at 3, returns "abc" and keeps "d".
      const size_t end = buffered_.find('\n', scanned_);
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        scanned_ = 0;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      scanned_ = buffered_.size();
      char chunk[4096];
      const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      // A read error ends the input just as end of file does; leftover text goes out first, as a
      // last line.
      if (got <= 0) {
        if (buffered_.empty()) return std::nullopt;
        std::string line;
        line.swap(buffered_);
        scanned_ = 0;
        return line;
      }
      buffered_.append(chunk, static_cast<size_t>(got));
    }
  }

  void startDetached(std::function<void()> body) override { std::thread(std::move(body)).detach(); }

  [[noreturn]] void exit(int status) override { ::_exit(status); }

  std::optional<std::string> environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

 private:
  std::string buffered_;
  // How much of `buffered_` is known to hold no line feed.
  size_t scanned_ = 0;
};

std::atomic<ProcessBackend*> installed{nullptr};

RealProcess& realProcess() {
  // Never destroyed: the detached reader may still be inside readLine when the process exits.
  static RealProcess* real = new RealProcess;
  return *real;
}

}  // namespace

ProcessBackend& process() {
  // Pairs with the release in installProcess(), so a thread that sees the new pointer also sees
  // the backend fully built.
  ProcessBackend* backend = installed.load(std::memory_order_acquire);
  return backend != nullptr ? *backend : realProcess();
}

pid_t processIdentifier() { return ::getpid(); }

void installProcess(ProcessBackend* backend) { installed.store(backend, std::memory_order_release); }

}  // namespace tolka::platform
