#include "input/guard/focus_tap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "input/guard/guard_desk.h"

namespace tolka {
namespace {

using Strings = std::vector<std::string>;

using GuardKeyTransfer = GuardDesk;

// The agent's step took the keyboard to the mail field (the window server told the editor it lost it):
// what the seller types goes on landing in the editor, and the editor is not told of the loss.
TEST_F(GuardKeyTransfer, TheSellersKeysAndTheirRepeatsAndReleasesLandInTheirApplication) {
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  focusMailField();
  ASSERT_EQ(world().keyFocus().owner, mail.pid());
  type(keyA);
  keyDown(keyS);
  keyDown(keyS, 0, true);
  keyDown(keyS, 0, true);
  keyUp(keyS);
  EXPECT_EQ(reached(editor), (Strings{"down 0", "up 0", "down 1", "repeat 1", "repeat 1", "up 1"}));
  EXPECT_EQ(reached(mail), (Strings{"gain"}));
  EXPECT_EQ(text(editorText), "asss");
  EXPECT_EQ(text(mailField), "");
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), "ok");
  // The keyboard comes back before the editor was told it had gone: it is told neither.
  editor.activate();
  settle();
  EXPECT_EQ(stopping(guard), "ok");
  EXPECT_EQ(reached(editor), (Strings{"down 0", "up 0", "down 1", "repeat 1", "repeat 1", "up 1"}));
}

// A key pressed before the agent's step, whose repeats reach the target afterwards, cannot be told from
// the seller typing there: never redirected on its own, it makes the guard stand aside.
TEST_F(GuardKeyTransfer, RepeatsOfAKeyHeldFromBeforeYieldAndReachTheTarget) {
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  keyDown(keyS);
  wait(0.3);
  focusMailField();
  keyDown(keyS, 0, true);
  EXPECT_EQ(reached(mail), (Strings{"gain", "repeat 1"}));
  EXPECT_EQ(text(mailField), "s");
  // The withheld loss is told as the guard stands aside.
  EXPECT_EQ(reached(editor), (Strings{"down 1", "loss"}));
  EXPECT_EQ(text(editorText), "s");
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), focusChanged);
  EXPECT_EQ(stopping(guard), changedDuring);
}

// Which seller keys make the guard stand aside, with and without the keyboard taken by the agent's step.
TEST_F(GuardKeyTransfer, CommandTabAndAnyModifierDuringATransferYieldOtherKeysElsewhereDoNot) {
  struct Row {
    std::string name;
    bool transfer;
    std::function<void(GuardDesk&)> keys;
    std::string check;
  };
  const auto commandTab = [](GuardDesk& d) {
    d.modifiers(platform::kCGEventFlagMaskCommand);
    d.keyDown(keyTab, platform::kCGEventFlagMaskCommand);
    d.keyUp(keyTab, platform::kCGEventFlagMaskCommand);
    d.modifiers(0);
  };
  const auto command = [](GuardDesk& d) {
    d.modifiers(platform::kCGEventFlagMaskCommand);
    d.modifiers(0);
  };
  const auto shift = [](GuardDesk& d) { d.modifiers(platform::kCGEventFlagMaskShift); };
  const std::vector<Row> rows = {
      {"command-Tab", false, commandTab, focusChanged},
      {"command alone", false, command, "ok"},
      {"a key in the seller's application", false, [](GuardDesk& d) { d.type(keyA); }, "ok"},
      {"shift during a transfer", true, shift, focusChanged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    if (row.transfer) focusMailField();
    row.keys(*this);
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), row.check);
    stopping(guard);
    modifiers(0);
    editor.activate();
    wait(1);
  }
}

using GuardSellerPresses = GuardDesk;

TEST_F(GuardSellerPresses, OnlyAPressIntoTheSellersOwnWindowWithNothingInFlightLeavesTheGuardWatching) {
  struct Row {
    std::string name;
    double x, y;
    bool transfer;
    std::string check;
  };
  const std::vector<Row> rows = {
      {"the seller's window", 300, 200, false, "ok"},
      {"the target's window", 900, 300, false, focusChanged},
      {"the desktop", 1000, 700, false, focusChanged},
      {"the seller's window during a transfer", 300, 200, true, focusChanged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    if (row.transfer) focusMailField();
    click(row.x, row.y);
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), row.check);
    stopping(guard);
    editor.activate();
    wait(1);
  }
}

using GuardTapSwitchedOff = GuardDesk;

// The system switches off a tap whose callback was too slow: the guard cannot know what it missed, so it
// stands aside, and switches the tap on again.
TEST_F(GuardTapSwitchedOff, ATapSwitchedOffByTimeOutYieldsAndIsSwitchedBackOn) {
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  const auto busyMain = [] { platform::mainAsync([] { platform::sleepFor(sim::EventTaps::kTapTimeout + 0.5); }); };
  busyMain();
  type(keyA);
  wait(3);
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), focusChanged);
  busyMain();
  type(keyA);
  wait(3);
  std::vector<std::uint64_t> timedOut;
  for (const sim::EventPassage& p : world().eventPassages()) {
    if (p.step == sim::EventStep::tapTimedOut) timedOut.push_back(p.tap);
  }
  ASSERT_EQ(timedOut.size(), 2u);
  EXPECT_EQ(timedOut[0], timedOut[1]);
  EXPECT_EQ(stopping(guard), changedDuring);
  expectAllReleased();
}

}  // namespace
}  // namespace tolka
