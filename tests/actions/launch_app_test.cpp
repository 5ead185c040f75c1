/*
 * Runs launchApp and applicationURL against a simulated desktop, without looking at the focus
 * guard. The tests follow a request in the order it can fail: arguments that do not resolve, the
 * search for an application by name, and an open that fails or lasts too long. The log of launches
 * tells the stages apart: it stays empty when the tool refuses by itself and begins with an asked
 * step once the workspace was involved. Time is virtual, so waits are checked to the exact slice.
 */
#include "actions/launch_app.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"

namespace tolka {
namespace {

using sim::InstalledApp;
using sim::LaunchStep;

class LaunchApp : public SimDesktop {
 protected:
  LaunchApp() {
    // Finder is running but not installed through install(), so it is found only by way of its
    // process.
    world().app("Finder", "com.apple.finder",
                sim::AppOptions().withBundlePath("/System/Library/CoreServices/Finder.app"));
    world().install({.name = "TextEdit", .bundleId = "com.apple.TextEdit", .opens = {"rtf", "txt"}});
    world().addFile("/Users/seller/Letter.rtf", "Dear Sir");
    world().addFile("/Users/seller/Photo.heic");
    world().addFolder("/Users/seller/Old");
  }

  // Returns "ok" or the failure's message; `result` changes only on success.
  std::string launch(const std::string& arguments) {
    return outcome([&] { result = launchApp(Json::parse(arguments)); });
  }
  bool workspaceAsked() { return !world().launches().empty(); }

  Json result;
};

TEST_F(LaunchApp, WhatCannotBeResolvedIsRefusedBeforeTheWorkspaceIsAsked) {
  const std::string finder = "Finder would hand ";
  const std::string front = ", which comes to the front. Open the file in that app instead.";
  struct Case {
    const char* arguments;
    std::string message;
  };
  // A value that is no string counts as missing, and an unknown bundle identifier is not rescued
  // by a valid name. One bad URL refuses the whole list. For Finder folders pass and the first
  // file is named: Old/ is skipped and Photo.heic reported. Gone.txt does not exist, yet its
  // extension alone leads to TextEdit.
  for (
      const Case& c : {
          Case{R"({})", kSpecifyApp},
          Case{R"({"name": 5, "bundle_id": ["com.apple.TextEdit"]})", kSpecifyApp},
          Case{R"({"name": "Nowhere"})", kAppNotFound},
          Case{R"({"bundle_id": "com.example.nowhere", "name": "TextEdit"})", kAppNotFound},
          Case{R"({"name": "TextEdit", "urls": ["file:///Users/seller/My%zzLetter.rtf"]})", kUseFileURLs},
          Case{R"({"name": "TextEdit", "urls": ["file:///Users/seller/Lettre \u00E0 Zo%zz.rtf"]})", kUseFileURLs},
          Case{R"({"name": "TextEdit", "urls": ["file:///Users/seller/Letter.rtf", "https://example.com/a"]})",
               kUseFileURLs},
          Case{R"({"name": "Finder", "urls": ["file:///Users/seller/Letter.rtf"]})",
               finder + "Letter.rtf to TextEdit" + front},
          Case{
              R"({"bundle_id": "com.apple.finder", "urls": ["file:///Users/seller/Old/", "file:///Users/seller/Photo.heic"]})",
              finder + "Photo.heic to the app for its kind" + front},
          Case{R"({"name": "finder.app", "urls": ["file:///Users/seller/Gone.txt"]})",
               finder + "Gone.txt to TextEdit" + front},
      }) {
    EXPECT_EQ(launch(c.arguments), c.message) << c.arguments;
  }
  // One check after the loop is enough, as nothing inside it clears the log.
  EXPECT_FALSE(workspaceAsked());
}

TEST_F(LaunchApp, AnApplicationIsFoundByItsFileOrLocalizedNameInAnyCaseWithOrWithoutApp) {
  world().install({.name = "Terminal",
                   .bundleId = "com.apple.Terminal",
                   .path = "/Applications/Utilities/Terminal.app",
                   .displayName = "Terminal Pro"});
  // The helper lies inside Chrome's bundle and must not be found as an application of its own.
  world().install({.name = "Chrome", .bundleId = "com.google.Chrome", .helpers = {"Chrome Helper"}});
  // The leading dot hides the bundle, so its name finds nothing.
  world().install({.name = "Secret", .bundleId = "com.example.secret", .path = "/Applications/.Secret.app"});
  world().install(
      {.name = "Calculator", .bundleId = "com.apple.calculator", .path = "/System/Applications/Calculator.app"});
  // Shares its name with the system's Calculator and is installed after it, yet wins: the seller's
  // own Applications folder goes before /System/Applications.
  world().install(
      {.name = "Calculator", .bundleId = "com.example.calc", .path = "/Users/seller/Applications/Calculator.app"});
  // When the localized name cannot be read, the file name must still match.
  world().install({.name = "Odd", .bundleId = "com.example.odd", .displayNameUnreadable = true});
  world().install({.name = "Ghost", .bundleId = "com.example.ghost"});
  world().app("Notes", "com.apple.Notes", sim::AppOptions().withBundlePath("/Users/seller/Desktop/Notes.app"));
  // This running copy cannot say where it lies; the expected answer is the installed
  // /Applications/Ghost.app.
  world().app("Ghost", "com.example.ghost", sim::AppOptions().withBundlePath(""));
  // A later copy of that name runs from elsewhere: the search stops at the first.
  world().app("Ghost", "com.example.ghost", sim::AppOptions().withBundlePath("/Users/seller/Ghost.app"));
  struct Case {
    const char* name;
    std::optional<std::string> url;
  };
  for (const Case& c :
       {Case{"textedit", "/Applications/TextEdit.app"}, Case{"TextEdit.APP", "/Applications/TextEdit.app"},
        Case{"terminal pro", "/Applications/Utilities/Terminal.app"},
        Case{"Terminal.app", "/Applications/Utilities/Terminal.app"}, Case{"odd", "/Applications/Odd.app"},
        Case{"Chrome Helper", std::nullopt}, Case{"Secret", std::nullopt},
        Case{"calculator", "/Users/seller/Applications/Calculator.app"},
        Case{"FINDER", "/System/Library/CoreServices/Finder.app"}, Case{"notes.app", "/Users/seller/Desktop/Notes.app"},
        Case{"Ghost", "/Applications/Ghost.app"}, Case{"Nothing", std::nullopt}}) {
    EXPECT_EQ(applicationURL(c.name), c.url) << c.name;
  }
}

TEST_F(LaunchApp, ALaunchThatFailsBeforeItsProcessShowsSaysSoInOneSentence) {
  world().install({.name = "Broken", .bundleId = "com.example.broken", .failure = sim::LaunchFailure::refused});
  // A first launch the system checks for a long while before the process starts.
  world().install({.name = "Slow",
                   .bundleId = "com.example.slow",
                   .times = {.process = 11, .reported = 11.1, .finished = 11.4, .answering = 11.6}});
  struct Case {
    const char* arguments;
    std::string message;
    double after;
    bool leave = false;  // the caller goes away 0.35 s in
  };
  // The missing file is not caught by the tool itself: the workspace is asked and its sentence
  // passed on. Slow would start its process at 11 s, so the wait gives up at 10 s; when the caller
  // leaves at 0.35 s, the next slice of 0.1 s ends it at 0.4 s.
  for (const Case& c : {
           Case{R"({"name": "Broken"})", "The application \u201CBroken\u201D can\u2019t be opened.", 0},
           Case{R"({"bundle_id": "com.apple.TextEdit", "urls": ["file:///Users/seller/Nowhere.txt"]})",
                "The file \u201CNowhere.txt\u201D couldn\u2019t be opened because there is no such file.", 0},
           Case{R"({"name": "Slow"})", kStillOpening, 10},
           Case{R"({"name": "Slow"})", kDisconnected, 0.4, true},
       }) {
    world().record(true);
    // A connection that was left stays so; without a new one, a case placed after a departure
    // would end as disconnected.
    resetConnection();
    const double start = now();
    if (c.leave) world().at(start + 0.35, [] { connection()->leave(); });
    EXPECT_EQ(launch(c.arguments), c.message) << c.arguments;
    EXPECT_NEAR(now() - start, c.after, 1e-9) << c.arguments;  // slices of 0.1 s add up with rounding
    const auto launches = world().launches();
    // Fatal, because the next lines index the first entry.
    ASSERT_FALSE(launches.empty());
    EXPECT_EQ(launches[0].step, LaunchStep::asked);
    EXPECT_EQ(launches[0].configuration, (platform::OpenConfiguration{false, false, false}));
  }
}

}  // namespace
}  // namespace tolka
