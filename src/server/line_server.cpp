#include "server/line_server.h"

#include <fcntl.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "actions/driver.h"
#include "platform/ax.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "server/catalogue.h"
#include "server/tolka_error.h"
#include "server/tool_result.h"

namespace tolka {

namespace {

constexpr int stdoutFd = 1;
// While the pipe is full, a write is retried this often.
constexpr double fullPipeRetry = 0.01;

void exitProcess(int status) { platform::process().exit(status); }

Json rpcError(int code, const char* message) { return Json{{"code", code}, {"message", message}}; }

Json parseError() { return rpcError(-32700, "send one JSON object per line."); }
Json invalidRequest() { return rpcError(-32600, "send a JSON-RPC 2.0 request with a method."); }
Json unknownMethod() {
  return rpcError(-32601, "unknown method. Use initialize, ping, tools/list or tools/call.");
}

bool isRequest(const Json& message) {
  if (!message.is_object() || message.empty()) return false;
  const auto version = message.find("jsonrpc");
  if (version == message.end() || !version->is_string() || *version != "2.0") return false;
  const auto method = message.find("method");
  return method != message.end() && method->is_string();
}

// The tool result for a failure: the error's text, its clipboard count and paste fallback, "isError".
Json errorResult(const std::exception_ptr& error) {
  Json structured = Json::object();
  try {
    std::rethrow_exception(error);
  } catch (const TolkaError& tolkaError) {
    if (tolkaError.pasteFallback) structured["pasteFallback"] = true;
    if (tolkaError.changeCount) structured["change_count"] = *tolkaError.changeCount;
  } catch (...) {
  }
  Json result = structured.empty() ? reply(errorText(error)) : reply(errorText(error), std::move(structured));
  result["isError"] = true;
  return result;
}

}  // namespace

LineServer::LineServer(Driver& driver)
    : driver_(driver), calls_("velmora.tolka.calls"), connection_(resetConnection()) {}

void LineServer::start() {
  platform::ProcessBackend& process = platform::process();
  const int flags = process.getFileStatusFlags(stdoutFd);
  if (flags == -1) exitProcess(1);
  if (process.setFileStatusFlags(stdoutFd, flags | O_NONBLOCK) == -1) exitProcess(1);
  process.ignoreBrokenPipe();
  process.startDetached([this] { read(); });
}

void LineServer::read() {
  while (std::optional<std::string> line = platform::process().readLine()) {
    calls_.async([this, line = std::move(*line)] { handle(line); });
  }
  connection_->leave();
  calls_.async([] { exitProcess(0); });
}

void LineServer::handle(const std::string& line) {
  // The end of input was seen: whatever still waits here is never served.
  if (connection_->gone()) exitProcess(0);

  const std::optional<Json> parsed = parseJson(validUTF8(line));
  if (!parsed || !(parsed->is_object() || parsed->is_array())) {
    writeResponse(nullptr, "error", parseError());
    return;
  }
  const Json& message = *parsed;
  if (!isRequest(message)) {
    const bool hasID = message.is_object() && message.contains("id");
    writeResponse(hasID ? message["id"] : Json(nullptr), "error", invalidRequest());
    return;
  }
  // A notification is never served, whatever its method.
  if (!message.contains("id")) return;
  const Json& id = message["id"];
  const std::string& method = message["method"].get_ref<const std::string&>();
  const auto paramsAt = message.find("params");
  const Json params = paramsAt != message.end() && paramsAt->is_object() ? *paramsAt : Json::object();

  if (method != "initialize" && method != "ping" && method != "notifications/initialized" &&
      method != "tools/list" && method != "tools/call") {
    writeResponse(id, "error", unknownMethod());
    return;
  }
  Json result;
  try {
    if (method == "initialize") {
      const auto version = params.find("protocolVersion");
      if (version == params.end() || !version->is_string()) {
        throw TolkaError{"initialize with the client's protocolVersion."};
      }
      result = Json{{"protocolVersion", *version},
                    {"capabilities", {{"tools", Json::object()}}},
                    {"serverInfo", {{"name", "velmora-tolka"}, {"version", "2.0.0"}}}};
    } else if (method == "ping" || method == "notifications/initialized") {
      result = Json::object();
    } else if (method == "tools/list") {
      result = Json{{"tools", toolsList()}};
    } else {
      result = callTool(params);
    }
  } catch (...) {
    result = errorResult(std::current_exception());
  }
  writeResponse(id, "result", result);
}

Json LineServer::callTool(const Json& params) {
  const auto name = params.find("name");
  const auto given = params.find("arguments");
  if (name == params.end() || !name->is_string() || (given != params.end() && !given->is_object())) {
    throw TolkaError{"give the tool name and an arguments object."};
  }
  const std::string& tool = name->get_ref<const std::string&>();
  const Json arguments = given != params.end() ? *given : Json::object();
  if (findTool(tool) == nullptr) {
    throw TolkaError{"unknown tool \"" + tool + "\". Use tools/list to see the available tools."};
  }
  validateTool(tool, arguments);
  checkConnected();
  if (!platform::axIsProcessTrusted()) throw TolkaError{"accessibility is off for this app"};
  return driver_.call(tool, arguments);
}

void LineServer::writeResponse(const Json& id, std::string_view key, const Json& value) {
  if (connection_->gone()) return;
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message[std::string(key)] = value;
  // The writer never fails (invalid text becomes U+FFFD), so every response can be written.
  const std::string line = writeJson(message) + '\n';
  try {
    writeAll(line);
  } catch (const TolkaError&) {
    // The client went away while the pipe was full: the rest of the line is dropped.
  }
}

// Standard output is non-blocking: a full pipe is retried while the client is there.
void LineServer::writeAll(std::string_view bytes) {
  platform::ProcessBackend& process = platform::process();
  while (!bytes.empty()) {
    if (connection_->gone() && !inCleanup()) throw TolkaError{disconnectedMessage};
    int error = 0;
    const ssize_t written = process.write(stdoutFd, bytes.data(), bytes.size(), error);
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written == 0) {
      exitProcess(1);
    } else if (error == EAGAIN || error == EWOULDBLOCK) {
      if (inCleanup()) {
        platform::sleepFor(fullPipeRetry);
      } else if (connection_->waitGone(platform::uptime() + fullPipeRetry)) {
        throw TolkaError{disconnectedMessage};
      }
    } else if (error != EINTR) {
      exitProcess(1);
    }
  }
}

void runServer() {
  Driver driver;
  LineServer server(driver);
  server.start();
  // Nothing stops the main run loop: the process ends on the request queue.
  platform::RunLoop::main().run();
}

}  // namespace tolka
