// get_window_state through the real binary on its built-in demo desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <regex>
#include <string>

#include "accessibility/snapshots/look_result.h"
#include "base/json.h"
#include "base/sentences.h"
#include "e2e/server_process.h"

namespace {

using tolka::Json;
using tolka::kStale;
using tolka::looks::linesOf;
using tolka::looks::numbersOf;
using tolka::looks::pictureOf;

// Looks at TextEdit's window four times through one server and compares the answers. The first
// look is the reference: its element numbers, count and snapshot id are what the second look, with
// a picture, and the third, filtered by a query, are held against. The last call names a window id
// the application does not have and must come back as an error.
class WindowStateBinary : public tolka::e2e::ToolCallTest {
 protected:
  // Returns the first listed application with this name. A missing name fails the test without
  // stopping it, and the caller goes on with pid 0.
  int pidOf(const std::string& name) {
    const Json apps = call("list_apps", Json::object());
    for (const Json& app : apps.at("structuredContent").at("apps")) {
      if (app.at("name") == name) return app.at("pid").get<int>();
    }
    ADD_FAILURE() << name << " is not listed";
    return 0;
  }
};

TEST_F(WindowStateBinary, LooksAtTextEditsWindowWithItsMenusNumbersAndPicture) {
  const int textEdit = pidOf("TextEdit");
  const Json windows = call("list_windows", {{"pid", textEdit}});
  // The later call passes no window id, so this first entry is the window it is expected to
  // choose.
  const Json window = windows.at("structuredContent").at("windows").at(0);

  const Json first = call("get_window_state", {{"pid", textEdit}});
  // A reply without "isError" counts as success.
  ASSERT_FALSE(first.value("isError", false)) << first.dump();
  const Json& state = first.at("structuredContent");
  EXPECT_EQ(first.at("content"), (Json::array({{{"type", "text"}, {"text", state.at("tree_markdown")}}})));
  EXPECT_TRUE(std::regex_match(state.at("snapshot_id").get<std::string>(), std::regex("[0-9A-F]{12}")));
  EXPECT_EQ(state.at("window_id"), window.at("window_id"));
  EXPECT_EQ(state.at("scale"), 2.0);
  EXPECT_EQ(state.at("frame"), (Json{{"x", 200.0}, {"y", 120.0}, {"w", 640.0}, {"h", 480.0}}));
  const std::vector<std::string> lines = linesOf(first);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], R"(- [0] AXWindow "Untitled" (focused))");
  // Two spaces per level of depth, then an optional number, the role, an optional quoted title and
  // optional states in brackets. Both "- AXMenuBar" and the numbered first line fit.
  const std::regex row(R"(^(  )*- (\[\d+\] )?AX[A-Za-z]+( ".*")?( \(.*\))?$)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, row)) << line;
  const auto numbers = numbersOf(first);
  for (const char* expected :
       {R"(AXButton "Bold")", R"(AXTextArea (focused))", R"(AXMenuBarItem "File")", R"(AXMenuItem "Save…")"}) {
    EXPECT_EQ(numbers.count(expected), 1u) << expected;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "- AXMenuBar"), lines.end());
  EXPECT_EQ(state.at("element_count"), static_cast<long>(numbers.size()));

  // A second look, with a picture: the same numbers, the count unchanged.
  const Json second = call("get_window_state", {{"pid", textEdit}, {"include_screenshot", true}});
  ASSERT_FALSE(second.value("isError", false)) << second.dump();
  EXPECT_EQ(numbersOf(second), numbers);
  EXPECT_EQ(second.at("structuredContent").at("element_count"), state.at("element_count"));
  EXPECT_NE(second.at("structuredContent").at("snapshot_id"), state.at("snapshot_id"));
  const std::optional<tolka::platform::Image> picture = pictureOf(second);
  ASSERT_TRUE(picture) << "an image item holding a PNG";
  // The frame's 640 by 480 points at scale 2.0 give 1280 by 960 pixels.
  EXPECT_EQ(picture->width, 1280u);
  EXPECT_EQ(picture->height, 960u);

  const Json bold = call("get_window_state", {{"pid", textEdit}, {"query", "BOLD"}});
  ASSERT_FALSE(bold.value("isError", false)) << bold.dump();
  const std::vector<std::string> matching = linesOf(bold);
  ASSERT_FALSE(matching.empty());
  for (const std::string& line : matching) EXPECT_NE(line.find("Bold"), std::string::npos) << line;
  // Filtering must not renumber: a row keeps the number it had in the full look.
  for (const auto& [text, number] : numbersOf(bold)) EXPECT_EQ(numbers.at(text), number) << text;

  const Json otherWindow = call("get_window_state", {{"pid", textEdit}, {"window_id", 4294967295LL}});
  EXPECT_EQ(otherWindow.at("isError"), true);
  EXPECT_EQ(otherWindow.at("content").at(0).at("text"), kStale);

  expectCleanExit();
}

}  // namespace
