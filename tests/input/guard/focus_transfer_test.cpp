// The seller types "hello world" into their editor while the agent, inside one guard, focuses a field of
// the mail application in the background. The seller types "hello", pauses long enough for the agent's
// write to be allowed, and types " world" while the keyboard may be with the mail application.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/sentences.h"
#include "input/guard/focus_guard.h"
#include "input/guard/guard_desk.h"
#include "journal_runs.h"

namespace tolka {
namespace {

using platform::AXAny;
using sim::Call;
using sim::Fault;
using sim::Match;
using Strings = std::vector<std::string>;

// The agent's write comes this long after the seller began "hello", off every instant of the seller's.
constexpr double kWriteAfter = 1.005;
// From the write: when something else happens, when the target hands the keyboard back, and when the
// agent checks and stops.
constexpr double kMeanwhile = 1.0;
constexpr double kHandBack = 1.2;
constexpr double kStop = 1.4;

struct Transfer {
  const char* name;
  std::function<void(GuardDesk&)> stage;  // before the guard opens
  double resume;                          // " world" starts this long after the write
  // Scheduled at the write, to happen at times counted from it.
  std::function<void(GuardDesk&, double write)> meanwhile;
  bool handBack;  // the mail application gives the keyboard back to the editor
  std::string editorText;
  std::string mailText;
  Strings editorNotices;
  std::string check;    // the check after the seller's input
  std::string verdict;  // "ok": none
};

void PrintTo(const Transfer& t, std::ostream* os) { *os << t.name; }

struct Seen {
  std::string editorText;
  std::string mailText;
  Strings editorNotices;
  std::string check;
  std::string verdict;
};

Seen transfer(GuardDesk& d, const Transfer& t) {
  if (t.stage) t.stage(d);
  const double start = d.now();
  const double write = start + kWriteAfter;
  d.seller().type("hello");
  d.world().seller().at(write + t.resume).type(" world");
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(d.mail.pid());
  if (t.meanwhile) t.meanwhile(d, write);
  if (t.handBack) d.world().at(write + kHandBack, [&d] { d.editor.requestActivation(); });
  d.waitFrom(start, kWriteAfter);
  FocusGuard::lendKeyboard(d.mail.pid(), Lend::begin);
  EXPECT_EQ(GuardDesk::outcome([&] { axSet(d.mailField.element(), "AXFocused", AXAny(true)); }), "ok");
  d.waitFrom(write, kStop);
  FocusGuard::lendKeyboard(d.mail.pid(), Lend::end);
  Seen seen;
  seen.check = GuardDesk::outcome([&] { FocusGuard::checkAction(d.mail.pid()); });
  seen.verdict = d.stopping(guard);
  d.wait(1);
  for (const std::string& reached : d.reached(d.editor)) {
    if (reached == "loss" || reached == "gain") seen.editorNotices.push_back(reached);
  }
  seen.editorText = GuardDesk::text(d.editorText);
  seen.mailText = GuardDesk::text(d.mailField);
  return seen;
}

class FocusTransfers : public GuardDesk, public ::testing::WithParamInterface<Transfer> {};

TEST_P(FocusTransfers, KeepEverySellerKeystrokeInTheEditorUnlessTheGuardStandsAside) {
  const Transfer& t = GetParam();
  const Seen seen = transfer(*this, t);
  EXPECT_EQ(seen.editorText, t.editorText);
  EXPECT_EQ(seen.mailText, t.mailText);
  EXPECT_EQ(seen.editorNotices, t.editorNotices);
  EXPECT_EQ(seen.check, t.check);
  EXPECT_EQ(seen.verdict, t.verdict);
  if (seen.check == "ok") {
    EXPECT_EQ(seen.editorText, "hello world");
    EXPECT_EQ(seen.mailText, "");
  }
  expectAllReleased();
}

void activates(GuardDesk& d) { d.mail.setFocusWrite({sim::FocusWrite::Effect::activates}); }

// The mail application takes the keyboard this long after the agent's write.
std::function<void(GuardDesk&)> takesKeyboardAfter(double seconds) {
  return [seconds](GuardDesk& d) { d.mail.setFocusWrite({sim::FocusWrite::Effect::takesKeyFocus, seconds}); };
}

// On the world's thread, at `at`: the main thread is held busy for `seconds`.
void busyMain(GuardDesk& d, double at, double seconds) {
  d.world().at(at, [seconds] { platform::mainAsync([seconds] { platform::sleepFor(seconds); }); });
}

const Strings kNone;
const Strings kLoss = {"loss"};
const Strings kLossGain = {"loss", "gain"};

const std::vector<Transfer>& transfers() {
  static const std::vector<Transfer> rows{
      // The mail application takes the keyboard without coming forward; the editor is never told.
      Transfer{"Plain", nullptr, 0.1, nullptr, true, "hello world", "", kNone, "ok", "ok"},
      Transfer{"OtherLossCode", [](GuardDesk& d) { d.world().setFocusLossCode(sim::kFocusLossCodeOther); }, 0.1,
               nullptr, true, "hello world", "", kNone, "ok", "ok"},
      // A notice that arrives late is still the request's.
      Transfer{"NoticeLateWithinAQuarterSecond",
               [](GuardDesk& d) {
                 d.world().setNoticeTiming({sim::NoticeTiming::Order::noticesFirst, 0.2});
               },
               0.3, nullptr, true, "hello world", "", kNone, "ok", "ok"},
      Transfer{"NoticeLateBeyondAQuarterSecond",
               [](GuardDesk& d) {
                 d.world().setNoticeTiming({sim::NoticeTiming::Order::noticesFirst, 0.4});
               },
               0.5, nullptr, true, "hello world", "", kNone, "ok", "ok"},
      // The mail application takes the keyboard long after the write, with no seller input in between:
      // still the agent's doing. The seller's keys go on landing in the editor, which is never told.
      Transfer{"KeyboardTakenAQuarterSecondAndMoreLate", takesKeyboardAfter(0.3), 0.4, nullptr, true, "hello world", "",
               kNone, "ok", "ok"},
      Transfer{"KeyboardTakenASecondLate", takesKeyboardAfter(1.0), 1.02, nullptr, true, "hello world", "", kNone, "ok",
               "ok"},
      // Taken late and never given back: the stop cannot confirm the seller's keyboard, and says so, and
      // the editor learns of its loss at last.
      Transfer{"KeyboardTakenLateNeverBack", takesKeyboardAfter(0.3), 0.4, nullptr, false, "hello world", "", kLoss,
               "ok", kFocusNotRestored},
      Transfer{"KeyboardTakenASecondLateNeverBack", takesKeyboardAfter(1.0), 1.05, nullptr, false, "hello world", "",
               kLoss, "ok", kFocusNotRestored},
      // The seller typed between the write and the late loss: the loss can no longer be told from their
      // doing, and the guard stands aside.
      Transfer{"SellerTypesBeforeTheLateLoss", takesKeyboardAfter(0.3), 0.5,
               [](GuardDesk& d, double write) { d.world().seller().at(write + 0.1).type("s"); }, true, "hellos",
               " world", kLossGain, kFocusChanged, kOwnershipChanged},
      // Keys reach the mail application before the editor is told it lost the keyboard: the guard
      // stands aside, and the mail application, not yet told it has the keyboard, drops the first two.
      Transfer{"KeysBeforeTheLateNotice",
               [](GuardDesk& d) {
                 d.world().setNoticeTiming({sim::NoticeTiming::Order::noticesFirst, 0.2});
               },
               0.1, nullptr, true, "hello", "orld", kLossGain, kFocusChanged, kOwnershipChanged},
      // Without the editor being given the keyboard back, the stop cannot confirm it.
      Transfer{"KeyboardNeverBack", nullptr, 0.1, nullptr, false, "hello world", "", kLoss, "ok", kFocusNotRestored},
      // A key held since before the write: its repeats reach the mail application.
      Transfer{"KeyHeldFromBefore", nullptr, 0.3,
               [](GuardDesk& d, double write) { d.world().seller().at(write - 0.3).press(kKeyA, 0.5); }, true, "helloa",
               "aa world", kLossGain, kFocusChanged, kOwnershipChanged},
      Transfer{"ShiftPress", nullptr, 0.1,
               [](GuardDesk& d, double write) {
                 d.world()
                     .seller()
                     .at(write + kMeanwhile)
                     .modifierDown(platform::kCGEventFlagMaskShift)
                     .modifierUp(platform::kCGEventFlagMaskShift);
               },
               true, "hello world", "", kLossGain, kFocusChanged, kOwnershipChanged},
      Transfer{"CommandTab", nullptr, 0.1,
               [](GuardDesk& d, double write) { d.world().seller().at(write + kMeanwhile).commandTab(); }, false,
               "hello world", "", kLoss, kFocusChanged, kNewerFocusKept},
      // The click brings the keyboard back to the editor as the guard stands aside: the loss it had held
      // back must not reach the editor after the gain.
      Transfer{"ClickInTheEditor", nullptr, 0.1,
               [](GuardDesk& d, double write) {
                 d.world().seller().at(write + kMeanwhile).click({300, 200});
               },
               false, "hello world", "", kLossGain, kFocusChanged, kOwnershipChanged},
      Transfer{"ThirdApplication", nullptr, 0.1,
               [](GuardDesk& d, double write) {
                 sim::App finder = d.world().app("Finder", "com.apple.finder");
                 finder.window("Desktop", {0, 500, 300, 200});
                 d.world().at(write + kMeanwhile, [finder]() mutable { finder.requestActivation(); });
               },
               false, "hello world", "", kLoss, kFocusChanged, kNewerFocusKept},
      // The keyboard goes with the mail application to no one: the editor in front is all the stop sees.
      Transfer{"TargetQuits", nullptr, 0.1,
               [](GuardDesk& d, double write) { d.world().at(write + kMeanwhile, [&d] { d.mail.quit(); }); }, false,
               "hello world", "", kLoss, kFocusChanged, kFocusNotRestored},
      Transfer{"EditorQuits", nullptr, 0.1,
               [](GuardDesk& d, double write) { d.world().at(write + kMeanwhile, [&d] { d.editor.quit(); }); }, false,
               "hello world", "", kNone, kFocusChanged, kNewerFocusKept},
      // The taps go unanswered past their time-out: the keys that went on meanwhile reach the mail field,
      // and only there.
      Transfer{"TapTimedOut", nullptr, 0.1,
               [](GuardDesk& d, double write) { busyMain(d, write + 0.15, sim::EventTaps::kTapTimeout + 0.5); }, true,
               "hello ", "world", kLossGain, kFocusChanged, kOwnershipChanged},
      Transfer{"MainBusyBriefly", nullptr, 0.1, [](GuardDesk& d, double write) { busyMain(d, write + 0.15, 0.3); },
               true, "hello world", "", kNone, "ok", "ok"},
      // The mail application comes forward on the write; the repair brings the editor back before the
      // seller types on.
      Transfer{"RepairCompletesBeforeItsActivationShows", activates, 0.3, nullptr, false, "hello world", "", kNone,
               "ok", "ok"},
      Transfer{"RepairsActivationShowsBeforeItCompletes",
               [](GuardDesk& d) {
                 activates(d);
                 d.editor.inject(Fault::lateAnswer(0.1, Match(Call::setAttributeValue, "AXFrontmost")));
               },
               0.3, nullptr, false, "hello world", "", kNone, "ok", "ok"},
      Transfer{"WorkspaceSlowerThanTheWindowServer",
               [](GuardDesk& d) {
                 activates(d);
                 d.world().setFrontLags({0, 0.02, 0.2});
               },
               0.6, nullptr, false, "hello world", "", kNone, "ok", "ok"},
      // The workspace reports the mail application in front before the editor is told: not the agent's.
      Transfer{"ActivationBeforeTheNotices",
               [](GuardDesk& d) {
                 activates(d);
                 d.world().setNoticeTiming({sim::NoticeTiming::Order::workspaceFirst});
               },
               0.3, nullptr, false, "hello", " world", kLoss, kFocusChanged, kNewerFocusKept},
      // The editor refuses to come forward: the keyboard stays with the mail application, the seller's
      // keys are redirected, and the stop says the editor was not restored.
      Transfer{"RepairRefused",
               [](GuardDesk& d) {
                 activates(d);
                 d.editor.inject(Fault::error(-25200, Match(Call::setAttributeValue, "AXFrontmost")));
               },
               0.3, nullptr, false, "hello world", "", kLoss, "ok", kNotRestored}};
  return rows;
}

std::string nameOf(const ::testing::TestParamInfo<Transfer>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Guard, FocusTransfers, ::testing::ValuesIn(transfers()), nameOf);

// A fresh simulated Mac each time round.
class FreshDesk : public GuardDesk {
  void TestBody() override {}
};

// Each scenario on a fresh simulated Mac runs the same way every time, however the operating system
// schedules the threads that act at one virtual instant (the world's, the main run loop, the queues and
// the test's own).
class FocusTransferRuns : public ::testing::TestWithParam<Transfer> {};

TEST_P(FocusTransferRuns, JournalTheSameEveryTime) {
  expectTheSameJournalEveryRun(50, [this] {
    FreshDesk desk;
    transfer(desk, GetParam());
    return desk.world().journal();
  });
}

INSTANTIATE_TEST_SUITE_P(Guard, FocusTransferRuns, ::testing::ValuesIn(transfers()), nameOf);

}  // namespace
}  // namespace tolka
