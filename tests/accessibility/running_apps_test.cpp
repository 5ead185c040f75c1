/*
 * Checks which applications runningApps and listApps report, in what order and under which names,
 * on a simulated desktop. A test adds applications through world(), changes some of them, then
 * compares process ids or the JSON of listApps. runningApps gives the wider list, with the world's
 * own applications in it; listApps turns it into text and structured entries for the regular ones
 * only. The ids present before a test adds anything are read once per test, so expectations can be
 * written in terms of the added ones.
 */
#include "accessibility/running_apps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "actions/driver.h"
#include "base/json.h"

namespace tolka {
namespace {

using sim::AppOptions;

AppOptions policy(int activationPolicy) {
  AppOptions options;
  options.activationPolicy = activationPolicy;
  return options;
}

AppOptions unreported(pid_t pid) {
  AppOptions options;
  options.pid = pid;
  options.reported = false;
  return options;
}

AppOptions unnamed(std::string bundlePath) {
  AppOptions options;
  options.bundlePath = std::move(bundlePath);
  options.localizedName = false;
  return options;
}

class RunningApps : public SimDesktop {
 protected:
  // The world's own applications (the Dock) come first.
  std::vector<pid_t> withOwn(std::vector<pid_t> added) const {
    // The argument is the method's own copy, so putting the existing ids in front of it leaves the
    // caller's list alone.
    added.insert(added.begin(), own.begin(), own.end());
    return added;
  }

  static std::vector<pid_t> pids(const std::vector<platform::RunningApplication>& apps) {
    std::vector<pid_t> found;
    for (const auto& application : apps) found.push_back(application.processIdentifier);
    return found;
  }

  // Read after the base constructor has put the world up and before the test body runs, so it
  // holds just the applications the world starts with.
  const std::vector<pid_t> own = pids(runningApps());
};

TEST_F(RunningApps, NoRegularAppsGiveAnEmptyList) {
  world().app("Helper", "com.example.helper", policy(1));
  world().app("Daemon", "com.example.daemon", policy(2));
  EXPECT_EQ(listApps(), Json::parse(R"({"content":[{"type":"text","text":""}],"structuredContent":{"apps":[]}})"));
}

TEST_F(RunningApps, ListsRegularAppsInTheWorkspacesOrderWithTheirEntries) {
  const sim::App textEdit = world().app("TextEdit", "com.apple.TextEdit");
  const sim::App helper = world().app("Helper", "com.example.helper", policy(1));
  sim::App notes = world().app("Notes", "com.apple.Notes");
  notes.activate();
  // The helper with policy 1 is in runningApps but not in the listApps result below: the policy
  // filter belongs to listApps.
  EXPECT_EQ(pids(runningApps()), withOwn({textEdit.pid(), helper.pid(), notes.pid()}));
  const Json expected =
      Json::parse(R"({"content":[{"type":"text","text":"TextEdit\nNotes"}],"structuredContent":{"apps":[
      {"pid":)" + std::to_string(textEdit.pid()) +
                  R"(,"name":"TextEdit","bundle_id":"com.apple.TextEdit","running":true,"active":false},
      {"pid":)" + std::to_string(notes.pid()) +
                  R"(,"name":"Notes","bundle_id":"com.apple.Notes","running":true,"active":true}]}})");
  EXPECT_EQ(listApps(), expected);
  // The driver's tool call must hand back the very same JSON as the direct call.
  EXPECT_EQ(Driver().call("list_apps", Json::object()), expected);
}

TEST_F(RunningApps, OnlyLiveProcessesCountAndUnreportedOnesComeLastByPid) {
  const sim::App first = world().app("First", "com.example.first");
  sim::App lagging = world().app("Lagging", "com.example.lagging");
  sim::App terminated = world().app("Terminated", "com.example.terminated");
  sim::App removed = world().app("Removed", "com.example.removed");
  const sim::App late = world().app("Late", "com.example.late", unreported(900));
  const sim::App early = world().app("Early", "com.example.early", unreported(850));
  // Three stages of a quit as the workspace may show it; in each the process is gone, so none of
  // the three may be listed.
  lagging.quit(sim::QuitSeen::notYet);
  terminated.quit(sim::QuitSeen::terminated);
  removed.quit(sim::QuitSeen::removed);
  // Late (900) was added before Early (850), so their order here can only come from the pid.
  EXPECT_EQ(pids(runningApps()), withOwn({first.pid(), early.pid(), late.pid()}));
  EXPECT_EQ(listApps()["content"][0]["text"], "First\nEarly\nLate");

  // When the pids can't be listed no process can be shown to be live, and the result is empty
  // rather than unchecked.
  world().failListAllPids(true);
  EXPECT_TRUE(runningApps().empty());
}

TEST_F(RunningApps, ANameFallsBackToTheBundleFileThenUntitled) {
  // With no localized name, the file name of the bundle is taken without its folder and ".app":
  // "Pages Pro".
  world().app("Pages", "com.apple.iWork.Pages", unnamed("/Applications/Pages Pro.app"));
  world().app("Nameless", "", unnamed(""));
  // The two bytes of the accented letter are valid UTF-8 and stay; the lone FF byte is not, and
  // comes out as U+FFFD.
  world().app("Caf\xC3\xA9 \xFF", "com.example.cafe");
  const Json apps = listApps()["structuredContent"]["apps"];
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0]["name"], "Pages Pro");
  EXPECT_EQ(apps[1]["name"], "Untitled");
  EXPECT_EQ(apps[1]["bundle_id"], "");
  EXPECT_EQ(apps[2]["name"], "Café \xEF\xBF\xBD");
  EXPECT_EQ(listApps()["content"][0]["text"], "Pages Pro\nUntitled\nCafé \xEF\xBF\xBD");
}

}  // namespace
}  // namespace tolka
