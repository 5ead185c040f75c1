#include "input/guard/focus_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/sentences.h"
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
  type("a");
  press(kKeyS, 0.5);  // repeats at 0.375 s and 0.465 s
  performed();
  const Strings typed = {"down 0", "up 0", "down 1", "repeat 1", "repeat 1", "up 1"};
  EXPECT_EQ(reached(editor), typed);
  EXPECT_EQ(reached(mail), (Strings{"gain"}));
  EXPECT_EQ(text(editorText), "asss");
  EXPECT_EQ(text(mailField), "");
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), "ok");
  // The keyboard comes back before the editor was told it had gone: it is told neither.
  editor.requestActivation();
  settle();
  EXPECT_EQ(stopping(guard), "ok");
  EXPECT_EQ(reached(editor), typed);
}

// A key pressed before the agent's step, whose repeats reach the target afterwards, cannot be told from
// the seller typing there: never redirected on its own, it makes the guard stand aside.
TEST_F(GuardKeyTransfer, RepeatsOfAKeyHeldFromBeforeYieldAndReachTheTarget) {
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  const double pressed = now();
  press(kKeyS, 0.4);  // one repeat, at 0.375 s
  waitFrom(pressed, 0.3);
  focusMailField();
  performed();
  EXPECT_EQ(reached(mail), (Strings{"gain", "repeat 1", "up 1"}));
  EXPECT_EQ(text(mailField), "s");
  // The withheld loss is told as the guard stands aside.
  EXPECT_EQ(reached(editor), (Strings{"down 1", "loss"}));
  EXPECT_EQ(text(editorText), "s");
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), kFocusChanged);
  EXPECT_EQ(stopping(guard), kOwnershipChanged);
}

// Which seller keys make the guard stand aside, with and without the keyboard taken by the agent's step.
TEST_F(GuardKeyTransfer, CommandTabAndAnyModifierDuringATransferYieldOtherKeysElsewhereDoNot) {
  struct Row {
    std::string name;
    std::function<void(GuardDesk&)> keys;
    std::string check;
  };
  const std::vector<Row> rows = {
      // Checked at the Tab, before the switcher acts on command's release.
      {"command-Tab",
       [](GuardDesk& d) {
         const double start = d.now();
         d.seller().commandTab();
         d.waitFrom(start, 0.02);
       },
       kFocusChanged},
      {"command alone",
       [](GuardDesk& d) {
         d.modifier(kCommand, true);
         d.modifier(kCommand, false);
       },
       "ok"},
      {"a key in the seller's application", [](GuardDesk& d) { d.type("a"); }, "ok"},
      {"shift during a transfer",
       [](GuardDesk& d) {
         d.focusMailField();
         d.modifier(platform::kCGEventFlagMaskShift, true);
       },
       kFocusChanged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    row.keys(*this);
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), row.check);
    performed();
    stopping(guard);
    modifier(platform::kCGEventFlagMaskShift, false);
    sellerBack();
  }
}

// The window server took the keyboard for the agent's step while the step was still under way: the seller's
// key cannot yet be told from the seller typing in the target, so it reaches the target and the guard
// stands aside.
TEST_F(GuardKeyTransfer, NoKeyIsRedirectedBeforeTheFocusStepIsConfirmed) {
  mail.setFocusWrite({sim::FocusWrite::Effect::takesKeyFocus});
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  FocusGuard::lendKeyboard(mail.pid(), Lend::begin);
  EXPECT_TRUE(FocusGuard::withFocusChange(mail.pid(), Activation::background, [&] {
    const bool wrote = platform::axBackend().setAttributeValue(mailField.element(), "AXFocused",
                                                               platform::AXAny(true)) == platform::kAXErrorSuccess;
    wait(0.1);
    type("a");
    return wrote;
  }));
  EXPECT_EQ(text(mailField), "a");
  EXPECT_EQ(text(editorText), "");
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), kFocusChanged);
  EXPECT_EQ(stopping(guard), kOwnershipChanged);
}

// The release of a redirected key went by while a tap was switched off; when the seller presses that key
// again, the earlier press ends where it went.
TEST_F(GuardKeyTransfer, AFreshPressOfARedirectedKeyReleasesTheEarlierOne) {
  mail.setFocusWrite({sim::FocusWrite::Effect::takesKeyFocus});
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  focusMailField();
  const double pressed = now();
  press(kKeyS, 0.2);
  EXPECT_EQ(reached(editor), (Strings{"down 1"}));
  waitFrom(pressed, 0.1);
  platform::mainAsync([] { platform::sleepFor(sim::EventTaps::kTapTimeout + 0.5); });
  wait(2);
  press(kKeyS, 0.03);
  performed();
  const Strings seen = reached(editor);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "up 1"), 1);
  EXPECT_EQ(seen.back(), "up 1");
  EXPECT_EQ(stopping(guard), kOwnershipChanged);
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
      {"the target's window", 900, 300, false, kFocusChanged},
      {"the desktop", 1000, 700, false, kFocusChanged},
      {"the seller's window during a transfer", 300, 200, true, kFocusChanged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    if (row.transfer) focusMailField();
    click(row.x, row.y);
    EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), row.check);
    stopping(guard);
    sellerBack();
  }
}

using GuardTapSwitchedOff = GuardDesk;

// The system switches off a tap whose callback was too slow: the guard cannot know what it missed, so it
// stands aside, and switches the tap on again.
TEST_F(GuardTapSwitchedOff, ATapSwitchedOffByTimeOutYieldsAndIsSwitchedBackOn) {
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  const auto busyMain = [] { platform::mainAsync([] { platform::sleepFor(sim::EventTaps::kTapTimeout + 0.5); }); };
  busyMain();
  type("a");
  wait(3);
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), kFocusChanged);
  busyMain();
  type("a");
  wait(3);
  std::vector<std::uint64_t> timedOut;
  for (const sim::EventPassage& p : world().eventPassages()) {
    if (p.step == sim::EventStep::tapTimedOut) timedOut.push_back(p.tap);
  }
  ASSERT_EQ(timedOut.size(), 2u);
  EXPECT_EQ(timedOut[0], timedOut[1]);
  EXPECT_EQ(stopping(guard), kOwnershipChanged);
  expectAllReleased();
}

// Switched off while the main thread was busy, before its callback heard of it: the tap protects
// nothing any more, so input that can move focus is refused.
TEST_F(GuardTapSwitchedOff, ATapSwitchedOffIsNoProtectionEvenBeforeItsCallbackHearsOfIt) {
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  platform::mainAsync([] { platform::sleepFor(sim::EventTaps::kTapTimeout + 0.5); });
  seller().wait(0.1).type("a");
  EXPECT_EQ(outcome([&] { FocusGuard::requireProtectedInput(mail.pid()); }), kUnprotected);
  performed();
  EXPECT_EQ(text(editorText), "a");
  EXPECT_EQ(stopping(guard), kOwnershipChanged);
  expectAllReleased();
}

}  // namespace
}  // namespace tolka
