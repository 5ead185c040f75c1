// Who is in front on the simulated Mac: the window server's keyboard focus, the system-wide focused
// application and the workspace's frontmost application, each after its own lag; the workspace's
// notifications; focus taken by an "AXFocused" write in a background app.
#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/sim/web_content.h"
#include "platform/workspace.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

// The seller works in Editor, in front; TextEdit is in the background with a field.
class SimFocus : public SimFixture {
 protected:
  SimFocus() {
    serveMainRunLoop();
    editorWindow_ = editor_.window("Notes", {0, 30, 600, 400});
    editorWindow_.textArea("seller's text").focus();
    teWindow_ = te_.window("Untitled", {300, 100, 600, 400});
    field_ = teWindow_.textField("");
    editor_.activate();
  }

  // Every workspace notification of `name` from now on, with the time it ran on main.
  void observe(const char* name) {
    tokens_.push_back(platform::workspace().addObserverForName(
        name, [this, name](const std::optional<platform::RunningApplication>& application) {
          EXPECT_TRUE(platform::isMainThread());
          std::lock_guard<std::mutex> guard(mutex_);
          seen_.push_back({name, application ? application->processIdentifier : 0, now()});
        }));
  }
  struct Seen {
    std::string name;
    pid_t pid;
    double time;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  std::vector<Seen> seen() {
    drainMain();
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
  }
  std::optional<pid_t> focusedApplication() {
    AXAny value;
    if (read(ax().createSystemWide(), "AXFocusedApplication", &value) != platform::kAXErrorSuccess) return {};
    pid_t pid = 0;
    ax().getPid(*value.get<Element>(), pid);
    return pid;
  }
  std::optional<pid_t> workspaceFront() {
    const auto front = platform::workspace().frontmostApplication();
    return front ? std::optional<pid_t>(front->processIdentifier) : std::nullopt;
  }
  // Just after `t` seconds from the start: whatever was due at `t` has happened.
  void justAfter(double t) { platform::sleepFor(kStart + t + 0.001 - now()); }

  App editor_ = world_.app("Editor", "com.example.editor");
  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node editorWindow_, teWindow_, field_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::vector<platform::WorkspaceObserverToken> tokens_;
};

TEST_F(SimFocus, EachNotionOfInFrontFollowsAnActivationAfterItsOwnLag) {
  // The documentation leaves their order open: the system-wide element first, and the workspace first.
  for (const FrontLags lags : {FrontLags{0, 0.02, 0.05}, FrontLags{0.01, 0.08, 0.03}}) {
    SCOPED_TRACE(lags.focusedApplication);
    world_.setFrontLags(lags);
    editor_.activate();
    platform::sleepFor(0.2);
    const double asked = now();
    tokens_.clear();
    observe(platform::NSWorkspaceDidActivateApplicationNotification);
    observe(platform::NSWorkspaceDidDeactivateApplicationNotification);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      seen_.clear();
    }
    te_.requestActivation();
    auto at = [&](double lag) { platform::sleepFor(asked + lag + 0.001 - now()); };
    std::vector<std::pair<double, std::string>> steps = {
        {lags.keyFocus, "key"}, {lags.focusedApplication, "system"}, {lags.workspace, "workspace"}};
    std::sort(steps.begin(), steps.end());
    auto inFront = [&](const std::string& which) -> std::optional<pid_t> {
      if (which == "key") return world_.keyFocus().owner;
      return which == "system" ? focusedApplication() : workspaceFront();
    };
    for (const auto& [lag, which] : steps) {
      SCOPED_TRACE(which);
      // Just before its lag ends, this notion still shows the seller's app.
      if (lag > 0) {
        platform::sleepFor(asked + lag - 0.001 - now());
        EXPECT_EQ(inFront(which), editor_.pid());
      }
      at(lag);
      EXPECT_EQ(inFront(which), te_.pid());
    }
    EXPECT_EQ(world_.keyFocus().window, teWindow_.number());
    // The workspace tells its observers on main as it learns of the change, the resigning app first.
    const std::vector<Seen> expected = {
        {platform::NSWorkspaceDidDeactivateApplicationNotification, editor_.pid(), asked + lags.workspace},
        {platform::NSWorkspaceDidActivateApplicationNotification, te_.pid(), asked + lags.workspace}};
    EXPECT_EQ(seen(), expected);
    // The focus change the window server records for its notices comes before the notifications.
    const FocusChange change = world_.focusChanges().back();
    EXPECT_EQ(change.time, asked + lags.keyFocus);
    EXPECT_EQ(change.from, (KeyFocus{editor_.pid(), editorWindow_.number()}));
    EXPECT_EQ(change.to, (KeyFocus{te_.pid(), teWindow_.number()}));
    EXPECT_EQ(change.lossCode, kFocusLossCode);
    for (platform::WorkspaceObserverToken token : tokens_) platform::workspace().removeObserver(token);
  }
}

TEST_F(SimFocus, AnAXFocusedWriteInABackgroundAppThatTakesKeyFocusTakesTheKeyboardFromTheSeller) {
  te_.setFocusWrite({FocusWrite::Effect::takesKeyFocus});
  std::vector<FocusChange> hooked;
  world_.onFocusChange([&](const FocusChange& change) {
    std::lock_guard<std::mutex> guard(mutex_);
    hooked.push_back(change);
  });
  const std::size_t before = world_.focusChanges().size();
  ASSERT_EQ(ax().setAttributeValue(field_.element(), "AXFocused", true), platform::kAXErrorSuccess);
  // The app's own focus moves at once; the window server moves the keyboard a little later.
  EXPECT_EQ(te_.focusedElement(), field_);
  EXPECT_EQ(world_.keyFocus().owner, editor_.pid());
  justAfter(FocusWrite{}.delay);
  EXPECT_EQ(world_.keyFocus(), (KeyFocus{te_.pid(), teWindow_.number()}));
  const std::vector<FocusChange> changes = world_.focusChanges();
  ASSERT_EQ(changes.size(), before + 1);
  EXPECT_EQ(changes.back().time, kStart + FocusWrite{}.delay);
  EXPECT_EQ(changes.back().from, (KeyFocus{editor_.pid(), editorWindow_.number()}));
  {
    std::lock_guard<std::mutex> guard(mutex_);
    EXPECT_EQ(hooked.size(), 1u);
  }
  // Nothing tells the workspace: the seller's app stays frontmost while its keys go elsewhere.
  justAfter(1);
  EXPECT_EQ(workspaceFront(), editor_.pid());
  EXPECT_EQ(focusedApplication(), editor_.pid());
  world_.onFocusChange(nullptr);
}

TEST_F(SimFocus, WhatAnAXFocusedWriteDoesDependsOnTheApp) {
  struct Case {
    FocusWrite::Effect effect;
    pid_t keyOwner;       // after the write's delay
    pid_t workspaceLate;  // after the workspace's lag too
  };
  const std::vector<Case> cases = {{FocusWrite::Effect::staysInApp, editor_.pid(), editor_.pid()},
                                   {FocusWrite::Effect::takesKeyFocus, te_.pid(), editor_.pid()},
                                   {FocusWrite::Effect::activates, te_.pid(), te_.pid()}};
  world_.setFocusLossCode(kFocusLossCodeOther);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.effect));
    editor_.activate();
    te_.setFocusWrite({c.effect, 0.1});
    const double asked = now();
    ASSERT_EQ(ax().setAttributeValue(field_.element(), "AXFocused", true), platform::kAXErrorSuccess);
    // An activation moves the keyboard its own lag later.
    platform::sleepFor(asked + 0.1 + FrontLags{}.keyFocus + 0.001 - now());
    EXPECT_EQ(world_.keyFocus().owner, c.keyOwner);
    if (c.keyOwner == te_.pid()) {
      EXPECT_EQ(world_.focusChanges().back().lossCode, kFocusLossCodeOther);
    }
    platform::sleepFor(asked + 0.1 + FrontLags{}.workspace + 0.001 - now());
    EXPECT_EQ(workspaceFront(), c.workspaceLate);
  }
  // Writing focus in the app that already has the keyboard moves the key window with it.
  te_.activate();
  Node second = te_.window("Second", {0, 0, 200, 200}, WindowOptions().unfocused());
  ASSERT_EQ(ax().setAttributeValue(second.textField("").element(), "AXFocused", true), platform::kAXErrorSuccess);
  EXPECT_EQ(world_.keyFocus(), (KeyFocus{te_.pid(), second.number()}));
}

TEST_F(SimFocus, AnotherAppActivatingClosesTheMenusOfTheOneThatResigned) {
  Node popUp = editorWindow_.popUpButton("Small", {"Small", "Large"});
  popUp.showMenu();
  ASSERT_EQ(editor_.openMenus().size(), 1u);
  te_.requestActivation();
  platform::sleepFor(FrontLags{}.keyFocus + 0.001);
  EXPECT_TRUE(editor_.openMenus().empty());
}

TEST_F(SimFocus, TheSystemWideFocusedApplicationFailsWhileAChromiumAppIsInFront) {
  App chromium = world_.app("Chromium", "org.chromium.Chromium");
  makeChromiumFamily(chromium);
  chromium.window("New Tab", {0, 0, 800, 600});
  chromium.activate();
  EXPECT_EQ(read(ax().createSystemWide(), "AXFocusedApplication"), platform::kAXErrorNoValue);
  EXPECT_EQ(workspaceFront(), chromium.pid());
  world_.setFocusedApplicationFailsForChromium(false);
  EXPECT_EQ(focusedApplication(), chromium.pid());
}

TEST_F(SimFocus, TheWorkspaceTellsOfLaunchesHidingAndTermination) {
  for (const char* name :
       {platform::NSWorkspaceDidLaunchApplicationNotification, platform::NSWorkspaceDidHideApplicationNotification,
        platform::NSWorkspaceDidUnhideApplicationNotification,
        platform::NSWorkspaceDidTerminateApplicationNotification}) {
    observe(name);
  }
  App fresh = world_.app("Fresh", "com.example.fresh", AppOptions().unreported());
  fresh.report();
  te_.hide();
  te_.unhide();
  te_.quit();
  const std::vector<Seen> expected = {{platform::NSWorkspaceDidLaunchApplicationNotification, fresh.pid(), kStart},
                                      {platform::NSWorkspaceDidHideApplicationNotification, te_.pid(), kStart},
                                      {platform::NSWorkspaceDidUnhideApplicationNotification, te_.pid(), kStart},
                                      {platform::NSWorkspaceDidTerminateApplicationNotification, te_.pid(), kStart}};
  EXPECT_EQ(seen(), expected);
  EXPECT_EQ(world_.workspaceObservers().size(), 4u);
  // After removeObserver nothing more arrives.
  for (platform::WorkspaceObserverToken token : tokens_) platform::workspace().removeObserver(token);
  tokens_.clear();
  EXPECT_TRUE(world_.workspaceObservers().empty());
  editor_.hide();
  EXPECT_EQ(seen().size(), expected.size());
}

}  // namespace
}  // namespace tolka::sim
