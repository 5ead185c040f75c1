/*
 * Checks the input-state tables behind platform::hid(): for the HID system state and the combined
 * session state, a count and an age per event type, and the modifier flags held. The events are
 * built through the events backend, then fed in as hardware, posted at a tap or posted to a
 * process, and the tables are read afterwards. The fixture's helpers wrap those steps. Ages are
 * compared exactly, so the tests count on the simulated clock moving by just what sleepFor asks.
 */
#include "platform/sim/hid_state.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::CGEventType;
using platform::Event;
using platform::kCGEventSourceStateCombinedSessionState;
using platform::kCGEventSourceStateHIDSystemState;

class SimHIDState : public SimFixture {
 protected:
  platform::HIDBackend& hid() { return platform::hid(); }
  platform::EventsBackend& events() { return platform::events(); }

  Event key(bool down) { return events().createKeyboardEvent(nullptr, 0, down); }
  Event click() { return events().createMouseEvent(nullptr, platform::kCGEventLeftMouseDown, {10, 10}, 0); }
  // A flags-changed event is made by retyping a keyboard event and then giving it the complete set
  // of modifiers held, so 0 means that none is down.
  Event flags(platform::CGEventFlags held) {
    const Event e = events().createKeyboardEvent(nullptr, 55, true);
    events().setType(e, platform::kCGEventFlagsChanged);
    events().setFlags(e, held);
    return e;
  }
  // Hands the event's contents straight to the simulated HID instead of posting them, so it counts
  // as device input whatever setPostedInput says.
  void hardware(const Event& e) { world_.hid().hardware(QuartzEvents::contents(e)); }
  std::uint32_t count(platform::CGEventSourceStateID state, CGEventType type) {
    return hid().counterForEventType(state, type);
  }
  double since(platform::CGEventSourceStateID state, CGEventType type) {
    return hid().secondsSinceLastEventType(state, type);
  }
};

// Who moves which table: the seller's hardware, posts at each tap, posts to a process, under both
// behaviours of posts at the HID tap.
TEST_F(SimHIDState, OnlyHardwareAndPostsAtTheHIDOrSessionMoveTheTables) {
  struct Case {
    const char* what;
    PostedInput posted;
    int route;  // -1 hardware, -2 to a process, else the tap posted at
    bool hidMoves;
    bool sessionMoves;
  };
  // The PostedInput setting makes a difference at the HID tap alone: countsAtHID moves both tables
  // there, hardwareOnly just the session's.
  const Case cases[] = {
      {"hardware", PostedInput::countsAtHID, -1, true, true},
      {"hardware, hardware only", PostedInput::hardwareOnly, -1, true, true},
      {"to a process", PostedInput::countsAtHID, -2, false, false},
      {"to a process, hardware only", PostedInput::hardwareOnly, -2, false, false},
      {"at the HID tap", PostedInput::countsAtHID, platform::kCGHIDEventTap, true, true},
      {"at the HID tap, hardware only", PostedInput::hardwareOnly, platform::kCGHIDEventTap, false, true},
      {"at the session tap", PostedInput::countsAtHID, platform::kCGSessionEventTap, false, true},
      {"at the annotated session tap", PostedInput::countsAtHID, platform::kCGAnnotatedSessionEventTap, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world_.hid().setPostedInput(c.posted);
    // One world serves all the cases and its counters run on, so each case compares with the
    // counts from before its own event.
    const std::uint32_t hidBefore = count(kCGEventSourceStateHIDSystemState, platform::kCGEventLeftMouseDown);
    const std::uint32_t sessionBefore = count(kCGEventSourceStateCombinedSessionState, platform::kCGEventLeftMouseDown);
    // The gap makes an age of 0 mean this case's event. Without it the click of the case before
    // would still be 0 seconds old, and a table that did not move would look as if it had.
    platform::sleepFor(5);
    const Event e = click();
    if (c.route == -1)
      hardware(e);
    else if (c.route == -2)
      events().postToPid(321, e);
    else
      events().post(static_cast<platform::CGEventTapLocation>(c.route), e);

    EXPECT_EQ(count(kCGEventSourceStateHIDSystemState, platform::kCGEventLeftMouseDown) - hidBefore,
              c.hidMoves ? 1u : 0u);
    EXPECT_EQ(count(kCGEventSourceStateCombinedSessionState, platform::kCGEventLeftMouseDown) - sessionBefore,
              c.sessionMoves ? 1u : 0u);
    EXPECT_EQ(since(kCGEventSourceStateHIDSystemState, platform::kCGEventLeftMouseDown) == 0, c.hidMoves);
    EXPECT_EQ(since(kCGEventSourceStateCombinedSessionState, platform::kCGEventLeftMouseDown) == 0, c.sessionMoves);
  }
}

TEST_F(SimHIDState, RepeatsAreInputButNotCountedAndUnseenTypesDateFromTheStart) {
  platform::sleepFor(3);
  // No event has come yet, so both ages run from the simulated start, 3 seconds ago.
  EXPECT_EQ(since(kCGEventSourceStateHIDSystemState, platform::kCGEventKeyDown), 3);
  EXPECT_EQ(since(kCGEventSourceStateHIDSystemState, platform::kCGAnyInputEventType), 3);

  hardware(key(true));
  platform::sleepFor(0.5);
  const Event repeat = key(true);
  events().setIntegerValueField(repeat, platform::kCGKeyboardEventAutorepeat, 1);
  hardware(repeat);
  platform::sleepFor(0.25);
  hardware(key(false));
  platform::sleepFor(0.125);

  // Two key-down events went in, but the autorepeat is left out of the count. Any input therefore
  // counts 2: the first press and the release.
  EXPECT_EQ(count(kCGEventSourceStateHIDSystemState, platform::kCGEventKeyDown), 1u);
  EXPECT_EQ(count(kCGEventSourceStateHIDSystemState, platform::kCGEventKeyUp), 1u);
  EXPECT_EQ(count(kCGEventSourceStateHIDSystemState, platform::kCGAnyInputEventType), 2u);
  // The press comes at 3, the repeat at 3.5, the release at 3.75 and this read at 3.875. The age
  // is 3.875 - 3.5, so a repeat does renew the time although it is not counted.
  EXPECT_EQ(since(kCGEventSourceStateHIDSystemState, platform::kCGEventKeyDown), 0.375);
  EXPECT_EQ(since(kCGEventSourceStateHIDSystemState, platform::kCGAnyInputEventType), 0.125);
  // No button was pressed, so this is the whole run: 3 + 0.5 + 0.25 + 0.125. These fractions are
  // exact in binary, which lets the test compare doubles for equality.
  EXPECT_EQ(since(kCGEventSourceStateHIDSystemState, platform::kCGEventLeftMouseDown), 3.875);
}

TEST_F(SimHIDState, AWindowServerStartedEarlierDatesUnseenTypesFromItsStart) {
  world_.hid().startedAt(platform::uptime() - 600);
  EXPECT_EQ(since(kCGEventSourceStateHIDSystemState, platform::kCGAnyInputEventType), 600);
  hardware(key(true));
  platform::sleepFor(0.5);
  EXPECT_EQ(since(kCGEventSourceStateHIDSystemState, platform::kCGEventKeyDown), 0.5);
  // The key press gave a new date to its own type only; the unseen mouse type still runs from the
  // start, 600 + 0.5.
  EXPECT_EQ(since(kCGEventSourceStateHIDSystemState, platform::kCGEventLeftMouseDown), 600.5);
}

TEST_F(SimHIDState, FlagsFollowFlagsChangedEventsOfTheirTableOnly) {
  hardware(flags(platform::kCGEventFlagMaskCommand));
  EXPECT_EQ(hid().flagsState(kCGEventSourceStateHIDSystemState), platform::kCGEventFlagMaskCommand);
  EXPECT_EQ(count(kCGEventSourceStateHIDSystemState, platform::kCGEventFlagsChanged), 1u);

  events().postToPid(321, flags(0));
  // A plain key event that carries Shift must not touch the held flags, since its type is not
  // flags-changed.
  const Event keyWithShift = key(true);
  events().setFlags(keyWithShift, platform::kCGEventFlagMaskShift);
  hardware(keyWithShift);
  EXPECT_EQ(hid().flagsState(kCGEventSourceStateHIDSystemState), platform::kCGEventFlagMaskCommand);

  // From here the two tables differ: the session takes the new flags while the HID table keeps
  // Command from the hardware.
  events().post(platform::kCGSessionEventTap, flags(platform::kCGEventFlagMaskAlternate));
  EXPECT_EQ(hid().flagsState(kCGEventSourceStateHIDSystemState), platform::kCGEventFlagMaskCommand);
  EXPECT_EQ(hid().flagsState(kCGEventSourceStateCombinedSessionState), platform::kCGEventFlagMaskAlternate);

  hardware(flags(0));
  EXPECT_EQ(hid().flagsState(kCGEventSourceStateHIDSystemState), 0u);
  // The private state has no share in these events, so it reads as zero flags and a zero count.
  EXPECT_EQ(hid().flagsState(platform::kCGEventSourceStatePrivate), 0u);
  EXPECT_EQ(count(platform::kCGEventSourceStatePrivate, platform::kCGEventFlagsChanged), 0u);
}

}  // namespace
}  // namespace tolka::sim
