#include "input/guard/focus_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/sentences.h"
#include "input/guard/guard_desk.h"

namespace tolka {
namespace {

using platform::AXAny;
using sim::Call;
using sim::Fault;
using sim::Match;

using GuardOpening = GuardDesk;

TEST_F(GuardOpening, ANonexistentOrEndedTargetOrNothingInFrontOpensNothing) {
  const std::vector<std::pair<std::string, std::function<pid_t()>>> rows = {
      {"no such process", [] { return pid_t{4242}; }},
      {"nothing in front",
       [&] {
         world().deactivateAll();
         return mail.pid();
       }},
      {"ended",
       [&] {
         editor.activate();
         mail.quit();
         return mail.pid();
       }},
      {"our own process",
       [&] { return world().app("Tolka", "com.example.tolka", sim::AppOptions().asOwnProcess()).pid(); }},
  };
  for (const auto& [name, stage] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(outcome([&] { FocusGuard::begin(stage()); }), kUnidentified);
    expectAllReleased();
  }
}

// The seller typing in the application the agent is about to act on, which is in front.
TEST_F(GuardOpening, TheSellerWorkingInTheTargetWithinTwoSecondsRefusesItByName) {
  struct Row {
    double quiet;
    sim::AppOptions options;
    std::string outcome;
  };
  const std::vector<Row> rows = {
      {1.0, {}, "the seller is working in Notes right now; try again when they pause"},
      {1.99, {}, "the seller is working in Notes right now; try again when they pause"},
      {1.99, sim::AppOptions().withoutLocalizedName(),
       "the seller is working in com.apple.Notes right now; try "
       "again when they pause"},
      {2.0, {}, "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quiet);
    sim::App notes = world().app("Notes", "com.apple.Notes", row.options);
    notes.window("Note", {0, 30, 500, 300});
    notes.activate();
    type("a");
    waitFrom(lastActivity(), row.quiet);
    std::shared_ptr<FocusGuard> guard;
    EXPECT_EQ(outcome([&] { guard = FocusGuard::begin(notes.pid()); }), row.outcome);
    EXPECT_EQ(world().liveTaps(), (sim::LiveTaps{guard ? 2u : 0u, guard ? 2u : 0u}));
    if (guard) {
      EXPECT_EQ(stopping(guard), "ok");
    }
    expectAllReleased();
  }
}

TEST_F(GuardOpening, TapsThatCannotBeMadeLeaveChecksPassingButProtectedInputRefused) {
  const std::vector<sim::TapFault> faults = {
      {sim::TapCall::tapCreate, 0, 1},           {sim::TapCall::tapCreateForPid, 0, 1},  // the target's
      {sim::TapCall::tapCreateForPid, 1, 1},                                             // the seller's
      {sim::TapCall::createRunLoopSource, 0, 1}, {sim::TapCall::createRunLoopSource, 2, 1},
  };
  for (const sim::TapFault& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.call) * 10 + fault.skip);
    world().taps().inject(fault);
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    EXPECT_EQ(world().liveTaps(), (sim::LiveTaps{0, 0}));
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), "ok");
    EXPECT_EQ(outcome([&] { FocusGuard::requireProtectedInput(mail.pid()); }), kUnprotected);
    EXPECT_EQ(outcome([&] { axSet(mailField.element(), "AXFocused", AXAny(true)); }), kUnprotected);
    EXPECT_FALSE(mailField.isFocused());
    EXPECT_EQ(stopping(guard), "ok");
    expectAllReleased();
  }
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  EXPECT_EQ(world().liveTaps(), (sim::LiveTaps{3, 3}));
  EXPECT_EQ(outcome([&] { FocusGuard::requireProtectedInput(mail.pid()); }), "ok");
  EXPECT_EQ(stopping(guard), "ok");
}

// ---------------------------------------------------------------------------------------------------
// Focus changes.

using GuardFocusChanges = GuardDesk;

// Taking focus from the seller's application needs a pause in their input and no chord in the making.
TEST_F(GuardFocusChanges, AreRefusedWithinAQuarterSecondOfSellerInputOrWithAChordModifierHeld) {
  mail.setFocusWrite({sim::FocusWrite::Effect::staysInApp});
  struct Row {
    std::string name;
    std::function<void(GuardDesk&)> input;
    double quiet;
    bool runs;
  };
  const std::vector<Row> rows = {
      {"key 0.1 s ago", [](GuardDesk& d) { d.type("a"); }, 0.1, false},
      {"key 0.24 s ago", [](GuardDesk& d) { d.type("a"); }, 0.24, false},
      {"key 0.25 s ago", [](GuardDesk& d) { d.type("a"); }, 0.25, true},
      {"click in the editor 0.2 s ago", [](GuardDesk& d) { d.click(300, 200); }, 0.2, false},
      {"command held", [](GuardDesk& d) { d.modifier(kCommand, true); }, 1, false},
      {"option held", [](GuardDesk& d) { d.modifier(platform::kCGEventFlagMaskAlternate, true); }, 1, false},
      {"control held", [](GuardDesk& d) { d.modifier(platform::kCGEventFlagMaskControl, true); }, 1, false},
      {"shift held", [](GuardDesk& d) { d.modifier(platform::kCGEventFlagMaskShift, true); }, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    row.input(*this);
    waitFrom(lastActivity(), row.quiet);
    const std::size_t writes = world().requests({Call::setAttributeValue, "AXFocused"}).size();
    EXPECT_EQ(outcome([&] { axSet(mailField.element(), "AXFocused", AXAny(true)); }), row.runs ? "ok" : kRecentInput);
    EXPECT_EQ(world().requests({Call::setAttributeValue, "AXFocused"}).size(), writes + (row.runs ? 1 : 0));
    // A refusal leaves the guard watching.
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), "ok");
    EXPECT_EQ(stopping(guard), "ok");
    for (platform::CGEventFlags flag : {kCommand, platform::kCGEventFlagMaskAlternate,
                                        platform::kCGEventFlagMaskControl, platform::kCGEventFlagMaskShift}) {
      seller().modifierUp(flag);
    }
    performed();
    wait(1);
  }
}

// On the seller's own application in front nothing is taken from anyone: no request, so no refusal for
// a modifier held; but any seller input since the start makes the next check fail with the busy message,
// also when no tap saw it.
TEST_F(GuardFocusChanges, OnTheSellersOwnApplicationNeedNoRequestAndAnyInputIsTheSellerBusy) {
  const std::string busy = "the seller is working in TextEdit right now; try again when they pause";
  for (const bool taps : {true, false}) {
    SCOPED_TRACE(taps);
    if (!taps) world().taps().inject({sim::TapCall::tapCreate, 0, 1});
    modifier(kCommand, true);
    wait(3);
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(editor.pid());
    bool ran = false;
    EXPECT_EQ(
        outcome([&] { FocusGuard::withFocusChange(editor.pid(), Activation::background, [&] { return ran = true; }); }),
        taps ? "ok" : kUnprotected);
    EXPECT_EQ(ran, taps);
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(editor.pid()); }), "ok");
    modifier(kCommand, false);
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(editor.pid()); }), busy);
    EXPECT_EQ(stopping(guard), kOwnershipChanged);
  }
}

// A step that answers false or throws withdraws its request; once the window server had already taken
// the seller's focus for it, the guard stands aside.
TEST_F(GuardFocusChanges, AStepThatFailsWithdrawsItsRequestAndYieldsWhenFocusHadMoved) {
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  EXPECT_FALSE(FocusGuard::withFocusChange(mail.pid(), Activation::background, [] { return false; }));
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), "ok");
  EXPECT_EQ(outcome([&] {
              FocusGuard::withFocusChange(mail.pid(), Activation::background,
                                          []() -> bool { throw TolkaError("the step's own"); });
            }),
            "the step's own");
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), "ok");
  // A loss notice from the window server after the step had begun: that request is the transfer now.
  EXPECT_FALSE(FocusGuard::withFocusChange(mail.pid(), Activation::background, [&] {
    tell(editor, kLossCode, mail);
    return false;
  }));
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), kFocusChanged);
  EXPECT_EQ(stopping(guard), kOwnershipChanged);
}

// Loss notices to the seller's application: to the target, with no seller input since the request,
// they are the agent's doing however late they come, and while the keyboard is lent the first is held
// back. Seller input that no tap saw still counts.
TEST_F(GuardFocusChanges, ALossNoticeToTheTargetAfterTheRequestIsHeldBackWhileTheKeyboardIsLent) {
  struct Row {
    std::string name;
    std::vector<Lend> lends;  // before the request
    double lendAfter;         // a further lend this long after the request; 0 for none
    double noticeAfter;
    bool heldBack;
    double unseenPressAfter = 0;  // a seller's key no tap sees this long after the request; 0 for none
  };
  const std::vector<Row> rows = {
      {"lent, at once", {Lend::begin}, 0, 0, true},
      {"lent, 0.249 s on", {Lend::begin}, 0, 0.249, true},
      {"lent, 0.25 s on", {Lend::begin}, 0, 0.25, true},
      {"lent, 1 s on", {Lend::begin}, 0, 1, true},
      {"not lent", {}, 0, 0.1, false},
      {"lends ended below none, then lent once", {Lend::end, Lend::end, Lend::begin}, 0, 0.1, true},
      {"lent again 0.2 s on, notice 0.3 s on", {Lend::begin}, 0.2, 0.3, true},
      {"lent, an unseen seller key 0.1 s on, notice 0.3 s on", {Lend::begin}, 0, 0.3, false, 0.1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    for (Lend lend : row.lends) FocusGuard::lendKeyboard(mail.pid(), lend);
    const auto losses = [&] { return std::ranges::count(reached(editor), std::string("loss")); };
    const auto before = losses();
    const double requested = now();
    ASSERT_TRUE(FocusGuard::withFocusChange(mail.pid(), Activation::background, [] { return true; }));
    if (row.lendAfter > 0) {
      waitFrom(requested, row.lendAfter);
      FocusGuard::lendKeyboard(mail.pid(), Lend::begin);
    }
    if (row.unseenPressAfter > 0) {
      waitFrom(requested, row.unseenPressAfter);
      seller().unseenPress(kKeyA);
      performed();
    }
    waitFrom(requested, row.noticeAfter);
    tell(editor, kLossCode, mail);
    EXPECT_EQ(losses(), before + (row.heldBack ? 0 : 1));
    tell(editor, kGainCode, mail);
    EXPECT_EQ(stopping(guard), "ok");
    wait(1);
  }
}

// The seller's application losing the keyboard to a third application is not the agent's doing, even
// right after the request: the notice reaches it, and nothing waits for its return.
TEST_F(GuardFocusChanges, ALossToAnotherApplicationIsNoTransferToTheTarget) {
  const sim::App notes = world().app("Notes", "com.apple.Notes");
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  FocusGuard::lendKeyboard(mail.pid(), Lend::begin);
  ASSERT_TRUE(FocusGuard::withFocusChange(mail.pid(), Activation::background, [] { return true; }));
  const std::size_t before = reached(editor).size();
  tell(editor, kLossCode, notes);
  EXPECT_EQ(reached(editor).size(), before + 1);
  const double stop = now();
  EXPECT_EQ(stopping(guard), "ok");
  EXPECT_LT(now() - stop, 0.2);
}

// The seller's application told it loses the keyboard to the target while the agent has no focus change
// in flight: whatever moved the keyboard, the guard cannot cover it, so it stands aside and the action
// is told.
TEST_F(GuardFocusChanges, ALossToTheTargetWithNoRequestYields) {
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  FocusGuard::lendKeyboard(mail.pid(), Lend::begin);
  const std::size_t before = reached(editor).size();
  tell(editor, kLossCode, mail);
  EXPECT_EQ(reached(editor).size(), before + 1);
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), kFocusChanged);
  EXPECT_EQ(stopping(guard), kOwnershipChanged);
}

// The undo events of a synthetic focus go to the target only while the guard watches with the seller's
// application, not the target, in front.
TEST_F(GuardFocusChanges, SyntheticReleaseIsAllowedOnlyWhileWatchingWithTheSellerInFront) {
  EXPECT_FALSE(FocusGuard::allowsSyntheticRelease(mail.pid()));
  std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  EXPECT_TRUE(FocusGuard::allowsSyntheticRelease(mail.pid()));
  click(900, 300);
  EXPECT_FALSE(FocusGuard::allowsSyntheticRelease(mail.pid()));
  stopping(guard);
  sellerBack();
  guard = FocusGuard::begin(editor.pid());
  EXPECT_FALSE(FocusGuard::allowsSyntheticRelease(editor.pid()));
  EXPECT_EQ(stopping(guard), "ok");
}

// ---------------------------------------------------------------------------------------------------
// What comes to the front.

struct FrontCase {
  const char* name;
  std::function<void(GuardDesk&)> act;
  std::string check;  // the next check's outcome
  bool sellerInFront;
};

void PrintTo(const FrontCase& c, std::ostream* os) { *os << c.name; }

class FrontChanges : public GuardDesk, public ::testing::WithParamInterface<FrontCase> {};

TEST_P(FrontChanges, OnlyTheAgentsOwnRequestMayBringTheTargetForward) {
  const FrontCase& c = GetParam();
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  FocusGuard::lendKeyboard(mail.pid(), Lend::begin);
  c.act(*this);
  wait(0.5);
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), c.check);
  EXPECT_EQ(world().frontmost() == editor.pid(), c.sellerInFront);
  stopping(guard);
  expectAllReleased();
}

void frontmostWrite(const sim::App& app) { axSet(app.element(), "AXFrontmost", AXAny(true)); }

INSTANTIATE_TEST_SUITE_P(
    Guard, FrontChanges,
    ::testing::Values(
        // Asked to leave the target in front: no repair.
        FrontCase{"ForegroundRequest", [](GuardDesk& d) { frontmostWrite(d.mail); }, "ok", false},
        FrontCase{"TargetOnItsOwn", [](GuardDesk& d) { d.mail.requestActivation(); }, kFocusChanged, false},
        // The target comes forward 0.3 s after the write: seen by the workspace first, nothing vouches for
        // it but the clock, and that is past the request's quarter second.
        FrontCase{"ForegroundRequestTooLate",
                  [](GuardDesk& d) {
                    d.world().setNoticeTiming({sim::NoticeTiming::Order::workspaceFirst});
                    d.mail.inject(Fault::deferred(0.3, Match(Call::setAttributeValue, "AXFrontmost")));
                    frontmostWrite(d.mail);
                  },
                  kFocusChanged, false},
        // The same with the window server's notices first: the seller's application lost the keyboard to
        // the target with no seller input since the request, which makes it the agent's change.
        FrontCase{"ForegroundRequestLateWithItsLossFirst",
                  [](GuardDesk& d) {
                    d.mail.inject(Fault::deferred(0.3, Match(Call::setAttributeValue, "AXFrontmost")));
                    frontmostWrite(d.mail);
                  },
                  "ok", false},
        FrontCase{"SellerKeyBeforeTheTargetCameForward",
                  [](GuardDesk& d) {
                    d.mail.inject(Fault::deferred(0.1, Match(Call::setAttributeValue, "AXFrontmost")));
                    frontmostWrite(d.mail);
                    d.type("a");
                  },
                  kFocusChanged, false},
        // The same with a key no tap saw: only the counters tell.
        FrontCase{"UnseenSellerKeyBeforeTheTargetCameForward",
                  [](GuardDesk& d) {
                    d.mail.inject(Fault::deferred(0.1, Match(Call::setAttributeValue, "AXFrontmost")));
                    frontmostWrite(d.mail);
                    d.seller().unseenPress(kKeyA);
                    d.performed();
                  },
                  kFocusChanged, false},
        FrontCase{"NothingInFront", [](GuardDesk& d) { d.world().deactivateAll(); }, kFocusChanged, false},
        FrontCase{"AThirdApplication",
                  [](GuardDesk& d) {
                    sim::App finder = d.world().app("Finder", "com.apple.finder");
                    finder.window("Desktop", {0, 500, 300, 200});
                    finder.requestActivation();
                  },
                  kFocusChanged, false},
        // The target activates itself on the agent's focus write; the window server tells the seller's
        // application first, so it is the agent's change, and the repair brings the seller back.
        FrontCase{"TargetActivatingOnTheAgentsFocusWrite",
                  [](GuardDesk& d) {
                    d.mail.setFocusWrite({sim::FocusWrite::Effect::activates});
                    d.focusMailField();
                  },
                  "ok", true},
        // The same with the workspace's report 0.3 s after the write: the notices told already whose change
        // it is.
        FrontCase{"TargetActivatingOnTheAgentsFocusWriteReportedLate",
                  [](GuardDesk& d) {
                    d.world().setFrontLags({.workspace = 0.26});
                    d.mail.setFocusWrite({sim::FocusWrite::Effect::activates});
                    d.focusMailField();
                  },
                  "ok", true},
        // The workspace reports the activation before the window server's notices arrive: the guard cannot
        // tell it from the seller's doing and stands aside.
        FrontCase{"ActivationReportedBeforeTheNotices",
                  [](GuardDesk& d) {
                    d.world().setNoticeTiming({sim::NoticeTiming::Order::workspaceFirst});
                    d.mail.setFocusWrite({sim::FocusWrite::Effect::activates});
                    d.focusMailField();
                  },
                  kFocusChanged, false}),
    [](const ::testing::TestParamInfo<FrontCase>& info) { return std::string(info.param.name); });

// The target came forward on the agent's request, then a press no tap saw: whose front it is now cannot
// be told, so the stop leaves it as it is.
TEST_F(GuardFocusChanges, AnUnseenPressWithTheTargetInFrontLeavesTheFrontAsItIs) {
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  frontmostWrite(mail);
  wait(0.5);
  ASSERT_EQ(world().frontmost(), mail.pid());
  seller().unseenClick({900, 300});
  performed();
  const auto restores = [&] {
    return std::ranges::count_if(world().requests({Call::setAttributeValue, "AXFrontmost"}),
                                 [&](const sim::Request& r) { return r.element.pid == editor.pid(); });
  };
  const auto before = restores();
  EXPECT_EQ(stopping(guard), kNewerFocusKept);
  EXPECT_EQ(restores(), before);
  EXPECT_EQ(world().frontmost(), mail.pid());
  expectAllReleased();
}

// The action ends while the repair's write to the slow editor is still out: the stop waits for it, and
// never writes at the same time.
TEST_F(GuardFocusChanges, TheStopWaitsForARepairUnderWay) {
  mail.setFocusWrite({sim::FocusWrite::Effect::activates});
  editor.inject(Fault::slow(0.1, Match(Call::setAttributeValue, "AXFrontmost")));
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  FocusGuard::lendKeyboard(mail.pid(), Lend::begin);
  ASSERT_TRUE(axSet(mailField.element(), "AXFocused", AXAny(true)));
  while (world().frontmost() != mail.pid()) wait(0.001);
  wait(0.02);
  EXPECT_EQ(stopping(guard), "ok");
  std::vector<sim::Request> writes;
  for (const sim::Request& r : world().requests({Call::setAttributeValue, "AXFrontmost"})) {
    if (r.element.pid == editor.pid()) writes.push_back(r);
  }
  ASSERT_FALSE(writes.empty());
  for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_GE(writes[i].time, writes[i - 1].end);
  EXPECT_EQ(world().frontmost(), editor.pid());
}

// ---------------------------------------------------------------------------------------------------
// GuardLaunches.

using GuardLaunches = GuardDesk;

TEST_F(GuardLaunches, AnotherApplicationActivatedDuringTheLaunchStartsTheGuardAside) {
  sim::App finder = world().app("Finder", "com.apple.finder");
  finder.window("Desktop", {0, 500, 300, 200});
  struct Row {
    std::string name;
    std::function<void()> before;
    std::function<void()> during;
    std::string check;
  };
  const auto nothing = [] {};
  const auto sellerAgain = [&] {
    world().deactivateAll();
    editor.activate();
  };
  const std::vector<Row> rows = {
      {"nothing else", nothing, nothing, "ok"},
      {"the seller's own again", nothing, sellerAgain, "ok"},
      {"another came and went", nothing,
       [&] {
         finder.activate();
         editor.activate();
       },
       kFocusChanged},
      {"nothing in front when it began", [&] { world().deactivateAll(); }, [&] { editor.activate(); }, kFocusChanged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.before();
    const std::shared_ptr<LaunchFront> launch = LaunchFront::create();
    row.during();
    wait(0.5);
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid(), launch);
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), row.check);
    stopping(guard);
    launch->stop();
    expectAllReleased();
  }
}

// ---------------------------------------------------------------------------------------------------
// The accessibility writes and actions that change focus open a request, foreground only for
// "AXFrontmost"; the others are checked only.

using GuardedAccessibility = GuardDesk;

TEST_F(GuardedAccessibility, FocusChangingWritesAndActionsOpenARequestForegroundOnlyForFrontmost) {
  mail.setFocusWrite({sim::FocusWrite::Effect::staysInApp});
  // The workspace reports an activation before the window server tells the seller's application: only a
  // foreground request explains the target in front then.
  world().setNoticeTiming({sim::NoticeTiming::Order::workspaceFirst});
  const sim::Node send = mailWindow.button("Send");
  struct Row {
    std::string name;
    std::function<void()> call;
    bool request;     // refused right after seller input
    bool foreground;  // the target coming forward during it is the agent's doing
  };
  const std::vector<Row> rows = {
      {"AXValue", [&] { axSet(mailField.element(), "AXValue", AXAny("hi")); }, false, false},
      {"AXFrontmost", [&] { axSet(mail.element(), "AXFrontmost", AXAny(true)); }, true, true},
      {"AXFocused", [&] { axSet(mailField.element(), "AXFocused", AXAny(true)); }, true, false},
      {"AXMain", [&] { axSet(mailWindow.element(), "AXMain", AXAny(true)); }, true, false},
      {"AXMinimized", [&] { axSet(mailWindow.element(), "AXMinimized", AXAny(false)); }, true, false},
      {"AXPress", [&] { axDo(send.element(), "AXPress"); }, true, false},
      {"AXRaise", [&] { axDo(mailWindow.element(), "AXRaise"); }, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    type("a");
    wait(0.1);
    EXPECT_EQ(outcome(row.call), row.request ? kRecentInput : "ok");
    EXPECT_EQ(stopping(guard), "ok");
    if (!row.request) continue;

    wait(1);
    guard = FocusGuard::begin(mail.pid());
    world().afterRequest(1, Match::named(row.name), [this] { mail.requestActivation(); });
    EXPECT_EQ(outcome(row.call), "ok");
    wait(0.2);
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), row.foreground ? "ok" : kFocusChanged);
    stopping(guard);
    sellerBack();
  }
}

}  // namespace
}  // namespace tolka
