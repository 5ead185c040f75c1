// The server answers look after look without growing: nothing it does per request piles up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/json.h"
#include "e2e/server_process.h"

namespace {

using tolka::Json;

// Compares the server's resident memory after 200 looks at one window with that after 2000, in the
// same process. The suite's set-up changes the environment before the fixture starts the server,
// which copies it at that moment.
class MemoryBinary : public tolka::e2e::ToolCallTest {
 protected:
  // AddressSanitizer's quarantine holds freed memory on purpose; the server under test runs without it.
  static void SetUpTestSuite() {
    // This function hides the base's, so it has to call it; otherwise SIGPIPE would not be
    // ignored.
    ToolCallTest::SetUpTestSuite();
    const char* options = std::getenv("ASAN_OPTIONS");
    saved_ = options ? std::optional<std::string>(options) : std::nullopt;
    setenv("ASAN_OPTIONS", (saved_.value_or("") + ":quarantine_size_mb=0").c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (saved_) {
      setenv("ASAN_OPTIONS", saved_->c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }
  static inline std::optional<std::string> saved_;

  // Resident memory of the server, in kB.
  long residentKB() {
    std::ifstream status("/proc/" + std::to_string(server_.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      // A line like `VmRSS:   41200 kB` gives 41200: stol skips the leading blanks and stops at
      // the unit.
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    ADD_FAILURE() << "no VmRSS";
    return 0;
  }
  void looks(int count, int pid) {
    for (int i = 0; i < count; ++i) {
      const Json result = call("get_window_state", {{"pid", pid}});
      ASSERT_FALSE(result.value("isError", false)) << result.dump();
    }
  }
};

TEST_F(MemoryBinary, ResidentMemoryAfterTwoThousandLooksIsThatAfterTwoHundred) {
  int textEdit = 0;
  const Json apps = call("list_apps", Json::object());
  for (const Json& app : apps.at("structuredContent").at("apps")) {
    if (app.at("name") == "TextEdit") textEdit = app.at("pid").get<int>();
  }
  ASSERT_NE(textEdit, 0);
  looks(200, textEdit);
  const long after200 = residentKB();
  looks(1800, textEdit);
  const long after2000 = residentKB();
  // Allows 5 percent: 40000 kB after 200 looks may become 42000. The first 200 absorb one-time
  // allocations.
  EXPECT_LE(after2000, after200 + after200 / 20) << after200 << " kB after 200 looks, " << after2000 << " after 2000";
  expectCleanExit();
}

}  // namespace
