// The drag tool on a file browser in the background while the seller works in their editor: the exact
// events a drag posts (types, click counts, times, points, windows, pointer deltas) for short and long
// distances, with and without a drag-and-drop operation, where the row lands, and the button-up that
// follows every button-down whatever goes wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "input/guard/guard_desk.h"
#include "platform/sim/drags.h"
#include "platform/sim/overlay.h"

namespace tolka {
namespace {

using platform::Point;
using sim::Bounds;
using sim::DragRow;
using sim::DropOnRow;
using Strings = std::vector<std::string>;

constexpr double kX = 880;  // the middle of every row of the browser's lists
constexpr platform::Rect kDownloads{{660, 40}, {700, 380}};
constexpr platform::Rect kDocuments{{660, 480}, {700, 380}};

class DriverDragDesk : public GuardDesk {
 public:
  // The browser in the background: "Documents" with rows of chosen heights (global tops: Invoice.pdf
  // 520, Archive 528, Drafts 608, Memo.txt 628, Photos 636, Budget.ods 640, a.txt 648, b.txt 653), and
  // "Downloads" above it with two rows, Inbox (80 to 104) and Outbox (104 to 116).
  void build(sim::DragVariants variants = {.kind = sim::DragKind::inApp}) {
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
    files = world().app("Finder", "com.apple.finder");
    files.setFocusWrite({sim::FocusWrite::Effect::staysInApp});
    files.setVariants({.activation = sim::SyntheticActivation::honoured, .activationDelay = 0});
    downloads = files.window("Downloads", {kDownloads.minX(), kDownloads.minY(), 700, 380});
    sim::dragList(downloads, {{"Inbox", 24}, {"Outbox", 12}}, {20, 40, 400, 36}, variants);
    documents = files.window("Documents", {kDocuments.minX(), kDocuments.minY(), 700, 380});
    list = sim::dragList(documents,
                         {{"Invoice.pdf", 8},
                          {"Archive", 80, DropOnRow::into},
                          {"Drafts", 20},
                          {"Memo.txt", 8},
                          {"Photos", 4},
                          {"Budget.ods", 8},
                          {"a.txt", 5},
                          {"b.txt", 5}},
                         {20, 40, 400, 138}, variants);
  }

  // The token of the row whose text is `title`, from a look at `window`.
  std::string token(const sim::Node& window, const std::string& title) {
    const Json look = driver.call("get_window_state", {{"pid", files.pid()}, {"window_id", window.number()}});
    std::string row;
    for (const std::string& line : looks::linesOf(look)) {
      const auto open = line.find('[');
      if (line.find("AXRow") != std::string::npos && open != std::string::npos) {
        row = line.substr(open + 1, line.find(']') - open - 1);
      }
      if (line.find("AXStaticText \"" + title + "\"") != std::string::npos) {
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + row;
      }
    }
    ADD_FAILURE() << "no row " << title;
    return {};
  }

  // Drags one row onto another: the reply, or the message the call failed with.
  std::string drag(const std::string& from, const std::string& to, const sim::Node& toWindow) {
    const std::string source = token(documents, from);
    const std::string target = token(toWindow, to);
    settle();
    start = world().events().posted().size();
    try {
      return driver.call("drag", {{"pid", files.pid()}, {"from_token", source}, {"to_token", target}})
          .at("content")
          .at(0)
          .at("text")
          .get<std::string>();
    } catch (const TolkaError& error) {
      return error.message;
    }
  }

  // The mouse events the drag posted to the browser.
  std::vector<sim::PostedEvent> events() {
    std::vector<sim::PostedEvent> found;
    const std::vector<sim::PostedEvent> posted = world().events().posted();
    for (std::size_t i = start; i < posted.size(); ++i) {
      const auto type = posted[i].event.type;
      if (posted[i].pid == files.pid() && type >= platform::kCGEventLeftMouseDown &&
          type <= platform::kCGEventLeftMouseDragged) {
        found.push_back(posted[i]);
      }
    }
    return found;
  }
  // "kind cN @ms", the times counted from the first event.
  Strings shown() {
    Strings lines;
    const auto all = events();
    for (const sim::PostedEvent& p : all) {
      static const char* names[] = {"", "down", "up", "", "", "move", "drag"};
      lines.push_back(std::string(names[p.event.type]) + " c" +
                      std::to_string(p.event.integer(platform::kCGMouseEventClickState)) + " @" +
                      ms(p.time - all.front().time));
    }
    return lines;
  }
  static std::string ms(double seconds) { return std::to_string(std::lround(seconds * 1000)); }

  // Every event carries its window in the window fields and its window location; each dragged event
  // the pointer's move since the one before; the down has its up, with the same event number.
  void expectWellFormed() {
    const auto all = events();
    ASSERT_GE(all.size(), 3u);
    Point last = all.front().event.location;
    int downs = 0;
    int ups = 0;
    for (const sim::PostedEvent& p : all) {
      const sim::EventRecord& e = p.event;
      const auto window = static_cast<std::uint32_t>(e.integer(51));
      EXPECT_EQ(e.integer(platform::kCGMouseEventWindowUnderMousePointer), window);
      EXPECT_EQ(e.integer(platform::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent), window);
      const platform::Rect frame = window == downloads.number() ? kDownloads : kDocuments;
      ASSERT_TRUE(e.windowLocation);
      EXPECT_EQ(*e.windowLocation, (Point{e.location.x - frame.minX(), e.location.y - frame.minY()}));
      if (e.type == platform::kCGEventLeftMouseDragged) {
        EXPECT_DOUBLE_EQ(e.number(platform::kCGMouseEventDeltaX), e.location.x - last.x);
        EXPECT_DOUBLE_EQ(e.number(platform::kCGMouseEventDeltaY), e.location.y - last.y);
      }
      downs += e.type == platform::kCGEventLeftMouseDown;
      ups += e.type == platform::kCGEventLeftMouseUp;
      last = e.location;
    }
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(all.back().event.type, platform::kCGEventLeftMouseUp);
    EXPECT_EQ(all.back().event.integer(platform::kCGMouseEventNumber),
              all[1].event.integer(platform::kCGMouseEventNumber));
  }

  // When the drag image came onto the screen and when it left, from the window server's order, counted
  // from `from`.
  std::pair<double, double> imageTimes(double from) {
    std::optional<std::vector<std::uint32_t>> before;
    std::uint32_t image = 0;
    double shownAt = -1;
    for (const sim::JournalEntry& entry : world().journal()) {
      const auto* order = std::get_if<sim::WindowOrder>(&entry);
      if (!order) continue;
      const auto has = [&](std::uint32_t n) {
        return std::find(order->order.begin(), order->order.end(), n) != order->order.end();
      };
      if (order->time < from || !before) {
        before = order->order;
        continue;
      }
      if (!image) {
        for (std::uint32_t n : order->order) {
          if (std::find(before->begin(), before->end(), n) == before->end()) image = n;
        }
        if (image) shownAt = order->time - from;
      } else if (!has(image)) {
        return {shownAt, order->time - from};
      }
    }
    return {shownAt, -1};
  }

  // The seller's editor is still in front, as it was before the drag.
  void expectEditorKept() { EXPECT_EQ(world().frontmost(), editor.pid()); }

  Driver driver;
  sim::App files;
  sim::Node documents;
  sim::Node downloads;
  sim::DragList list;
  std::size_t start = 0;
};

// The events of a drag that starts no drag-and-drop operation: move and down at the source, `nudges`
// nudges 150 ms apart, the glide's `steps` over `glide` ms, 20 events at rest 2 ms apart, and the up.
Strings timeline(int nudges, int steps, double glide) {
  Strings lines{"move c0 @0", "down c1 @12"};
  double t = 0.012;
  for (int n = 0; n < nudges; ++n, t += 0.15) lines.push_back("drag c1 @" + DriverDragDesk::ms(t));
  for (int i = 1; i <= steps; ++i) lines.push_back("drag c1 @" + DriverDragDesk::ms(t + glide * i / steps));
  t += glide;
  for (int k = 1; k <= 20; ++k) lines.push_back("drag c1 @" + DriverDragDesk::ms(t + 0.002 * k));
  lines.push_back("up c1 @" + DriverDragDesk::ms(t + 0.04));
  return lines;
}

// ---------------------------------------------------------------------------------------------------
// Distances, with the list reordering its rows itself (no drag-and-drop operation).

struct Distance {
  const char* name;
  const char* from;
  const char* to;
  double sourceY;
  double destinationY;  // a row taller than 8 points is entered 4 points inside the edge facing the source
  int nudges;
  Strings titles;  // after the drop
};

void PrintTo(const Distance& d, std::ostream* os) { *os << d.name; }

class DriverDragDistances : public DriverDragDesk, public ::testing::WithParamInterface<Distance> {};

TEST_P(DriverDragDistances, PostTheseEventsAndMoveTheRow) {
  const Distance& d = GetParam();
  build();
  EXPECT_EQ(drag(d.from, d.to, documents), "dragged.");
  EXPECT_EQ(shown(), timeline(d.nudges, 24, 0.2));
  expectWellFormed();
  const auto all = events();
  const Point source{kX, d.sourceY};
  const Point destination{kX, d.destinationY};
  EXPECT_EQ(all[0].event.location, source);
  EXPECT_EQ(all[1].event.location, source);
  const double distance = std::abs(d.destinationY - d.sourceY);
  const double dir = d.destinationY > d.sourceY ? 1 : -1;
  for (int n = 0; n < d.nudges; ++n) {
    EXPECT_EQ(all[2 + n].event.location, (Point{kX, d.sourceY + dir * (n == 0 ? 8 : 16)})) << "nudge " << n;
  }
  // The glide eases from where the nudges left the pointer: halfway in time is halfway in space.
  const double glideStart = d.sourceY + dir * (d.nudges == 0 ? 0 : d.nudges == 1 ? 8 : 16);
  EXPECT_DOUBLE_EQ(all[2 + d.nudges + 11].event.location.y, (glideStart + d.destinationY) / 2);
  for (std::size_t i = 2 + d.nudges + 23; i < all.size(); ++i) EXPECT_EQ(all[i].event.location, destination);
  for (const sim::PostedEvent& p : all) EXPECT_EQ(p.event.integer(51), documents.number());
  EXPECT_GT(distance, 0.0);
  EXPECT_EQ(list.titles(), d.titles);
  expectEditorKept();
}

INSTANTIATE_TEST_SUITE_P(
    DriverDrag, DriverDragDistances,
    ::testing::Values(
        Distance{"FivePointsGlideAlone",
                 "a.txt",
                 "b.txt",
                 650.5,
                 655.5,
                 0,
                 {"Invoice.pdf", "Archive", "Drafts", "Memo.txt", "Photos", "Budget.ods", "b.txt", "a.txt"}},
        Distance{"TwelvePointsNudgeOnce",
                 "Memo.txt",
                 "Budget.ods",
                 632,
                 644,
                 1,
                 {"Invoice.pdf", "Archive", "Drafts", "Photos", "Budget.ods", "Memo.txt", "a.txt", "b.txt"}},
        Distance{"AHundredPointsNudgeTwiceOntoARowBelow",
                 "Invoice.pdf",
                 "Drafts",
                 524,
                 624,
                 2,
                 {"Archive", "Drafts", "Invoice.pdf", "Memo.txt", "Photos", "Budget.ods", "a.txt", "b.txt"}},
        Distance{"OntoARowAboveNearItsTop",
                 "Budget.ods",
                 "Drafts",
                 644,
                 612,
                 2,
                 {"Invoice.pdf", "Archive", "Budget.ods", "Drafts", "Memo.txt", "Photos", "a.txt", "b.txt"}}),
    [](const ::testing::TestParamInfo<Distance>& info) { return std::string(info.param.name); });

// The other target forms: screenshot pixels for either end (2 pixels a point), a.txt's middle onto
// b.txt's.
struct Form {
  const char* name;
  bool fromPixels;
  bool toPixels;
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

class DriverDragForms : public DriverDragDesk, public ::testing::WithParamInterface<Form> {};

TEST_P(DriverDragForms, ReachTheSameRows) {
  const Form& f = GetParam();
  build();
  const Json shot = driver.call(
      "get_window_state", {{"pid", files.pid()}, {"window_id", documents.number()}, {"include_screenshot", true}});
  Json arguments = {{"pid", files.pid()},
                    {"snapshot_id", shot.at("structuredContent").at("snapshot_id")},
                    {"window_id", documents.number()}};
  if (f.fromPixels) {
    arguments["from_x"] = (kX - kDocuments.minX()) * 2;
    arguments["from_y"] = (650.5 - kDocuments.minY()) * 2;
  } else {
    arguments["from_token"] = token(documents, "a.txt");
  }
  if (f.toPixels) {
    arguments["to_x"] = (kX - kDocuments.minX()) * 2;
    arguments["to_y"] = (655.5 - kDocuments.minY()) * 2;
  } else {
    arguments["to_token"] = token(documents, "b.txt");
  }
  settle();
  start = world().events().posted().size();
  EXPECT_EQ(driver.call("drag", arguments).at("content").at(0).at("text"), "dragged.");
  EXPECT_EQ(shown(), timeline(0, 24, 0.2));
  expectWellFormed();
  EXPECT_EQ(events().front().event.location, (Point{kX, 650.5}));
  EXPECT_EQ(events().back().event.location, (Point{kX, 655.5}));
  EXPECT_EQ(list.titles().back(), "a.txt");
}

INSTANTIATE_TEST_SUITE_P(DriverDrag, DriverDragForms,
                         ::testing::Values(Form{"RowToPixels", false, true}, Form{"PixelsToRow", true, false},
                                           Form{"PixelsToPixels", true, true}),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// A drag-and-drop operation: the browser writes the drag board as the first nudge reaches it (1 ms
// later) and shows its drag image 30 ms after that.

std::int64_t dragBoard() { return platform::pasteboards().changeCount({platform::NSPasteboardNameDrag}); }

// After the session began on the first nudge: no second nudge and no glide; the image is waited for (it
// shows at 43 ms, the 4-ms polls from 14 ms see it at 46), then 20 events at rest, then `extra` more,
// each after a 0.2-s wait for the image to go, before the up.
Strings sessionTimeline(int extra, long up) {
  Strings lines{"move c0 @0", "down c1 @12", "drag c1 @12"};
  for (int k = 1; k <= 20; ++k) lines.push_back("drag c1 @" + std::to_string(46 + 2 * k));
  for (int round = 1; round <= extra; ++round) lines.push_back("drag c1 @" + std::to_string(86 + 200 * round));
  lines.push_back("up c1 @" + std::to_string(up));
  return lines;
}

struct Session {
  const char* name;
  sim::DragVariants variants;
  Strings events;
  std::size_t restFrom;  // the first event at the destination
  double imageShown;     // after the first event
  double imageGone;
};

void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

class DriverDragSessions : public DriverDragDesk, public ::testing::WithParamInterface<Session> {};

TEST_P(DriverDragSessions, BeginOnTheFirstNudgeGoStraightToRestAndWaitOutTheImage) {
  const Session& c = GetParam();
  build(c.variants);
  const std::int64_t board = dragBoard();
  EXPECT_EQ(drag("Invoice.pdf", "Drafts", documents), "dragged.");
  wait(1);
  EXPECT_EQ(shown(), c.events);
  expectWellFormed();
  const auto all = events();
  EXPECT_EQ(all[2].event.location, (Point{kX, 532})) << "the first nudge, 8 points along";
  EXPECT_NE(all[c.restFrom - 1].event.location, (Point{kX, 624}));
  for (std::size_t i = c.restFrom; i < all.size(); ++i) EXPECT_EQ(all[i].event.location, (Point{kX, 624}));
  EXPECT_EQ(dragBoard(), board + 1);
  const auto [shownAt, goneAt] = imageTimes(all.front().time);
  EXPECT_NEAR(shownAt, c.imageShown, 1e-9);
  EXPECT_NEAR(goneAt, c.imageGone, 1e-9);
  EXPECT_EQ(list.titles(),
            (Strings{"Archive", "Drafts", "Invoice.pdf", "Memo.txt", "Photos", "Budget.ods", "a.txt", "b.txt"}));
  expectEditorKept();
}

INSTANTIATE_TEST_SUITE_P(
    DriverDrag, DriverDragSessions,
    ::testing::Values(
        // Dropped where the button comes up, the image lingers until then: five waits, five more events.
        Session{"DroppedAtTheRelease",
                {.tracking = sim::SessionTracking::appEvents},
                sessionTimeline(5, 1086),
                3,
                0.043,
                1.336},
        // Dropped once the pointer rests (the third event at rest, 52 ms), the image goes 250 ms later:
        // one wait runs out at 286 ms, the next sees it gone at 306 ms.
        Session{"DroppedAtRest",
                {.end = sim::SessionEnd::afterRest, .tracking = sim::SessionTracking::appEvents},
                sessionTimeline(1, 306),
                3,
                0.043,
                0.302},
        // With a threshold of 20 points the drag begins at the fifth glide step (21 points along, 354 ms):
        // the sixth finds the board written and goes no further; the image shows at 385 ms, seen at 386.
        Session{"BegunDuringTheGlide",
                {.threshold = 20, .tracking = sim::SessionTracking::appEvents},
                {"move c0 @0",   "down c1 @12",   "drag c1 @12",   "drag c1 @162",  "drag c1 @320", "drag c1 @329",
                 "drag c1 @337", "drag c1 @345",  "drag c1 @354",  "drag c1 @388",  "drag c1 @390", "drag c1 @392",
                 "drag c1 @394", "drag c1 @396",  "drag c1 @398",  "drag c1 @400",  "drag c1 @402", "drag c1 @404",
                 "drag c1 @406", "drag c1 @408",  "drag c1 @410",  "drag c1 @412",  "drag c1 @414", "drag c1 @416",
                 "drag c1 @418", "drag c1 @420",  "drag c1 @422",  "drag c1 @424",  "drag c1 @426", "drag c1 @626",
                 "drag c1 @826", "drag c1 @1026", "drag c1 @1226", "drag c1 @1426", "up c1 @1426"},
                9,
                0.3846666666666667,
                1.676}),
    [](const ::testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

// Where the app does not follow the posted events the agent is not told: a session that follows the
// window server's pointer drops where the seller's pointer rests (on no row here) once it sees their
// button up; a press the table swallows as a first mouse, or posted mouse events the app ignores, drag
// nothing. Drag answers on posting, so each answers "dragged." with the list as it was.
struct Unfollowed {
  const char* name;
  sim::DragVariants drags;
  sim::AppVariants app;
  std::int64_t boardMoves;
};

void PrintTo(const Unfollowed& u, std::ostream* os) { *os << u.name; }

class DriverDragUnfollowed : public DriverDragDesk, public ::testing::WithParamInterface<Unfollowed> {};

TEST_P(DriverDragUnfollowed, AnswerDraggedWithTheListAsItWas) {
  const Unfollowed& c = GetParam();
  build(c.drags);
  files.setVariants(c.app);
  const std::int64_t board = dragBoard();
  EXPECT_EQ(drag("Invoice.pdf", "Drafts", documents), "dragged.");
  wait(1);
  EXPECT_EQ(list.titles(),
            (Strings{"Invoice.pdf", "Archive", "Drafts", "Memo.txt", "Photos", "Budget.ods", "a.txt", "b.txt"}));
  EXPECT_EQ(dragBoard(), board + c.boardMoves);
  expectEditorKept();
}

INSTANTIATE_TEST_SUITE_P(
    DriverDrag, DriverDragUnfollowed,
    ::testing::Values(Unfollowed{"ASessionThatFollowsTheWindowServer",
                                 {.tracking = sim::SessionTracking::windowServer},
                                 {.activation = sim::SyntheticActivation::honoured, .activationDelay = 0},
                                 1},
                      Unfollowed{
                          "AFirstMouseTheTableSwallows", {}, {.activation = sim::SyntheticActivation::ignored}, 0},
                      Unfollowed{"PostedMouseEventsIgnored",
                                 {},
                                 {.activation = sim::SyntheticActivation::honoured,
                                  .activationDelay = 0,
                                  .postedMouse = sim::PostedMouse::ignored},
                                 0}),
    [](const ::testing::TestParamInfo<Unfollowed>& info) { return std::string(info.param.name); });

// From one window into another far above it: the glide takes longer than 0.2 s at 1500 points a
// second, and its events go to the window under them, the source window until the destination's frame
// is reached.
TEST_F(DriverDragDesk, AGlideIntoAnotherWindowAddressesEachEventToTheWindowItIsIn) {
  build();
  EXPECT_EQ(drag("Invoice.pdf", "Inbox", downloads), "dragged.");
  const auto all = events();
  // 8 and 16 points up from 524, then 424 points to the Inbox's top edge + 4 (84): 34 steps over 0.283 s.
  const double glide = 424.0 / 1500;
  EXPECT_EQ(shown(), timeline(2, 34, glide));
  expectWellFormed();
  EXPECT_EQ(all.back().event.location, (Point{kX, 84}));
  const platform::Rect inbox = kDownloads;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Point at = all[i].event.location;
    const std::uint32_t expected = i >= 2 && inbox.contains(at) ? downloads.number() : documents.number();
    EXPECT_EQ(all[i].event.integer(51), expected) << i << " at " << at.y;
  }
  const auto between = std::find_if(all.begin(), all.end(), [](const sim::PostedEvent& p) {
    return p.event.location.y >= kDownloads.maxY() && p.event.location.y < kDocuments.minY();
  });
  ASSERT_NE(between, all.end()) << "a glide step between the two windows";
  EXPECT_EQ(between->event.integer(51), documents.number());
  EXPECT_EQ(all[2 + 2 + 33].event.integer(51), downloads.number());
}

// A row of 12 points is entered a quarter of its height inside its edge nearest the source, short of
// the 4 points of a taller one.
TEST_F(DriverDragDesk, ARowOfTwelvePointsIsEnteredAQuarterOfItsHeightInside) {
  build();
  EXPECT_EQ(drag("Invoice.pdf", "Outbox", downloads), "dragged.");
  expectWellFormed();
  EXPECT_EQ(events().back().event.location, (Point{kX, 104 + 3}));
}

// The agent cursor glides from the press to the drop, in AppKit's space of the 900-point screen.
TEST_F(DriverDragDesk, TheAgentCursorGlidesFromThePressToTheDrop) {
  build();
  const double began = now();
  EXPECT_EQ(drag("Invoice.pdf", "Drafts", documents), "dragged.");
  const Point press = events().front().event.location;
  const Point drop = events().back().event.location;
  const auto appKit = [](Point p) {
    return std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(900 - p.y));
  };
  const std::string glide = "root/0 animation travel position " + appKit(press) + " -> " + appKit(drop);
  Strings steps;
  for (const sim::OverlayStep& s : world().overlay().steps()) {
    if (s.time >= began) steps.push_back(s.what);
  }
  EXPECT_NE(std::find_if(steps.begin(), steps.end(), [&](const std::string& what) { return what.find(glide) == 0; }),
            steps.end())
      << glide;
}

// ---------------------------------------------------------------------------------------------------
// Interruptions: nothing posted before the target is resolved; after the down, the up always follows.

struct Interruption {
  const char* name;
  // Staged as the drag begins, or (with `afterEvents`) once that many events went out.
  std::function<void(DriverDragDesk&)> stage;
  int afterEvents;
  std::string message;
  std::size_t events;  // posted, the up included
  bool editorKept = true;
  double upWithin = 0;  // when set: the up follows the last event before it within this many seconds
};

void PrintTo(const Interruption& f, std::ostream* os) { *os << f.name; }

class DriverDragInterruptions : public DriverDragDesk, public ::testing::WithParamInterface<Interruption> {};

TEST_P(DriverDragInterruptions, EndWithTheButtonUpWhereThePointerWas) {
  const Interruption& f = GetParam();
  build();
  const std::string source = token(documents, "Invoice.pdf");
  const std::string target = token(documents, "Drafts");
  start = world().events().posted().size();
  bool staged = f.afterEvents == 0;
  if (staged) f.stage(*this);
  const auto watch = world().every(0.001, [&] {
    if (!staged && static_cast<int>(events().size()) >= f.afterEvents) {
      staged = true;
      f.stage(*this);
    }
  });
  std::string answer;
  try {
    driver.call("drag", {{"pid", files.pid()}, {"from_token", source}, {"to_token", target}});
    answer = "dragged.";
  } catch (const TolkaError& error) {
    answer = error.message;
  }
  world().cancel(watch);
  EXPECT_EQ(answer, f.message);
  const auto all = events();
  ASSERT_EQ(all.size(), f.events);
  if (all.empty()) return;
  expectWellFormed();
  EXPECT_EQ(all.back().event.location, all[all.size() - 2].event.location) << "the up where the pointer was";
  if (f.upWithin > 0) {
    EXPECT_LT(all.back().time - all[all.size() - 2].time, f.upWithin);
  }
  if (f.editorKept) expectEditorKept();
}

INSTANTIATE_TEST_SUITE_P(
    DriverDrag, DriverDragInterruptions,
    ::testing::Values(
        Interruption{"ASourceRowGoneBeforehand", [](DriverDragDesk& d) { d.list.rows()[0].destroy(); }, 0, kStale, 0},
        // The window goes halfway through the glide: the events after it reach no window, and the agent is
        // told to look again once the up has gone out.
        Interruption{"TheSourceWindowClosesMidGlide", [](DriverDragDesk& d) { d.documents.close(); }, 15, kStale, 49},
        // The seller clicks halfway through the glide: into their editor, which the guard lets be; on the
        // desktop, which makes it stand aside (the press comes after the pointer's move there, past the
        // next glide step), so the step after is refused. The click brought Finder forward, which the
        // guard's stop reports too.
        Interruption{"TheSellerClicksInTheirEditorMidHold",
                     [](DriverDragDesk& d) {
                       d.world().seller().at(d.now()).click({300, 200});
                     },
                     15, "dragged.", 49},
        Interruption{"TheSellerClicksOnTheDesktopMidHold",
                     [](DriverDragDesk& d) {
                       d.world().seller().at(d.now()).click({300, 700});
                     },
                     15, std::string(kFocusChanged) + " " + kOwnershipChanged, 17, false},
        // The seller clicks on the desktop while the first nudge waits for a drag to begin: the drag ends
        // at once, not when the wait is out.
        Interruption{"TheSellerClicksDuringTheFirstNudgesWait",
                     [](DriverDragDesk& d) {
                       d.world().seller().at(d.now()).click({300, 700});
                     },
                     3, std::string(kFocusChanged) + " " + kOwnershipChanged, 4, false, 0.05},
        Interruption{"TheCallerGoesAwayMidGlide", [](DriverDragDesk&) { connection()->leave(); }, 15, kDisconnected,
                     16}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// The seller types on in their editor through the whole drag.

TEST_F(DriverDragDesk, TheSellerTypingThroughADragLosesNothing) {
  build({});
  const std::string before = GuardDesk::text(editorText);
  const double start = now();
  world().seller().at(start + 0.2).type("hello");
  world().seller().at(start + 1.0).type(" world");
  EXPECT_EQ(drag("Invoice.pdf", "Drafts", documents), "dragged.");
  waitFrom(start, 3.0);
  EXPECT_EQ(GuardDesk::text(editorText), before + "hello world");
  for (const std::string& reached : reached(files)) EXPECT_EQ(reached, "click") << "no key reached the browser";
  expectWellFormed();
  EXPECT_EQ(list.titles()[2], "Invoice.pdf");
}

// ---------------------------------------------------------------------------------------------------
// The browser works 50 ms on the activation the drag posts before its press.

class DriverDragActivation : public DriverDragDesk, public ::testing::WithParamInterface<bool> {};

// The press waits its turn behind the activation and moves the row; only a staging lets it overtake the
// activation and be swallowed as a first mouse. Either way the drag is answered on posting: nothing reads
// back what the press did.
TEST_P(DriverDragActivation, TheRowMovesUnlessThePressOvertookTheActivationAndTheAnswerIsDragged) {
  const bool overtaken = GetParam();
  build();
  files.setVariants({.activation = sim::SyntheticActivation::honoured,
                     .activationDelay = 0.05,
                     .adversarialOvertakenActivation = overtaken});
  const Strings before = list.titles();
  EXPECT_EQ(drag("Invoice.pdf", "Drafts", documents), "dragged.");
  if (overtaken) {
    EXPECT_EQ(list.titles(), before);
  } else {
    EXPECT_EQ(list.titles()[2], "Invoice.pdf");
  }
  expectEditorKept();
}

INSTANTIATE_TEST_SUITE_P(DriverDrag, DriverDragActivation, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AdversarialOvertaken" : "InTurn");
                         });

}  // namespace
}  // namespace tolka
