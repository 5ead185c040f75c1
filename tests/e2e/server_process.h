// A running server binary with its standard streams on pipes, for the end-to-end tests. These run on
// real time: they never sleep, they wait on the pipes and on the process with generous time-outs.
// TOLKA_BINARY in the environment names the server to start in place of the one built with the tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

extern char** environ;

namespace tolka::e2e {

// Longer than any tool takes by its own limits (a look's 5 s and its picture's 10 s among them), with room
// for a loaded machine: a wait that runs out is a fault, not a slow answer.
inline constexpr int kPatienceMs = 120000;

inline const char* serverPath() {
  const char* named = std::getenv("TOLKA_BINARY");
  return named != nullptr && *named != '\0' ? named : TOLKA_BINARY;
}

// This process's environment, except that ThreadSanitizer does not wait its default second at the
// server's every exit.
inline std::vector<std::string> serverEnvironment() {
  std::vector<std::string> environment;
  std::string sanitizer = "TSAN_OPTIONS=";
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    if (text.starts_with(sanitizer)) {
      sanitizer = std::string(text) + " ";
    } else {
      environment.emplace_back(text);
    }
  }
  environment.push_back(sanitizer + "atexit_sleep_ms=0");
  return environment;
}

// One running server with its standard streams on pipes; standard error goes to a file.
class Server {
 public:
  // `outputCapacity`: the size of the standard-output pipe, 0 for the system's default.
  explicit Server(int outputCapacity = 0) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
    if (outputCapacity > 0 && fcntl(out[0], F_SETPIPE_SZ, outputCapacity) != outputCapacity) {
      ADD_FAILURE() << "F_SETPIPE_SZ";
    }
    errors_ = std::tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(errors_), 2);
    // The test ignores SIGPIPE; the server must start with the default action and ignore it itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const char* path = serverPath();
    char* argv[] = {const_cast<char*>(path), nullptr};
    std::vector<std::string> environment = serverEnvironment();
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, path, &actions, &attributes, argv, envp.data()) != 0) ADD_FAILURE() << "spawn";
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    // A descriptor that becomes readable when the process ends, so that its end can be awaited by poll.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  ~Server() {
    closeInput();
    closeOutput();
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(pidfd_);
    std::fclose(errors_);
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = write(input_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      ASSERT_GT(written, 0) << "the server stopped reading";
      bytes.remove_prefix(static_cast<size_t>(written));
    }
  }
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  void closeOutput() {
    if (output_ >= 0) close(output_);
    output_ = -1;
  }

  // Waits until standard output has something to read; false when nothing came in time.
  bool awaitOutput() {
    pollfd ready{output_, POLLIN, 0};
    return poll(&ready, 1, kPatienceMs) == 1;
  }
  // How many bytes wait unread in the standard-output pipe.
  int unread() {
    int count = 0;
    ioctl(output_, FIONREAD, &count);
    return count;
  }

  // The next response line without its line feed; none at end of output or when nothing came in time.
  std::optional<std::string> readLine() {
    for (;;) {
      const size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      if (!fill()) return std::nullopt;
    }
  }
  // Everything up to the end of output.
  std::string readAll() {
    while (fill()) {
    }
    return std::exchange(buffered_, {});
  }

  // The wait status once the process ended; none when it is still running after the time-out.
  std::optional<int> exitStatus() {
    if (status_) return status_;
    pollfd ended{pidfd_, POLLIN, 0};
    if (poll(&ended, 1, kPatienceMs) != 1) return std::nullopt;
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = status;
    return status_;
  }

  pid_t pid() const { return pid_; }

  std::string errors() {
    std::string text;
    std::rewind(errors_);
    for (int c; (c = std::fgetc(errors_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  bool fill() {
    if (!awaitOutput()) return false;
    char chunk[65536];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffered_.append(chunk, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::FILE* errors_ = nullptr;
  std::string buffered_;
  std::optional<int> status_;
};

// A fixture with one server on the demo desktop and its tool calls.
class ToolCallTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  // Sends one tools/call and gives its result. No answer, or another, ends the test as a failure: what
  // follows would read a reply that is not there.
  Json call(const std::string& tool, const Json& arguments) {
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", ++id_},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    server_.send(request.dump() + "\n");
    const std::optional<std::string> line = server_.readLine();
    if (!line) throw std::runtime_error("no answer to " + tool + "; standard error: " + server_.errors());
    const std::optional<Json> response = parseJson(*line);
    if (!response || !response->is_object() || response->value("id", Json()) != id_ || !response->contains("result")) {
      throw std::runtime_error("unexpected answer to " + tool + ": " + *line);
    }
    return response->at("result");
  }

  // Ends the session: the server exits with status 0 and wrote nothing to standard error but `errors`.
  void expectCleanExit(const std::string& errors = "") {
    server_.closeInput();
    const std::optional<int> status = server_.exitStatus();
    ASSERT_TRUE(status) << "still running after the end of input";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(server_.errors(), errors);
  }

  Server server_;
  int id_ = 0;
};

}  // namespace tolka::e2e
