// Drives the real server binary over pipes. These tests run on real time: they never sleep, they wait on
// the pipes and on the process with generous time-outs.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/sentences.h"
#include "e2e/server_process.h"

namespace {

using tolka::Json;
using tolka::kNotARequest;
using tolka::kNotOneObject;
using tolka::kNoToolCall;
using tolka::kUnknownMethod;
using tolka::e2e::Server;

class LineServerBinary : public testing::Test {
 protected:
  // Writing to a pipe whose reader has gone raises SIGPIPE, which would end the whole test
  // program; ignored, the write fails with an error instead.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
};

// The id is pasted in as raw JSON text, so a test can send a quoted string, null, an object or
// even broken UTF-8.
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
// A call the tool layer turns down is still a JSON-RPC result, marked isError, unlike an unknown
// method, which gets an error member from rpcError.
Json toolError(const Json& id, const std::string& text) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"result", {{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", true}}}};
}

TEST_F(LineServerBinary, AnswersEveryLineOnceInOrder) {
  Server server;
  // Stands in for a line that did not come: it does not parse, so the checks fail instead of
  // reading an empty optional.
  const std::string invalidLine = "not json";
  // Framing: several lines in one write, one line across two writes, CR LF, a lone line feed, a NUL byte
  // that does not end the line.
  server.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
              "\r\n"
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n" +
              ping(R"("s")").substr(0, 10));
  // The NUL is added as a char, because a string literal would end at it. The three messages
  // without an id get no answer, while an id of null does. The bytes \xff, the empty line and the
  // line holding a NUL each get -32700; "[]" parses but is no request, so it gets -32600 with a
  // null id.
  server.send(ping(R"("s")").substr(10) + "\n" + ping("2.5") + "\r\n" + ping("-7") + "\n" + ping("null") + "\n" +
              ping("true") + "\n" + ping(R"({"k":[1]})") + "\n" + ping("[1]") + "\n" + ping("\"\xc3(\"") + "\n" +
              "\xff\n" + "\n" + ping("20") + '\0' + ping("21") + "\n" + "[]\n" +
              R"({"id":7})"
              "\n" +
              R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_apps"}})"
              "\n" +
              R"({"jsonrpc":"2.0","method":"nothing"})"
              "\n" +
              R"({"jsonrpc":"2.0","id":8,"method":"nothing"})"
              "\n" +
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
      rpcError(nullptr, -32700, kNotOneObject),
      rpcError(nullptr, -32700, kNotOneObject),
      rpcError(nullptr, -32700, kNotOneObject),
      rpcError(nullptr, -32600, kNotARequest),
      rpcError(7, -32600, kNotARequest),
      rpcError(8, -32601, kUnknownMethod),
      toolError(9, kNoToolCall),
      toolError(10, R"(unknown tool "List_apps". Use tools/list to see the available tools.)"),
      toolError(11, "supply pid for list_windows."),
      toolError(12, "list_apps has no pid argument. Check tools/list."),
  };
  // Both sides are compared as parsed values, so key order and spacing do not matter. The
  // assertion stops at the first missing answer rather than waiting out a time-out for each one
  // after it.
  for (const Json& response : expected) {
    const std::optional<std::string> line = server.readLine();
    ASSERT_TRUE(line) << "missing " << response.dump();
    EXPECT_EQ(tolka::parseJson(*line), response) << *line;
  }
  // A call that passes every check reaches the tool, on the demo desktop.
  const std::optional<Json> ran = tolka::parseJson(server.readLine().value_or(invalidLine));
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->at("id"), 13);
  EXPECT_FALSE(ran->at("result").contains("isError")) << ran->dump();
  EXPECT_EQ(ran->at("result").at("content").at(0).at("text"), "Finder\nTextEdit\nChromium\nLibreOffice\nNotes");

  const std::optional<std::string> list = server.readLine();
  ASSERT_TRUE(list);
  const std::optional<Json> tools = tolka::parseJson(*list);
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->at("id"), 14);
  EXPECT_EQ(tools->at("result").at("tools").size(), 18u);
  EXPECT_EQ(tolka::parseJson(server.readLine().value_or(invalidLine)), pong("end"));

  // Closed only after the last answer has been read, because the end of input makes the server
  // drop what it has not yet written.
  server.closeInput();
  EXPECT_EQ(server.readAll(), "") << "nothing after the last answer";
  const std::optional<int> status = server.exitStatus();
  ASSERT_TRUE(status) << "still running after the end of input";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(server.errors(), "");
}

TEST_F(LineServerBinary, WritesEveryResponseWholeOnceAFullPipeDrains) {
  // The pipe is kept small so that one tools/list answer overfills it and the server has to stop
  // in the middle of a response.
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
  // Sent while the output pipe is full, so these 39 requests arrive with the first response still
  // unfinished. Reading below makes the room; a torn or interleaved response would fail to parse
  // or carry the wrong id.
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

  // The exit is awaited before anything is read, since reading would make room in the pipe and let
  // the server write more. What it had already written stays readable after it ends.
  const std::optional<int> status = server.exitStatus();
  ASSERT_TRUE(status) << "still running after the end of input";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  const std::string out = server.readAll();
  EXPECT_EQ(out.size(), static_cast<size_t>(capacity)) << "nothing more was written after the end of input";
  // With a start position of 0, rfind tests for a prefix. The missing line feed below shows that
  // the response was cut off, not completed.
  EXPECT_EQ(out.rfind(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)", 0), 0u);
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST_F(LineServerBinary, ExitsWithStatusOneWhenOutputIsClosed) {
  Server server;
  // Closed before the request goes out, so the answer to the ping meets a pipe without a reader.
  server.closeOutput();
  server.send(ping("1") + "\n");
  const std::optional<int> status = server.exitStatus();
  ASSERT_TRUE(status);
  // An unhandled SIGPIPE would end the server by signal, so a normal exit is checked apart from
  // its status. WTERMSIG has a meaning only when WIFSIGNALED holds.
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
}

}  // namespace
