// Mouse gestures addressed to a file browser in the background while the seller works in their editor:
// the exact events each gesture posts (types, click counts, event numbers, window fields, times), what
// the browser's tables made of them, and that every button that went down came up.
#include "input/mouse_gestures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/connection.h"
#include "base/sentences.h"
#include "input/guard/guard_desk.h"
#include "input/posted_gestures.h"
#include "journal_runs.h"

namespace tolka {
namespace {

using platform::Point;
using sim::Bounds;
using sim::Node;
using Strings = std::vector<std::string>;

class MouseGestures : public GuardDesk {
 public:
  MouseGestures() {
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
    files = world().app("Finder", "com.apple.finder");
    window = files.window("Documents", {660, 480, 700, 380});
    // The browser takes the synthetic activation at once and believes it is active, so the clicks reach its tables.
    files.setVariants({.activation = sim::SyntheticActivation::honoured, .activationDelay = 0});
    sim::TableData data{{"Name", "Size"}, {{"Invoice.pdf", "2 KB"}, {"Notes.txt", "1 KB"}}};
    data.rowIdentity = sim::RowIdentity::kept;
    const std::vector<Node> native = window.scrollArea(Bounds{0, 40, 700, 150}).table(data).children();
    row = native[0];
    otherRow = native[1];
    webRow = window.webArea("Shop", Bounds{0, 200, 700, 150}).table(data).children().front();
    for (Node* r : {&row, &otherRow, &webRow}) {
      r->onPress([this, r] { ++actions[r->key().id]; });
      r->onDoubleClick([this, r] { ++opened[r->key().id]; });
    }
  }

  WindowInfo info() {
    for (const WindowInfo& w : windowInfos(files.pid()).windows) {
      if (w.id == window.number()) return w;
    }
    throw TolkaError{kStale};
  }

  static Point middleOf(const Node& node) {
    const auto origin = std::get<Point>(node.get("AXPosition")->get<platform::AXValueBox>()->payload);
    const auto size = std::get<platform::Size>(node.get("AXSize")->get<platform::AXValueBox>()->payload);
    return {origin.x + size.width / 2, origin.y + size.height / 2};
  }

  // A resolver of the middle of a row's last cell, as the click tools resolve a row; `hook` sees each
  // call's number first.
  Resolve onCell(const Node& target, std::function<void(int)> hook = nullptr) {
    return [this, target, hook, calls = 0]() mutable {
      if (hook) hook(++calls);
      if (target.destroyed()) throw TolkaError{kStale};
      Spot spot{middleOf(target.children().back()), info()};
      if (replaced) spot.window.element = *replaced;
      return spot;
    };
  }

  // Runs the gesture inside a focus guard for the browser: what it threw ("ok" when nothing).
  std::string guarded(const std::function<void()>& gesture) {
    addressed = info();
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(files.pid());
    from = world().events().posted().size();
    const std::string result = outcome(gesture);
    ended = now();
    stopping(guard);
    return result;
  }

  // The gesture events posted to the browser since the gesture began: "type cN @ms", times counted
  // from the first of them.
  std::vector<sim::PostedEvent> gestures() { return gesturesTo(world().events().posted(), files.pid(), from); }
  Strings shown() { return shownGestures(gestures()); }

  // Every event is addressed to the window at its point, and every up carries its down's number.
  void expectAddressedAndPaired() {
    const WindowInfo& w = addressed;
    std::int64_t pressed = -1;
    std::int64_t last = 0;
    for (const sim::PostedEvent& p : gestures()) {
      const sim::EventRecord& e = p.event;
      SCOPED_TRACE(gestureName(e.type));
      EXPECT_EQ(e.integer(platform::kCGMouseEventWindowUnderMousePointer), w.id);
      EXPECT_EQ(e.integer(platform::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent), w.id);
      EXPECT_EQ(e.integer(51), w.id);
      ASSERT_TRUE(e.windowLocation);
      EXPECT_EQ(*e.windowLocation, (Point{e.location.x - w.frame.minX(), e.location.y - w.frame.minY()}));
      const std::int64_t number = e.integer(platform::kCGMouseEventNumber);
      if (e.type == platform::kCGEventLeftMouseDown || e.type == platform::kCGEventRightMouseDown) {
        EXPECT_EQ(pressed, -1) << "a second down before the up";
        EXPECT_GT(number, last);
        pressed = last = number;
      } else if (e.type == platform::kCGEventLeftMouseUp || e.type == platform::kCGEventRightMouseUp) {
        EXPECT_EQ(number, pressed);
        pressed = -1;
      }
    }
    EXPECT_EQ(pressed, -1) << "a down without its up";
  }

  bool selected(const Node& r) const { return *r.get("AXSelected")->get<bool>(); }

  sim::App files;
  Node window;
  Node row;
  Node otherRow;
  Node webRow;
  std::map<std::uint64_t, int> actions;
  std::map<std::uint64_t, int> opened;
  // The window as the gesture began, the first event's index and when the gesture ended.
  WindowInfo addressed;
  std::size_t from = 0;
  double ended = 0;
  // The window element the resolver finds under the same number, once the window was replaced.
  std::optional<platform::Element> replaced;
};

// ---------------------------------------------------------------------------------------------------
// The exact sequences of clicks.

enum class Given { none, row, cell, otherRow };

struct Click {
  const char* name;
  bool web = false;
  Button button = Button::left;
  int count = 1;
  Given element = Given::row;
  std::function<void(MouseGestures&)> stage = nullptr;
  bool moves = false;  // every resolve after the first finds the row 2 points lower
  Strings events;
  bool selects = true;
  int actions = 0;
  int opened = 0;
};

void PrintTo(const Click& c, std::ostream* os) { *os << c.name; }

class MouseGestureClicks : public MouseGestures, public ::testing::WithParamInterface<Click> {};

TEST_P(MouseGestureClicks, PostExactlyTheseEventsAndTheTableTakesThemSo) {
  const Click& c = GetParam();
  if (c.stage) c.stage(*this);
  const Node& target = c.web ? webRow : row;
  std::optional<platform::Element> element;
  if (c.element == Given::row) element = target.element();
  if (c.element == Given::cell) element = target.children().back().element();
  if (c.element == Given::otherRow) element = otherRow.element();
  const Resolve cell = onCell(target);
  const Resolve resolve = [&, calls = 0]() mutable {
    Spot spot = cell();
    if (c.moves && ++calls > 1) spot.point.y += 2;
    return spot;
  };
  EXPECT_EQ(guarded([&] { mouseClick(files.pid(), info(), c.button, c.count, element, resolve); }), "ok");
  settle();
  EXPECT_EQ(shown(), c.events);
  expectAddressedAndPaired();
  EXPECT_EQ(selected(target), c.selects);
  EXPECT_EQ(actions[target.key().id], c.actions);
  EXPECT_EQ(opened[target.key().id], c.opened);
}

const Strings kSingle = {"move c0 @0", "down c1 @12", "up c1 @22"};
const Strings kBackgroundDouble = {"move c0 @0", "down c1 @12", "up c0 @22", "move c0 @22", "down c2 @34", "up c2 @44"};
const Strings kPlainDouble = {"move c0 @0", "down c1 @12", "up c1 @22", "move c0 @22", "down c2 @34", "up c2 @44"};

void inFront(MouseGestures& d) { d.files.activate(); }

INSTANTIATE_TEST_SUITE_P(
    MouseGestures, MouseGestureClicks,
    ::testing::Values(
        Click{"SingleOnABackgroundRow", false, Button::left, 1, Given::row, nullptr, false, kSingle, true, 1, 0},
        // The first press selects the row, its release counting 0 does not act on it; the pair opens it.
        Click{"DoubleOnABackgroundRow", false, Button::left, 2, Given::row, nullptr, false, kBackgroundDouble, true, 0,
              1},
        Click{"DoubleOnABackgroundRowsCell", false, Button::left, 2, Given::cell, nullptr, false, kBackgroundDouble,
              true, 0, 1},
        Click{"DoubleOnABackgroundRowByItsPixels", false, Button::left, 2, Given::none, nullptr, false,
              kBackgroundDouble, true, 0, 1},
        Click{"DoubleOnAFrontmostRow", false, Button::left, 2, Given::row, inFront, false, kPlainDouble, true, 1, 1},
        Click{"DoubleOnAWebCell", true, Button::left, 2, Given::row, nullptr, false, kPlainDouble, true, 1, 1},
        Click{"DoubleWhoseTokenIsAnotherRow", false, Button::left, 2, Given::otherRow, nullptr, false, kPlainDouble,
              true, 1, 1},
        Click{"DoubleWhoseRowMovedBeforeTheDown", false, Button::left, 2, Given::row, nullptr, true, kPlainDouble, true,
              1, 1},
        // The row test gets 35 ms: a slower hit test counts as no row, the first release as a click. The
        // browser is busy with it for 50 ms, and the next look at its window waits for that.
        Click{"DoubleWithASlowHitTest",
              false,
              Button::left,
              2,
              Given::row,
              [](MouseGestures& d) {
                d.files.inject(sim::Fault::slow(0.05, sim::Match(sim::Call::copyElementAtPosition)));
              },
              false,
              {"move c0 @0", "down c1 @62", "up c1 @72", "move c0 @72", "down c2 @84", "up c2 @94"},
              true,
              1,
              1},
        Click{"RightOnABackgroundRow",
              false,
              Button::right,
              1,
              Given::none,
              nullptr,
              false,
              {"move c0 @0", "rdown c1 @12", "rup c1 @22"},
              false,
              0,
              0}),
    [](const ::testing::TestParamInfo<Click>& info) { return std::string(info.param.name); });

// Nothing is in front as the double click asks who is: the seller's application has resigned for a
// moment, and it is back, asked to the front again, before the click goes on. With no front process to
// compare, there is no row test: the first release counts 1.
TEST_F(MouseGestures, ADoubleClickWithNothingInFrontTestsNoRow) {
  world().systemWide().beforeRequest(1, sim::Match(sim::Call::copyAttributeValue, "AXFocusedApplication"),
                                     [this] { world().deactivateAll(); });
  const Resolve resolve = onCell(row, [this](int call) {
    if (call != 1) return;
    EXPECT_EQ(world().frontmost(), std::nullopt);
    editor.requestActivation();
    wait(0.1);
  });
  EXPECT_EQ(guarded([&] { mouseClick(files.pid(), info(), Button::left, 2, row.element(), resolve); }), "ok");
  settle();
  EXPECT_EQ(shown(), kPlainDouble);
  EXPECT_EQ(world().frontmost(), editor.pid());
  EXPECT_EQ(actions[row.key().id], 1);
  EXPECT_EQ(opened[row.key().id], 1);
}

// ---------------------------------------------------------------------------------------------------
// Failures: the down that went out always has its up, and the seller's window is kept on top after.

struct Failure {
  const char* name;
  int count;
  // Run at each resolve, with its number, before the row is found.
  std::function<void(MouseGestures&, int call)> atResolve;
  std::string message;
  Strings events;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class MouseGestureFailures : public MouseGestures, public ::testing::WithParamInterface<Failure> {};

TEST_P(MouseGestureFailures, LeaveNoButtonDown) {
  const Failure& f = GetParam();
  const Resolve resolve = onCell(row, [this, &f](int call) { f.atResolve(*this, call); });
  EXPECT_EQ(guarded([&] { mouseClick(files.pid(), info(), Button::left, f.count, row.element(), resolve); }),
            f.message);
  settle();
  EXPECT_EQ(shown(), f.events);
  expectAddressedAndPaired();
  if (f.message != kDisconnected) {
    EXPECT_GE(ended - gestures().back().time, 0.3) << "the seller kept on top";
  }
  EXPECT_EQ(opened[row.key().id], 0);
}

INSTANTIATE_TEST_SUITE_P(
    MouseGestures, MouseGestureFailures,
    ::testing::Values(
        Failure{"RowGoneAfterTheMove",
                1,
                [](MouseGestures& d, int call) {
                  if (call == 1) d.world().after(0.005, [&d] { d.row.destroy(); });
                },
                kStale,
                {"move c0 @0"}},
        Failure{"WindowReplacedBeforeTheSecondClick",
                2,
                [](MouseGestures& d, int call) {
                  if (call == 3) d.replaced = d.mailWindow.element();
                },
                kStale,
                {"move c0 @0", "down c1 @12", "up c0 @22"}},
        Failure{"WindowMinimisedBeforeTheDown",
                1,
                [](MouseGestures& d, int call) {
                  if (call == 1) d.world().after(0.005, [&d] { d.window.minimize(); });
                },
                kAway,
                {"move c0 @0"}},
        Failure{"SellerTypesBeforeTheDown",
                2,
                [](MouseGestures& d, int call) {
                  if (call == 1) d.world().seller().at(d.now() + 0.002).press(kKeyA);
                },
                kRecentInput,
                {"move c0 @0"}},
        // The up is made afresh for the moment it goes out; when that fails, the one made with the down goes.
        Failure{"NoFreshUp",
                1,
                [](MouseGestures& d, int call) {
                  if (call == 1) d.world().events().inject(sim::EventFault{sim::EventCall::appKitMouseEvent, 3, 1});
                },
                "ok",
                {"move c0 @0", "down c1 @12", "up c1 @22"}},
        Failure{"DisconnectInThePause",
                2,
                [](MouseGestures& d, int call) {
                  if (call == 2) d.world().after(0.005, [] { connection()->leave(); });
                },
                kDisconnected,
                {"move c0 @0", "down c1 @12", "up c0 @17"}}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Pressing, holding and releasing where the caller's hold leaves the pointer.

TEST_F(MouseGestures, PressHoldReleasesWhereTheHoldEndsAlsoWhenItThrows) {
  struct Case {
    const char* name;
    bool throws;
    std::string message;
  };
  for (const Case& c : {Case{"held", false, "ok"}, Case{"hold fails", true, kAway}}) {
    SCOPED_TRACE(c.name);
    const Point over = middleOf(otherRow.children().back());
    const auto hold = [&](const Spot& down, Spot& release) {
      EXPECT_EQ(down.point, middleOf(row.children().back()));
      wait(0.1);
      release.point = over;
      if (c.throws) throw TolkaError{kAway};
    };
    EXPECT_EQ(guarded([&] { pressMouse(files.pid(), info(), Button::left, 1, nullptr, onCell(row), hold); }),
              c.message);
    EXPECT_EQ(shown(), (Strings{"move c0 @0", "down c1 @12", "up c1 @112"}));
    expectAddressedAndPaired();
    EXPECT_EQ(gestures().back().event.location, over);
    EXPECT_EQ(ended, gestures().back().time) << "no pause after the up";
    sellerBack();
  }
}

TEST_F(MouseGestures, PressWithAReleaseCountKeepsItOnlyWhereThePressDidNotMove) {
  enum class Moves { nothing, point, window };
  for (const Moves moves : {Moves::nothing, Moves::point, Moves::window}) {
    SCOPED_TRACE(static_cast<int>(moves));
    window.resize(700, 380);
    // The window grows between the two looks at the target: the row stays where it was.
    const Resolve cell = onCell(row, [&](int call) {
      if (moves == Moves::window && call == 2) window.resize(720, 380);
    });
    const Resolve resolve = [&, calls = 0]() mutable {
      Spot spot = cell();
      if (moves == Moves::point && ++calls > 1) spot.point.x += 1;
      return spot;
    };
    const auto releaseCount = [](const Spot&) { return 0; };
    const auto holdStill = [](const Spot&, Spot&) {};
    EXPECT_EQ(guarded([&] { pressMouse(files.pid(), info(), Button::left, 1, releaseCount, resolve, holdStill); }),
              "ok");
    EXPECT_EQ(shown(), (Strings{"move c0 @0", "down c1 @12", moves == Moves::nothing ? "up c0 @12" : "up c1 @12"}));
    sellerBack();
  }
}

// ---------------------------------------------------------------------------------------------------
// Scrolling.

TEST_F(MouseGestures, WheelTakesDistancesAndDirectionsSo) {
  struct Case {
    std::string direction;
    double distance;
    std::string outcome;
    std::int64_t vertical;
    std::int64_t horizontal;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"up", 40, "ok", 40, 0},
      {"down", 40, "ok", -40, 0},
      {"left", 40, "ok", 0, 40},
      {"right", 40, "ok", 0, -40},
      {"down", 0.4, "ok", -1, 0},
      {"up", 2.5, "ok", 3, 0},
      {"up", 1e300, "ok", 2147483647, 0},
      {"up", 0, kNotPositive, 0, 0},
      {"up", -1, kNotPositive, 0, 0},
      {"up", inf, kNotPositive, 0, 0},
      {"up", -inf, kNotPositive, 0, 0},
      {"up", std::nan(""), kNotPositive, 0, 0},
      {"Up", 40, kNoDirection, 0, 0},
      {"sideways", -1, kNotPositive, 0, 0},
  };
  const Point at = middleOf(row);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction + " " + std::to_string(c.distance));
    EXPECT_EQ(guarded([&] { wheel(files.pid(), info(), at, c.direction, c.distance); }), c.outcome);
    const std::vector<sim::PostedEvent> events = gestures();
    if (c.outcome != "ok") {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(shown(), (Strings{"move c0 @0", "scroll c0 @0"}));
    expectAddressedAndPaired();
    const sim::EventRecord& scroll = events[1].event;
    EXPECT_EQ(scroll.location, at);
    EXPECT_EQ(scroll.flags, 0u);
    EXPECT_EQ(scroll.integer(platform::kCGEventSourceStateID), platform::kCGEventSourceStatePrivate);
    EXPECT_EQ(scroll.integer(platform::kCGScrollWheelEventIsContinuous), 1);
    EXPECT_EQ(scroll.integer(platform::kCGScrollWheelEventPointDeltaAxis1), c.vertical);
    EXPECT_EQ(scroll.integer(platform::kCGScrollWheelEventPointDeltaAxis2), c.horizontal);
    EXPECT_EQ(scroll.integer(platform::kCGScrollWheelEventPointDeltaAxis3), 0);
  }
}

TEST_F(MouseGestures, WheelNamesEachFailureToMakeItsEvents) {
  for (const sim::EventCall call : {sim::EventCall::sourceCreate, sim::EventCall::createScrollWheelEvent2}) {
    world().events().inject(sim::EventFault{call, 0, 1});
    const std::string expected = call == sim::EventCall::sourceCreate ? kNoEventSource : kNoScrollEvent;
    EXPECT_EQ(guarded([&] { wheel(files.pid(), info(), middleOf(row), "down", 10); }), expected);
    EXPECT_TRUE(gestures().empty());
  }
}

TEST_F(MouseGestures, TheWheelPostsNothingOnceTheGuardStoodAside) {
  EXPECT_EQ(guarded([&] {
              click(300, 700);
              wheel(files.pid(), info(), middleOf(row), "down", 10);
            }),
            kFocusChanged);
  EXPECT_TRUE(gestures().empty());
}

// Without the guard's taps a press is refused before the pointer moves.
TEST_F(MouseGestures, APressNeedsTheGuardsTaps) {
  world().taps().inject({sim::TapCall::tapCreate, 0, 1});
  const auto holdStill = [](const Spot&, Spot&) {};
  EXPECT_EQ(guarded([&] { pressMouse(files.pid(), info(), Button::right, 1, nullptr, onCell(row), holdStill); }),
            kUnprotected);
  EXPECT_TRUE(gestures().empty());
}

// ---------------------------------------------------------------------------------------------------
// The seller typing on through the clicks.

TEST_F(MouseGestures, TheSellerTypingThroughClicksLosesNothing) {
  struct Case {
    const char* name;
    Button button;
    int count;
  };
  for (const Case& c :
       {Case{"click", Button::left, 1}, Case{"double click", Button::left, 2}, Case{"right click", Button::right, 1}}) {
    SCOPED_TRACE(c.name);
    const std::string before = text(editorText);
    const double start = now();
    world().seller().at(start).type("hello");
    world().seller().at(start + 0.75).type(" world");
    waitFrom(start, 0.7);
    EXPECT_EQ(guarded([&] { mouseClick(files.pid(), info(), c.button, c.count, row.element(), onCell(row)); }), "ok");
    waitFrom(start, 2.0);
    EXPECT_EQ(text(editorText), before + "hello world");
    for (const std::string& reached : reached(files)) EXPECT_EQ(reached, "click");
    sellerBack();
  }
  EXPECT_EQ(opened[row.key().id], 1);
}

// A fresh desk each time round.
class FreshGestures : public MouseGestures {
  void TestBody() override {}
};

// The click goes out as the seller types on, their keys passing the same taps and the same main run
// loop: on a fresh simulated Mac it runs the same way every time.
TEST(MouseGestureRuns, AClickWhileTheSellerTypesJournalsTheSameEveryTime) {
  expectTheSameJournalEveryRun(50, [] {
    FreshGestures desk;
    const double start = desk.now();
    desk.world().seller().at(start).type("hello");
    desk.world().seller().at(start + 0.75).type(" world");
    desk.waitFrom(start, 0.7);
    EXPECT_EQ(desk.guarded([&] {
      mouseClick(desk.files.pid(), desk.info(), Button::left, 1, desk.row.element(), desk.onCell(desk.row));
    }),
              "ok");
    desk.waitFrom(start, 2.0);
    return desk.world().journal();
  });
}

}  // namespace
}  // namespace tolka
