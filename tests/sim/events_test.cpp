/*
 * Checks how simulated input events are made, changed, copied, posted and made to fail. Each test
 * makes events through the platform's event interface and then looks at them from the simulation's
 * side, either by unpacking an event into a plain record or by reading the log of posts. The log
 * and the injected faults belong to the fixture's world. Times come from a simulated clock that
 * stands at 1000 seconds when a test begins and moves on by the length of each sleep, so they can
 * be compared exactly.
 */
#include "platform/sim/events.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Event;

// Two ways into one backend: events() is the interface that the product's code calls, sim() the
// controls and records behind it. What is posted through the first shows up in the second.
class SimEvents : public SimFixture {
 protected:
  platform::EventsBackend& events() { return platform::events(); }
  QuartzEvents& sim() { return world_.events(); }
};

TEST_F(SimEvents, NewEventsCarryTheirKindTheirSourceAndTheTimeTheyWereMade) {
  const platform::EventSource hid = events().sourceCreate(platform::kCGEventSourceStateHIDSystemState);
  const Event key = events().createKeyboardEvent(hid, 12, true);
  const EventRecord k = QuartzEvents::contents(key);
  EXPECT_EQ(k.type, platform::kCGEventKeyDown);
  EXPECT_EQ(k.integer(platform::kCGKeyboardEventKeycode), 12);
  EXPECT_EQ(k.integer(platform::kCGEventSourceStateID), 1);
  // Timestamps are in nanoseconds, so this is the 1000 seconds at which the simulated clock
  // starts.
  EXPECT_EQ(k.timestamp, 1'000'000'000'000u);

  const Event up = events().createKeyboardEvent(nullptr, 12, false);
  EXPECT_EQ(events().getType(up), platform::kCGEventKeyUp);
  // Without a source the state reads 0, against 1 for the HID source above.
  EXPECT_EQ(events().getIntegerValueField(up, platform::kCGEventSourceStateID), 0);

  const Event right = events().createMouseEvent(nullptr, platform::kCGEventRightMouseDown, {5, 6}, 1);
  EXPECT_EQ(QuartzEvents::contents(right).location, (platform::Point{5, 6}));
  EXPECT_EQ(QuartzEvents::contents(right).integer(platform::kCGMouseEventButtonNumber), 1);

  // The wheel count is 2, so the third delta, 9, is dropped.
  const EventRecord pixels =
      QuartzEvents::contents(events().createScrollWheelEvent2(nullptr, platform::kCGScrollEventUnitPixel, 2, -3, 4, 9));
  EXPECT_EQ(pixels.type, platform::kCGEventScrollWheel);
  EXPECT_EQ(pixels.integer(platform::kCGScrollWheelEventIsContinuous), 1);
  EXPECT_EQ(pixels.integer(platform::kCGScrollWheelEventPointDeltaAxis1), -3);
  EXPECT_EQ(pixels.integer(platform::kCGScrollWheelEventPointDeltaAxis2), 4);
  // Asks whether the field is there at all, since a stored 0 would be something else than an axis
  // that was never given.
  EXPECT_EQ(pixels.integers.count(platform::kCGScrollWheelEventPointDeltaAxis3), 0u);
  // A scroll by lines puts its amount in the plain delta field, not the point one, and is not
  // marked as continuous.
  const EventRecord lines =
      QuartzEvents::contents(events().createScrollWheelEvent2(nullptr, platform::kCGScrollEventUnitLine, 1, 2, 0, 0));
  EXPECT_EQ(lines.integer(platform::kCGScrollWheelEventIsContinuous), 0);
  EXPECT_EQ(lines.integer(platform::kCGScrollWheelEventDeltaAxis1), 2);
}

TEST_F(SimEvents, APostIsRecordedAsTheEventWasThen) {
  const Event event = events().createKeyboardEvent(nullptr, 0, true);
  events().setFlags(event, platform::kCGEventFlagMaskShift);
  events().keyboardSetUnicodeString(event, u"é");
  platform::sleepFor(0.25);
  events().postToPid(321, event);
  // Changes the event after its first post. The first record must keep the shift flag and the
  // second must show 0, which fails if the log holds the event itself and not its contents at that
  // time.
  events().setFlags(event, 0);
  events().post(platform::kCGHIDEventTap, event);

  const Event copy = events().createCopy(event);
  // Written to the copy only, so the original still reads 0 in that field.
  events().setIntegerValueField(copy, 40, 7);
  EXPECT_EQ(events().getIntegerValueField(event, 40), 0);

  const std::vector<PostedEvent> posted = sim().posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].pid, 321);
  EXPECT_EQ(posted[0].tap, std::nullopt);
  // The start at 1000 plus the sleep of 0.25.
  EXPECT_EQ(posted[0].time, 1000.25);
  EXPECT_EQ(posted[0].event.flags, platform::kCGEventFlagMaskShift);
  EXPECT_EQ(posted[0].event.unicode, u"é");
  EXPECT_EQ(posted[1].pid, std::nullopt);
  EXPECT_EQ(posted[1].tap, platform::kCGHIDEventTap);
  EXPECT_EQ(posted[1].event.flags, 0u);
}

TEST_F(SimEvents, AppKitMakesMouseAndOtherEventsOfTheirOwnTypesOnly) {
  const platform::AppKitEvent down = events().mouseEvent(3, {10, 20}, 0x20000, 1234.5, 88, 9, 2, 0.5f);
  const EventRecord d = QuartzEvents::contents(events().cgEvent(down));
  EXPECT_EQ(d.type, 3u);
  EXPECT_EQ(d.location, (platform::Point{10, 20}));
  EXPECT_EQ(d.flags, 0x20000u);
  // AppKit takes seconds and the event holds nanoseconds: 1234.5 becomes 1'234'500'000'000.
  EXPECT_EQ(d.timestamp, 1'234'500'000'000u);
  EXPECT_EQ(d.integer(51), 88);
  EXPECT_EQ(d.integer(platform::kCGMouseEventNumber), 9);
  EXPECT_EQ(d.integer(platform::kCGMouseEventClickState), 2);
  // No button was passed; the number follows from the event type.
  EXPECT_EQ(d.integer(platform::kCGMouseEventButtonNumber), 1);
  EXPECT_EQ(d.number(platform::kCGMouseEventPressure), 0.5);

  const platform::AppKitEvent activation =
      events().otherEvent(platform::NSEventTypeAppKitDefined, {0, 0}, 0xC0000, 1, 88, 1, 0, 0);
  EXPECT_EQ(QuartzEvents::contents(events().cgEvent(activation)).integer(platform::kCGMouseEventSubtype), 1);

  // A type the maker does not accept yields a null event and no error code.
  EXPECT_EQ(events().mouseEvent(10, {0, 0}, 0, 1, 88, 0, 1, 1), nullptr);
  EXPECT_EQ(events().otherEvent(1, {0, 0}, 0, 1, 88, 0, 0, 0), nullptr);
  EXPECT_NE(events().otherEvent(21, {0, 0}, 0, 1, 88, 0, 0, 0), nullptr);
  // Type 21 was accepted just above; with this setting the same call gives null.
  sim().setOtherEventTypes(OtherEventTypes::documented);
  EXPECT_EQ(events().otherEvent(21, {0, 0}, 0, 1, 88, 0, 0, 0), nullptr);
}

TEST_F(SimEvents, FaultsFailTheChosenCallsOfAKind) {
  // The numbers are how many calls to let through and how many to fail after that: call 1 works, 2
  // and 3 fail, 4 and 5 work again.
  sim().inject({EventCall::createKeyboardEvent, 1, 2});
  std::vector<bool> made;
  for (int i = 0; i < 5; ++i) made.push_back(events().createKeyboardEvent(nullptr, 0, true) != nullptr);
  EXPECT_EQ(made, (std::vector<bool>{true, false, false, true, true}));
  // Calls that failed are counted too.
  EXPECT_EQ(sim().calls(EventCall::createKeyboardEvent), 5);

  // With 0 and -1 no call is let through first and the failures do not stop after one. Other kinds
  // of call still work.
  sim().inject({EventCall::sourceCreate, 0, -1});
  EXPECT_EQ(events().sourceCreate(platform::kCGEventSourceStatePrivate), nullptr);
  EXPECT_EQ(events().sourceCreate(platform::kCGEventSourceStatePrivate), nullptr);
  EXPECT_NE(events().createMouseEvent(nullptr, 5, {0, 0}, 0), nullptr);
}

}  // namespace
}  // namespace tolka::sim
