/*
 * Drives the line server with its surroundings scripted: virtual time, a simulated world, standard
 * streams and exit in ScriptedProcess, and tools in ScriptedDriver. Most tests hand a line to
 * handle on the test's own thread and then read what was written, while an exit arrives as a
 * thrown Exited. The death tests start the server with its reader thread and request queue, and
 * judge the child process by its status and its report on standard error. Writing is tested apart
 * from the protocol, by scripting the outcome of single writes.
 */
#include "server/line_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/driver.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_runner.h"
#include "input/process_state.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/process.h"
#include "platform/sim/world.h"

namespace {

using tolka::Json;
using tolka::kAccessibilityOff;
using tolka::kNoAnswer;
using tolka::kNoProtocolVersion;
using tolka::kNotARequest;
using tolka::kNotOneObject;
using tolka::kNoToolCall;
using tolka::kUnexpected;
using tolka::kUnknownMethod;
using tolka::TolkaError;
namespace platform = tolka::platform;

// What ends the process in these tests: thrown out of the [[noreturn]] exit on the calling thread.
struct Exited {
  // The type has no base class, so a handler for std::exception on the way out doesn't swallow it.
  int status;
};

// One write(2) outcome: `accept` bytes (all when none), or -1 with `error`, or 0 bytes written.
struct WriteStep {
  // Looked at only when error is 0; the 0 that fails passes here therefore has no effect.
  std::optional<size_t> accept;
  int error = 0;
  std::function<void()> before;  // runs first, e.g. a disconnect at this moment
};

WriteStep fails(int error) { return {0, error, nullptr}; }
WriteStep takes(size_t count) { return {count, 0, nullptr}; }

// Standard streams and exit, scripted. Output goes to `out`; each write attempt is logged with its
// virtual time. With `realExit`, exit reports what the process did on standard error and really ends
// the process (for death tests, where the exit comes from the request queue's own thread).
class ScriptedProcess final : public platform::ProcessBackend {
 public:
  // The backend is process-wide, so the object has to outlive whatever reads or writes through it.
  // In the fixture it stands above the server and is destroyed after it.
  ScriptedProcess() { platform::installProcess(this); }
  ~ScriptedProcess() override { platform::installProcess(nullptr); }

  int getFileStatusFlags(int fd) override {
    log("getfl " + std::to_string(fd));
    // O_RDWR stands for flags already set on the descriptor. The log below mentions rdwr only if
    // they are still there, which shows that O_NONBLOCK was added to them and did not replace
    // them.
    return failGet ? -1 : O_RDWR;
  }
  int setFileStatusFlags(int fd, int flags) override {
    log("setfl " + std::to_string(fd) + ((flags & O_NONBLOCK) != 0 && (flags & O_RDWR) != 0 ? " rdwr|nonblock" : ""));
    return failSet ? -1 : 0;
  }
  // Follows the script one step per call. An empty script takes all the bytes, so a scripted run
  // of failures ends in success by itself: after {takes(5), fails(EINTR)} the third call writes
  // the rest.
  ssize_t write(int fd, const void* bytes, size_t count, int& error) override {
    std::unique_lock lock(mutex_);
    attempts.push_back(platform::uptime());
    EXPECT_EQ(fd, 1);
    if (script.empty()) {
      out.append(static_cast<const char*>(bytes), count);
      wrote.signal();
      return static_cast<ssize_t>(count);
    }
    WriteStep step = std::move(script.front());
    script.pop_front();
    if (step.before) {
      // The hook may call methods that lock mutex_ themselves, and a std::mutex can't be locked
      // twice by one thread.
      lock.unlock();
      step.before();
      lock.lock();
    }
    if (step.error != 0) {
      error = step.error;
      return -1;
    }
    // The count is capped by what is offered: takes(3) with two bytes left reports 2.
    const size_t taken = std::min(step.accept.value_or(count), count);
    out.append(static_cast<const char*>(bytes), taken);
    return static_cast<ssize_t>(taken);
  }
  void ignoreBrokenPipe() override { log("sigpipe ignored"); }

  std::optional<std::string> readLine() override {
    // Waits without a time limit until a line or the end marker is there. An empty optional is the
    // end marker and is handed on as the end of input; a line that is empty text is still a line.
    std::unique_lock lock(mutex_);
    while (input_.empty()) lineReady_.wait(lock, std::nullopt);
    std::optional<std::string> line = std::move(input_.front());
    input_.pop_front();
    return line;
  }
  void startDetached(std::function<void()> body) override {
    log("reader started");
    platform::Thread("stdin reader", std::move(body)).detach();
  }
  [[noreturn]] void exit(int status) override {
    // The throw below works just where the caller can catch it, on the test's thread. From the
    // request queue's thread it would not reach the test, so the death tests end the process
    // instead, and the report carries what the test could no longer read.
    if (realExit) {
      std::lock_guard lock(mutex_);
      // Matching output is replaced by a fixed phrase, which spares the death tests from escaping
      // JSON in a regular expression; other output is shown in full.
      const std::string written = out == expectedOut ? "the expected output" : "\"" + out + "\"";
      const std::string report = "exit " + std::to_string(status) + " at " + std::to_string(platform::uptime()) +
                                 " after: " + events_ + "| wrote " + written + "\n";
      (void)!::write(2, report.data(), report.size());
      ::_exit(status);
    }
    throw Exited{status};
  }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }

  void feed(std::string line) { push(std::move(line)); }
  void endInput() { push(std::nullopt); }
  void log(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_ += event + "; ";
  }
  std::string events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Written only by the request handler; read by the test once it is idle.
  std::deque<WriteStep> script;
  std::string out;
  std::vector<double> attempts;
  bool failGet = false;
  bool failSet = false;
  bool realExit = false;
  std::string expectedOut;
  // Signalled by each write that the script leaves alone.
  platform::Semaphore wrote;

 private:
  void push(std::optional<std::string> line) {
    std::lock_guard lock(mutex_);
    input_.push_back(std::move(line));
    lineReady_.notifyAll();
  }

  std::mutex mutex_;
  platform::Condition lineReady_{"standard input"};
  std::deque<std::optional<std::string>> input_;
  std::string events_;
};

// A tool runner whose calls are logged and do what the test says.
class ScriptedDriver final : public tolka::ToolRunner {
 public:
  Json call(const std::string& tool, const Json& arguments) override {
    {
      // Released before the behaviour runs, because that may block for a long time or throw, and
      // calls() needs the same lock.
      std::lock_guard lock(mutex_);
      calls_.push_back(Json{{"tool", tool}, {"arguments", arguments}});
    }
    return behaviour(tool, arguments);
  }
  std::vector<Json> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::function<Json(const std::string&, const Json&)> behaviour = [](const std::string& tool, const Json&) {
    return Json{{"content", {{{"type", "text"}, {"text", "ran " + tool}}}}};
  };

 private:
  std::mutex mutex_;
  std::vector<Json> calls_;
};

Json rpcError(const Json& id, int code, const std::string& message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}
Json rpcResult(const Json& id, const Json& result) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}; }
// A failed tool call is a result marked isError, not a JSON-RPC error, so the id comes back beside
// result. structuredContent is left out when there is nothing to put in it.
Json toolError(const Json& id, const std::string& text, std::optional<Json> structured = std::nullopt) {
  Json result = {{"content", {{{"type", "text"}, {"text", text}}}}};
  if (structured) result["structuredContent"] = *structured;
  result["isError"] = true;
  return rpcResult(id, result);
}
std::string call(const std::string& params, const std::string& id = "1") {
  return R"({"jsonrpc": "2.0", "id": )" + id + R"(, "method": "tools/call", "params": )" + params + "}";
}

// Members are built in the order written and destroyed in reverse, and that order matters: the
// reset comes before anything that uses shared state, the clock before start_ is read, and the
// driver before the server that refers to it.
class LineServer : public testing::Test {
 protected:
  // The body runs before the members are destroyed, so the reset still finds the virtual clock and
  // the scripted process in place.
  ~LineServer() override { tolka::resetProcessState(); }

  // Serves one line on the test's thread; the response as parsed JSON, or none.
  std::optional<Json> serve(const std::string& line) {
    process_.out.clear();
    server_.handle(line);
    if (process_.out.empty()) return std::nullopt;
    EXPECT_EQ(process_.out.back(), '\n');
    EXPECT_EQ(process_.out.find('\n'), process_.out.size() - 1) << "one response, one line";
    return tolka::parseJson(process_.out);
  }
  // The status the process exits with while `body` runs, or none.
  template <class Body>
  std::optional<int> exitStatus(Body&& body) {
    try {
      body();
    } catch (const Exited& exited) {
      return exited.status;
    }
    return std::nullopt;
  }

  // First, so that the server below takes the fresh connection.
  const bool fresh_ = (tolka::resetProcessState(), true);
  platform::VirtualTime time_;
  // Times are compared with this start and not with 0, as the clock starts elsewhere; the death
  // tests expect 1000.
  const double start_ = platform::uptime();
  tolka::sim::World world_;
  ScriptedProcess process_;
  ScriptedDriver driver_;
  tolka::LineServer server_{driver_};
};

struct LineCase {
  const char* name;
  std::string line;
  std::optional<Json> response;
};

// A text that can't be parsed, or is a bare scalar, gets -32700 and a null id. An array, or an
// object that isn't a request, gets -32600, with the id if one is there. A request with an
// unfamiliar method gets -32601. A well-formed request without an id gets no answer at all, but an
// id of null is an id: that ping is answered with null.
TEST_F(LineServer, AnswersEachLineAsTheProtocolSays) {
  const Json initialized = {{"protocolVersion", "2025-06-18"},
                            {"capabilities", {{"tools", Json::object()}}},
                            {"serverInfo", {{"name", "velmora-tolka"}, {"version", "2.0.0"}}}};
  const std::string ping = R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})";
  const std::string nul(1, '\0');
  const auto initialize = [](const std::string& params) {
    return R"({"jsonrpc": "2.0", "id": 5, "method": "initialize", "params": )" + params + "}";
  };
  // A raw NUL spoils the whole line wherever it stands, even after a complete request, while the
  // escaped form is an ordinary character in an id. Brackets nested 512 deep still parse and are
  // then refused as an array; 100000 fail as text. The id 18446744073709551615, the largest
  // unsigned 64-bit integer, comes back without loss.
  const std::vector<LineCase> cases = {
      {"empty line", "", rpcError(nullptr, -32700, kNotOneObject)},
      {"bare number", "42", rpcError(nullptr, -32700, kNotOneObject)},
      {"bare string", R"("ping")", rpcError(nullptr, -32700, kNotOneObject)},
      {"bare null", "null", rpcError(nullptr, -32700, kNotOneObject)},
      {"broken JSON", R"({"jsonrpc": "2.0", "id": 1)", rpcError(nullptr, -32700, kNotOneObject)},
      {"invalid UTF-8 outside a string", "\xff{}", rpcError(nullptr, -32700, kNotOneObject)},
      {"number out of the double range", R"({"jsonrpc": "2.0", "id": 1e400, "method": "ping"})",
       rpcError(nullptr, -32700, kNotOneObject)},
      {"NUL after a request", ping + nul + "anything", rpcError(nullptr, -32700, kNotOneObject)},
      {"NUL after a tool call", call(R"({"name": "list_apps"})") + nul + "}}}]]]",
       rpcError(nullptr, -32700, kNotOneObject)},
      {"NUL between two requests", ping + nul + ping, rpcError(nullptr, -32700, kNotOneObject)},
      {"NUL before a request", nul + ping, rpcError(nullptr, -32700, kNotOneObject)},
      {"NUL inside a string", R"({"jsonrpc": "2.0", "id": "a)" + nul + R"(b", "method": "ping"})",
       rpcError(nullptr, -32700, kNotOneObject)},
      {"escaped NUL inside a string", R"({"jsonrpc": "2.0", "id": "a\u0000b", "method": "ping"})",
       rpcResult(std::string("a\0b", 3), Json::object())},
      {"nested past the cap", std::string(100000, '['), rpcError(nullptr, -32700, kNotOneObject)},
      {"nested up to the cap", std::string(512, '[') + std::string(512, ']'), rpcError(nullptr, -32600, kNotARequest)},
      {"array", "[]", rpcError(nullptr, -32600, kNotARequest)},
      {"batch", R"([{"jsonrpc": "2.0", "id": 1, "method": "ping"}])", rpcError(nullptr, -32600, kNotARequest)},
      {"empty object", "{}", rpcError(nullptr, -32600, kNotARequest)},
      {"id alone", R"({"id": 7})", rpcError(7, -32600, kNotARequest)},
      {"method not a string", R"({"jsonrpc": "2.0", "id": 7, "method": 5})", rpcError(7, -32600, kNotARequest)},
      {"jsonrpc a number", R"({"jsonrpc": 2.0, "method": "ping", "id": 1})", rpcError(1, -32600, kNotARequest)},
      {"jsonrpc 1.0 with a null id", R"({"jsonrpc": "1.0", "method": "ping", "id": null})",
       rpcError(nullptr, -32600, kNotARequest)},
      {"no method, object id", R"({"jsonrpc": "2.0", "id": {"a": [1]}})",
       rpcError(Json{{"a", {1}}}, -32600, kNotARequest)},
      {"ping notification", R"({"jsonrpc": "2.0", "method": "ping"})", std::nullopt},
      {"tools/call notification", R"({"jsonrpc": "2.0", "method": "tools/call", "params": {"name": "list_apps"}})",
       std::nullopt},
      {"unknown notification", R"({"jsonrpc": "2.0", "method": "shutdown"})", std::nullopt},
      {"unknown method", R"({"jsonrpc": "2.0", "id": 3, "method": "shutdown"})", rpcError(3, -32601, kUnknownMethod)},
      {"method differs in case", R"({"jsonrpc": "2.0", "id": 3, "method": "Ping"})",
       rpcError(3, -32601, kUnknownMethod)},
      {"ping with a null id", R"({"jsonrpc": "2.0", "id": null, "method": "ping"})",
       rpcResult(nullptr, Json::object())},
      {"params not an object", R"({"jsonrpc": "2.0", "id": 2, "method": "ping", "params": 5})",
       rpcResult(2, Json::object())},
      {"initialized with an id", R"({"jsonrpc": "2.0", "id": 4, "method": "notifications/initialized"})",
       rpcResult(4, Json::object())},
      {"initialize", initialize(R"({"protocolVersion": "2025-06-18"})"), rpcResult(5, initialized)},
      {"initialize without params", R"({"jsonrpc": "2.0", "id": 5, "method": "initialize"})",
       toolError(5, kNoProtocolVersion)},
      {"initialize with a number", initialize(R"({"protocolVersion": 5})"), toolError(5, kNoProtocolVersion)},
      {"initialize with params as an array", initialize(R"(["2025-06-18"])"), toolError(5, kNoProtocolVersion)},
      {"string id", R"({"jsonrpc": "2.0", "id": "a/b", "method": "ping"})", rpcResult("a/b", Json::object())},
      {"fractional id", R"({"jsonrpc": "2.0", "id": -1.5, "method": "ping"})", rpcResult(-1.5, Json::object())},
      {"large id", R"({"jsonrpc": "2.0", "id": 18446744073709551615, "method": "ping"})",
       rpcResult(18446744073709551615ULL, Json::object())},
      {"Boolean id", R"({"jsonrpc": "2.0", "id": false, "method": "ping"})", rpcResult(false, Json::object())},
      {"array id", R"({"jsonrpc": "2.0", "id": [1, "x"], "method": "ping"})", rpcResult(Json{1, "x"}, Json::object())},
      {"invalid UTF-8 inside a string", "{\"jsonrpc\": \"2.0\", \"id\": \"a\xff\xc3\", \"method\": \"ping\"}",
       rpcResult("a\xEF\xBF\xBD\xEF\xBF\xBD", Json::object())},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(serve(c.line), c.response) << c.name;
  }
  EXPECT_TRUE(driver_.calls().empty()) << "no line above runs a tool";
}

TEST_F(LineServer, WritesCompactLinesWithEscapedSlashes) {
  serve(R"({"jsonrpc": "2.0", "id": "a/b", "method": "ping"})");
  // The raw text is compared, because parsing would hide spaces and turn \/ back into a plain
  // slash.
  EXPECT_EQ(process_.out, R"({"jsonrpc":"2.0","id":"a\/b","result":{}})"
                          "\n");
}

TEST_F(LineServer, ListsTheCatalogue) {
  const std::optional<Json> response = serve(R"({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})");
  ASSERT_TRUE(response);
  const Json& tools = response->at("result").at("tools");
  ASSERT_EQ(tools.size(), 18u);
  EXPECT_EQ(tools.front().at("name"), "list_apps");
  EXPECT_EQ(tools.back().at("name"), "hover");
}

// Shows the order of the checks: the shape of params, then the catalogue's validation, then the
// accessibility permission. The row with name "nope" and null arguments, without permission, fails
// on shape; pid 0 without permission fails on validation; the two valid calls without permission
// fail on the permission.
TEST_F(LineServer, ChecksToolCallsInOrderBeforeTheDriver) {
  struct CallCase {
    std::string params;
    bool trusted;
    std::string message;
  };
  const std::vector<CallCase> cases = {
      {"{}", true, kNoToolCall},
      {"[1]", true, kNoToolCall},
      {R"({"arguments": {}})", true, kNoToolCall},
      {R"({"name": 5})", true, kNoToolCall},
      {R"({"name": "list_apps", "arguments": null})", true, kNoToolCall},
      {R"({"name": "list_apps", "arguments": []})", true, kNoToolCall},
      {R"({"name": "list_apps", "arguments": 1})", true, kNoToolCall},
      {R"({"name": "nope", "arguments": null})", false, kNoToolCall},
      {R"({"name": "List_Apps"})", true, R"(unknown tool "List_Apps". Use tools/list to see the available tools.)"},
      {R"({"name": "list_windows", "arguments": {}})", true, "supply pid for list_windows."},
      {R"({"name": "list_apps", "arguments": {"x": 1}})", true, "list_apps has no x argument. Check tools/list."},
      {R"({"name": "list_windows", "arguments": {"pid": 0}})", false,
       "supply a valid pid for list_windows. Check its format in tools/list."},
      {R"({"name": "list_apps"})", false, kAccessibilityOff},
      {R"({"name": "list_windows", "arguments": {"pid": 12}})", false, kAccessibilityOff},
  };
  for (const CallCase& c : cases) {
    world_.setTrusted(c.trusted);
    EXPECT_EQ(serve(call(c.params, "9")), toolError(9, c.message)) << c.params;
  }
  EXPECT_TRUE(driver_.calls().empty());
  world_.setTrusted(false);
  EXPECT_EQ(serve(R"({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})")->at("result").at("tools").size(), 18u)
      << "tools/list needs no permission";
}

TEST_F(LineServer, HandsValidCallsToTheDriver) {
  EXPECT_EQ(serve(call(R"({"name": "list_apps"})")),
            rpcResult(1, {{"content", {{{"type", "text"}, {"text", "ran list_apps"}}}}}));
  EXPECT_EQ(serve(call(R"({"name": "list_windows", "arguments": {"pid": 12.0}})", R"("w")"))->at("id"), "w");
  const std::vector<Json> calls = driver_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Json{{"tool", "list_apps"}, {"arguments", Json::object()}}));
  EXPECT_EQ(calls[1], (Json{{"tool", "list_windows"}, {"arguments", {{"pid", 12.0}}}}));
}

// Failures thrown by a tool become results, and the server goes on. A change count of 0 is still
// reported, so presence decides and not the value. An unforeseen exception is answered with a
// fixed sentence, and its own text, here "boom", isn't passed on.
TEST_F(LineServer, TurnsFailuresIntoErrorResults) {
  struct FailureCase {
    const char* name;
    std::function<void()> fail;
    std::string text;
    std::optional<Json> structured;
  };
  const std::vector<FailureCase> cases = {
      {"plain", [] { throw TolkaError("the app could not do it."); }, "the app could not do it.", std::nullopt},
      {"change count", [] { throw TolkaError("the clipboard changed.", false, 12); }, "the clipboard changed.",
       Json{{"change_count", 12}}},
      {"paste fallback and count", [] { throw TolkaError("use the paste fallback.", true, 0); },
       "use the paste fallback.", Json{{"pasteFallback", true}, {"change_count", 0}}},
      {"an application that opened",
       [] {
         TolkaError error("the guard refused. Maps opened as pid 41.");
         error.pid = 41;
         throw error;
       },
       "the guard refused. Maps opened as pid 41.", Json{{"pid", 41}}},
      {"deadline", [] { throw tolka::AXDeadlineReached{}; }, kNoAnswer, std::nullopt},
      {"anything else", [] { throw std::runtime_error("boom"); }, kUnexpected, std::nullopt},
  };
  for (const FailureCase& c : cases) {
    driver_.behaviour = [&](const std::string&, const Json&) -> Json {
      c.fail();
      return nullptr;
    };
    EXPECT_EQ(serve(call(R"({"name": "clipboard_read"})")), toolError(1, c.text, c.structured)) << c.name;
  }
}

TEST_F(LineServer, RetriesAFullPipeEveryHundredthOfASecond) {
  // Three steps fail and the fourth attempt finds the script empty and succeeds, so attempts fall
  // at 0, 0.01, 0.02 and 0.03 s.
  process_.script = {fails(EAGAIN), fails(EAGAIN), fails(EWOULDBLOCK)};
  EXPECT_EQ(serve(R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})"), rpcResult(1, Json::object()));
  ASSERT_EQ(process_.attempts.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(process_.attempts[i] - start_, 0.01 * static_cast<double>(i), 1e-9);
}

TEST_F(LineServer, FinishesShortAndInterruptedWritesAtOnce) {
  // Five steps and one unscripted write for the rest make six attempts. None of them waits, so the
  // virtual clock hasn't moved and the times can be compared exactly.
  process_.script = {takes(5), fails(EINTR), takes(1), fails(EINTR), takes(3)};
  EXPECT_EQ(serve(R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})"), rpcResult(1, Json::object()));
  EXPECT_EQ(process_.attempts.size(), 6u);
  EXPECT_EQ(process_.attempts.back(), start_);
}

TEST_F(LineServer, ExitsWhenOutputCannotBeWritten) {
  for (const WriteStep& step : {takes(0), fails(EPIPE), fails(EBADF)}) {
    process_.out.clear();
    // Three bytes go out first, so the test also shows that the half-written line is left at {"j
    // and the failure isn't retried.
    process_.script = {takes(3), step};
    EXPECT_EQ(exitStatus([&] { server_.handle(R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})"); }), 1);
    EXPECT_EQ(process_.out, R"({"j)");
    process_.script.clear();
  }
}

TEST_F(LineServer, GivesUpAFullPipeWhenTheClientLeaves) {
  // Enough refusals for about a second of retries, far beyond the 0.035 s after which the client
  // leaves. Four bytes go at 0, refusals follow at 0, 0.01, 0.02 and 0.03, and the next attempt at
  // 0.04 is not reached.
  std::deque<WriteStep> full(100, fails(EAGAIN));
  full.push_front(takes(4));
  process_.script = full;
  platform::Thread client("client", [] {
    platform::sleepFor(0.035);
    tolka::connection()->leave();
  });
  server_.handle(R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})");
  EXPECT_EQ(platform::uptime(), start_ + 0.035) << "the wait ends when the client leaves";
  EXPECT_EQ(process_.out, R"({"js)") << "nothing more of the line is written";
  EXPECT_NEAR(process_.attempts.back() - start_, 0.03, 1e-9);
  client.join();
  // Once the client is gone, the next line ends the process without a word.
  const size_t attempts = process_.attempts.size();
  // Status 0, unlike the 1 for failed output: the client's leaving is a normal end.
  EXPECT_EQ(exitStatus([&] { server_.handle(R"({"jsonrpc": "2.0", "id": 2, "method": "ping"})"); }), 0);
  EXPECT_EQ(process_.attempts.size(), attempts);
}

TEST_F(LineServer, CleanUpWritesTheWholeLineAfterADisconnect) {
  // The client leaves during the second write, which also reports a full pipe. In clean-up the
  // retries go on: attempts at 0, 0 and 0.01 s, then one at 0.02 s that takes the rest.
  process_.script = {takes(4), {std::nullopt, EAGAIN, [] { tolka::connection()->leave(); }}, fails(EAGAIN)};
  // writeResponse is called directly, because handle ends the process once the client has left.
  tolka::withDisconnectCleanup([&] { server_.writeResponse(1, "result", Json::object()); });
  EXPECT_EQ(process_.out, R"({"jsonrpc":"2.0","id":1,"result":{}})"
                          "\n");
  EXPECT_NEAR(process_.attempts.back() - start_, 0.02, 1e-9) << "plain sleeps of 0.01 s in clean-up";
  process_.out.clear();
  server_.writeResponse(2, "result", Json::object());
  EXPECT_EQ(process_.out, "") << "outside clean-up nothing is written once the client is gone";
}

TEST_F(LineServer, StartUpExitsWhenOutputCannotBeMadeNonBlocking) {
  process_.failGet = true;
  EXPECT_EQ(exitStatus([&] { server_.start(); }), 1);
  // The flags could not be read, so no attempt is made to set them. The log keeps growing, hence
  // the repeated getfl in the second expectation.
  EXPECT_EQ(process_.events(), "getfl 1; ");
  process_.failGet = false;
  process_.failSet = true;
  EXPECT_EQ(exitStatus([&] { server_.start(); }), 1);
  EXPECT_EQ(process_.events(), "getfl 1; getfl 1; setfl 1 rdwr|nonblock; ") << "no reader is started";
}

// The process ends from the request queue's own thread here, so these run as death tests: the exit
// really ends the process, reporting on standard error what it did before.
class LineServerDeathTest : public LineServer {
 protected:
  LineServerDeathTest() { process_.realExit = true; }
};

TEST_F(LineServerDeathTest, ServesLinesInOrderAndExitsAtTheEndOfInput) {
  // Runs the child by starting the test program anew instead of continuing from a fork, which
  // suits code that uses threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child process, and the pattern is matched against its standard
  // error. The empty third line is answered too, as an error with a null id. No virtual time has
  // passed when input ends, so the clock still shows 1000; the final sleep just keeps the main
  // thread waiting for the exit.
  EXPECT_EXIT(
      {
        process_.expectedOut =
            R"({"jsonrpc":"2.0","id":1,"result":{}})"
            "\n"
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"ran list_apps"}]}})"
            "\n"
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"send one JSON object per line."}})"
            "\n";
        server_.start();
        process_.feed(R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})");
        process_.feed(call(R"({"name": "list_apps"})", "2"));
        process_.feed("");
        // Input ends only once every line was answered: lines still waiting at the end are not served.
        for (int i = 0; i < 3; ++i) process_.wrote.wait(std::nullopt);
        process_.endInput();
        platform::sleepFor(3600);
      },
      testing::ExitedWithCode(0),
      "^exit 0 at 1000\\.000000 after: getfl 1; setfl 1 rdwr\\|nonblock; sigpipe ignored; reader started; "
      "\\| wrote the expected output\n$");
}

TEST_F(LineServerDeathTest, DropsTheRunningCallAndWhatWaitsWhenInputEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Input ends 5 s into a call that would last 3600 s, so the exit comes at 1005. expectedOut
  // stays empty, and the phrase about the expected output therefore means that nothing was
  // written: neither the running call nor the two waiting lines got an answer. list_apps is absent
  // from the log, so it was not run either.
  EXPECT_EXIT(
      {
        platform::Semaphore running;
        driver_.behaviour = [&](const std::string& tool, const Json&) -> Json {
          // Logged before the signal, so the event is in the report by the time the test goes on
          // to end the input.
          process_.log("call " + tool);
          running.signal();
          tolka::sleepConnected(3600);
          process_.log("not stopped");
          return Json::object();
        };
        server_.start();
        process_.feed(call(R"({"name": "clipboard_read"})", "1"));
        process_.feed(R"({"jsonrpc": "2.0", "id": 2, "method": "ping"})");
        process_.feed(call(R"({"name": "list_apps"})", "3"));
        running.wait(std::nullopt);
        platform::sleepFor(5);
        process_.endInput();
        platform::sleepFor(3600);
      },
      testing::ExitedWithCode(0),
      "^exit 0 at 1005\\.000000 after: getfl 1; setfl 1 rdwr\\|nonblock; sigpipe ignored; reader started; "
      "call clipboard_read; \\| wrote the expected output\n$");
}

}  // namespace
