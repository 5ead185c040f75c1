// Where the simulated Mac differed from macOS at the application's edge of input: one row each, showing
// the platform's behaviour through the seam.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/process.h"
#include "platform/sim/seller.h"
#include "platform/taps.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Event;
using platform::Point;

// Plays clicks and keys into TextEdit and checks which window and process they end up naming. Two
// windows lie exactly on top of each other with a button at the same spot, so the button that
// counts a press tells which window was chosen. Rows either post events and read the press counts,
// or set up a listen-only tap, send input and read the records it kept. The rows share one
// fixture, so the loop clears the counts before a row and removes its taps after it.
constexpr platform::CGEventField kWindowNumber = 51;
constexpr platform::CGEventFlags kNonCoalesced = 0x100;
constexpr platform::CGEventFlags kLeftShiftKey = 0x2;

// TextEdit in front with two windows, the key one covered by the other, a button at the same spot in
// each.
class SimAppEdge : public SimFixture {
 protected:
  // The main run loop has to be served, because the taps made by listen deliver through it.
  // Focusing Back after TextEdit is active makes it the key window without uncovering it, so key
  // window and topmost window differ.
  SimAppEdge() {
    serveMainRunLoop();
    back_.button("Back", Bounds{20, 40, 100, 30}).onPress([this] { ++backPresses_; });
    front_.button("Front", Bounds{20, 40, 100, 30}).onPress([this] { ++frontPresses_; });
    te_.activate();
    back_.focus();
  }
  // The callbacks hold this, so their sources leave the run loop while the members they write to
  // still exist.
  ~SimAppEdge() override { stopListening(); }

  // A listen-only tap (of `pid`, else of the session) whose source is on the main run loop: what it saw.
  void listen(std::optional<pid_t> pid, platform::CGEventMask mask) {
    auto callback = [this](platform::CGEventType, const Event& e) {
      // The lock guards seen_ between this callback and the test body that reads or clears it.
      std::lock_guard<std::mutex> guard(mutex_);
      seen_.push_back(QuartzEvents::contents(e));
      return e;
    };
    platform::TapsBackend& taps = platform::taps();
    const platform::TapPort port = pid ? taps.tapCreateForPid(*pid, platform::kCGTailAppendEventTap,
                                                              platform::kCGEventTapOptionListenOnly, mask, callback)
                                       : taps.tapCreate(platform::kCGSessionEventTap, platform::kCGTailAppendEventTap,
                                                        platform::kCGEventTapOptionListenOnly, mask, callback);
    // A fatal failure here returns from listen and not from the row that called it.
    ASSERT_TRUE(port);
    // Kept because the platform holds no tap alive for its maker.
    ports_.push_back(port);
    sources_.push_back(taps.createRunLoopSource(port));
    platform::RunLoop::main().addSource(sources_.back());
  }
  // Each row listens with taps of its own.
  void stopListening() {
    // Sources leave the run loop before their taps are invalidated, and the records are cleared
    // last, so the next row starts with none.
    for (platform::RunLoop::SourceId source : sources_) platform::RunLoop::main().removeSource(source);
    for (const platform::TapPort& port : ports_) platform::taps().invalidate(port);
    sources_.clear();
    ports_.clear();
    std::lock_guard<std::mutex> guard(mutex_);
    seen_.clear();
  }
  std::vector<EventRecord> seen() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Returns a copy, so the lock is not held while a row examines the records.
    return seen_;
  }
  // A left click posted to TextEdit at the spot of both buttons, with `fields` set on both events.
  void postClick(const std::vector<std::pair<platform::CGEventField, std::int64_t>>& fields) {
    for (platform::CGEventType type : {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp}) {
      EventRecord e;
      e.type = type;
      // The middle of both buttons: window origin 100, 100 plus button origin 20, 40 plus half of
      // 100 by 30 gives 170, 155.
      e.location = {170, 155};
      e.integers[platform::kCGMouseEventClickState] = 1;
      // Set after the click state, so a row can also override that.
      for (const auto& [field, value] : fields) e.integers[field] = value;
      platform::events().postToPid(te_.pid(), QuartzEvents::make(e));
    }
    platform::sleepFor(1);
  }

  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  // Declared after te_, which its initializer uses. Front is made later with the same frame and so
  // lies over Back.
  Node back_ = te_.window("Back", {100, 100, 600, 400});
  Node front_ = te_.window("Front", {100, 100, 600, 400});
  Node note_ = world_.app("Notes", "com.apple.Notes").window("Note", {800, 100, 300, 300});
  int backPresses_ = 0;
  int frontPresses_ = 0;
  std::vector<platform::TapPort> ports_;
  std::vector<platform::RunLoop::SourceId> sources_;
  std::mutex mutex_;
  std::vector<EventRecord> seen_;
};

TEST_F(SimAppEdge, EachShowsThePlatformsBehaviourThroughTheSeam) {
  struct Row {
    const char* divergence;
    // A fatal assertion inside a check ends that check alone; the loop still removes its taps and
    // goes on to the next row.
    std::function<void()> check;
  };
  const std::vector<Row> rows = {
      {"the app takes a posted click's window from field 51",
       [&] {
         postClick({{kWindowNumber, back_.number()}});
         EXPECT_EQ(backPresses_, 1);
         EXPECT_EQ(frontPresses_, 0);
       }},
      {"the window server's fields 91 and 92 do not pick the app's window",
       [&] {
         // Back is already the key window and is named in both fields, yet its button must not
         // count a press.
         postClick({{platform::kCGMouseEventWindowUnderMousePointer, back_.number()},
                    {platform::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent, back_.number()}});
         EXPECT_EQ(backPresses_, 0);
       }},
      {"the window server names the window under a hardware click in fields 51, 91 and 92",
       [&] {
         // The mask takes the press and not the release, so one click leaves exactly one record.
         listen(te_.pid(), platform::eventMaskBit(platform::kCGEventLeftMouseDown));
         world_.seller().at(now()).click({170, 155});
         platform::sleepFor(1);
         ASSERT_EQ(seen().size(), 1u);
         for (platform::CGEventField field : {kWindowNumber, platform::kCGMouseEventWindowUnderMousePointer,
                                              platform::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent}) {
           EXPECT_EQ(seen().front().integer(field), front_.number()) << field;
         }
       }},
      {"the window server names the posting process in field 41",
       [&] {
         listen(te_.pid(), platform::eventMaskBit(platform::kCGEventKeyDown));
         EventRecord key;
         key.type = platform::kCGEventKeyDown;
         // A made-up pid that must not survive: the tap has to see this process's own pid in its
         // place.
         key.integers[platform::kCGEventSourceUnixProcessID] = 4242;
         platform::events().postToPid(te_.pid(), QuartzEvents::make(key));
         platform::sleepFor(1);
         ASSERT_EQ(seen().size(), 1u);
         EXPECT_EQ(seen().front().integer(platform::kCGEventSourceUnixProcessID), platform::processIdentifier());
       }},
      {"a hardware button's release goes where its press went",
       [&] {
         listen(te_.pid(), platform::eventMaskBit(platform::kCGEventLeftMouseDown) |
                               platform::eventMaskBit(platform::kCGEventLeftMouseUp));
         // The press lands on TextEdit's Front and the release at 900, 200, inside the Notes
         // window that spans 800 to 1100 by 100 to 400.
         for (const auto& [type, at] : {std::pair{platform::kCGEventLeftMouseDown, Point{170, 155}},
                                        std::pair{platform::kCGEventLeftMouseUp, Point{900, 200}}}) {
           EventRecord e;
           e.type = type;
           e.location = at;
           e.integers[platform::kCGMouseEventClickState] = 1;
           e.integers[platform::kCGEventSourceStateID] = platform::kCGEventSourceStateHIDSystemState;
           world_.input(e);
         }
         platform::sleepFor(1);
         // Kept in a local, since up refers into it and would dangle if taken from the temporary
         // that seen returns.
         const std::vector<EventRecord> got = seen();
         ASSERT_EQ(got.size(), 2u);
         const EventRecord& up = got.back();
         EXPECT_EQ(up.integer(platform::kCGEventTargetUnixProcessID), te_.pid());
         EXPECT_EQ(up.integer(kWindowNumber), front_.number());
         // Field 91 still reports what lies under the pointer, while the target pid and field 51
         // stay with the press.
         EXPECT_EQ(up.integer(platform::kCGMouseEventWindowUnderMousePointer), note_.number());
       }},
      {"hardware flags carry the non-coalesced bit and the side of each held modifier",
       [&] {
         // No pid, so the tap sits on the session. Key releases are outside the mask, which leaves
         // three records: shift down, key down, shift up.
         listen(std::nullopt, platform::eventMaskBit(platform::kCGEventFlagsChanged) |
                                  platform::eventMaskBit(platform::kCGEventKeyDown));
         world_.seller()
             .at(now())
             .modifierDown(platform::kCGEventFlagMaskShift)
             .press(0, 0.03)
             .modifierUp(platform::kCGEventFlagMaskShift);
         platform::sleepFor(1);
         // 0x20000 for shift, 0x100 and 0x2 for the left key make 0x20102. On release the shift
         // and side bits go and 0x100 alone remains.
         const platform::CGEventFlags shift = platform::kCGEventFlagMaskShift | kNonCoalesced | kLeftShiftKey;
         std::vector<platform::CGEventFlags> flags;
         for (const EventRecord& e : seen()) flags.push_back(e.flags);
         EXPECT_EQ(flags, (std::vector<platform::CGEventFlags>{shift, shift, kNonCoalesced}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.divergence);
    backPresses_ = frontPresses_ = 0;
    row.check();
    stopListening();
  }
}

}  // namespace
}  // namespace tolka::sim
