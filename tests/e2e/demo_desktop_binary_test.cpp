// The tools that are built, driven through the real binary on its built-in demo desktop.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "e2e/server_process.h"
#include "server/json.h"

namespace {

using tolka::Json;

class DemoDesktopBinary : public tolka::e2e::ToolCallTest {};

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

  expectCleanExit();
}

TEST_F(DemoDesktopBinary, LaunchesPreviewWithTheInvoiceBehindTheSeller) {
  const Json opened = call("launch_app", {{"name", "Preview"}, {"urls", {"file:///Users/seller/Documents/Invoice.pdf"}}});
  ASSERT_FALSE(opened.value("isError", false)) << opened.dump();
  EXPECT_EQ(opened["content"][0]["text"], "opened Preview.");
  const Json windows = call("list_windows", {{"pid", opened["structuredContent"]["pid"]}});
  ASSERT_FALSE(windows.value("isError", false)) << windows.dump();
  EXPECT_EQ(windows["structuredContent"]["windows"][0]["title"], "Invoice.pdf");
  const Json apps = call("list_apps", Json::object());
  EXPECT_EQ(apps["content"][0]["text"], "Finder\nTextEdit\nChromium\nLibreOffice\nNotes\nPreview");
  for (const Json& app : apps["structuredContent"]["apps"]) {
    EXPECT_EQ(app["active"], app["name"] == "Notes") << "the seller's own app stays in front";
  }
  expectCleanExit();
}

}  // namespace
