/*
 * Puts event taps on the simulated window server and checks which callouts see an event, in what
 * order, what becomes of the event and at which virtual time. A test makes taps, sends events by
 * posting them, as hardware input or through the seller, lets virtual time pass and then compares
 * the callouts' log with the passages the world recorded. Callouts run on the main run loop's
 * thread, so a tap can give its verdict only once its source is on that loop and the loop is free.
 * Several tests keep the loop busy or add the source late to make an event wait.
 */
#include "platform/sim/taps.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hid.h"
#include "platform/sim/seller.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {

// GoogleTest finds this printer by argument-dependent lookup, so it stands in the namespace
// proper; inside the unnamed one below it would not be found. It makes a failed comparison of
// passages readable.
void PrintTo(const EventPassage& p, std::ostream* os) {
  *os << "{" << p.time << " step " << static_cast<int>(p.step) << " tap " << p.tap << " type " << p.event.type
      << " flags " << p.event.flags << "}";
}

namespace {

using platform::Event;
using platform::TapPort;

constexpr platform::CGEventMask kKeys =
    platform::eventMaskBit(platform::kCGEventKeyDown) | platform::eventMaskBit(platform::kCGEventKeyUp);
// Presses without releases, so that a click leaves a single entry in the log.
constexpr platform::CGEventMask kClicks = platform::eventMaskBit(platform::kCGEventLeftMouseDown);

// Holds what the tests share: the log of callouts, and the sources to take off the main run loop
// at the end. The log is written on the main run loop's thread and read by the test, so a test
// lets the queued work finish before it looks.
class SimTaps : public SimFixture {
 protected:
  // Without a thread serving the main run loop no callout would run, and a tap that has to decide
  // would time out.
  SimTaps() { serveMainRunLoop(); }
  // Takes the sources off while the loop is still being served; the base class stops it and joins
  // its thread afterwards.
  ~SimTaps() override {
    for (platform::RunLoop::SourceId source : sources_) platform::RunLoop::main().removeSource(source);
  }

  platform::TapsBackend& taps() { return platform::taps(); }
  platform::EventsBackend& events() { return platform::events(); }

  // A tap whose source is on the main run loop; `seen` collects what its callout was shown, by name.
  TapPort added(TapPort port) {
    // Hands a failed creation straight back, so the test can assert on the port itself.
    if (!port) return port;
    const platform::RunLoop::SourceId source = taps().createRunLoopSource(port);
    platform::RunLoop::main().addSource(source);
    sources_.push_back(source);
    return port;
  }
  // Builds a callout that logs its name and the event's type before it asks for the verdict, so
  // the log shows the order in which taps were called even when a verdict is slow. A key-down at
  // the tap named "tail" is logged as "tail:10". The notice of a time-out arrives through the same
  // callout and is logged too.
  platform::TapCallback watcher(std::string name, std::function<Event(const Event&)> verdict) {
    return [this, name, verdict](platform::CGEventType type, const Event& event) {
      seen_.push_back(name + ":" + std::to_string(type));
      return verdict(event);
    };
  }
  static Event same(const Event& e) { return e; }
  // A null verdict withholds the event at a tap that may change events; from a listen-only tap it
  // has no effect.
  static Event none(const Event&) { return nullptr; }

  Event key() { return events().createKeyboardEvent(nullptr, 0, true); }
  // Lets the world's thread and the main run loop finish what is queued.
  void settle() { platform::sleepFor(5); }

  std::vector<std::string> seen_;
  std::vector<platform::RunLoop::SourceId> sources_;
};

TEST_F(SimTaps, SessionTapsSeeAPostInOrderAndATapOfTheProcessDecidesAPostToIt) {
  // Made before the tap named "head" but shown the event after it, since the other one is inserted
  // at the front. It adds shift to the event, which makes its effect visible in the final passage.
  const TapPort tail =
      added(taps().tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                             platform::kCGEventTapOptionDefault, kKeys, watcher("tail", [this](const Event& e) {
                               events().setFlags(e, platform::kCGEventFlagMaskShift);
                               return e;
                             })));
  const TapPort head = added(taps().tapCreate(platform::kCGSessionEventTap, platform::kCGHeadInsertEventTap,
                                              platform::kCGEventTapOptionDefault, kKeys, watcher("head", same)));
  const TapPort annotated =
      added(taps().tapCreate(platform::kCGAnnotatedSessionEventTap, platform::kCGHeadInsertEventTap,
                             platform::kCGEventTapOptionListenOnly, kKeys, watcher("annotated", none)));
  // No application has the pid 321 or 322. These two taps show that a post to a process meets the
  // taps of that process and not those of another.
  const TapPort mine = added(taps().tapCreateForPid(321, platform::kCGTailAppendEventTap,
                                                    platform::kCGEventTapOptionDefault, kKeys, watcher("321", none)));
  const TapPort other = added(taps().tapCreateForPid(322, platform::kCGTailAppendEventTap,
                                                     platform::kCGEventTapOptionDefault, kKeys, watcher("322", same)));
  ASSERT_TRUE(tail && head && annotated && mine && other);

  // The first post passes both session taps and then the annotated one. The second goes to process
  // 321 and passes none of these three.
  events().post(platform::kCGSessionEventTap, key());
  events().postToPid(321, key());
  EXPECT_EQ(elapsed(), 0);  // posting never waits for a tap
  settle();

  EXPECT_EQ(seen_, (std::vector<std::string>{"head:10", "tail:10", "annotated:10", "321:10"}));
  const std::vector<EventPassage> passages = world_.eventPassages();
  // Two passages for each post: its entry and its end.
  ASSERT_EQ(passages.size(), 4u);
  EXPECT_EQ(passages[0].step, EventStep::posted);
  EXPECT_EQ(passages[1].step, EventStep::unrouted);                     // no application has the keyboard focus
  EXPECT_EQ(passages[1].event.flags, platform::kCGEventFlagMaskShift);  // the listen-only tap's null changes nothing
  // Where the event was posted, which the passage still tells at the end.
  EXPECT_EQ(passages[1].at, platform::kCGSessionEventTap);
  EXPECT_EQ(passages[2].step, EventStep::posted);
  EXPECT_EQ(passages[2].pid, 321);
  EXPECT_EQ(passages[3].step, EventStep::withheld);
  EXPECT_EQ(passages[3].tap, 4u);  // the fourth tap made
}

// The callout oversleeps once and then returns null. That verdict comes too late to count, so the
// event goes on and ends as unrouted, not withheld.
TEST_F(SimTaps, ASlowTapIsSwitchedOffAfterTheTimeOutToldSoAndTheEventGoesOn) {
  bool slow = true;
  const TapPort tap =
      added(taps().tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                             platform::kCGEventTapOptionDefault, kKeys, watcher("tap", [&slow](const Event&) -> Event {
                               if (slow) platform::sleepFor(EventTaps::kTapTimeout + 0.5);
                               // Cleared after the sleep, because the notice of the time-out goes
                               // through this same callout and must not oversleep as well.
                               slow = false;
                               return nullptr;
                             })));
  events().post(platform::kCGSessionEventTap, key());
  settle();
  EXPECT_FALSE(taps().tapIsEnabled(tap));
  // The second type is 0xFFFFFFFE, by which Quartz tells a tap that it was disabled by a time-out.
  EXPECT_EQ(seen_, (std::vector<std::string>{"tap:10", "tap:4294967294"}));
  std::vector<EventPassage> passages = world_.eventPassages();
  ASSERT_EQ(passages.size(), 3u);
  EXPECT_EQ(passages[1].step, EventStep::tapTimedOut);
  // The event goes on exactly at the time-out and does not wait for the callout to wake half a
  // second later.
  EXPECT_EQ(passages[1].time - passages[0].time, EventTaps::kTapTimeout);
  EXPECT_EQ(passages[2].step, EventStep::unrouted);

  events().post(platform::kCGSessionEventTap, key());
  settle();
  // The post passed the disabled tap without being shown to it.
  EXPECT_EQ(seen_.size(), 2u);  // off until enabled
  taps().tapEnable(tap, true);
  events().post(platform::kCGSessionEventTap, key());
  settle();
  passages = world_.eventPassages();
  EXPECT_EQ(seen_.size(), 3u);
  EXPECT_EQ(passages.back().step, EventStep::withheld);
  // The passage before the last is the post itself. A prompt verdict takes no virtual time.
  EXPECT_EQ(passages.back().time, passages[passages.size() - 2].time);
}

TEST_F(SimTaps, TapsThatCannotBeMadeAreNull) {
  // Varies only the location and the mask, the two things that decide the first refusals below.
  const auto make = [this](platform::CGEventTapLocation at, platform::CGEventMask mask) {
    return taps().tapCreate(at, platform::kCGTailAppendEventTap, platform::kCGEventTapOptionDefault, mask,
                            watcher("t", same));
  };
  EXPECT_EQ(make(platform::kCGHIDEventTap, kKeys), nullptr);  // root only
  // Without trust a mask of keys alone gives no tap, while one that also has clicks gives a tap
  // for the clicks.
  world_.setTrusted(false);
  EXPECT_EQ(make(platform::kCGSessionEventTap, kKeys), nullptr);
  const TapPort clicks = added(make(platform::kCGSessionEventTap, kKeys | kClicks));
  ASSERT_NE(clicks, nullptr);
  events().post(platform::kCGSessionEventTap, key());
  events().post(platform::kCGSessionEventTap,
                events().createMouseEvent(nullptr, platform::kCGEventLeftMouseDown, {1, 1}, 0));
  settle();
  EXPECT_EQ(seen_, (std::vector<std::string>{"t:1"}));  // the keys were taken out of its mask
  world_.setTrusted(true);

  // Lets one call through and then fails one, as the next two lines show. With 0 in the middle, as
  // below, the very next call fails.
  world_.taps().inject({TapCall::tapCreate, 1, 1});
  EXPECT_NE(make(platform::kCGSessionEventTap, kKeys), nullptr);
  EXPECT_EQ(make(platform::kCGSessionEventTap, kKeys), nullptr);
  world_.taps().inject({TapCall::tapCreateForPid, 0, 1});
  EXPECT_EQ(taps().tapCreateForPid(321, 0, 0, kKeys, watcher("p", same)), nullptr);
  world_.taps().inject({TapCall::createRunLoopSource, 0, 1});
  const TapPort port = make(platform::kCGSessionEventTap, kKeys);
  // A source that could not be made is 0. The failure is spent by this call, so the same port gets
  // its source on the second try.
  EXPECT_EQ(taps().createRunLoopSource(port), 0u);
  EXPECT_NE(taps().createRunLoopSource(port), 0u);
}

// Follows the two numbers of LiveTaps, taps and then sources. Removing the sources brings {2, 2}
// to {2, 0}, and dropping the ports at the end of the block brings it to {0, 0}.
TEST_F(SimTaps, EveryTapAndSourceReleasedIsGone) {
  {
    TapPort a = added(taps().tapCreate(platform::kCGSessionEventTap, 0, 0, kKeys, watcher("a", same)));
    TapPort b = added(taps().tapCreateForPid(321, 0, 0, kKeys, watcher("b", same)));
    EXPECT_EQ(world_.liveTaps(), (LiveTaps{2, 2}));
    // Invalidating stops the callouts but does not release the tap: it still counts as live below,
    // until its port is dropped.
    taps().invalidate(a);
    events().post(platform::kCGSessionEventTap, key());
    settle();
    EXPECT_TRUE(seen_.empty());  // an invalidated tap is never called again
    for (platform::RunLoop::SourceId source : sources_) platform::RunLoop::main().removeSource(source);
    EXPECT_EQ(world_.liveTaps(), (LiveTaps{2, 0}));
  }
  EXPECT_EQ(world_.liveTaps(), (LiveTaps{0, 0}));
}

// The seller's keys go to the keyboard-focus owner, a click to the owner of the window under it; the HID
// state has moved before any tap sees the event, and a post to a process never moves it.
TEST_F(SimTaps, HardwareEventsPassTheSessionTapsThenTheReceiversAndReachIt) {
  App te = world_.app("TextEdit", "com.apple.TextEdit");
  te.window("Untitled", {100, 100, 400, 300});
  App notes = world_.app("Notes", "com.apple.Notes");
  const Node note = notes.window("Note", {600, 100, 400, 300});
  // Gives TextEdit the keyboard focus, while the click further down lands in the Notes window, so
  // the two kinds of event have different receivers.
  te.activate();
  std::vector<std::uint32_t> countsSeen;
  bool withhold = false;
  const TapPort session = added(taps().tapCreate(
      platform::kCGSessionEventTap, platform::kCGTailAppendEventTap, platform::kCGEventTapOptionDefault,
      kKeys | kClicks, [&](platform::CGEventType type, const Event& e) -> Event {
        seen_.push_back("session:" + std::to_string(type));
        // Read inside the callout, so the log tells what the hardware state was when the tap saw
        // the event, not what it became later.
        countsSeen.push_back(platform::hid().counterForEventType(platform::kCGEventSourceStateHIDSystemState, type));
        return withhold ? nullptr : e;
      }));
  const TapPort teTap = added(taps().tapCreateForPid(te.pid(), 0, 0, kKeys | kClicks, watcher("te", same)));
  const TapPort notesTap = added(taps().tapCreateForPid(notes.pid(), 0, 0, kKeys | kClicks, watcher("notes", same)));

  world_.input(QuartzEvents::contents(key()));
  world_.input(
      QuartzEvents::contents(events().createMouseEvent(nullptr, platform::kCGEventLeftMouseDown, {700, 200}, 0)));
  // Addressed to Notes directly: it skips the session tap, meets the tap of Notes and leaves the
  // hardware counters alone.
  events().postToPid(notes.pid(), key());
  settle();
  // Changed after settling, when the callout has no event left to decide.
  withhold = true;
  world_.input(QuartzEvents::contents(key()));
  settle();

  EXPECT_EQ(seen_, (std::vector<std::string>{"session:10", "te:10", "session:1", "notes:1", "notes:10", "session:10"}));
  // The first key and the click each find their own counter at 1 and the last key finds 2. Had the
  // key posted to Notes been counted, that would be 3.
  EXPECT_EQ(countsSeen, (std::vector<std::uint32_t>{1, 1, 2}));
  EXPECT_EQ(platform::hid().counterForEventType(platform::kCGEventSourceStateHIDSystemState, platform::kCGEventKeyDown),
            2u);
  std::vector<EventPassage> delivered;
  for (const EventPassage& p : world_.eventPassages()) {
    if (p.step == EventStep::delivered) delivered.push_back(p);
  }
  // The key to TextEdit, the click to Notes and the key posted to Notes. The last key is withheld
  // by the session tap, so neither process's tap nor an app sees it.
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].pid, te.pid());
  EXPECT_EQ(delivered[0].event.integer(platform::kCGEventTargetUnixProcessID), te.pid());
  EXPECT_EQ(delivered[1].pid, notes.pid());
  EXPECT_EQ(delivered[1].event.integer(platform::kCGMouseEventWindowUnderMousePointer), note.number());
  EXPECT_EQ(delivered[2].pid, notes.pid());
  EXPECT_EQ(delivered[2].event.type, platform::kCGEventKeyDown);
  const EventPassage last = world_.eventPassages().back();
  EXPECT_EQ(last.step, EventStep::withheld);
  // Taps are numbered from 1 in the order they were made, so this is the session tap.
  EXPECT_EQ(last.tap, 1u);
}

// A tap's port keeps its callouts until its source is on the run loop: an event that reaches the tap
// before then waits for the verdict within the time-out; past it, the event goes on unchanged, the tap
// is switched off, and the callout and the notice of it come once the source is added.
TEST_F(SimTaps, ACalloutBeforeTheTapsSourceIsAddedWaitsForIt) {
  // Each case gives the moment the source is added and what must follow from it: how the event
  // ends, and which callouts run afterwards.
  struct Case {
    const char* what;
    bool sourceMadeFirst;
    double addedAfter;  // the post
    EventStep verdict;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"source made, added later", true, 0.5, EventStep::withheld, {"tap:10"}},
      {"source made and added later", false, 0.5, EventStep::withheld, {"tap:10"}},
      {"added past the time-out",
       false,
       EventTaps::kTapTimeout + 0.5,
       EventStep::unrouted,
       {"tap:10", "tap:4294967294"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen_.clear();
    world_.record(true);
    // Made without the fixture's helper, which would put the source on the loop at once.
    const TapPort tap = taps().tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                                         platform::kCGEventTapOptionDefault, kKeys, watcher("tap", none));
    // Zero means that no source has been made yet; the second half of the loop makes it then.
    platform::RunLoop::SourceId source = c.sourceMadeFirst ? taps().createRunLoopSource(tap) : 0;
    events().post(platform::kCGSessionEventTap, key());
    platform::sleepFor(c.addedAfter);
    // Proves that the callout is really held back and not just waiting its turn on the main run
    // loop.
    drainMain();
    EXPECT_TRUE(seen_.empty());
    const double added = now();
    if (!source) source = taps().createRunLoopSource(tap);
    // Adds the source on the main run loop's own thread and returns when that is done, so the
    // callout can run at this very instant.
    platform::mainSync([source] { platform::RunLoop::main().addSource(source); });
    settle();
    drainMain();
    EXPECT_EQ(seen_, c.seen);
    const bool late = c.addedAfter > EventTaps::kTapTimeout;
    EXPECT_EQ(taps().tapIsEnabled(tap), !late);
    const std::vector<EventPassage> passages = world_.eventPassages();
    // The post and its end, with the time-out between them in the late case.
    ASSERT_EQ(passages.size(), late ? 3u : 2u);
    EXPECT_EQ(passages[0].step, EventStep::posted);
    if (late) {
      EXPECT_EQ(passages[1].step, EventStep::tapTimedOut);
    }
    EXPECT_EQ(passages.back().step, c.verdict);
    // In time, the wait ends at the moment the source is added, 0.5 s after the post. Late, it
    // ends at the time-out, although the source comes another half second after that.
    EXPECT_EQ(passages.back().time - passages[0].time, late ? EventTaps::kTapTimeout : added - passages[0].time);
    // This source is not in the fixture's list, so the case removes it itself, and it invalidates
    // the tap to keep it from seeing the next case's event.
    platform::RunLoop::main().removeSource(source);
    taps().invalidate(tap);
  }
}

// Invalidating a tap whose verdict an event waits for lets the event go on at once, unchanged.
TEST_F(SimTaps, AnInvalidatedTapHoldsNoEvent) {
  const TapPort tap = added(taps().tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                                             platform::kCGEventTapOptionDefault, kKeys, watcher("tap", none)));
  // Occupies the main run loop for half the time-out, so the callout cannot start and the event is
  // still waiting when the tap is invalidated.
  platform::mainAsync([] { platform::sleepFor(EventTaps::kTapTimeout / 2); });
  events().post(platform::kCGSessionEventTap, key());
  platform::sleepFor(0.1);
  taps().invalidate(tap);
  settle();
  const std::vector<EventPassage> passages = world_.eventPassages();
  // The post and its end, with no time-out between them. The tap would have withheld the event, so
  // "unrouted" shows that its verdict was not used.
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[1].step, EventStep::unrouted);
  // The event goes on at the moment of invalidating, not when the main run loop is free again.
  EXPECT_NEAR(passages[1].time - passages[0].time, 0.1, 1e-9);
}

// The annotated-session location is where the window server has chosen the receiver: a tap there reads
// it in field 40, a session tap before it reads nothing; with nobody to take it there is none.
TEST_F(SimTaps, TheReceiverIsNotedBetweenTheSessionAndTheAnnotatedSessionTaps) {
  App te = world_.app("TextEdit", "com.apple.TextEdit");
  te.window("Untitled", {100, 100, 400, 300});
  te.activate();
  std::vector<std::int64_t> receivers;
  // Logs the receiver as each tap finds it, then passes the event on unchanged.
  const auto note = [&](const Event& e) {
    receivers.push_back(events().getIntegerValueField(e, platform::kCGEventTargetUnixProcessID));
    return e;
  };
  // Made before the session tap and yet called after it: the location decides here, not the order
  // of making.
  const TapPort annotated =
      added(taps().tapCreate(platform::kCGAnnotatedSessionEventTap, platform::kCGTailAppendEventTap,
                             platform::kCGEventTapOptionDefault, kKeys, watcher("annotated", note)));
  const TapPort session = added(taps().tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                                                 platform::kCGEventTapOptionDefault, kKeys, watcher("session", note)));
  ASSERT_TRUE(annotated && session);
  world_.input(QuartzEvents::contents(key()));
  settle();
  // With no app active the second key has no receiver. The annotated tap is still called and reads
  // 0.
  world_.deactivateAll();
  world_.input(QuartzEvents::contents(key()));
  settle();
  EXPECT_EQ(seen_, (std::vector<std::string>{"session:10", "annotated:10", "session:10", "annotated:10"}));
  // The pairs are session then annotated, for the key with a receiver and then for the one
  // without.
  EXPECT_EQ(receivers, (std::vector<std::int64_t>{0, te.pid(), 0, 0}));
}

// A tap that sits on the seller's first key until its time-out holds the keys behind it, and nothing
// else: meanwhile the world answers, makes its scheduled changes and counts the seller's input, each at
// its own instant; then the held keys go on in the order they came, with the time stamps they came with.
TEST_F(SimTaps, ATapAwaitingItsVerdictHoldsTheEventStreamOnly) {
  Editor notes = world_.editor("Notes", "com.apple.Notes");
  notes.app.activate();
  App te = world_.app("TextEdit", "com.apple.TextEdit");
  const Node other = te.window("Untitled", {700, 100, 400, 300});
  bool slow = true;
  const TapPort tap =
      added(taps().tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                             platform::kCGEventTapOptionDefault, kKeys, watcher("tap", [&slow](const Event& e) {
                               // Sleeps on the main run loop's thread beyond the time-out, so the
                               // event is let go before this verdict comes.
                               if (slow) platform::sleepFor(EventTaps::kTapTimeout + 0.5);
                               slow = false;
                               return e;
                             })));
  const double start = now();
  world_.seller().at(start).type("ab");  // down and up at +0 and +0.03, +0.08 and +0.11
  double changed = 0;
  // Due while the tap still holds the keys; it notes the time at which it really ran.
  world_.at(start + 0.3, [&changed] { changed = platform::uptime(); });

  platform::sleepFor(0.2);
  EXPECT_EQ(read(other.element(), "AXTitle"), platform::kAXErrorSuccess);
  // The read was answered within the same instant, so the held keys did not delay it.
  EXPECT_NEAR(now() - start, 0.2, 1e-9);
  platform::sleepFor(0.3);
  EXPECT_NEAR(changed - start, 0.3, 1e-9);
  const platform::CGEventSourceStateID hid = platform::kCGEventSourceStateHIDSystemState;
  // Both key-downs are counted although neither has reached the app. The last key-up came at 0.11,
  // so at 0.5 it is 0.39 old.
  EXPECT_EQ(platform::hid().counterForEventType(hid, platform::kCGEventKeyDown), 2u);
  EXPECT_NEAR(platform::hid().secondsSinceLastEventType(hid, platform::kCGEventKeyUp), 0.5 - 0.11, 1e-9);
  EXPECT_EQ(*notes.text.value().get<std::string>(), "");
  settle();

  EXPECT_EQ(*notes.text.value().get<std::string>(), "ab");
  std::vector<EventPassage> delivered;
  for (const EventPassage& p : world_.eventPassages()) {
    if (p.step == EventStep::delivered) delivered.push_back(p);
  }
  const double offsets[] = {0, 0.03, 0.08, 0.11};
  ASSERT_EQ(delivered.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // All four arrive together at the time-out, which switches the tap off; the three behind the
    // first are no longer shown to it.
    EXPECT_NEAR(delivered[i].time - start, EventTaps::kTapTimeout, 1e-9) << i;
    // The stamp still tells when the key was struck. For the last event that is 0.11 after the
    // start, long before its delivery.
    EXPECT_NEAR(static_cast<double>(delivered[i].event.timestamp), (start + offsets[i]) * 1e9, 1) << i;
    EXPECT_EQ(delivered[i].event.type, i % 2 ? platform::kCGEventKeyUp : platform::kCGEventKeyDown) << i;
  }
  EXPECT_EQ(delivered[0].event.unicode, u"a");
  EXPECT_EQ(delivered[2].event.unicode, u"b");
}

// Once a late verdict comes, the events queued behind it pass the tap one by one, in their order.
TEST_F(SimTaps, EventsBehindAVerdictPassTheTapInTheirOrderOnceItComes) {
  Editor notes = world_.editor("Notes", "com.apple.Notes");
  notes.app.activate();
  const TapPort tap =
      added(taps().tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                             platform::kCGEventTapOptionDefault, kKeys, watcher("tap", [this](const Event& e) {
                               // Key code 0 is the letter a. Its key-down alone is withheld; its
                               // key-up and both events of b pass.
                               const bool a = events().getIntegerValueField(e, platform::kCGKeyboardEventKeycode) == 0;
                               return a && events().getType(e) == platform::kCGEventKeyDown ? nullptr : e;
                             })));
  const double start = now();
  // Keeps the main run loop busy while all four key events come in, the last at 0.11, so that they
  // queue behind the first verdict. The wait stays within the time-out, so that verdict still
  // counts.
  platform::mainAsync([] { platform::sleepFor(0.4); });
  world_.seller().at(start).type("ab");
  settle();

  EXPECT_EQ(seen_, (std::vector<std::string>{"tap:10", "tap:11", "tap:10", "tap:11"}));
  // The key-up of a does reach the editor, but without its key-down it types nothing.
  EXPECT_EQ(*notes.text.value().get<std::string>(), "b");
  std::vector<std::pair<EventStep, platform::CGEventType>> after;
  for (const EventPassage& p : world_.eventPassages()) {
    // Input is recorded when a key is struck, before the wait, so it is left out. The rest has to
    // happen at 0.4, when the main run loop is free.
    if (p.step == EventStep::input) continue;
    EXPECT_NEAR(p.time - start, 0.4, 1e-9);
    after.emplace_back(p.step, p.event.type);
  }
  EXPECT_EQ(after, (std::vector<std::pair<EventStep, platform::CGEventType>>{
                       {EventStep::withheld, platform::kCGEventKeyDown},
                       {EventStep::delivered, platform::kCGEventKeyUp},
                       {EventStep::delivered, platform::kCGEventKeyDown},
                       {EventStep::delivered, platform::kCGEventKeyUp}}));
}

// The same posts through the same taps, on a fresh world each time.
std::vector<JournalEntry> runPosts() {
  platform::RunLoop::main().reset();
  std::vector<JournalEntry> journal;
  {
    // Declared before the world, which reads the clock, and so destroyed after it.
    platform::VirtualTime time(1000);
    World world;
    platform::Thread main("main", [] { platform::RunLoop::main().run(); });
    int n = 0;
    TapPort tap = platform::taps().tapCreate(platform::kCGSessionEventTap, 0, 0, kKeys | kClicks,
                                             [&n](platform::CGEventType, const Event& e) -> Event {
                                               // Mixes slow and prompt verdicts. The first callout
                                               // passes its event, the second withholds, the third
                                               // sleeps and passes, the sixth sleeps and withholds.
                                               // Notices to the tap count in n as well.
                                               if (++n % 3 == 0) platform::sleepFor(2);
                                               return n % 2 ? e : nullptr;
                                             });
    const platform::RunLoop::SourceId source = platform::taps().createRunLoopSource(tap);
    platform::RunLoop::main().addSource(source);
    for (int i = 0; i < 6; ++i) {
      // A slow callout may have cost the tap its place in the round before, so it is switched on
      // again for this one.
      platform::taps().tapEnable(tap, true);
      platform::events().post(platform::kCGSessionEventTap, platform::events().createKeyboardEvent(nullptr, 0, true));
      // Sent to a process directly, past the session tap, so that events held by the tap and
      // events that are not run side by side.
      platform::events().postToPid(300, platform::events().createKeyboardEvent(nullptr, 1, true));
      platform::sleepFor(0.37);  // off the beat of the time-outs, so no two threads act at one instant
    }
    platform::sleepFor(5);
    // The source goes first, then the loop stops and its thread is joined, so nothing adds to the
    // journal while it is copied and no callout outlives n.
    platform::RunLoop::main().removeSource(source);
    platform::RunLoop::main().stop();
    main.join();
    journal = world.journal();
  }
  platform::RunLoop::main().reset();
  return journal;
}

// Uses no fixture, because each run builds its own clock and world.
TEST(SimTapsDeterminism, TheSamePostsThroughATapGiveTheSameJournalEveryRun) {
  const std::vector<JournalEntry> first = runPosts();
  // Each run makes 12 posts, so a journal this short would mean that little was recorded;
  // comparing empty journals would prove nothing.
  ASSERT_GT(first.size(), 12u);
  for (int run = 1; run < 20; ++run) EXPECT_EQ(runPosts(), first) << "run " << run;
}

}  // namespace
}  // namespace tolka::sim
