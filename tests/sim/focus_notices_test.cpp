// The window server's focus notices: what each app is told when the keyboard focus moves, through which
// taps, and when against the workspace's reports of the activation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "platform/process.h"
#include "platform/sim/seller.h"
#include "platform/taps.h"
#include "platform/workspace.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Event;
using platform::TapPort;

// Callouts note the type as a number, so this 21 is also the ":21" in strings such as "editor:21"
// that the tests expect.
constexpr platform::CGEventType kNotice = 21;
constexpr platform::CGEventMask kNotices = platform::eventMaskBit(kNotice);
constexpr platform::CGEventMask kKeys =
    platform::eventMaskBit(platform::kCGEventKeyDown) | platform::eventMaskBit(platform::kCGEventKeyUp);

// Keeps the order of the passages, which lets the tests check them by index.
std::vector<EventPassage> noticesIn(const std::vector<EventPassage>& passages) {
  std::vector<EventPassage> found;
  for (const EventPassage& p : passages) {
    if (p.event.type == kNotice) found.push_back(p);
  }
  return found;
}

// Rounds to the nearest nanosecond: the product can land a fraction below the whole number, and a
// plain cast would then give one nanosecond less than the expected stamp.
std::uint64_t nanoseconds(double uptime) { return static_cast<std::uint64_t>(std::llround(uptime * 1e9)); }

// The seller works in Editor, in front; TextEdit waits behind with a field.
class SimFocusNotices : public SimFixture {
 protected:
  // The editor is activated last, once both apps have their windows, so that every test starts
  // with the keyboard there and TextEdit behind.
  SimFocusNotices() {
    serveMainRunLoop();
    editorWindow_ = editor_.window("Notes", {0, 30, 600, 400});
    editorWindow_.textArea("seller's text").focus();
    teWindow_ = te_.window("Untitled", {700, 100, 600, 400});
    field_ = teWindow_.textField("");
    editor_.activate();
  }
  // The main run loop and the workspace outlive the fixture, and the callouts registered with them
  // hold `this`. They are taken out here, while `noted_` and `mutex_` still exist.
  ~SimFocusNotices() override {
    for (platform::RunLoop::SourceId source : sources_) platform::RunLoop::main().removeSource(source);
    for (platform::WorkspaceObserverToken token : tokens_) platform::workspace().removeObserver(token);
  }

  // A tap (kept for the test) whose callout, on main, notes what it was shown and passes it (or
  // withholds it), `takes` seconds after it was called.
  void tap(std::optional<pid_t> pid, platform::CGEventMask mask, std::string name, bool withholds = false,
           double takes = 0) {
    // Name and settings are captured by value because the callout runs long after tap() has
    // returned.
    platform::TapCallback callout = [this, name, withholds, takes](platform::CGEventType type,
                                                                   const Event& e) -> Event {
      // Noted before the sleep, so the time kept is when the callout was called and not when it
      // finished.
      note(name + ":" + std::to_string(type));
      if (takes > 0) platform::sleepFor(takes);
      return withholds ? nullptr : e;
    };
    // With a pid the tap is made for that one process; with nullopt it is a session tap.
    TapPort port = pid ? platform::taps().tapCreateForPid(*pid, platform::kCGTailAppendEventTap,
                                                          platform::kCGEventTapOptionDefault, mask, callout)
                       : platform::taps().tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                                                    platform::kCGEventTapOptionDefault, mask, callout);
    const platform::RunLoop::SourceId source = platform::taps().createRunLoopSource(port);
    platform::RunLoop::main().addSource(source);
    sources_.push_back(source);
    ports_.push_back(port);
  }
  void observe(const char* name, std::string noted) {
    tokens_.push_back(platform::workspace().addObserverForName(
        name, [this, noted](const std::optional<platform::RunningApplication>& application) {
          // Only reports about TextEdit are noted. Going back to the editor between cases
          // activates an app too, and that must not count as the awaited report.
          if (application && application->processIdentifier == te_.pid()) note(noted);
        }));
  }
  struct Noted {
    std::string what;
    double time;
    // Times are compared exactly, so an expected time has to be built by the same sum the run
    // makes, such as `asked` plus a lag.
    friend bool operator==(const Noted&, const Noted&) = default;
    friend void PrintTo(const Noted& n, std::ostream* os) { *os << n.what << " at " << n.time; }
  };
  // Callouts write on main while the test body reads on its own thread, hence the lock around
  // every use of `noted_`.
  void note(std::string what) {
    std::lock_guard<std::mutex> guard(mutex_);
    noted_.push_back({std::move(what), now()});
  }
  std::vector<Noted> noted() {
    // Drained before the lock is taken: a callout still pending on main needs the same mutex in
    // note(), and waiting for it with the lock held would never end.
    drainMain();
    std::lock_guard<std::mutex> guard(mutex_);
    return noted_;
  }
  void forget() {
    // Draining first brings in what is still under way, which would otherwise be noted after the
    // clear and show up in the next case.
    drainMain();
    std::lock_guard<std::mutex> guard(mutex_);
    noted_.clear();
  }
  std::vector<EventPassage> notices() const { return noticesIn(world_.eventPassages()); }

  App editor_ = world_.app("Editor", "com.example.editor");
  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node editorWindow_, teWindow_, field_;
  std::vector<TapPort> ports_;
  std::vector<platform::RunLoop::SourceId> sources_;
  std::vector<platform::WorkspaceObserverToken> tokens_;
  std::mutex mutex_;
  std::vector<Noted> noted_;
};

TEST_F(SimFocusNotices, BothAppsAreToldOfAKeyboardFocusMoveWithTheCodeInForce) {
  struct Case {
    const char* what;
    bool activation;  // else an "AXFocused" write in the background app
    int lossCode;
  };
  const Case cases[] = {{"an AXFocused write", false, kFocusLossCode},
                        {"an AXFocused write, the other loss code", false, kFocusLossCodeOther},
                        {"an activation", true, kFocusLossCode},
                        {"an activation, the other loss code", true, kFocusLossCodeOther}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left the keyboard with TextEdit. Going back comes ahead of record(true), as
    // the checks below count only the four passages of the move under test.
    editor_.activate();
    world_.setFocusLossCode(c.lossCode);
    world_.record(true);
    te_.setFocusWrite({FocusWrite::Effect::takesKeyFocus});
    const double asked = now();
    if (c.activation) {
      te_.requestActivation();
    } else {
      ASSERT_EQ(ax().setAttributeValue(field_.element(), "AXFocused", true), platform::kAXErrorSuccess);
    }
    // An activation moves the keyboard after the front lag for it, a write after the write's own
    // delay.
    const double changed = asked + (c.activation ? FrontLags{}.keyFocus : FocusWrite{}.delay);
    platform::sleepFor(1);

    const std::vector<EventPassage> passages = notices();
    // Two notices, each posted and then delivered. This is an assertion because the loop indexes
    // two arrays of exactly four entries.
    ASSERT_EQ(passages.size(), 4u);
    const EventStep steps[] = {EventStep::posted, EventStep::delivered, EventStep::posted, EventStep::delivered};
    const pid_t receivers[] = {editor_.pid(), editor_.pid(), te_.pid(), te_.pid()};
    for (std::size_t i = 0; i < passages.size(); ++i) {
      EXPECT_EQ(passages[i].step, steps[i]) << i;
      EXPECT_EQ(passages[i].pid, receivers[i]) << i;
      // No tap is in the way here, so posting and delivery fall at the same instant, for the
      // losing app and the gaining one alike.
      EXPECT_EQ(passages[i].time, changed) << i;
      const EventRecord& e = passages[i].event;
      EXPECT_EQ(e.integer(platform::kCGEventTargetUnixProcessID), receivers[i]);
      // Field 73 carries the pid of the other side: the editor's notice names TextEdit, and
      // TextEdit's names the editor.
      EXPECT_EQ(e.integer(73), receivers[i] == editor_.pid() ? te_.pid() : editor_.pid());
      EXPECT_EQ(e.timestamp, nanoseconds(changed));
      // From the window server: neither ours nor hardware.
      EXPECT_EQ(e.integer(platform::kCGEventSourceUnixProcessID), world_.windowServerPid());
      EXPECT_NE(e.integer(platform::kCGEventSourceUnixProcessID), platform::processIdentifier());
      EXPECT_NE(e.integer(platform::kCGEventSourceStateID), platform::kCGEventSourceStateHIDSystemState);
      // Only the low 16 bits name the notice.
      EXPECT_NE(e.integer(64) >> 16, 0);
    }
    // Indexes 1 and 3 are the two deliveries, the editor's loss first and TextEdit's gain second.
    EXPECT_EQ(passages[1].event.integer(64) & 0xFFFF, c.lossCode);
    EXPECT_EQ(passages[3].event.integer(64) & 0xFFFF, kFocusGainCode);
    // Being told of the loss is what changes the editor's belief, so it holds for a mere focus
    // write as well as for an activation.
    EXPECT_FALSE(editor_.believesActive());
  }
}

TEST_F(SimFocusNotices, OnlyTheReceiversTapsSeeANoticeAndOneCanWithholdIt) {
  // This mask asks for the notices too, so its absence from `seen` shows that they don't pass
  // session taps.
  tap(std::nullopt, kNotices | kKeys, "session");
  tap(editor_.pid(), kNotices, "editor", true);
  tap(te_.pid(), kNotices, "te");
  world_.record(true);
  te_.requestActivation();
  platform::sleepFor(1);

  std::vector<std::string> seen;
  for (const Noted& n : noted()) seen.push_back(n.what);
  EXPECT_EQ(seen, (std::vector<std::string>{"editor:21", "te:21"}));
  const std::vector<EventPassage> passages = notices();
  ASSERT_EQ(passages.size(), 4u);
  // Withholding takes the place of the delivery, which keeps the count at four.
  EXPECT_EQ(passages[1].step, EventStep::withheld);
  EXPECT_EQ(passages[1].tap, 2u);  // the editor's, the second tap made
  EXPECT_EQ(passages[1].pid, editor_.pid());
  EXPECT_EQ(passages[3].step, EventStep::delivered);
  EXPECT_EQ(passages[3].pid, te_.pid());
  EXPECT_TRUE(editor_.believesActive());  // never told
  // Two notices were posted, yet neither state's event counter has counted them.
  for (platform::CGEventSourceStateID state :
       {platform::kCGEventSourceStateHIDSystemState, platform::kCGEventSourceStateCombinedSessionState}) {
    EXPECT_EQ(platform::hid().counterForEventType(state, kNotice), 0u);
  }
}

TEST_F(SimFocusNotices, AnAppWithoutAProcessIsToldNothingAndTheOtherSideIsNone) {
  world_.record(true);
  editor_.quit();
  platform::sleepFor(1);
  // The editor's loss is dropped; TextEdit, whose window is in front now, gains the focus from no app.
  const std::vector<EventPassage> passages = notices();
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[1].step, EventStep::delivered);
  EXPECT_EQ(passages[1].pid, te_.pid());
  EXPECT_EQ(passages[1].event.integer(64) & 0xFFFF, kFocusGainCode);
  // With no app on the losing side, the field for the other side is 0.
  EXPECT_EQ(passages[1].event.integer(73), 0);
}

// A notice waits its turn in the event stream (here behind the editor's slow tap): an app that ends
// before its notice's turn is told nothing, and no tap of it sees the notice.
TEST_F(SimFocusNotices, AnAppThatEndsBeforeItsNoticesTurnIsToldNothing) {
  // The editor's callout holds the stream for 0.3 s. TextEdit quits 0.1 s after the request, while
  // its own notice is still queued behind that callout.
  tap(editor_.pid(), kNotices, "editor", false, 0.3);
  tap(te_.pid(), kNotices, "te");
  world_.record(true);
  te_.requestActivation();
  platform::sleepFor(0.1);
  te_.quit();
  platform::sleepFor(1);
  std::vector<std::string> seen;
  for (const Noted& n : noted()) seen.push_back(n.what);
  // Only the first entry and the absence of "te:21" are checked, which leaves room for more
  // notices to the editor once TextEdit is gone.
  EXPECT_EQ(seen.front(), "editor:21");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "te:21"), 0);
  // The step is not looked at, so TextEdit's notice may not even appear as posted.
  for (const EventPassage& p : notices()) EXPECT_NE(p.pid, te_.pid()) << static_cast<int>(p.step);
}

// The loss notice the editor's tap sees against the workspace's did-activate for TextEdit, both on main.
TEST_F(SimFocusNotices, NoticesAndTheWorkspacesReportComeInTheStagedOrder) {
  using Order = NoticeTiming::Order;
  struct Case {
    const char* what;
    NoticeTiming timing;
    FrontLags lags;
    double noticeAt;  // after the activation was asked for
    double reportAt;
    bool noticeFirst;
  };
  const double key = FrontLags{}.keyFocus;
  const double workspace = FrontLags{}.workspace;
  // Whichever comes second waits for the first. With notices first and 250 ms late, the report is
  // held from its own lag until key + 0.25; with workspace first and no delay, the notice is held
  // from the key lag until the workspace's. In three cases both times are equal, and only the
  // order in the list tells them apart.
  const Case cases[] = {
      {"notices first", {Order::noticesFirst, 0}, {}, key, workspace, true},
      {"notices first, without lags", {Order::noticesFirst, 0}, {0, 0, 0}, 0, 0, true},
      {"notices first, 250 ms late", {Order::noticesFirst, 0.25}, {}, key + 0.25, key + 0.25, true},
      {"workspace first", {Order::workspaceFirst, 0}, {}, workspace, workspace, false},
      {"workspace first, notices 250 ms late", {Order::workspaceFirst, 0.25}, {}, key + 0.25, workspace, false},
  };
  tap(editor_.pid(), kNotices, "loss");
  observe(platform::NSWorkspaceDidActivateApplicationNotification, "did-activate");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor_.activate();
    world_.setFrontLags(c.lags);
    world_.setNoticeTiming(c.timing);
    world_.record(true);
    // The editor's tap also sees the gain notice from the activation above, noted as "loss:21"
    // like any other, so the list is emptied after the setup and before the request.
    forget();
    const double asked = now();
    te_.requestActivation();
    platform::sleepFor(1);
    const Noted notice{"loss:21", asked + c.noticeAt};
    const Noted report{"did-activate", asked + c.reportAt};
    EXPECT_EQ(noted(), c.noticeFirst ? (std::vector<Noted>{notice, report}) : (std::vector<Noted>{report, notice}));
    // Late or not, a notice carries the time of the change.
    const std::vector<EventPassage> passages = notices();
    ASSERT_FALSE(passages.empty());
    EXPECT_EQ(passages.front().event.timestamp, nanoseconds(asked + c.lags.keyFocus));
  }
}

// Everything at once, on a fresh world: the seller types while an "AXFocused" write moves the keyboard
// focus, and the editor's tap withholds its notices.
std::vector<JournalEntry> runTransfer() {
  // The main run loop is shared by the whole process, so anything left in it by an earlier test
  // could change the journal.
  platform::RunLoop::main().reset();
  std::vector<JournalEntry> journal;
  {
    // Declared before the world and so destroyed after it. The clock starts at 1000, which puts
    // the typing at 1000.01 10 ms into the run.
    platform::VirtualTime time(1000);
    World world;
    platform::Thread main("main", [] { platform::RunLoop::main().run(); });
    App editor = world.app("Editor", "com.example.editor");
    editor.window("Notes", {0, 30, 600, 400}).textArea("").focus();
    App te = world.app("TextEdit", "com.apple.TextEdit");
    te.setFocusWrite({FocusWrite::Effect::takesKeyFocus});
    const Node field = te.window("Untitled", {700, 100, 600, 400}).textField("");
    editor.activate();
    // Keys are in the mask as well and are handed on unchanged, so the typing passes through the
    // same callout that withholds the notices.
    const TapPort withholding = platform::taps().tapCreateForPid(
        editor.pid(), platform::kCGTailAppendEventTap, platform::kCGEventTapOptionDefault, kNotices | kKeys,
        [](platform::CGEventType type, const Event& e) { return type == kNotice ? nullptr : e; });
    const platform::RunLoop::SourceId source = platform::taps().createRunLoopSource(withholding);
    platform::RunLoop::main().addSource(source);
    world.seller().at(1000.01).type("Hello there");
    platform::sleepFor(0.205);  // between two of the seller's events: no two threads act at one instant
    platform::axBackend().setAttributeValue(field.element(), "AXFocused", true);
    // Leaves time for the rest of the typing and for the delayed focus move.
    platform::sleepFor(2);
    platform::RunLoop::main().removeSource(source);
    platform::RunLoop::main().stop();
    // Once main has ended, nothing on it can add to the journal, which is copied out before the
    // world is destroyed.
    main.join();
    journal = world.journal();
  }
  platform::RunLoop::main().reset();
  return journal;
}

TEST(SimFocusNoticesDeterminism, TheSameScenarioGivesTheSameJournalEveryRun) {
  const std::vector<JournalEntry> first = runTransfer();
  std::vector<EventPassage> passages;
  for (const JournalEntry& entry : first) {
    if (const auto* p = std::get_if<EventPassage>(&entry)) passages.push_back(*p);
  }
  // Without this, runs in which the focus never moved would also agree with each other. The four
  // are posted and withheld for the editor, posted and delivered for TextEdit.
  ASSERT_EQ(noticesIn(passages).size(), 4u);
  // Nine more runs are compared with the first, ten in all, each on a new world and clock.
  for (int run = 1; run < 10; ++run) EXPECT_EQ(runTransfer(), first) << "run " << run;
}

}  // namespace
}  // namespace tolka::sim
