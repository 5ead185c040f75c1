#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/connection.h"
#include "base/sentences.h"
#include "input/guard/focus_guard.h"
#include "input/guard/guard_desk.h"

namespace tolka {
namespace {

using platform::AXAny;
using sim::Call;
using sim::Fault;
using sim::Match;
using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------------
// The verdict of the stop, and everything taken down on every way out.

struct StopCase {
  const char* name;
  std::function<void(GuardDesk&)> act;
  std::function<void(GuardDesk&)> beforeStop;
  std::string verdict;
  double stopSeconds;
  Strings editorReached;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stops : public GuardDesk, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, GiveTheirVerdictAndLeaveNothingBehind) {
  const StopCase& c = GetParam();
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  FocusGuard::lendKeyboard(mail.pid(), Lend::begin);
  c.act(*this);
  wait(0.5);
  FocusGuard::lendKeyboard(mail.pid(), Lend::end);
  c.beforeStop(*this);
  const double start = now();
  EXPECT_EQ(stopping(guard), c.verdict);
  EXPECT_NEAR(now() - start, c.stopSeconds, 0.011);
  EXPECT_EQ(reached(editor), c.editorReached);
  expectAllReleased();
}

void nothing(GuardDesk&) {}

void modifierDuringATransfer(GuardDesk& d) {
  d.focusMailField();
  d.modifier(platform::kCGEventFlagMaskShift, true);
  d.modifier(platform::kCGEventFlagMaskShift, false);
}

// The mail application gives the keyboard back to the editor: its loss now, the editor's gain `later`.
void handBack(GuardDesk& d, double later) {
  d.tell(d.mail, kLossCode, d.editor);
  if (later > 0) {
    d.world().after(later, [&d] { d.send(d.editor, kGainCode, d.mail); });
  } else {
    d.tell(d.editor, kGainCode, d.mail);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Guard, Stops,
    ::testing::Values(
        // Asked to leave the target in front for the action: the stop brings the seller back.
        StopCase{"TargetInFrontForTheAction", [](GuardDesk& d) { axSet(d.mail.element(), "AXFrontmost", AXAny(true)); },
                 nothing, "ok", 0.05, Strings{}},
        // The target came forward for the agent and the seller's application refuses to come back.
        StopCase{"TargetLeftInFront",
                 [](GuardDesk& d) {
                   d.editor.inject(Fault::error(-25200, Match(Call::setAttributeValue, "AXFrontmost")));
                   axSet(d.mail.element(), "AXFrontmost", AXAny(true));
                 },
                 nothing, kNotRestored, 0.35, Strings{"loss"}},
        // The seller switches to another application: the switcher takes the Tab, and command's release,
        // which makes the switch, still reaches the editor, as the keyboard follows a moment later.
        StopCase{"CommandTab",
                 [](GuardDesk& d) {
                   d.seller().commandTab();
                   d.performed();
                 },
                 nothing, kNewerFocusKept, 0, Strings{"flags", "flags", "loss"}},
        // A modifier while the keyboard is away: the seller may be typing on; the guard stands aside and
        // the editor learns of its loss.
        StopCase{"ModifierDuringATransfer", modifierDuringATransfer, nothing, kOwnershipChanged, 0, Strings{"loss"}},
        // The mail application gives the keyboard back after the guard stood aside and told the editor
        // of its loss: the editor's gain, on its way when the stop begins, passes the editor's tap
        // before the stop removes it, and so lands behind the loss.
        StopCase{"GainOnItsWayAfterATellingOfTheLoss", modifierDuringATransfer, [](GuardDesk& d) { handBack(d, 0.1); },
                 kOwnershipChanged, 0.1, Strings{"loss", "gain"}},
        StopCase{"GainPassedBeforeTheStop", modifierDuringATransfer, [](GuardDesk& d) { handBack(d, 0); },
                 kOwnershipChanged, 0, Strings{"loss", "gain"}},
        // With the loss still held back, the coming gain drops it: the editor is told of neither.
        StopCase{"GainOnItsWayWithTheLossHeldBack", [](GuardDesk& d) { d.focusMailField(); },
                 [](GuardDesk& d) { handBack(d, 0.1); }, "ok", 0.1, Strings{}},
        // The keyboard never comes back: the stop waits its quarter second, tells the editor of the loss
        // and lets go of the key still held there.
        StopCase{"KeyboardNeverBack", [](GuardDesk& d) { d.focusMailField(); }, [](GuardDesk& d) { d.press(kKeyA, 5); },
                 kFocusNotRestored, 0.25, Strings{"down 0", "loss", "up 0"}},
        // The target takes the keyboard well after the write: still the agent's doing, so the stop waits
        // for it to come back, and says that it did not.
        StopCase{"KeyboardTakenLateNeverBack",
                 [](GuardDesk& d) {
                   d.mail.setFocusWrite({sim::FocusWrite::Effect::takesKeyFocus, 0.3});
                   d.focusMailField();
                 },
                 nothing, kFocusNotRestored, 0.25, Strings{"loss"}},
        StopCase{"KeyboardBackDuringTheStop",
                 [](GuardDesk& d) {
                   d.focusMailField();
                   d.type("a");
                 },
                 [](GuardDesk& d) { d.world().after(0.1, [&d] { d.editor.requestActivation(); }); }, "ok",
                 0.1 + sim::FrontLags{}.keyFocus, Strings{"down 0", "up 0"}},
        // The caller went away: the stop does not wait, and still takes everything down.
        StopCase{"CallerGone", [](GuardDesk& d) { d.focusMailField(); }, [](GuardDesk&) { connection()->leave(); },
                 kFocusNotRestored, 0, Strings{"loss"}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// The repair: the agent's focus write made the target activate itself; the guard brings the seller's
// application back, and its coming back is the repair's doing, whichever arrives first: the workspace's
// activation or the end of the repair.

struct RepairCase {
  const char* name;
  std::function<void(GuardDesk&)> stage;
  double answerAfter;  // of the seller's application to the repair's write
  int writes;
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class Repairs : public GuardDesk, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(Repairs, BringTheSellerBackWithoutTakingItForTheSellersOwnDoing) {
  const RepairCase& c = GetParam();
  mail.setFocusWrite({sim::FocusWrite::Effect::activates});
  c.stage(*this);
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  focusMailField();
  wait(0.5);
  EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), "ok");
  wait(0.5);
  EXPECT_EQ(world().frontmost(), editor.pid());
  const std::vector<sim::Request> writes = world().requests({Call::setAttributeValue, "AXFrontmost"});
  ASSERT_EQ(writes.size(), static_cast<std::size_t>(c.writes));
  EXPECT_EQ(writes[0].element.pid, editor.pid());
  EXPECT_NEAR(writes[0].end - writes[0].time, c.answerAfter, 1e-9);
  FocusGuard::lendKeyboard(mail.pid(), Lend::end);
  EXPECT_EQ(stopping(guard), "ok");
  EXPECT_TRUE(reached(editor).empty());
  expectAllReleased();
}

// The workspace learns of an activation 0.05 s after the window server.
INSTANTIATE_TEST_SUITE_P(
    Guard, Repairs,
    ::testing::Values(RepairCase{"ActivationBeforeTheRepairEnds",
                                 [](GuardDesk& d) {
                                   d.editor.inject(
                                       Fault::lateAnswer(0.1, Match(Call::setAttributeValue, "AXFrontmost")));
                                 },
                                 0.1, 1},
                      RepairCase{"RepairEndsBeforeTheActivation", nothing, 0, 1},
                      // The next check queues the repair again.
                      RepairCase{"WriteRefusedOnce",
                                 [](GuardDesk& d) {
                                   d.editor.inject(
                                       Fault::error(-25200, Match(Call::setAttributeValue, "AXFrontmost")).times(1));
                                 },
                                 0, 2}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolka
