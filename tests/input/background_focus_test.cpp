// Making a window of a background application act as its key window: the synthetic focus events and
// their undo, the wait for the application to follow, the title-bar click where it does not, and
// raising a window over its own application's windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "input/background_desk.h"

namespace tolka {
namespace {

using sim::AddressedClick;
using sim::SyntheticActivation;
using Strings = std::vector<std::string>;

class GuardBackgroundFocus : public BackgroundDesk {
 public:
  GuardBackgroundFocus() { other = mail.window("Draft", {700, 150, 500, 300}); }

  sim::Node other;
};

TEST_F(GuardBackgroundFocus, AFrontmostTargetGetsNoSyntheticEventsAndMakeKeyOnlyWaits) {
  mail.activate();
  open();
  const double start = now();
  EXPECT_EQ(outcome([&] { makeKey(mail.pid(), info(other), KeyFocus::given); }), "ok");
  EXPECT_EQ(posted(), Strings{});
  EXPECT_TRUE(synthetic.empty());
  EXPECT_EQ(outcome([&] { makeKey(mail.pid(), info(mailWindow), KeyFocus::given); }), kAddressedInput);
  EXPECT_NEAR(now() - start, 0.5, 0.02);
  EXPECT_EQ(posted(), Strings{});
  stop();
  expectAllReleased();
}

TEST_F(GuardBackgroundFocus, WithoutAFocusNoticeEventNothingIsPosted) {
  world().events().setOtherEventTypes(sim::OtherEventTypes::documented);
  open();
  for (KeyFocus keys : {KeyFocus::withheld, KeyFocus::given}) {
    EXPECT_EQ(outcome([&] { syntheticFocus(mail.pid(), info(mailWindow), keys); }), kNoFocusEvent);
  }
  EXPECT_EQ(posted(), Strings{});
  EXPECT_TRUE(synthetic.empty());
  EXPECT_EQ(stop(), "ok");
  expectAllReleased();
}

// One background application, its windows focused one after another: each window's activation, its
// focus notice once, and the undo of the one before.
TEST_F(GuardBackgroundFocus, FocusingAnotherWindowUndoesTheFirstAndKeysAreNoticedOnce) {
  open();
  const WindowInfo a = info(mailWindow);
  const WindowInfo b = info(other);
  syntheticFocus(mail.pid(), a, KeyFocus::withheld);
  syntheticFocus(mail.pid(), a, KeyFocus::given);
  syntheticFocus(mail.pid(), a, KeyFocus::given);
  EXPECT_EQ(posted(), (Strings{"activate " + n(mailWindow), "gain " + n(mailWindow)}));
  syntheticFocus(mail.pid(), b, KeyFocus::withheld);
  EXPECT_EQ(posted(), (Strings{"activate " + n(mailWindow), "gain " + n(mailWindow), "loss " + n(mailWindow),
                               "deactivate " + n(mailWindow), "activate " + n(other)}));
  ASSERT_EQ(synthetic.count(mail.pid()), 1u);
  EXPECT_EQ(synthetic.at(mail.pid()).window, other.number());
  EXPECT_FALSE(synthetic.at(mail.pid()).keys);
  EXPECT_EQ(stop(), "ok");
  EXPECT_TRUE(synthetic.empty());
  expectAllReleased();
}

// The stop takes the synthetic focus back while the seller's own application is frontmost, and drops
// the undo once the seller has gone elsewhere.
TEST_F(GuardBackgroundFocus, TheStopPostsTheUndoOnlyWhileTheSellersApplicationIsFrontmost) {
  struct Case {
    const char* name;
    std::function<void(BackgroundDesk&)> before;
    std::string verdict;
    bool undone;
  };
  const std::vector<Case> cases = {
      {"seller in front", [](BackgroundDesk&) {}, "ok", true},
      {"seller went to another app",
       [](BackgroundDesk& d) {
         d.world().app("Notes", "com.apple.Notes").window("Note", {100, 500, 300, 200});
         d.click(200, 600);
       },
       kNewerFocusKept, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t start = mark();
    open();
    variants({.activation = SyntheticActivation::honoured});
    syntheticFocus(mail.pid(), info(mailWindow), KeyFocus::given);
    wait(0.1);
    EXPECT_TRUE(mail.believesActive());
    c.before(*this);
    EXPECT_EQ(stop(), c.verdict);
    const Strings given = {"activate " + n(mailWindow), "gain " + n(mailWindow)};
    Strings expected = given;
    if (c.undone) expected.insert(expected.end(), {"loss " + n(mailWindow), "deactivate " + n(mailWindow)});
    EXPECT_EQ(posted(start), expected);
    EXPECT_TRUE(synthetic.empty());
    if (c.undone) {
      // The undo reaches the app on its main thread, after the stop has posted it.
      wait(0.1);
      EXPECT_FALSE(mail.believesActive());
    }
    expectAllReleased();
    sellerBack();
  }
}

// Whether the application follows a synthetic activation decides how makeKey and the mouse's title-bar
// route end.
TEST_F(GuardBackgroundFocus, MakeKeyWaitsTheDoubleClickIntervalAndTheMousesTitleBarRouteRecovers) {
  struct Case {
    SyntheticActivation activation;
    std::string makeKey;
    double seconds;
    Strings mouse;  // after makeKeyForMouse, beyond the activation
  };
  const std::string move = "move 950,108";
  const std::vector<Case> cases = {
      {SyntheticActivation::ignored, kAddressedInput, 0.5, {move, "down 950,108", "up 950,108"}},
      {SyntheticActivation::honoured, "ok", 0.05, {}},
      {SyntheticActivation::windowOnly, "ok", 0.05, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.activation));
    other.focus();
    variants({.activation = c.activation, .activationDelay = 0.05});
    open();
    const double start = now();
    EXPECT_EQ(outcome([&] { makeKey(mail.pid(), info(mailWindow), KeyFocus::withheld); }), c.makeKey);
    EXPECT_NEAR(now() - start, c.seconds, 0.015);
    finishSyntheticFocus(mail.pid());
    other.focus();
    const std::size_t from = mark();
    EXPECT_EQ(outcome([&] { makeKeyForMouse(mail.pid(), info(mailWindow)); }), "ok");
    Strings expected = {"activate " + n(mailWindow)};
    expected.insert(expected.end(), c.mouse.begin(), c.mouse.end());
    EXPECT_EQ(posted(from), expected);
    EXPECT_EQ(mail.focusedWindow(), mailWindow);
    EXPECT_EQ(stop(), "ok");
    expectAllReleased();
    sellerBack();
  }
}

// The seller typed a moment ago: the activation is refused, so there is nothing to take back, and no
// title bar is clicked for a refusal that is not the app's.
TEST_F(GuardBackgroundFocus, ARefusedActivationLeavesNothingToUndoAndClicksNoTitleBar) {
  const std::vector<std::pair<const char*, std::function<void(const WindowInfo&)>>> calls = {
      {"synthetic focus", [&](const WindowInfo& w) { syntheticFocus(mail.pid(), w, KeyFocus::given); }},
      {"for the mouse", [&](const WindowInfo& w) { makeKeyForMouse(mail.pid(), w); }},
      {"for keys", [&](const WindowInfo& w) { makeKeyForKeys(mail.pid(), w); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    other.focus();
    const std::size_t from = mark();
    open();
    type("x");
    EXPECT_EQ(outcome([&] { call(info(mailWindow)); }), kRecentInput);
    EXPECT_TRUE(synthetic.empty());
    EXPECT_EQ(stop(), "ok");
    EXPECT_EQ(posted(from), Strings{});
    expectAllReleased();
    sellerBack();
  }
}

// The app in front takes keys where its focus is, even on its lone window itself: no title bar is clicked.
TEST_F(GuardBackgroundFocus, AFrontmostTargetWithFocusOnItsLoneWindowTakesNoTitleBarClick) {
  other.close();
  mailField.destroy();
  mail.activate();
  wait(0.5);
  open();
  EXPECT_EQ(outcome([&] { makeKeyForKeys(mail.pid(), info(mailWindow), KeyTarget::bare); }), "ok");
  EXPECT_EQ(posted(), Strings{});
  EXPECT_EQ(stop(), "ok");
  expectAllReleased();
}

// The app does not follow the activation, and the seller clicks meanwhile: the wait ends at that click.
TEST_F(GuardBackgroundFocus, MakeKeyStopsWaitingAtOnceWhenTheGuardStandsAside) {
  other.focus();
  variants({.activation = SyntheticActivation::ignored});
  open();
  const double start = now();
  world().seller().at(start + 0.1).click({300, 700});
  EXPECT_EQ(outcome([&] { makeKey(mail.pid(), info(mailWindow), KeyFocus::given); }), kFocusChanged);
  EXPECT_LT(now() - start, 0.15);
  EXPECT_EQ(stop(), kOwnershipChanged);
  expectAllReleased();
}

TEST_F(GuardBackgroundFocus, TheTitleBarClickGoesEightPointsBelowTheTopAtTheCentre) {
  open();
  const double start = now();
  EXPECT_EQ(outcome([&] { clickTitleBar(mail.pid(), info(mailWindow)); }), "ok");
  EXPECT_EQ(posted(), (Strings{"move 950,108", "down 950,108", "up 950,108"}));
  const std::vector<sim::PostedEvent> events = world().events().posted();
  ASSERT_GE(events.size(), 3u);
  const sim::PostedEvent& down = events[events.size() - 2];
  const sim::PostedEvent& up = events.back();
  EXPECT_NEAR(down.time - start, 0.012, 0.001);
  EXPECT_NEAR(up.time - down.time, 0.01, 0.001);
  for (const sim::PostedEvent* e : {&down, &up}) {
    EXPECT_EQ(e->event.integer(platform::kCGMouseEventClickState), 1);
    EXPECT_EQ(e->event.integer(platform::kCGMouseEventWindowUnderMousePointer), mailWindow.number());
  }
  // 0.05 after the up, then 0.3 s of keeping the seller's window on top.
  EXPECT_NEAR(now() - up.time, 0.35, 0.01);
  EXPECT_EQ(mail.focusedWindow(), mailWindow);
  EXPECT_EQ(stop(), "ok");
  expectAllReleased();
}

TEST_F(GuardBackgroundFocus, SellerInputJustBeforeFailsTheTitleBarClickAtItsMouseDown) {
  open();
  type("x");
  const double start = now();
  EXPECT_EQ(outcome([&] { clickTitleBar(mail.pid(), info(mailWindow)); }), kRecentInput);
  EXPECT_EQ(posted(), Strings{"move 950,108"});
  EXPECT_NEAR(now() - start, 0.012 + 0.3, 0.01);
  EXPECT_EQ(text(editorText), "x");
  stop();
  expectAllReleased();
}

TEST_F(GuardBackgroundFocus, ACallerGoneWhileTheButtonIsDownStillGetsItsRelease) {
  open();
  world().after(0.015, [] { connection()->leave(); });
  EXPECT_EQ(outcome([&] { clickTitleBar(mail.pid(), info(mailWindow)); }), kDisconnected);
  EXPECT_EQ(posted(), (Strings{"move 950,108", "down 950,108", "up 950,108"}));
  stop();
  expectAllReleased();
}

TEST_F(GuardBackgroundFocus, ATitleBarClickOnAWindowOffTheScreenIsRefused) {
  other.minimize();
  const WindowInfo minimized = info(other);
  open();
  EXPECT_EQ(outcome([&] { clickTitleBar(mail.pid(), minimized); }), kAway);
  EXPECT_EQ(posted(), Strings{});
  stop();
  expectAllReleased();
}

// A click addressed to the title bar makes the window key however the application takes it; one that
// activates the application leaves the guard to bring the seller's application back.
TEST_F(GuardBackgroundFocus, TheTitleBarRouteWorksForEveryAddressedClickVariant) {
  for (AddressedClick variant : {AddressedClick::makesKey, AddressedClick::ordersFront, AddressedClick::activatesApp}) {
    SCOPED_TRACE(static_cast<int>(variant));
    other.focus();
    variants({.addressedClick = variant});
    open();
    EXPECT_EQ(outcome([&] { makeKeyForMouse(mail.pid(), info(mailWindow)); }), "ok");
    EXPECT_EQ(mail.focusedWindow(), mailWindow);
    EXPECT_EQ(stop(), "ok");
    EXPECT_EQ(world().frontmost(), editor.pid());
    expectAllReleased();
    sellerBack();
  }
}

// An app that ignores the synthetic activation and whose posted click leaves its key window as it was:
// before mouse input nothing checks the title-bar click, so the click that follows meets a window that is
// not key and the agent is not told; before keys the second wait fails with the addressed-input sentence.
TEST_F(GuardBackgroundFocus, ATitleBarClickThatLeavesTheKeyWindow) {
  struct Case {
    const char* name;
    std::function<void(pid_t, const WindowInfo&)> route;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"mouse", [](pid_t pid, const WindowInfo& w) { makeKeyForMouse(pid, w); }, "ok"},
      {"keys", [](pid_t pid, const WindowInfo& w) { makeKeyForKeys(pid, w); }, kAddressedInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    other.focus();
    variants({.activation = SyntheticActivation::ignored, .addressedClick = AddressedClick::leavesKey});
    open();
    const std::size_t start = mark();
    EXPECT_EQ(outcome([&] { c.route(mail.pid(), info(mailWindow)); }), c.told);
    EXPECT_EQ(mail.focusedWindow(), other);
    const Strings sent = posted(start);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "down 950,108"), sent.end());
    stop();
    expectAllReleased();
    sellerBack();
  }
}

// Keys: the route taken depends on where the application puts its focus.
struct KeysCase {
  const char* name;
  SyntheticActivation activation;
  bool lone;        // the app's one window, focused itself
  bool titleBar;    // the route clicks the title bar
  bool clickFirst;  // the lone-window route: the click comes before the activation
};

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class GuardKeysRoute : public GuardBackgroundFocus, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(GuardKeysRoute, MakeKeyForKeysClicksTheTitleBarWhereTheWindowHasNoFocusedControl) {
  const KeysCase& c = GetParam();
  variants({.activation = c.activation});
  if (c.lone) {
    other.close();
    mailField.destroy();
  }
  open();
  const std::size_t start = mark();
  EXPECT_EQ(outcome([&] { makeKeyForKeys(mail.pid(), info(mailWindow), KeyTarget::bare); }), "ok");
  const Strings given = {"activate " + n(mailWindow), "gain " + n(mailWindow)};
  const Strings click = {"move 950,108", "down 950,108", "up 950,108"};
  Strings expected;
  if (c.clickFirst) expected = click;
  expected.insert(expected.end(), given.begin(), given.end());
  if (c.titleBar && !c.clickFirst) expected.insert(expected.end(), click.begin(), click.end());
  EXPECT_EQ(posted(start), expected);
  EXPECT_EQ(mail.focusedWindow(), mailWindow);
  EXPECT_EQ(stop(), "ok");
  expectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Guard, GuardKeysRoute,
    ::testing::Values(KeysCase{"FieldTakesFocus", SyntheticActivation::honoured, false, false, false},
                      KeysCase{"WindowItselfTakesFocus", SyntheticActivation::windowOnly, false, true, false},
                      KeysCase{"AppDoesNotFollow", SyntheticActivation::ignored, false, true, false},
                      KeysCase{"LoneWindowFocusedItself", SyntheticActivation::honoured, true, true, true}),
    [](const ::testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.name); });

// raiseForInput raises a window only when its own application's windows, and nothing else of its
// layer, cover it.
class GuardRaise;

struct RaiseCase {
  const char* name;
  std::function<void(GuardRaise&)> cover;
  std::string outcome;
  bool raised;
};

void PrintTo(const RaiseCase& c, std::ostream* os) { *os << c.name; }

class GuardRaise : public GuardBackgroundFocus, public ::testing::WithParamInterface<RaiseCase> {
 public:
  // The mail application in front with both its windows, the draft over the message.
  void mailInFront() {
    mail.activate();
    mailWindow.raise();
    other.raise();
  }
  // Rewrites the on-screen list that the raise reads.
  void stageOnScreen(std::function<void(platform::WindowInfoList&)> change) {
    world().stageWindowList([change](int option, std::optional<platform::WindowInfoList>& list) {
      if (option == platform::kCGWindowListOptionOnScreenOnly && list) change(*list);
    });
  }
};

TEST_P(GuardRaise, RaiseForInputRaisesOnlyOverTheAppsOwnWindows) {
  const RaiseCase& c = GetParam();
  const WindowInfo target = info(mailWindow);
  c.cover(*this);
  open();
  const std::vector<std::uint32_t> order = world().windowOrder();
  EXPECT_EQ(outcome([&] { raiseForInput(mail.pid(), target); }), c.outcome);
  const std::vector<std::uint32_t> after = world().windowOrder();
  if (c.raised) {
    EXPECT_LT(std::find(after.begin(), after.end(), mailWindow.number()),
              std::find(after.begin(), after.end(), other.number()));
  } else {
    EXPECT_EQ(after, order);
  }
  stop();
  expectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Guard, GuardRaise,
    ::testing::Values(RaiseCase{"FloatingPanelAbove",
                                [](GuardRaise& d) {
                                  d.mailInFront();
                                  d.other.close();
                                  d.mail.window("Inspector", {900, 120, 200, 200},
                                                sim::WindowOptions{}.withSubrole("AXFloatingWindow").withLayer(3));
                                },
                                "ok", false},
                      RaiseCase{"OwnDocumentWindow", [](GuardRaise& d) { d.mailInFront(); }, "ok", true},
                      RaiseCase{"AnotherAppsWindow",
                                [](GuardRaise& d) {
                                  d.mailInFront();
                                  d.world().app("Notes", "com.apple.Notes").window("Note", {640, 90, 300, 300});
                                },
                                "ok", false},
                      RaiseCase{"RaiseRefused",
                                [](GuardRaise& d) {
                                  d.mailInFront();
                                  d.mailWindow.inject(
                                      sim::Fault::error(-25206, sim::Match(sim::Call::performAction, "AXRaise")));
                                },
                                kNotRaised, false},
                      RaiseCase{"MissingFromTheList",
                                [](GuardRaise& d) {
                                  const std::uint32_t number = d.mailWindow.number();
                                  d.stageOnScreen([number](platform::WindowInfoList& list) {
                                    platform::WindowInfoList kept = platform::WindowInfoList::array();
                                    for (const auto& entry : list) {
                                      if (entry.value("kCGWindowNumber", 0u) != number) kept.push_back(entry);
                                    }
                                    list = kept;
                                  });
                                },
                                kPositionUnconfirmed, false},
                      RaiseCase{"UnreadableWindowInFront",
                                [](GuardRaise& d) {
                                  d.stageOnScreen(
                                      [](platform::WindowInfoList& list) { list[0].erase("kCGWindowLayer"); });
                                },
                                kCoverUnconfirmed, false}),
    [](const ::testing::TestParamInfo<RaiseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolka
