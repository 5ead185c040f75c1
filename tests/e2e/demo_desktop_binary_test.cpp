// The tools that are built, driven through the real binary on its built-in demo desktop.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "e2e/server_process.h"
#include "server/json.h"

namespace {

using tolka::Json;
using tolka::e2e::Server;

class DemoDesktopBinary : public testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  Json call(const std::string& tool, const Json& arguments) {
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", ++id_},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    server_.send(request.dump() + "\n");
    const std::optional<std::string> line = server_.readLine();
    if (!line) {
      ADD_FAILURE() << "no answer to " << tool;
      return Json::object();
    }
    const std::optional<Json> response = tolka::parseJson(*line);
    if (!response || response->at("id") != id_) {
      ADD_FAILURE() << "unexpected answer " << *line;
      return Json::object();
    }
    return response->at("result");
  }

  Server server_;
  int id_ = 0;
};

TEST_F(DemoDesktopBinary, ListsTheAppsAndAnAppsWindowsFrontToBack) {
  const Json apps = call("list_apps", Json::object());
  ASSERT_FALSE(apps.value("isError", false)) << apps.dump();
  EXPECT_EQ(apps["content"][0]["text"], "Finder\nTextEdit\nChromium\nLibreOffice\nNotes");
  std::optional<int> textEdit;
  for (const Json& app : apps["structuredContent"]["apps"]) {
    EXPECT_EQ(app["running"], true);
    EXPECT_EQ(app["active"], app["name"] == "Notes") << "the seller's own app is in front";
    if (app["name"] == "TextEdit") {
      EXPECT_EQ(app["bundle_id"], "com.apple.TextEdit");
      textEdit = app["pid"].get<int>();
    }
  }
  ASSERT_TRUE(textEdit);

  const Json windows = call("list_windows", {{"pid", *textEdit}});
  ASSERT_FALSE(windows.value("isError", false)) << windows.dump();
  EXPECT_EQ(windows["content"][0]["text"], "");
  const Json& list = windows["structuredContent"]["windows"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "Untitled");
  EXPECT_EQ(list[0]["is_on_screen"], true);
  EXPECT_GT(list[0]["window_id"].get<long>(), 0);
  EXPECT_GT(list[0]["z_index"].get<long>(), 0);
  EXPECT_TRUE(list[0].contains("is_focused"));

  const Json gone = call("list_windows", {{"pid", 99999}});
  EXPECT_EQ(gone["isError"], true);
  EXPECT_EQ(gone["content"][0]["text"], "that app is no longer open. List the apps again.");

  server_.closeInput();
  const std::optional<int> status = server_.exitStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(server_.errors(), "");
}

}  // namespace
