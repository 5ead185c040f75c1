// The server answers look after look, click after click and key after key without growing: nothing it
// does per request, nor any event it posts, piles up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "e2e/server_process.h"
#include "server/json.h"

namespace {

using tolka::Json;

class MemoryBinary : public tolka::e2e::ToolCallTest {
 protected:
  // AddressSanitizer's quarantine holds freed memory on purpose; the server under test runs without it.
  static void SetUpTestSuite() {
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
  // `count` calls of the tool with the arguments, each of which must succeed.
  void repeat(int count, const std::string& tool, const Json& arguments) {
    for (int i = 0; i < count; ++i) {
      const Json result = call(tool, arguments);
      ASSERT_FALSE(result.value("isError", false)) << result.dump();
    }
  }
  int textEdit() {
    const Json apps = call("list_apps", Json::object());
    for (const Json& app : apps["structuredContent"]["apps"]) {
      if (app["name"] == "TextEdit") return app["pid"].get<int>();
    }
    ADD_FAILURE() << "no TextEdit";
    return 0;
  }
};

TEST_F(MemoryBinary, ResidentMemoryAfterTwoThousandLooksIsThatAfterTwoHundred) {
  const int textEdit = this->textEdit();
  ASSERT_NE(textEdit, 0);
  looks(200, textEdit);
  const long after200 = residentKB();
  looks(1800, textEdit);
  const long after2000 = residentKB();
  EXPECT_LE(after2000, after200 + after200 / 20) << after200 << " kB after 200 looks, " << after2000 << " after 2000";
  expectCleanExit();
}

// Each click posts a handful of mouse events, each character typed as keys a key pair and the focus
// events around them: thousands of them leave the server's memory where it was.
TEST_F(MemoryBinary, ClicksAndKeysTypedPileNothingUp) {
  const int textEdit = this->textEdit();
  ASSERT_NE(textEdit, 0);
  const Json look = call("get_window_state", {{"pid", textEdit}, {"include_screenshot", true}});
  // A point in the middle of the text, in the pixels of the window's screenshot (two per point).
  const Json click = {{"pid", textEdit},
                      {"window_id", look["structuredContent"]["window_id"]},
                      {"snapshot_id", look["structuredContent"]["snapshot_id"]},
                      {"x", 2 * 320},
                      {"y", 2 * 300}};
  // The tab makes the text go as keys.
  const Json keys = {{"pid", textEdit}, {"text", "abcdefghi\t"}};
  repeat(200, "click", click);
  repeat(100, "type_text", keys);
  const long before = residentKB();
  repeat(2000, "click", click);
  const long afterClicks = residentKB();
  repeat(1000, "type_text", keys);
  const long afterKeys = residentKB();
  EXPECT_LE(afterClicks - before, 400) << before << " kB before 2000 clicks, " << afterClicks << " after";
  EXPECT_LE(afterKeys - afterClicks, 400) << afterClicks << " kB before 10000 keys, " << afterKeys << " after";
  expectCleanExit();
}

}  // namespace
