// The simulated workspace and kernel process list: lagging reports, quitting, the frontmost application
// and the system-wide focused application.
#include <algorithm>

#include "platform/process.h"
#include "platform/workspace.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

class SimWorkspace : public SimFixture {
 protected:
  std::vector<pid_t> kernelPids() {
    auto& ws = platform::workspace();
    std::vector<pid_t> pids(static_cast<std::size_t>(ws.listAllPids(nullptr, 0)) + 16, 0);
    const int count = ws.listAllPids(pids.data(), static_cast<int>(pids.size()));
    pids.resize(static_cast<std::size_t>(std::max(count, 0)));
    return pids;
  }
  bool live(pid_t pid) {
    const auto pids = kernelPids();
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
  }
  std::vector<pid_t> listed() {
    std::vector<pid_t> out;
    for (const auto& app : platform::workspace().runningApplications()) out.push_back(app.processIdentifier);
    return out;
  }

  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  App notes_ = world_.app("Notes", "com.apple.Notes");
};

TEST_F(SimWorkspace, RunningApplicationsDescribeThemselves) {
  // The system's own accessory apps come first: the Dock, SystemUIServer, Control Center, Notification
  // Center.
  const auto apps = platform::workspace().runningApplications();
  ASSERT_EQ(apps.size(), 6u);
  EXPECT_EQ(apps[0].bundleIdentifier, "com.apple.dock");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(apps[i].activationPolicy, platform::NSApplicationActivationPolicyAccessory);
  }
  EXPECT_EQ(apps[4].processIdentifier, te_.pid());
  EXPECT_EQ(apps[4].localizedName, "TextEdit");
  EXPECT_EQ(apps[4].bundleURL, "/Applications/TextEdit.app");
  EXPECT_EQ(apps[4].activationPolicy, platform::NSApplicationActivationPolicyRegular);
  App bare = world_.app("Bare", "", AppOptions().withoutLocalizedName().withBundlePath(""));
  const auto described = *platform::workspace().runningApplication(bare.pid());
  EXPECT_FALSE(described.localizedName.has_value());
  EXPECT_FALSE(described.bundleIdentifier.has_value());
  EXPECT_FALSE(described.bundleURL.has_value());
  EXPECT_FALSE(platform::workspace().runningApplication(0).has_value());     // kernel_task is no app
  EXPECT_FALSE(platform::workspace().runningApplication(9999).has_value());  // never used
  EXPECT_TRUE(live(0));
  EXPECT_TRUE(live(1));
}

TEST_F(SimWorkspace, TheKernelListsANewApplicationBeforeTheWorkspaceDoes) {
  App fresh = world_.app("Fresh", "com.example.fresh", AppOptions().unreported());
  EXPECT_TRUE(live(fresh.pid()));
  auto names = listed();
  EXPECT_EQ(std::find(names.begin(), names.end(), fresh.pid()), names.end());
  EXPECT_FALSE(platform::workspace().runningApplication(fresh.pid())->isTerminated);
  fresh.report();
  EXPECT_EQ(listed().back(), fresh.pid());
}

TEST_F(SimWorkspace, AnApplicationThatQuitLingersInTheWorkspace) {
  struct Case {
    QuitSeen seen;
    bool listed;
    std::optional<bool> terminated;  // as NSRunningApplication(processIdentifier:) reports it; none: nil
  };
  for (const Case& c : {Case{QuitSeen::notYet, true, false}, Case{QuitSeen::terminated, true, true},
                        Case{QuitSeen::removed, false, std::nullopt}}) {
    App app = world_.app("Quitter", "com.example.quitter");
    app.quit(c.seen);
    EXPECT_FALSE(live(app.pid()));
    const auto names = listed();
    EXPECT_EQ(std::find(names.begin(), names.end(), app.pid()) != names.end(), c.listed);
    const auto running = platform::workspace().runningApplication(app.pid());
    EXPECT_EQ(running.has_value(), c.terminated.has_value());
    if (running) {
      EXPECT_EQ(running->isTerminated, *c.terminated);
    }
    app.report();  // the workspace catches up
    EXPECT_FALSE(platform::workspace().runningApplication(app.pid()).has_value());
  }
}

TEST_F(SimWorkspace, FrontmostAndTheSystemWideFocusedApplicationAgreeUnlessStaged) {
  const Element systemWide = ax().createSystemWide();
  EXPECT_FALSE(platform::workspace().frontmostApplication().has_value());
  EXPECT_EQ(read(systemWide, "AXFocusedApplication"), platform::kAXErrorNoValue);
  te_.window("Doc", {0, 0, 100, 100});
  te_.activate();
  EXPECT_EQ(platform::workspace().frontmostApplication()->processIdentifier, te_.pid());
  EXPECT_EQ(readElement(systemWide, "AXFocusedApplication"), te_.element());

  world_.systemWide().set("AXFocusedApplication", notes_.element());
  EXPECT_EQ(readElement(systemWide, "AXFocusedApplication"), notes_.element());
  EXPECT_EQ(platform::workspace().frontmostApplication()->processIdentifier, te_.pid());
  world_.systemWide().unset("AXFocusedApplication");
  const FaultId failing = world_.systemWide().inject(
      Fault::error(platform::kAXErrorCannotComplete, {Call::copyAttributeValue, "AXFocusedApplication"}));
  EXPECT_EQ(read(systemWide, "AXFocusedApplication"), platform::kAXErrorCannotComplete);
  world_.removeFault(failing);

  // The read is answered at the pace of the focused application.
  te_.hang();
  ax().setMessagingTimeout(systemWide, 1.0f);
  const double start = now();
  EXPECT_EQ(read(systemWide, "AXFocusedApplication"), platform::kAXErrorCannotComplete);
  EXPECT_EQ(now() - start, 1.0);  // set on the system-wide element, the time-out is the global one
  EXPECT_EQ(world_.requests().back().timeout, 1.0);
  ax().setMessagingTimeout(systemWide, 0);
  te_.unhang();

  world_.deactivateAll();
  EXPECT_FALSE(platform::workspace().frontmostApplication().has_value());
}

TEST_F(SimWorkspace, HidingTheActiveAppActivatesTheOwnerOfTheFrontVisibleWindow) {
  Node note = notes_.window("Note", {0, 0, 100, 100});
  Node doc = te_.window("Doc", {0, 0, 100, 100});
  te_.activate();
  te_.hide();
  EXPECT_TRUE(te_.isHidden());
  EXPECT_FALSE(doc.isOnScreen());
  EXPECT_TRUE(note.isOnScreen());
  // The window server hands over first; the workspace follows after its lag.
  platform::sleepFor(FrontLags{}.keyFocus + 0.001);
  EXPECT_EQ(world_.keyFocus().owner, notes_.pid());
  platform::sleepFor(FrontLags{}.workspace - FrontLags{}.keyFocus);
  EXPECT_EQ(world_.frontmost(), notes_.pid());
  EXPECT_TRUE(platform::workspace().runningApplication(te_.pid())->isHidden);
  te_.activate();  // activating a hidden app shows it again
  EXPECT_FALSE(te_.isHidden());
  EXPECT_TRUE(doc.isOnScreen());
}

TEST_F(SimWorkspace, TheKernelListAnswersWhatItFilledAndCanFail) {
  const int count = platform::workspace().listAllPids(nullptr, 0);
  EXPECT_EQ(static_cast<std::size_t>(count), kernelPids().size());
  pid_t two[2] = {0, 0};
  EXPECT_EQ(platform::workspace().listAllPids(two, 2), 2);  // a short buffer: the number filled
  EXPECT_GT(two[0], 0);
  world_.failListAllPids(true);
  EXPECT_LE(platform::workspace().listAllPids(two, 2), 0);
}

// Nothing of the world may pass for this process's own: no pid the world hands out is ours.
TEST_F(SimWorkspace, NoPidOfTheWorldIsThisProcesss) {
  const pid_t own = platform::processIdentifier();
  EXPECT_THROW(world_.app("Mine", "com.example.mine", AppOptions().withPid(own)), std::invalid_argument);
  // Pids go upward from the highest in use: an app just below ours makes the next ones meet it.
  const bool meets = own > notes_.pid() + 1;
  if (meets) world_.app("Below", "com.example.below", AppOptions().withPid(own - 1));
  const pid_t process = world_.addProcess();
  const pid_t next = world_.app("Next", "com.example.next").pid();
  EXPECT_NE(process, own);
  EXPECT_NE(next, own);
  if (meets) {
    EXPECT_EQ(process, own + 1);
    EXPECT_EQ(next, own + 2);
  }
  EXPECT_TRUE(live(process));
}

}  // namespace
}  // namespace tolka::sim
