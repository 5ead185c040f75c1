// The seller as a script: the hardware events each step sends, at which virtual times, and what the
// window server does with clicks and command-Tab.
#include "platform/sim/seller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "platform/taps.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::CGEventFlags;
using platform::CGEventType;

// Short names for the tables of expected events below.
constexpr CGEventFlags kShift = platform::kCGEventFlagMaskShift;
constexpr CGEventFlags kOption = platform::kCGEventFlagMaskAlternate;
constexpr CGEventFlags kCommand = platform::kCGEventFlagMaskCommand;
// Quartz numbers these three 10, 11 and 12; the last test of this file logs types as decimal
// strings, so a key-down appears there as "10".
constexpr CGEventType kDown = platform::kCGEventKeyDown;
constexpr CGEventType kUp = platform::kCGEventKeyUp;
constexpr CGEventType kFlags = platform::kCGEventFlagsChanged;

// Works by the numbering of event types: the left and right button events, moves and drags are 1
// to 7, below key-down at 10. A wheel event is 22 and so is not counted here; code that wants it
// has to name it as well.
bool isMouse(CGEventType type) { return type < platform::kCGEventKeyDown; }

// The device-independent modifier bits of hardware flags (the rest names keys' sides and coalescing).
CGEventFlags modifiers(CGEventFlags flags) { return flags & 0xFFFF0000; }
// Reads the modifiers the hardware state holds at this virtual instant, which is how a test sees a
// modifier still held in the middle of a script.
CGEventFlags hidModifiers() {
  return modifiers(platform::hid().flagsState(platform::kCGEventSourceStateHIDSystemState));
}

// One event of the seller: when (after the step began), its type, its key code (keyboard) or click state
// (mouse), flags, text and whether it is an auto-repeat.
struct Sent {
  // Seconds, compared with the passage's time less the start that was read just before the script
  // ran.
  double at;
  CGEventType type;
  std::int64_t field;
  CGEventFlags flags;
  // Left out in the rows for modifiers and the mouse, which must then carry no text at all.
  std::u16string text = {};
  bool repeat = false;
};

// The seller works in Editor, in front; TextEdit and Notes wait behind.
class SimSeller : public SimFixture {
 protected:
  // Activates Editor last, once its text area has the focus, so that typed keys have a receiver.
  // The three windows do not overlap, so a point names one receiver: {300, 200} lies in Editor's
  // window and {900, 300} in TextEdit's.
  SimSeller() {
    serveMainRunLoop();
    editorWindow_ = editor_.window("Notes", {0, 30, 600, 400});
    editorWindow_.textArea("").focus();
    teWindow_ = te_.window("Untitled", {700, 100, 600, 400});
    notes_.window("Note", {100, 500, 300, 300});
    editor_.activate();
  }
  // Runs before the members and the base class go, so the sources leave the main run loop while
  // its thread still serves it.
  ~SimSeller() override {
    for (platform::RunLoop::SourceId source : sources_) platform::RunLoop::main().removeSource(source);
  }

  // One event leaves a passage at each step it takes, so a single step has to be picked before
  // events can be counted. The order of the record is kept.
  std::vector<EventPassage> passages(EventStep step) const {
    std::vector<EventPassage> found;
    for (const EventPassage& p : world_.eventPassages()) {
      if (p.step == step) found.push_back(p);
    }
    return found;
  }
  // Compares the events that entered as input since recording was last switched on with the
  // expected ones, one for one. The size check comes first because the loop indexes both lists
  // together; a failed ASSERT leaves this helper, not the test that called it.
  void expectSent(const std::vector<Sent>& expected, double start) {
    const std::vector<EventPassage> entered = passages(EventStep::input);
    ASSERT_EQ(entered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const Sent& want = expected[i];
      const EventRecord& e = entered[i].event;
      // The expected times are sums of decimal fractions, which doubles do not hold exactly, hence
      // the tolerance of a nanosecond.
      EXPECT_NEAR(entered[i].time - start, want.at, 1e-9);
      // The stamp is the time of entry in whole nanoseconds: an event entering at 1000.03 s
      // carries 1000030000000.
      EXPECT_EQ(e.timestamp, static_cast<std::uint64_t>(std::llround(entered[i].time * 1e9)));
      EXPECT_EQ(e.type, want.type);
      // The two kinds of event keep their number in different fields. A wheel event takes the
      // keyboard branch and is expected to hold 0 there.
      EXPECT_EQ(e.integer(isMouse(want.type) ? platform::kCGMouseEventClickState : platform::kCGKeyboardEventKeycode),
                want.field);
      EXPECT_EQ(modifiers(e.flags), want.flags);
      EXPECT_EQ(e.unicode, want.text);
      EXPECT_EQ(e.integer(platform::kCGKeyboardEventAutorepeat), want.repeat ? 1 : 0);
      // Marks the event as coming from the hardware.
      EXPECT_EQ(e.integer(platform::kCGEventSourceStateID), platform::kCGEventSourceStateHIDSystemState);
    }
  }
  std::uint32_t hidCount(CGEventType type) {
    return platform::hid().counterForEventType(platform::kCGEventSourceStateHIDSystemState, type);
  }

  // The base class has already built world_ when these initialisers run, so the apps exist before
  // the constructor body gives them windows.
  App editor_ = world_.app("Editor", "com.example.editor");
  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  App notes_ = world_.app("Notes", "com.apple.Notes");
  Node editorWindow_, teWindow_;
  // Kept as members because a tap goes away when its port and source are released.
  std::vector<platform::TapPort> ports_;
  std::vector<platform::RunLoop::SourceId> sources_;
};

// Runs all scripts one after another in the same world, so the order of the cases matters: the
// pointer stays where a case left it, and a later case at that point expects no move event first.
// In the first case the second letter is due 0.08 after the first; shift goes down at that moment,
// which puts the key itself one step later, at 0.09.
TEST_F(SimSeller, EachStepSendsItsHardwareEventsAtExactTimes) {
  struct Case {
    const char* what;
    KeyboardLayout layout;
    std::function<void(Seller&)> script;
    std::vector<Sent> sent;
  };
  const Case cases[] = {
      {"a capital letter, shift around it",
       KeyboardLayout::us(),
       [](Seller& s) { s.type("aA"); },
       {{0, kDown, 0, 0, u"a"},
        {0.03, kUp, 0, 0, u"a"},
        {0.08, kFlags, 56, kShift},
        {0.09, kDown, 0, kShift, u"A"},
        {0.12, kUp, 0, kShift, u"A"},
        {0.13, kFlags, 56, 0}}},
      {"an @ on the German layout, option around it",
       KeyboardLayout::german(),
       [](Seller& s) { s.type("@"); },
       {{0, kFlags, 58, kOption},
        {0.01, kDown, 37, kOption, u"@"},
        {0.04, kUp, 37, kOption, u"@"},
        {0.05, kFlags, 58, 0}}},
      {"a line feed is Return, at a slower pace",
       KeyboardLayout::us(),
       [](Seller& s) { s.type("a\n", 0.2); },
       {{0, kDown, 0, 0, u"a"}, {0.03, kUp, 0, 0, u"a"}, {0.2, kDown, 36, 0, u"\r"}, {0.23, kUp, 36, 0, u"\r"}}},
      {"a held key repeats until its key-up",
       KeyboardLayout::us(),
       [](Seller& s) { s.press(0, 0.6); },
       {{0, kDown, 0, 0, u"a"},
        {0.375, kDown, 0, 0, u"a", true},
        {0.465, kDown, 0, 0, u"a", true},
        {0.555, kDown, 0, 0, u"a", true},
        {0.6, kUp, 0, 0, u"a"}}},
      {"a key let go as its first repeat would come does not repeat",
       KeyboardLayout::us(),
       [](Seller& s) { s.press(0, Seller::kRepeatDelay); },
       {{0, kDown, 0, 0, u"a"}, {0.375, kUp, 0, 0, u"a"}}},
      {"held modifiers reach the keys",
       KeyboardLayout::us(),
       [](Seller& s) {
         // Command is let go first, so the flags shrink from both modifiers to shift alone and
         // then to none. The steps are 0.01 apart except for the key, which is held for 0.03.
         s.modifierDown(kCommand).modifierDown(kShift).press(0).modifierUp(kCommand).modifierUp(kShift);
       },
       {{0, kFlags, 55, kCommand},
        {0.01, kFlags, 56, kCommand | kShift},
        {0.02, kDown, 0, kCommand | kShift, u"A"},
        {0.05, kUp, 0, kCommand | kShift, u"A"},
        {0.06, kFlags, 55, kShift},
        {0.07, kFlags, 56, 0}}},
      {"a double click, the pointer moving there first",
       KeyboardLayout::us(),
       [](Seller& s) {
         // The pointer is elsewhere, so a move comes first and the press one step later. Each
         // press lasts 0.05 and the second follows the first release by 0.1, at 0.16, carrying
         // click state 2.
         s.click({300, 200}, 2);
       },
       {{0, platform::kCGEventMouseMoved, 0, 0},
        {0.01, platform::kCGEventLeftMouseDown, 1, 0},
        {0.06, platform::kCGEventLeftMouseUp, 1, 0},
        {0.16, platform::kCGEventLeftMouseDown, 2, 0},
        {0.21, platform::kCGEventLeftMouseUp, 2, 0}}},
      {"clicks at one point count on within the double-click interval, and start over after it",
       KeyboardLayout::us(),
       [](Seller& s) {
         // The previous case left the pointer here, so there is no move. The second press comes at
         // 0.05 + 0.3 + 0.01 = 0.36, close enough to the first to count as click 2. The third
         // comes at 0.41 + 0.6 + 0.01 = 1.02, which is 0.66 after the second, and counts as 1
         // again.
         s.click({300, 200}).wait(0.3).click({300, 200}).wait(0.6).click({300, 200});
       },
       {{0, platform::kCGEventLeftMouseDown, 1, 0},
        {0.05, platform::kCGEventLeftMouseUp, 1, 0},
        {0.36, platform::kCGEventLeftMouseDown, 2, 0},
        {0.41, platform::kCGEventLeftMouseUp, 2, 0},
        {1.02, platform::kCGEventLeftMouseDown, 1, 0},
        {1.07, platform::kCGEventLeftMouseUp, 1, 0}}},
      {"a turn of the wheel where the pointer is",
       KeyboardLayout::us(),
       [](Seller& s) { s.scroll(-30, 4); },
       {{0, platform::kCGEventScrollWheel, 0, 0}}},
      {"a drag: the press, dragged events every sixtieth of a second, the release",
       KeyboardLayout::us(),
       [](Seller& s) {
         // In 0.05 s there are three sixtieths, so three dragged events follow the press at 0.01,
         // the last of them at 0.06 on the end point. The release comes one step after it.
         s.drag({300, 210}, {330, 210}, 0.05);
       },
       {{0, platform::kCGEventMouseMoved, 0, 0},
        {0.01, platform::kCGEventLeftMouseDown, 1, 0},
        {0.01 + 0.05 / 3, platform::kCGEventLeftMouseDragged, 1, 0},
        {0.01 + 0.1 / 3, platform::kCGEventLeftMouseDragged, 1, 0},
        {0.06, platform::kCGEventLeftMouseDragged, 1, 0},
        {0.07, platform::kCGEventLeftMouseUp, 1, 0}}},
      {"a drag with the right button, the pointer already there",
       KeyboardLayout::us(),
       [](Seller& s) {
         // Starts where the previous drag ended, hence no move. The drag is shorter than a
         // sixtieth of a second and still sends one dragged event, at its end.
         s.drag({330, 210}, {330, 240}, 0.01, platform::kCGMouseButtonRight);
       },
       {{0, platform::kCGEventRightMouseDown, 1, 0},
        {0.01, platform::kCGEventRightMouseDragged, 1, 0},
        {0.02, platform::kCGEventRightMouseUp, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world_.keyboard().select(c.layout);
    // Starts an empty record, so the passages of earlier cases are not counted against this one.
    world_.record(true);
    const double start = now();
    c.script(world_.seller());
    // Outlasts the longest script, which ends at 1.07, and leaves so long a pause that the next
    // case's first click counts as 1.
    platform::sleepFor(2);
    expectSent(c.sent, start);
    // Each script has to let go of its modifiers, or they would colour the events of the next
    // case.
    EXPECT_EQ(hidModifiers(), 0u);
  }
}

// The text is checked as a whole before anything is sent: "abc" on a layout without b must not
// even send the a.
TEST_F(SimSeller, TextNoSingleKeyTypesSendsNothing) {
  world_.keyboard().select(KeyboardLayout::us().lacking(u"b"));
  world_.record(true);
  EXPECT_THROW(world_.seller().type("abc"), std::invalid_argument);
  EXPECT_THROW(world_.seller().type("é"), std::invalid_argument);  // option-e is a dead key
  // With no layout selected there is no key for a plain letter either.
  world_.keyboard().select(std::nullopt);
  EXPECT_THROW(world_.seller().type("a"), std::invalid_argument);
  // Gives events scheduled for later the time to appear before the record is found empty.
  platform::sleepFor(1);
  EXPECT_TRUE(world_.eventPassages().empty());
}

// A press on a window: the app of a background window is activated after the press reached it; a press
// in the active app's own window changes nothing.
TEST_F(SimSeller, AClickOnABackgroundWindowActivatesItsApp) {
  // The receiver and window are what the press must be addressed to; the last field tells whether
  // the press also brings that app to the front.
  struct Case {
    const char* what;
    platform::Point point;
    pid_t receiver;
    std::uint32_t window;
    bool activates;
  };
  // The click in Editor's own window has to come first, since the second case leaves TextEdit
  // active.
  const Case cases[] = {{"own window", {300, 200}, editor_.pid(), editorWindow_.number(), false},
                        {"background window", {900, 300}, te_.pid(), teWindow_.number(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world_.record(true);
    // Building the fixture has already changed the focus, so only the changes beyond this count
    // belong to the click.
    const std::size_t changes = world_.focusChanges().size();
    const double start = now();
    world_.seller().click(c.point);
    platform::sleepFor(1);
    const double down = start + Seller::kStep;  // after the move
    std::vector<EventPassage> delivered = passages(EventStep::delivered);
    // At least the move, the press and the release. Activation adds notices to the delivered
    // events, so the exact number is left open; the press is second in both cases.
    ASSERT_GE(delivered.size(), 3u);
    const EventRecord& press = delivered[1].event;
    EXPECT_EQ(press.type, platform::kCGEventLeftMouseDown);
    EXPECT_EQ(delivered[1].pid, c.receiver);
    EXPECT_EQ(press.integer(platform::kCGMouseEventWindowUnderMousePointer), c.window);
    EXPECT_EQ(press.location, c.point);
    const std::vector<FocusChange> after = world_.focusChanges();
    ASSERT_EQ(after.size(), changes + (c.activates ? 1 : 0));
    EXPECT_EQ(world_.frontmost(), c.activates ? te_.pid() : editor_.pid());
    // The checks below look at the newest focus change, which without an activation would be an
    // older one that has nothing to do with the click.
    if (!c.activates) continue;
    EXPECT_NEAR(after.back().time, down + FrontLags{}.keyFocus, 1e-9);
    EXPECT_EQ(after.back().to.owner, te_.pid());
    // The press reaches TextEdit before the notices of its activation.
    const std::vector<EventPassage> all = world_.eventPassages();
    // Zero can stand for "not found" because the record opens with the seller's move. A notice
    // that never came leaves noticeAt at 0 and fails the comparison below.
    std::size_t pressAt = 0, noticeAt = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].step == EventStep::delivered && all[i].event.type == platform::kCGEventLeftMouseDown) pressAt = i;
      if (all[i].event.type == 21 && noticeAt == 0) noticeAt = i;
    }
    EXPECT_LT(pressAt, noticeAt);
  }
}

// A scroll and a drag are input as the HID state counts it; the wheel goes to the window under the
// pointer, which it leaves where it is; a drag's events go to the window pressed in, whose app the press
// activates, and leave the pointer at its end.
TEST_F(SimSeller, AScrollAndADragAreInputThatReachesTheWindowsTheyBeganIn) {
  world_.record(true);
  const platform::Point inEditor{300, 200};
  world_.seller().move(inEditor).scroll(-30, 4);
  platform::sleepFor(0.5);
  EXPECT_EQ(hidCount(platform::kCGEventScrollWheel), 1u);
  // The move takes the first step, so the wheel turns at 0.01 and is 0.49 old after half a second.
  EXPECT_NEAR(platform::hid().secondsSinceLastEventType(platform::kCGEventSourceStateHIDSystemState,
                                                        platform::kCGEventScrollWheel),
              0.49, 1e-9);
  std::vector<EventPassage> delivered = passages(EventStep::delivered);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].pid, editor_.pid());
  EXPECT_EQ(delivered[1].event.integer(platform::kCGScrollWheelEventPointDeltaAxis1), -30);
  EXPECT_EQ(delivered[1].event.integer(platform::kCGScrollWheelEventPointDeltaAxis2), 4);
  EXPECT_EQ(delivered[1].event.integer(platform::kCGScrollWheelEventIsContinuous), 1);
  EXPECT_EQ(world_.pointer(), inEditor);

  // From TextEdit's window out over the editor's.
  world_.seller().drag({900, 300}, inEditor, 0.5);
  // Long enough for the whole drag: move, press at 0.01, half a second of dragging, release at
  // 0.52.
  platform::sleepFor(1);
  EXPECT_EQ(hidCount(platform::kCGEventLeftMouseDown), 1u);
  // Sixty events a second for half a second.
  EXPECT_EQ(hidCount(platform::kCGEventLeftMouseDragged), 30u);
  EXPECT_EQ(hidCount(platform::kCGEventLeftMouseUp), 1u);
  EXPECT_NEAR(platform::hid().secondsSinceLastEventType(platform::kCGEventSourceStateHIDSystemState,
                                                        platform::kCGEventLeftMouseDragged),
              1 - 0.01 - 0.5, 1e-9);
  delivered.clear();
  // Activating TextEdit delivers notices as well, which would upset the count and the indices
  // below.
  for (const EventPassage& p : passages(EventStep::delivered)) {
    if (isMouse(p.event.type) || p.event.type == platform::kCGEventScrollWheel) delivered.push_back(p);
  }
  // The move and the wheel of the first half, then the drag's move, press, 30 dragged events and
  // release.
  ASSERT_EQ(delivered.size(), 2u + 1 + 1 + 30 + 1);
  // Index 3 is the press. The drag ends over Editor's window, yet its events keep going to
  // TextEdit, where it began.
  for (std::size_t i = 3; i < delivered.size(); ++i) EXPECT_EQ(delivered[i].pid, te_.pid()) << i;
  // The first dragged event: 600 points to the left in 30 equal parts.
  EXPECT_DOUBLE_EQ(delivered[4].event.number(platform::kCGMouseEventDeltaX), -20);
  EXPECT_EQ(world_.frontmost(), te_.pid());
  EXPECT_EQ(world_.pointer(), inEditor);
}

// The app switcher goes back through the apps by their last activation, as command comes up.
TEST_F(SimSeller, CommandTabActivatesTheAppActiveBeforeTheActiveOne) {
  // Activated from the last to the first, which makes the order of recent use Editor, TextEdit,
  // Notes.
  notes_.activate();
  te_.activate();
  editor_.activate();
  world_.record(true);
  const double start = now();
  world_.seller().commandTab();
  // Half a step in, command is down and Tab has not been pressed yet.
  platform::sleepFor(Seller::kStep / 2);
  EXPECT_EQ(hidModifiers(), kCommand);
  platform::sleepFor(1);
  expectSent({{0, kFlags, 55, kCommand},
              {0.01, kDown, 48, kCommand, u"\t"},
              {0.04, kUp, 48, kCommand, u"\t"},
              {0.05, kFlags, 55, 0}},
             start);
  EXPECT_EQ(world_.keyFocus().owner, te_.pid());
  // The switch happens as command comes up at 0.05, not at the Tab, and the keyboard focus follows
  // after its usual lag.
  EXPECT_NEAR(world_.focusChanges().back().time, start + 0.05 + FrontLags{}.keyFocus, 1e-9);
  EXPECT_EQ(hidModifiers(), 0u);

  // Back and forth between the last two; two Tabs with command held reach the third.
  world_.seller().commandTab();
  platform::sleepFor(1);
  EXPECT_EQ(world_.keyFocus().owner, editor_.pid());
  // Two switches have brought the order back to Editor, TextEdit, Notes, so the second Tab lands
  // on Notes.
  world_.seller().modifierDown(kCommand).press(Seller::kTab).press(Seller::kTab).modifierUp(kCommand);
  platform::sleepFor(1);
  EXPECT_EQ(world_.keyFocus().owner, notes_.pid());
  EXPECT_EQ(world_.frontmost(), notes_.pid());
}

TEST_F(SimSeller, UnseenPressesMoveTheHIDStateAndReachTheAppPastEveryTap) {
  std::vector<std::string> seen;
  const platform::CGEventMask mask = platform::eventMaskBit(kDown) | platform::eventMaskBit(kUp) |
                                     platform::eventMaskBit(platform::kCGEventLeftMouseDown);
  // Makes two taps with the same callout: without a pid one on the whole session, with a pid one
  // on Editor's own events.
  for (const std::optional<pid_t>& pid : {std::optional<pid_t>{}, std::optional<pid_t>{editor_.pid()}}) {
    const auto callout = [&seen](CGEventType type, const platform::Event& e) {
      seen.push_back(std::to_string(type));
      return e;
    };
    const platform::TapPort port =
        pid ? platform::taps().tapCreateForPid(*pid, platform::kCGTailAppendEventTap,
                                               platform::kCGEventTapOptionDefault, mask, callout)
            : platform::taps().tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                                         platform::kCGEventTapOptionDefault, mask, callout);
    ports_.push_back(port);
    sources_.push_back(platform::taps().createRunLoopSource(port));
    platform::RunLoop::main().addSource(sources_.back());
  }
  world_.record(true);
  world_.seller().unseenPress(0).unseenClick({300, 200});
  platform::sleepFor(1);
  // The callouts run on the main run loop's thread; one still queued there must have run before
  // the list is found empty.
  drainMain();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(hidCount(kDown), 1u);
  EXPECT_EQ(hidCount(platform::kCGEventLeftMouseDown), 1u);
  const std::vector<EventPassage> delivered = passages(EventStep::delivered);
  ASSERT_EQ(delivered.size(), 5u);  // key down and up, the move, press down and up
  for (const EventPassage& p : delivered) EXPECT_EQ(p.pid, editor_.pid());

  // The same press seen: both taps are shown it.
  world_.seller().press(0);
  platform::sleepFor(1);
  drainMain();
  // Key-down and then key-up, each shown once by the session's tap and once by Editor's.
  EXPECT_EQ(seen, (std::vector<std::string>{"10", "10", "11", "11"}));
}

}  // namespace
}  // namespace tolka::sim
