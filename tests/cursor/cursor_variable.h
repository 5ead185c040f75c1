// The process environment as the agent cursor reads it, with VELMORA_AGENT_CURSOR set or not, installed
// for the life of this object; nothing else of the process is used by the tests that install it.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/process.h"

namespace tolka {

class CursorVariable : public platform::ProcessBackend {
 public:
  explicit CursorVariable(std::optional<std::string> value) : value_(std::move(value)) {
    platform::installProcess(this);
  }
  ~CursorVariable() override { platform::installProcess(nullptr); }
  CursorVariable(const CursorVariable&) = delete;
  CursorVariable& operator=(const CursorVariable&) = delete;

  int getFileStatusFlags(int) override { return -1; }
  int setFileStatusFlags(int, int) override { return -1; }
  ssize_t write(int, const void*, size_t, int&) override { return -1; }
  void ignoreBrokenPipe() override {}
  std::optional<std::string> readLine() override { return std::nullopt; }
  void startDetached(std::function<void()>) override {}
  [[noreturn]] void exit(int) override { std::abort(); }
  std::optional<std::string> environment(const std::string& name) override {
    return name == "VELMORA_AGENT_CURSOR" ? value_ : std::nullopt;
  }

 private:
  std::optional<std::string> value_;
};

}  // namespace tolka
