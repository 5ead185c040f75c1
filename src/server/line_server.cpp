#include "server/line_server.h"

#include <fcntl.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "base/tool_runner.h"
#include "platform/ax.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "server/catalogue.h"

namespace tolka {

namespace {

constexpr int kStdoutFd = 1;
// While the pipe is full, a write is retried this often.
constexpr double kFullPipeRetry = 0.01;

// The only error objects the server sends; every other failure is a tool result with "isError".
enum class RpcErrorCode { parseError = -32700, invalidRequest = -32600, methodNotFound = -32601 };

Json rpcError(RpcErrorCode code) {
  const char* message = nullptr;
  switch (code) {
    case RpcErrorCode::parseError:
      message = kNotOneObject;
      break;
    case RpcErrorCode::invalidRequest:
      message = kNotARequest;
      break;
    case RpcErrorCode::methodNotFound:
      message = kUnknownMethod;
      break;
  }
  return Json{{"code", static_cast<int>(code)}, {"message", message}};
}

void exitProcess(int status) { platform::process().exit(status); }

const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// The member `key` of an object when it is an object itself; else an empty object.
const Json& objectMember(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_object() ? *found : emptyObject();
}

bool isRequest(const Json& message) {
  if (!message.is_object() || message.empty()) return false;
  const auto version = message.find("jsonrpc");
  if (version == message.end() || !version->is_string() || *version != "2.0") return false;
  const auto method = message.find("method");
  return method != message.end() && method->is_string();
}

Json initialize(ToolRunner&, const Json& params) {
  const auto version = params.find("protocolVersion");
  if (version == params.end() || !version->is_string()) {
    throw TolkaError{kNoProtocolVersion};
  }
  return Json{{"protocolVersion", *version},
              {"capabilities", {{"tools", Json::object()}}},
              {"serverInfo", {{"name", "velmora-tolka"}, {"version", "2.0.0"}}}};
}

Json nothing(ToolRunner&, const Json&) { return Json::object(); }

Json listTools(ToolRunner&, const Json&) { return Json{{"tools", toolsList()}}; }

// Each check in turn, then the tool itself.
Json callTool(ToolRunner& tools, const Json& params) {
  const auto name = params.find("name");
  const auto given = params.find("arguments");
  if (name == params.end() || !name->is_string() || (given != params.end() && !given->is_object())) {
    throw TolkaError{kNoToolCall};
  }
  const std::string& tool = name->get_ref<const std::string&>();
  const Json& arguments = given != params.end() ? *given : emptyObject();
  if (findTool(tool) == nullptr) {
    throw TolkaError{"unknown tool \"" + tool + "\". Use tools/list to see the available tools."};
  }
  validateTool(tool, arguments);
  checkConnected();
  if (!platform::axIsProcessTrusted()) throw TolkaError{kAccessibilityOff};
  return tools.call(tool, arguments);
}

struct Method {
  std::string_view name;
  Json (*serve)(ToolRunner& tools, const Json& params);
};

constexpr Method kMethods[] = {
    {"initialize", initialize}, {"ping", nothing},        {"notifications/initialized", nothing},
    {"tools/list", listTools},  {"tools/call", callTool},
};

const Method* findMethod(std::string_view name) {
  for (const Method& method : kMethods) {
    if (method.name == name) return &method;
  }
  return nullptr;
}

// The tool result for a failure: the error's text, its clipboard count and paste fallback, "isError".
Json errorResult(const std::exception_ptr& error) {
  Json structured = Json::object();
  try {
    std::rethrow_exception(error);
  } catch (const TolkaError& tolkaError) {
    if (tolkaError.pasteFallback) structured["pasteFallback"] = true;
    if (tolkaError.changeCount) structured["change_count"] = *tolkaError.changeCount;
    if (tolkaError.pid) structured["pid"] = *tolkaError.pid;
  } catch (...) {
  }
  Json result = structured.empty() ? reply(errorText(error)) : reply(errorText(error), std::move(structured));
  result["isError"] = true;
  return result;
}

Json serve(const Method& method, ToolRunner& tools, const Json& params) {
  try {
    return method.serve(tools, params);
  } catch (...) {
    return errorResult(std::current_exception());
  }
}

// Standard output is non-blocking: a full pipe is retried while the client is there.
void writeAll(Connection& connection, std::string_view bytes) {
  platform::ProcessBackend& process = platform::process();
  while (!bytes.empty()) {
    if (connection.gone() && !inCleanup()) throw TolkaError{kDisconnected};
    int error = 0;
    const ssize_t written = process.write(kStdoutFd, bytes.data(), bytes.size(), error);
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written == 0) {
      exitProcess(1);
    } else if (error == EAGAIN || error == EWOULDBLOCK) {
      if (inCleanup()) {
        platform::sleepFor(kFullPipeRetry);
      } else if (connection.waitGone(platform::uptime() + kFullPipeRetry)) {
        throw TolkaError{kDisconnected};
      }
    } else if (error != EINTR) {
      exitProcess(1);
    }
  }
}

}  // namespace

LineServer::LineServer(ToolRunner& tools)
    : tools_(tools), calls_("velmora.tolka.calls"), connection_(resetConnection()) {}

void LineServer::start() {
  platform::ProcessBackend& process = platform::process();
  const int flags = process.getFileStatusFlags(kStdoutFd);
  if (flags == -1) exitProcess(1);
  if (process.setFileStatusFlags(kStdoutFd, flags | O_NONBLOCK) == -1) exitProcess(1);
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
    writeResponse(nullptr, "error", rpcError(RpcErrorCode::parseError));
    return;
  }
  const Json& message = *parsed;
  if (!isRequest(message)) {
    const bool hasID = message.is_object() && message.contains("id");
    writeResponse(hasID ? message["id"] : Json(nullptr), "error", rpcError(RpcErrorCode::invalidRequest));
    return;
  }
  // A notification is never served, whatever its method.
  const auto id = message.find("id");
  if (id == message.end()) return;
  const Method* method = findMethod(message["method"].get_ref<const std::string&>());
  if (method == nullptr) {
    writeResponse(*id, "error", rpcError(RpcErrorCode::methodNotFound));
    return;
  }
  writeResponse(*id, "result", serve(*method, tools_, objectMember(message, "params")));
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
    writeAll(*connection_, line);
  } catch (const TolkaError&) {
    // The client went away while the pipe was full: the rest of the line is dropped.
  }
}

void runServer(ToolRunner& tools) {
  LineServer server(tools);
  server.start();
  // Nothing stops the main run loop: the process ends on the request queue.
  platform::RunLoop::main().run();
}

}  // namespace tolka
