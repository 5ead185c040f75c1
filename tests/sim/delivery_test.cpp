// Applications taking delivered events as AppKit hands them on: keys typed into the focused field of
// the key window while the app believes it is active, clicks on the window the event names at the
// point it gives, all in turn on the app's main thread.
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/events.h"
#include "platform/sim/keyboard_layouts.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Point;

constexpr platform::CGEventFlags kShift = platform::kCGEventFlagMaskShift;
constexpr platform::CGEventFlags kOption = platform::kCGEventFlagMaskAlternate;
constexpr platform::CGEventFlags kCommand = platform::kCGEventFlagMaskCommand;
// The integer field in which a click names its window. The field test below shows that a window
// number placed in field 91 or 92 doesn't select a window, so helpers that aim a click must write
// it here.
constexpr platform::CGEventField kWindowNumber = 51;

// With no text given, the app has to work out what to type from the key code, the flags and the
// selected layout. A text that is given wins over the key, so key(0, true, u"é") types "é" and not
// "a".
EventRecord key(int code, bool down = true, std::u16string text = {}, platform::CGEventFlags flags = 0) {
  EventRecord e;
  e.type = down ? platform::kCGEventKeyDown : platform::kCGEventKeyUp;
  e.integers[platform::kCGKeyboardEventKeycode] = code;
  e.unicode = std::move(text);
  e.flags = flags;
  return e;
}

// A further key-down of a key that is still held, marked as auto-repeat. It types again without a
// key-up in between: key(0), repeat(0), repeat(0) adds "aaa".
EventRecord repeat(int code) {
  EventRecord e = key(code);
  e.integers[platform::kCGKeyboardEventAutorepeat] = 1;
  return e;
}

// Tells an app that it gained or lost its active state, without changing which app is in front.
// The app looks at the low 16 bits of the code alone, so 0x7fff8000 works like 0x8000.
EventRecord notice(std::int64_t code) {
  EventRecord e;
  e.type = 21;
  e.integers[64] = code;
  return e;
}

// One half of a click; a full click takes a down and an up. Neither a window number nor a window
// location is set, so the app finds the target from the global point among its own windows.
EventRecord mouse(platform::CGEventType type, Point at, std::int64_t count = 1) {
  EventRecord e;
  e.type = type;
  e.location = at;
  e.integers[platform::kCGMouseEventClickState] = count;
  return e;
}

// Tests build records with the helpers above, post them to one app's pid, and call settle() before
// reading any control, since the app takes events later on its own main thread. Posting to a pid
// bypasses the choice of the front app, so an event reaches the app even when another is active;
// whether keys then type depends on what that app believes. The last test goes through
// world_.input instead, where the world picks the receiver. The window made here is shared by the
// tests' controls.
class SimDelivery : public SimFixture {
 protected:
  // Where a click lands, whatever the window it lands in: every control takes a first mouse here (the
  // first mouse itself: application_edge_test.cpp).
  SimDelivery() {
    // Control bounds are relative to this window's origin, while event points are global. The
    // point (150, 155) is therefore (50, 55) in the window, which lies inside a control at {20,
    // 40, 100, 30}.
    window_ = te_.window("Untitled", {100, 100, 600, 400});
    te_.setVariants({.firstMouse = FirstMouse::deliveredAlways});
  }

  void post(pid_t pid, const EventRecord& e) { world_.events().postToPid(pid, QuartzEvents::make(e)); }
  void post(const App& app, const std::vector<EventRecord>& events) {
    for (const EventRecord& e : events) post(app.pid(), e);
  }
  // A left click, down and up at one point, with the fields a window-addressed click carries.
  void click(const App& app, Point at, std::int64_t count = 1, std::int64_t window = 0,
             std::optional<Point> windowLocation = {}) {
    for (platform::CGEventType type : {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp}) {
      EventRecord e = mouse(type, at, count);
      // A number of 0 names no window, and an empty windowLocation leaves the global point to be
      // hit tested, so the default arguments give a plain click on the app's front window at that
      // point.
      e.integers[kWindowNumber] = window;
      e.windowLocation = windowLocation;
      post(app.pid(), e);
    }
  }
  // The world's thread and the apps' main threads finish what was delivered.
  void settle() { platform::sleepFor(1); }

  // The node must hold a string, as text fields and areas do, because the value is dereferenced
  // without a check. Checkbox values are read as integers instead.
  std::string text(const Node& node) { return *node.value().get<std::string>(); }
  // The passages add up over the whole test, so a caller that posts in a loop has to expect the
  // events of all its cases, in the order of delivery.
  std::vector<EventPassage> delivered() {
    std::vector<EventPassage> found;
    for (const EventPassage& p : world_.eventPassages()) {
      if (p.step == EventStep::delivered) found.push_back(p);
    }
    return found;
  }

  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node window_;
};

// Each case makes a new field in the same window and focuses it, so text left by earlier cases
// can't mix in. With no selection given, the caret stands after the start text, which is why
// key(0) turns "ab" into "aba".
TEST_F(SimDelivery, KeysTypeTheirStringElseTheirKeyOnTheLayoutAtTheCaretOfTheFocusedField) {
  struct Case {
    const char* name;
    std::vector<EventRecord> keys;
    std::string expected;
    std::string start = "ab";
    bool area = false;
    // An empty layout means that none is selected. A bare key code then types nothing while a key
    // with a string still does, so key(0) followed by key(12, true, u"q") leaves "abq".
    std::optional<KeyboardLayout> layout = KeyboardLayout::us();
    // Location and length. On "abcd", {1, 2} selects "bc", so key 7 gives "axd" and backspace
    // gives "ad"; {2, 0} is a bare caret between "b" and "c", and the same key gives "abxcd".
    std::optional<platform::CFRange> selection = {};
  };
  // The emoji in the backspace case is a thumb followed by a skin tone, two code points that one
  // backspace must remove together to leave "x". Command chords type nothing, even when the event
  // carries a string.
  const std::vector<Case> cases = {
      {"the key code on the U.S. layout", {key(0), key(0, false)}, "aba"},
      {"shift", {key(0, true, {}, kShift)}, "abA"},
      {"the same key on the German layout", {key(6)}, "aby", "ab", false, KeyboardLayout::german()},
      {"option", {key(8, true, {}, kOption)}, "abç"},
      {"the event's string over its key", {key(0, true, u"é"), key(0, false, u"é")}, "abé"},
      {"a string with no layout", {key(0), key(12, true, u"q")}, "abq", "ab", false, std::nullopt},
      {"auto-repeat", {key(0), repeat(0), repeat(0), key(0, false)}, "abaaa"},
      {"a key-up alone", {key(0, false)}, "ab"},
      {"a command chord", {key(0, true, u"a", kCommand), key(0, true, {}, kCommand)}, "ab"},
      {"an arrow", {key(123)}, "ab"},
      {"into the selection", {key(7)}, "axd", "abcd", false, KeyboardLayout::us(), platform::CFRange{1, 2}},
      {"at the caret", {key(7)}, "abxcd", "abcd", false, KeyboardLayout::us(), platform::CFRange{2, 0}},
      {"backspace", {key(51), key(51, false)}, "a"},
      {"backspace on the selection", {key(51)}, "ad", "abcd", false, KeyboardLayout::us(), platform::CFRange{1, 2}},
      {"backspace takes a whole character", {key(51)}, "x", "x👍🏽"},
      {"backspace at the start", {key(51)}, "abcd", "abcd", false, KeyboardLayout::us(), platform::CFRange{0, 0}},
      {"return in a field", {key(36, true, u"\r")}, "ab"},
      {"return in an area", {key(36, true, u"\r")}, "ab\n", "ab", true},
      {"keypad enter in an area", {key(76)}, "ab\n", "ab", true},
      {"tab in an area", {key(48, true, u"\t")}, "ab\t", "ab", true},
  };
  // Without this the keys would be dropped, because an app types only while it believes it is
  // active.
  te_.activate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_.keyboard().select(c.layout);
    Node field = c.area ? window_.textArea(c.start) : window_.textField(c.start);
    field.focus();
    if (c.selection) {
      // The selection goes in through accessibility after the field is made and before the keys
      // are posted, since the keys act on whatever is selected when the app takes them.
      ASSERT_EQ(ax().setAttributeValue(field.element(), "AXSelectedTextRange",
                                       platform::AXValueBox{platform::AXValueType::cfRange, *c.selection, true}),
                platform::kAXErrorSuccess);
    }
    post(te_, c.keys);
    settle();
    EXPECT_EQ(text(field), c.expected);
  }
}

TEST_F(SimDelivery, TabMovesTheFocusToTheWindowsNextFieldThatTakesText) {
  Node first = window_.textField("");
  Node off = window_.textField("");
  off.setEnabled(false);
  window_.button("OK");
  Node last = window_.textField("");
  first.focus();
  te_.activate();
  const std::vector<std::pair<EventRecord, Node>> steps = {
      {key(48, true, u"\t"), last},   // past the disabled field and the button
      {key(48, true, u"\t"), first},  // round to the first
      {key(48, true, u"\t", kShift), last},
  };
  for (const auto& [tab, to] : steps) {
    // The "x" is posted together with the tab, before any settling, so it shows that the focus has
    // already moved when the next key is taken. The three steps type into last, first and last
    // again, which gives "xx" and "x".
    post(te_, {tab, key(7, true, u"x")});
    settle();
    EXPECT_EQ(te_.focusedElement(), to);
  }
  EXPECT_EQ(text(first), "x");
  EXPECT_EQ(text(last), "xx");
  EXPECT_EQ(text(off), "");
}

// The belief is the app's own state, apart from which app is really in front. A gain notice alone
// makes an app that was never activated accept keys, and a loss notice makes the activated one
// drop them.
TEST_F(SimDelivery, KeysTypeOnlyWhileTheAppBelievesItIsActive) {
  struct Case {
    const char* name;
    bool activated;
    std::vector<std::int64_t> notices;
    bool believes;
  };
  const std::vector<Case> cases = {
      {"never activated", false, {}, false},
      {"activated by the window server", true, {}, true},
      {"told of a loss", true, {0x4000}, false},
      {"told of a loss with the other code", true, {0x1000}, false},
      {"told of a loss, then a gain", true, {0x4000, 0x8000}, true},
      {"told of a gain only", false, {0x8000}, true},
      {"only the low 16 bits count", false, {0x7fff8000}, true},
      {"another code changes nothing", true, {0x2000}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each case, with its own name and bundle id, starts without a belief left over
    // from the case before.
    const std::string name = std::to_string(++n);
    App app = world_.app("App " + name, "com.example.app" + name);
    Node field = app.window("Window", {100, 100, 400, 300}).textField("");
    field.focus();
    if (c.activated) app.activate();
    // The notices go ahead of the key and are taken in turn, so the key meets the belief that the
    // last effective notice left: 0x4000 and then 0x8000 ends with the app active, and "a" is
    // typed.
    for (std::int64_t code : c.notices) post(app.pid(), notice(code));
    post(app, {key(0)});
    settle();
    EXPECT_EQ(app.believesActive(), c.believes);
    EXPECT_EQ(text(field), c.believes ? "a" : "");
  }
}

// Two windows of one app at the same place, a button at the same spot in each; another app's window in
// front of both.
TEST_F(SimDelivery, TheWindowFieldPicksTheAppsWindowEvenWhereAnotherCoversThePoint) {
  Node back = window_;
  int backPresses = 0;
  back.button("Back", Bounds{20, 40, 100, 30}).onPress([&] { ++backPresses; });
  Node front = te_.window("Front", {100, 100, 600, 400});
  int frontPresses = 0;
  front.button("Front", Bounds{20, 40, 100, 30}).onPress([&] { ++frontPresses; });
  // This window covers the clicked point on screen, yet it takes no click, because the events are
  // addressed to TextEdit's pid. The passages checked at the end confirm that.
  const Node other = world_.app("Notes", "com.apple.Notes").window("Note", {0, 0, 1000, 800});
  struct Case {
    const char* name;
    std::int64_t window;
    platform::CGEventField field = kWindowNumber;
    int back = 0;
    int front = 0;
  };
  // The covered window is reached only when kWindowNumber holds its number. With 0, an unknown
  // number, another app's window or one of the two other fields, the click isn't lost but goes to
  // the app's front window at that point, so Front is pressed once.
  const std::vector<Case> cases = {
      {"the covered window named", back.number(), kWindowNumber, 1, 0},
      {"named in the window server's field 91 only", back.number(), platform::kCGMouseEventWindowUnderMousePointer, 0,
       1},
      {"named in the window server's field 92 only", back.number(),
       platform::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent, 0, 1},
      {"no window named", 0, kWindowNumber, 0, 1},
      {"another app's window named", other.number(), kWindowNumber, 0, 1},
      {"an unknown number", 99999, kWindowNumber, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backPresses = frontPresses = 0;
    for (platform::CGEventType type : {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp}) {
      EventRecord e = mouse(type, {150, 155});
      e.integers[c.field] = c.window;
      post(te_.pid(), e);
    }
    settle();
    EXPECT_EQ(backPresses, c.back);
    EXPECT_EQ(frontPresses, c.front);
  }
  const std::vector<EventPassage> passages = delivered();
  // One down and one up for each of the six cases makes 12 passages; a larger number would mean
  // that some event was delivered twice.
  ASSERT_EQ(passages.size(), 2 * cases.size());
  for (const EventPassage& p : passages) EXPECT_EQ(p.pid, te_.pid());
}

TEST_F(SimDelivery, TheWindowLocationIsHitTestedInTheWindowInPlaceOfTheScreenLocation) {
  const Node upper = window_.checkbox("Upper", false, Bounds{20, 40, 100, 30});
  const Node lower = window_.checkbox("Lower", false, Bounds{20, 100, 100, 30});
  struct Case {
    const char* name;
    std::optional<Point> windowLocation;
    // The boxes keep their state from case to case, so these values are cumulative. The first
    // click ticks Lower, the second ticks Upper, and the third hits nothing and leaves both at 1;
    // had it fallen back to the screen point, Upper would have been toggled again.
    std::int64_t upper;
    std::int64_t lower;
  };
  // The screen point lies on the upper box; the window location on the lower one.
  const std::vector<Case> cases = {
      {"window location", Point{30, 110}, 0, 1},
      {"screen location", std::nullopt, 1, 1},
      {"window location outside every control", Point{500, 350}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    click(te_, {150, 155}, 1, window_.number(), c.windowLocation);
    settle();
    EXPECT_EQ(*upper.value().get<std::int64_t>(), c.upper);
    EXPECT_EQ(*lower.value().get<std::int64_t>(), c.lower);
  }
}

// The control under the press has to be the one under the release as well. Moving within the
// button from (150, 155) to (210, 165) still presses it, while (150, 185) lies below its bottom
// edge at 170 and cancels the press.
TEST_F(SimDelivery, AClickCompletesOnReleaseOverTheControlThatTookThePress) {
  int presses = 0;
  Node ok = window_.button("OK", Bounds{20, 40, 100, 30});  // global 120,140 to 220,170
  ok.onPress([&] { ++presses; });
  Node field = window_.textField("", {}, Bounds{20, 100, 200, 24});
  Node area = window_.textArea("", Bounds{20, 200, 200, 100});
  // The focus starts in the area so that the click on the field at the end has something to move;
  // otherwise the "x" would land here.
  area.focus();
  struct Case {
    const char* name;
    platform::CGEventType down;
    Point at;
    Point release;
    bool enabled = true;
    int presses = 0;
  };
  const std::vector<Case> cases = {
      {"down and up on the button", platform::kCGEventLeftMouseDown, {150, 155}, {150, 155}, true, 1},
      {"released elsewhere on it", platform::kCGEventLeftMouseDown, {150, 155}, {210, 165}, true, 1},
      {"released off it", platform::kCGEventLeftMouseDown, {150, 155}, {150, 185}, true, 0},
      {"pressed off it, released on it", platform::kCGEventLeftMouseDown, {150, 185}, {150, 155}, true, 0},
      {"disabled", platform::kCGEventLeftMouseDown, {150, 155}, {150, 155}, false, 0},
      {"the right button", platform::kCGEventRightMouseDown, {150, 155}, {150, 155}, true, 0},
      {"another button", platform::kCGEventOtherMouseDown, {150, 155}, {150, 155}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    presses = 0;
    ok.setEnabled(c.enabled);
    // In CGEventType the up event of a button has the value one above its down event, for the
    // left, right and other buttons alike, so one column of the table yields both.
    post(te_, {mouse(c.down, c.at), mouse(c.down + 1, c.release)});
    settle();
    EXPECT_EQ(presses, c.presses);
  }

  // A text field clicked takes the keyboard focus of its window; keys then land there.
  te_.activate();
  // The point is inside the field, which spans 120,200 to 320,224 in global coordinates. The
  // clicks in the loop above needed no activation, but the key that follows does.
  click(te_, {150, 210});
  post(te_, {key(7, true, u"x")});
  settle();
  EXPECT_EQ(te_.focusedElement(), field);
  EXPECT_EQ(text(field), "x");
  EXPECT_EQ(text(area), "");
}

// The count carried by the event decides, not the time between clicks: {1, 1} comes just as
// quickly as {1, 2} but makes no double click. A count of 3 presses the button again without a
// second double click, so {1, 2, 3} gives 3 presses and 1 double.
TEST_F(SimDelivery, TheClickCountOfThePressMakesADoubleClick) {
  int presses = 0;
  int doubles = 0;
  Node row = window_.button("Row", Bounds{20, 40, 300, 24});
  row.onPress([&] { ++presses; });
  row.onDoubleClick([&] { ++doubles; });
  Node icon = window_.image("Icon", Bounds{20, 100, 32, 32});
  int opened = 0;
  icon.onDoubleClick([&] { ++opened; });
  struct Case {
    const char* name;
    std::vector<std::int64_t> counts;
    int presses;
    int doubles;
  };
  const std::vector<Case> cases = {
      {"one click", {1}, 1, 0},
      {"a double click", {1, 2}, 2, 1},
      {"two single clicks", {1, 1}, 2, 0},
      {"a triple click", {1, 2, 3}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    presses = doubles = opened = 0;
    for (std::int64_t count : c.counts) {
      click(te_, {150, 150}, count);
      // The clicks on the icon fall between those on the row, so a count of 2 makes a double click
      // even though the click just before it landed on another control.
      click(te_, {130, 210}, count);
    }
    settle();
    EXPECT_EQ(presses, c.presses);
    EXPECT_EQ(doubles, c.doubles);
    EXPECT_EQ(opened, c.doubles);
  }
}

TEST_F(SimDelivery, AHungAppHoldsDeliveredEventsAndTakesThemInTurnWithItsRequests) {
  Node field = window_.textField("");
  field.focus();
  te_.activate();
  te_.hang();
  post(te_, {key(0)});
  const Element element = field.element();
  // The app hangs, so the write below can't be answered. The short timeout lets the test go on
  // after 0.5 seconds, while the request itself stays queued in the app and still takes effect
  // later.
  ax().setMessagingTimeout(element, 0.5f);
  EXPECT_EQ(ax().setAttributeValue(element, "AXValue", std::string("X")), platform::kAXErrorCannotComplete);
  post(te_, {key(11)});
  // The write uses 0.5 seconds and the sleep 2, so the first check runs at 2.5 seconds with the
  // app still hung. The settling that follows ends at 3.5, after the app has woken at 3 and worked
  // through its queue.
  world_.at(kStart + 3, [this] { te_.unhang(); });
  platform::sleepFor(2);
  EXPECT_EQ(text(field), "");
  settle();

  // "a" typed, then replaced by the write that came after it, then "b".
  EXPECT_EQ(text(field), "Xb");
  const std::vector<EventPassage> passages = delivered();
  ASSERT_EQ(passages.size(), 2u);
  // The times are those at which the events were handed to the app, 0 and 0.5, and not the moment
  // at 3 seconds when it came to act on them.
  EXPECT_EQ(passages[0].time - kStart, 0);
  EXPECT_EQ(passages[1].time - kStart, 0.5);

  // An event is no request: hooks on the next request wait for one.
  int hooked = 0;
  world_.afterRequest(1, {}, [&] { ++hooked; });
  post(te_, {key(0)});
  settle();
  EXPECT_EQ(hooked, 0);
  EXPECT_EQ(read(element, "AXValue"), platform::kAXErrorSuccess);
  EXPECT_EQ(hooked, 1);
}

// Keys given to world_.input carry no pid and follow the active app, so switching between Notes
// and TextEdit sends the "x" to one and the "c" to the other.
TEST_F(SimDelivery, TheEditorShowsEveryKeystrokeTheSellerTypedIntoIt) {
  Editor notes = world_.editor("Notes", "com.apple.Notes");
  Node field = window_.textField("");
  field.focus();
  notes.app.activate();
  auto type = [this](const std::vector<EventRecord>& keys) {
    for (const EventRecord& k : keys) world_.input(k);
    settle();
  };
  // On the U.S. layout this types "H", "i" and "!", removes the "!" with backspace, adds a line
  // break, and then types "w" twice, the second time as a repeat. The result is "Hi\nww".
  type({key(4, true, {}, kShift), key(4, false, {}, kShift), key(34), key(34, false), key(18, true, {}, kShift),
        key(51), key(36), key(13), repeat(13)});
  EXPECT_EQ(text(notes.text), "Hi\nww");
  te_.activate();
  type({key(7)});
  notes.app.activate();
  type({key(8)});
  EXPECT_EQ(text(notes.text), "Hi\nwwc");
  EXPECT_EQ(text(field), "x");
  std::vector<pid_t> to;
  for (const EventPassage& p : delivered()) to.push_back(*p.pid);
  // The first batch has nine events, key-ups included, at indexes 0 to 8. The "x" for TextEdit is
  // index 9 and the "c" for Notes is index 10, which makes 11 in all.
  std::vector<pid_t> expected(11, notes.app.pid());
  expected[9] = te_.pid();
  EXPECT_EQ(to, expected);
}

}  // namespace
}  // namespace tolka::sim
