// The process itself: start-up, the reader of standard input, the one serial request queue, the request
// handler and the response writer. One JSON-RPC 2.0 message per line in each direction.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "platform/dispatch.h"

namespace tolka {

class Connection;
class ToolRunner;

class LineServer {
 public:
  // Start-up up to the connection: holds the one `tools`, creates the queue `calls` and a fresh
  // `connection`, entered once.
  explicit LineServer(ToolRunner& tools);
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  // The rest of start-up: standard output non-blocking (exit 1 when that fails), SIGPIPE ignored, the
  // reader started. The reader holds on to this server until standard input ends.
  void start();

  // Answers one input line on `calls`: writes at most one response; exits 0 once the client is gone.
  void handle(const std::string& line);

  // Writes {"jsonrpc": "2.0", "id": id, key: value} and a line feed, or nothing once the client is gone.
  void writeResponse(const Json& id, std::string_view key, const Json& value);

 private:
  void read();

  ToolRunner& tools_;
  platform::SerialQueue calls_;
  std::shared_ptr<Connection> connection_;
};

// Process entry: the whole start-up with `tools`, then the main run loop for good; never returns.
void runServer(ToolRunner& tools);

}  // namespace tolka
