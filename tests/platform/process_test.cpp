/*
 * Exercises the process() object against real descriptors: reading lines from standard input,
 * writing with error numbers, and getting and setting status flags. StandardInput swaps a pipe in
 * for descriptor 0 while it lives, and readLines then pulls a fixed number of results through it.
 * The other tests make their own pipes and close ends on purpose to provoke failures.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace tolka::platform {
namespace {

// Standard input is replaced by a pipe holding `input`, closed after it.
class StandardInput {
 public:
  // The original descriptor is duplicated before the body overwrites it, so that the destructor
  // can put it back.
  explicit StandardInput(const std::string& input) : saved_(::dup(STDIN_FILENO)) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    // Nobody reads yet, so the input must fit in the pipe's buffer or this write would block; the
    // longest case is 20001 bytes.
    EXPECT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
  }
  ~StandardInput() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

std::vector<std::optional<std::string>> readLines(size_t count) {
  std::vector<std::optional<std::string>> lines;
  for (size_t i = 0; i < count; ++i) lines.push_back(process().readLine());
  return lines;
}

TEST(Process, ReadLineSplitsStandardInput) {
  const std::string longLine(10000, 'x');
  struct Case {
    std::string input;
    std::vector<std::optional<std::string>> lines;
  };
  // One carriage return directly before the newline is dropped with it; others stay, including one
  // that ends an unterminated last line.
  const std::vector<Case> cases = {
      {"a\nb\r\n\nlast", {"a", "b", "", "last", std::nullopt, std::nullopt}},
      {"one\n", {"one", std::nullopt}},
      {"", {std::nullopt}},
      {"x\ry\r\r\n\r", {"x\ry\r", "\r", std::nullopt}},
      {longLine + "\n" + longLine, {longLine, longLine, std::nullopt}},
  };
  for (const Case& c : cases) {
    // Every case reads until nullopt, so nothing is left over for the next one.
    StandardInput input(c.input);
    EXPECT_EQ(readLines(c.lines.size()), c.lines) << c.input.substr(0, 20);
  }
}

TEST(Process, WriteReportsTheErrorNumber) {
  // Without this, the write after the read end closes would raise SIGPIPE and end the test program
  // instead of returning EPIPE.
  process().ignoreBrokenPipe();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  int error = 0;
  EXPECT_EQ(process().write(ends[1], "ab", 2, error), 2);
  EXPECT_EQ(error, 0);
  ::close(ends[0]);
  EXPECT_EQ(process().write(ends[1], "ab", 2, error), -1);
  EXPECT_EQ(error, EPIPE);
  ::close(ends[1]);
  EXPECT_EQ(process().write(ends[1], "ab", 2, error), -1);
  EXPECT_EQ(error, EBADF);
}

TEST(Process, FileStatusFlags) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int flags = process().getFileStatusFlags(ends[1]);
  ASSERT_NE(flags, -1);
  EXPECT_EQ(process().setFileStatusFlags(ends[1], flags | O_NONBLOCK), 0);
  EXPECT_NE(process().getFileStatusFlags(ends[1]) & O_NONBLOCK, 0);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(process().getFileStatusFlags(ends[1]), -1);
  EXPECT_EQ(process().setFileStatusFlags(ends[1], flags), -1);
}

}  // namespace
}  // namespace tolka::platform
