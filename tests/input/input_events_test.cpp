/*
 * Checks how input events are stamped, numbered and posted, against the simulated event system.
 * Key events are built by the fixture or by chord, go out through postInput or postKey, and are
 * read back from the list of posted events. Mouse events from windowMouse are not posted, so their
 * contents are read straight from the returned event. sentReturn and mouseNumber outlive a single
 * call, so the expected values depend on the order of calls within a test.
 */
#include "input/input_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/sentences.h"
#include "input/key_chords.h"
#include "platform/process.h"
#include "platform/sim/events.h"

namespace tolka {
namespace {

using sim::EventCall;
using sim::PostedEvent;

constexpr pid_t kTarget = 4242;

class InputEvents : public SimDesktop {
 protected:
  sim::QuartzEvents& events() { return world().events(); }

  platform::Event key(platform::CGKeyCode code, bool down) {
    const platform::EventSource source = platform::events().sourceCreate(platform::kCGEventSourceStatePrivate);
    return platform::events().createKeyboardEvent(source, code, down);
  }

  // An expectation does not end the test, so an empty list yields a blank event here; calling
  // back() on it would be undefined.
  PostedEvent last() {
    const std::vector<PostedEvent> posted = events().posted();
    EXPECT_FALSE(posted.empty());
    return posted.empty() ? PostedEvent{} : posted.back();
  }

  // The origin (100, 200) and the number 77 are what the mouse tests expect to find again in the
  // events.
  WindowInfo window{platform::Element(), 77, {{100, 200}, {400, 300}}, true, 1};
};

TEST_F(InputEvents, PostInputStampsTheEventAtTheMomentOfPosting) {
  const platform::Event event = key(36, true);
  // Virtual time passes between making and posting, so a stamp taken at creation would read 1000 s
  // and not the expected 1000.5 s.
  platform::sleepFor(0.5);
  const double posting = now();
  postInput(event, kTarget);

  const PostedEvent posted = last();
  EXPECT_EQ(posted.pid, kTarget);
  EXPECT_EQ(posted.time, posting);
  EXPECT_EQ(posted.event.timestamp, platform::uptimeNanoseconds());
  EXPECT_EQ(posted.event.timestamp, 1'000'500'000'000u);
  EXPECT_EQ(posted.event.integer(platform::kCGEventSourceUnixProcessID), platform::processIdentifier());
  EXPECT_EQ(posted.event.integer(platform::kCGEventTargetUnixProcessID), kTarget);
  // Only postKey notes a Return.
  EXPECT_FALSE(sentReturn);
}

TEST_F(InputEvents, PostKeyNotesAReturnOrEnterKeyDownOnly) {
  struct Row {
    platform::CGKeyCode code;
    bool down;
    bool notes;
  };
  const std::vector<Row> rows = {
      {36, true, true}, {76, true, true}, {36, false, false}, {76, false, false}, {52, true, false}, {49, true, false},
  };
  for (const Row& row : rows) {
    // The flag stays set once a Return is noted; without this the first row's true would carry
    // over into the rows that expect false.
    resetInputEvents();
    postKey(key(row.code, row.down), kTarget);
    EXPECT_EQ(sentReturn, row.notes) << row.code << (row.down ? " down" : " up");
    EXPECT_EQ(last().event.integer(platform::kCGEventTargetUnixProcessID), kTarget);
  }

  for (const char* name : {"enter", "kpenter"}) {
    resetInputEvents();
    const std::vector<platform::Event> chord = tolka::chord(name, {});
    // The release goes first: after the key-down the flag would already be set, and the release
    // could not be shown to leave it alone.
    postKey(chord[1], kTarget);
    EXPECT_FALSE(sentReturn) << name << " up";
    postKey(chord[0], kTarget);
    EXPECT_TRUE(sentReturn) << name << " down";
  }
}

TEST_F(InputEvents, WindowMouseAddressesTheWindowAndNumbersEachPress) {
  struct Row {
    platform::NSEventType type;
    long count;
    std::int64_t number;
  };
  // Only the presses, types 1 and 3, take a new number; releases, moves and drags repeat that of
  // the latest press. The second left press is thus 3, whatever its click count.
  const std::vector<Row> rows = {{1, 1, 1}, {2, 1, 1}, {5, 0, 1}, {6, 1, 1},
                                 {3, 1, 2}, {4, 1, 2}, {1, 2, 3}, {2, 2, 3}};
  for (const Row& row : rows) {
    // Gives each row its own instant, so a time stamp kept from an earlier row would be noticed.
    platform::sleepFor(0.01);
    const double made = now();
    const platform::Event event = windowMouse(row.type, {150.5, 260}, window, row.count);
    const sim::EventRecord e = sim::QuartzEvents::contents(event);
    const std::string what = "type " + std::to_string(row.type);
    EXPECT_EQ(e.type, row.type) << what;
    EXPECT_EQ(e.location, (platform::Point{150.5, 260})) << what;
    // The screen point less the window's origin: 150.5 - 100 = 50.5 and 260 - 200 = 60.
    EXPECT_EQ(e.windowLocation, (platform::Point{50.5, 60})) << what;
    EXPECT_EQ(e.flags, 0u) << what;
    EXPECT_EQ(e.integer(91), 77) << what;
    EXPECT_EQ(e.integer(92), 77) << what;
    EXPECT_EQ(e.integer(58), row.number) << what;
    EXPECT_EQ(e.integer(7), 3) << what;
    // What the AppKit event gave it.
    EXPECT_EQ(e.integer(platform::kCGMouseEventNumber), row.number) << what;
    EXPECT_EQ(e.integer(platform::kCGMouseEventClickState), row.count) << what;
    EXPECT_EQ(e.integer(51), 77) << what;
    EXPECT_EQ(e.number(platform::kCGMouseEventPressure), 1.0) << what;
    EXPECT_EQ(e.timestamp, static_cast<std::uint64_t>(std::llround(made * 1e9))) << what;
    EXPECT_EQ(mouseNumber, row.number) << what;
  }
  EXPECT_TRUE(events().posted().empty());
}

TEST_F(InputEvents, WindowMouseFailsWhenEitherEventCannotBeMade) {
  for (EventCall call : {EventCall::appKitMouseEvent, EventCall::cgEvent}) {
    events().inject({call, 0, 1});
    try {
      windowMouse(1, {150, 260}, window, 1);
      ADD_FAILURE() << "no failure";
    } catch (const TolkaError& error) {
      EXPECT_EQ(error.message, kNoMouseEvent);
    }
  }
  // The two failed downs were numbered all the same.
  EXPECT_EQ(sim::QuartzEvents::contents(windowMouse(1, {150, 260}, window, 1)).integer(58), 3);
}

}  // namespace
}  // namespace tolka
