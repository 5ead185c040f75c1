// Drives the real server binary over pipes. These tests run on real time: they never sleep, they wait on
// the pipes and on the process with generous time-outs.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/json.h"

extern char** environ;

namespace {

using tolka::Json;

constexpr int patienceMs = 10000;

// This process's environment, except that ThreadSanitizer does not wait its default second at the
// server's every exit.
std::vector<std::string> serverEnvironment() {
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
    char* argv[] = {const_cast<char*>(TOLKA_BINARY), nullptr};
    std::vector<std::string> environment = serverEnvironment();
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, TOLKA_BINARY, &actions, &attributes, argv, envp.data()) != 0) ADD_FAILURE() << "spawn";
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
    return poll(&ready, 1, patienceMs) == 1;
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
    if (poll(&ended, 1, patienceMs) != 1) return std::nullopt;
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = status;
    return status_;
  }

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

class LineServerBinary : public testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
};

std::string ping(const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"; }
std::string toolsList(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/list"})";
}
std::string toolsCall(const std::string& id, const std::string& params) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":)" + params + "}";
}
Json pong(const Json& id) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", Json::object()}}; }
Json rpcError(const Json& id, int code, const std::string& message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}
Json toolError(const Json& id, const std::string& text) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"result", {{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", true}}}};
}

TEST_F(LineServerBinary, AnswersEveryLineOnceInOrder) {
  Server server;
  const std::string invalidLine = "not json";
  // Framing: several lines in one write, one line across two writes, CR LF, a lone line feed.
  server.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
              "\r\n"
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n" +
              ping(R"("s")").substr(0, 10));
  server.send(ping(R"("s")").substr(10) + "\n" + ping("2.5") + "\r\n" + ping("-7") + "\n" + ping("null") + "\n" +
              ping("true") + "\n" + ping(R"({"k":[1]})") + "\n" + ping("[1]") + "\n" +
              ping("\"\xc3(\"") + "\n" + "\xff\n" + "\n" + "[]\n" + R"({"id":7})" "\n" +
              R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_apps"}})" "\n" +
              R"({"jsonrpc":"2.0","method":"nothing"})" "\n" + R"({"jsonrpc":"2.0","id":8,"method":"nothing"})" "\n" +
              toolsCall("9", R"({"name":"list_apps","arguments":[]})") + "\n" +
              toolsCall("10", R"({"name":"List_apps"})") + "\n" +
              toolsCall("11", R"({"name":"list_windows","arguments":{}})") + "\n" +
              toolsCall("12", R"({"name":"list_apps","arguments":{"pid":1}})") + "\n" +
              toolsCall("13", R"({"name":"list_apps"})") + "\n" + toolsList(14) + "\n" + ping(R"("end")") + "\n");

  const Json initialized = {{"protocolVersion", "2025-06-18"},
                            {"capabilities", {{"tools", Json::object()}}},
                            {"serverInfo", {{"name", "velmora-tolka"}, {"version", "2.0.0"}}}};
  const std::vector<Json> expected = {
      {{"jsonrpc", "2.0"}, {"id", 1}, {"result", initialized}},
      pong("s"),
      pong(2.5),
      pong(-7),
      pong(nullptr),
      pong(true),
      pong(Json{{"k", {1}}}),
      pong(Json::array({1})),
      pong("\xEF\xBF\xBD("),
      rpcError(nullptr, -32700, "send one JSON object per line."),
      rpcError(nullptr, -32700, "send one JSON object per line."),
      rpcError(nullptr, -32600, "send a JSON-RPC 2.0 request with a method."),
      rpcError(7, -32600, "send a JSON-RPC 2.0 request with a method."),
      rpcError(8, -32601, "unknown method. Use initialize, ping, tools/list or tools/call."),
      toolError(9, "give the tool name and an arguments object."),
      toolError(10, R"(unknown tool "List_apps". Use tools/list to see the available tools.)"),
      toolError(11, "supply pid for list_windows."),
      toolError(12, "list_apps has no pid argument. Check tools/list."),
  };
  for (const Json& response : expected) {
    const std::optional<std::string> line = server.readLine();
    ASSERT_TRUE(line) << "missing " << response.dump();
    EXPECT_EQ(tolka::parseJson(*line), response) << *line;
  }
  // A call that passes every check reaches the tool: its result, or the refusal of a tool not built yet.
  const std::optional<Json> ran = tolka::parseJson(server.readLine().value_or(invalidLine));
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->at("id"), 13);
  const Json& result = ran->at("result");
  EXPECT_TRUE(result.at("content").at(0).at("text").is_string());
  if (result.value("isError", false)) {
    EXPECT_EQ(result, toolError(13, "list_apps is not available yet.")["result"]);
  }

  const std::optional<std::string> list = server.readLine();
  ASSERT_TRUE(list);
  const std::optional<Json> tools = tolka::parseJson(*list);
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->at("id"), 14);
  EXPECT_EQ(tools->at("result").at("tools").size(), 18u);
  EXPECT_EQ(tolka::parseJson(server.readLine().value_or(invalidLine)), pong("end"));

  server.closeInput();
  EXPECT_EQ(server.readAll(), "") << "nothing after the last answer";
  const std::optional<int> status = server.exitStatus();
  ASSERT_TRUE(status) << "still running after the end of input";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(server.errors(), "");
}

TEST_F(LineServerBinary, WritesEveryResponseWholeOnceAFullPipeDrains) {
  constexpr int capacity = 4096;
  Server server(capacity);
  server.send(toolsList(1) + "\n");
  // The catalogue is longer than the pipe: once the pipe is full the server waits for room.
  ASSERT_TRUE(server.awaitOutput());
  ASSERT_EQ(server.unread(), capacity);
  constexpr int requests = 40;
  std::string more;
  // Every tenth a catalogue: each of them fills the pipe a few times over.
  const auto large = [](int id) { return id % 10 == 1; };
  for (int id = 2; id <= requests; ++id) more += (large(id) ? toolsList(id) : ping(std::to_string(id))) + "\n";
  server.send(more);

  for (int id = 1; id <= requests; ++id) {
    const std::optional<std::string> line = server.readLine();
    ASSERT_TRUE(line) << "response " << id << " never came";
    const std::optional<Json> response = tolka::parseJson(*line);
    ASSERT_TRUE(response) << "response " << id << " is not whole: " << *line;
    EXPECT_EQ(response->at("id"), id);
    if (large(id)) {
      EXPECT_EQ(response->at("result").at("tools").size(), 18u);
    }
  }
  server.closeInput();
  EXPECT_EQ(server.readAll(), "");
  const std::optional<int> status = server.exitStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(LineServerBinary, EndOfInputDropsTheResponseInProgressAndWhatWaits) {
  constexpr int capacity = 4096;
  Server server(capacity);
  server.send(toolsList(1) + "\n");
  ASSERT_TRUE(server.awaitOutput());
  ASSERT_EQ(server.unread(), capacity) << "the first response waits for room in the pipe";
  server.send(ping("2") + "\n" + toolsCall("3", R"({"name":"list_apps"})") + "\n");
  server.closeInput();

  const std::optional<int> status = server.exitStatus();
  ASSERT_TRUE(status) << "still running after the end of input";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  const std::string out = server.readAll();
  EXPECT_EQ(out.size(), static_cast<size_t>(capacity)) << "nothing more was written after the end of input";
  EXPECT_EQ(out.rfind(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)", 0), 0u);
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST_F(LineServerBinary, ExitsWithStatusOneWhenOutputIsClosed) {
  Server server;
  server.closeOutput();
  server.send(ping("1") + "\n");
  const std::optional<int> status = server.exitStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
}

}  // namespace
