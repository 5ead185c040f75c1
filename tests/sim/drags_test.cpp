// Lists whose rows are dragged, as AppKit runs a drag: where it begins, the drag board and the drag image
// of a system drag, where the drop lands and what it does, and the events each window took.
#include "platform/sim/drags.h"

#include <string>
#include <vector>

#include "base/json.h"
#include "platform/pasteboard.h"
#include "platform/sim/events.h"
#include "platform/sim/seller.h"
#include "platform/window_server.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Point;
using Strings = std::vector<std::string>;

constexpr platform::CGEventType kDown = platform::kCGEventLeftMouseDown;
constexpr platform::CGEventType kUp = platform::kCGEventLeftMouseUp;
constexpr platform::CGEventType kDragged = platform::kCGEventLeftMouseDragged;

class SimDrags : public SimFixture {
 protected:
  SimDrags() {
    app_ = world_.app("Finder", "com.apple.finder");
    window_ = app_.window("Documents", {100, 100, 600, 400});
    app_.activate();
  }

  // Rows 24 points tall from y 140 (global): A, B, C, the folder Archive, Locked (refuses drops).
  DragList list(DragVariants variants = {}) {
    return dragList(window_,
                    {{"A"}, {"B"}, {"C"}, {"Archive", 24, DropOnRow::into}, {"Locked", 24, DropOnRow::refuses}},
                    {20, 40, 400, 120}, variants);
  }
  static Point row(int index, double within = 12) { return {220, 140 + 24.0 * index + within}; }

  void post(platform::CGEventType type, Point at, std::int64_t count = 1) {
    EventRecord e;
    e.type = type;
    e.location = at;
    e.windowLocation = Point{at.x - 100, at.y - 100};
    e.integers[platform::kCGMouseEventClickState] = count;
    e.integers[platform::kCGMouseEventNumber] = 1;
    e.integers[51] = window_.number();
    world_.events().postToPid(app_.pid(), QuartzEvents::make(e));
    platform::sleepFor(0.002);
  }
  // Down on `from`, dragged through `through`, up at the last of them.
  void drag(Point from, const std::vector<Point>& through) {
    post(kDown, from);
    for (const Point& p : through) post(kDragged, p);
    post(kUp, through.back());
  }

  std::int64_t board() { return platform::pasteboards().changeCount({platform::NSPasteboardNameDrag}); }
  std::optional<std::uint32_t> image() { return dragImage(world_, app_.pid()); }

  App app_;
  Node window_;
};

TEST_F(SimDrags, ASystemDragBeginsPastTheThresholdShowsItsImageAndDropsWhereTheButtonComesUp) {
  const DragList files = list();
  const std::int64_t before = board();
  post(kDown, row(0));
  post(kDragged, row(0, 15));
  EXPECT_EQ(board(), before) << "3 points: still a press";
  post(kDragged, row(0, 20));
  EXPECT_EQ(board(), before + 1) << "the board is written as the drag begins";
  EXPECT_EQ(image(), std::nullopt);
  platform::sleepFor(0.03);
  ASSERT_TRUE(image());
  const auto listed = platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
  bool atDraggingLevel = false;
  for (const auto& entry : *listed) {
    if (entry["kCGWindowNumber"] == *image()) atDraggingLevel = entry["kCGWindowLayer"] == 500;
  }
  EXPECT_TRUE(atDraggingLevel);
  post(kDragged, row(2, 18));
  post(kUp, row(2, 18));
  EXPECT_EQ(files.titles(), (Strings{"B", "C", "A", "Archive", "Locked"}));
  platform::sleepFor(0.24);
  EXPECT_TRUE(image()) << "the image lingers after the drop";
  platform::sleepFor(0.02);
  EXPECT_EQ(image(), std::nullopt);
  Strings taken;
  for (const ReceivedMouse& r : receivedMouse(world_, app_.pid())) {
    EXPECT_EQ(r.window, window_.number());
    taken.push_back(std::to_string(r.type) + "@" + std::to_string(static_cast<int>(r.point.y)));
  }
  EXPECT_EQ(taken, (Strings{"1@152", "6@155", "6@160", "6@206", "2@206"}));
}

TEST_F(SimDrags, TheDropLandsOnTheRowUnderThePointer) {
  struct Case {
    const char* name;
    DragKind kind;
    Point to;
    Strings titles;
    Strings archived;
    int boardMoves;
  };
  const std::vector<Case> cases = {
      {"upper half of C", DragKind::system, row(2, 4), {"B", "A", "C", "Archive", "Locked"}, {}, 1},
      {"lower half of C", DragKind::system, row(2, 20), {"B", "C", "A", "Archive", "Locked"}, {}, 1},
      {"into the folder", DragKind::system, row(3, 4), {"B", "C", "Archive", "Locked"}, {"A"}, 1},
      {"a row that refuses", DragKind::system, row(4), {"A", "B", "C", "Archive", "Locked"}, {}, 1},
      {"the row itself", DragKind::system, {300, 152}, {"A", "B", "C", "Archive", "Locked"}, {}, 1},
      {"no row", DragKind::system, row(6), {"A", "B", "C", "Archive", "Locked"}, {}, 1},
      {"in the app", DragKind::inApp, row(2, 20), {"B", "C", "A", "Archive", "Locked"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DragList files = list({.kind = c.kind});
    const std::int64_t before = board();
    drag(row(0), {row(0, 20), c.to});
    platform::sleepFor(0.5);
    EXPECT_EQ(files.titles(), c.titles);
    EXPECT_EQ(files.contents("Archive"), c.archived);
    EXPECT_EQ(board(), before + c.boardMoves);
    EXPECT_EQ(image(), std::nullopt);
    files.table().destroy();
  }
}

// Where the session ends once the pointer rests, the drop comes before the release, which then
// completes no click.
TEST_F(SimDrags, ASessionThatEndsAtRestDropsBeforeTheRelease) {
  const DragList files = list({.end = SessionEnd::afterRest});
  int pressed = 0;
  files.rows()[0].onPress([&] { ++pressed; });
  post(kDown, row(0));
  post(kDragged, row(2, 20));
  post(kDragged, row(2, 20));
  platform::sleepFor(0.03);
  ASSERT_TRUE(image());
  EXPECT_EQ(files.titles(), (Strings{"A", "B", "C", "Archive", "Locked"}));
  post(kDragged, row(2, 20));
  EXPECT_EQ(files.titles(), (Strings{"B", "C", "A", "Archive", "Locked"}));
  platform::sleepFor(0.25);
  EXPECT_EQ(image(), std::nullopt) << "gone with the button still down";
  post(kUp, row(0));
  EXPECT_EQ(pressed, 0);
}

// A session that follows the window server: begun by posted events, it ends at once where the real
// pointer is, since the real button is up; posted events after that move nothing. Begun by the seller's
// own drag, it ends where their button comes up.
TEST_F(SimDrags, ASessionThatFollowsTheWindowServerEndsWhereTheRealPointerIsOnceTheRealButtonIsUp) {
  const DragList files = list({.tracking = SessionTracking::windowServer});
  const std::int64_t before = board();
  world_.seller().move(row(2, 20));
  platform::sleepFor(0.05);
  post(kDown, row(0));
  post(kDragged, row(0, 20));
  EXPECT_EQ(board(), before + 1);
  platform::sleepFor(0.03);
  EXPECT_EQ(files.titles(), (Strings{"B", "C", "A", "Archive", "Locked"})) << "dropped at the real pointer";
  post(kDragged, row(4));
  post(kUp, row(4));
  EXPECT_EQ(files.titles(), (Strings{"B", "C", "A", "Archive", "Locked"}));
  platform::sleepFor(0.3);
  EXPECT_EQ(image(), std::nullopt);

  world_.seller().drag(row(0), row(3, 4), 0.3);
  platform::sleepFor(0.2);
  EXPECT_TRUE(image()) << "the real button is still down";
  EXPECT_EQ(files.titles(), (Strings{"B", "C", "A", "Archive", "Locked"}));
  platform::sleepFor(0.2);
  EXPECT_EQ(files.titles(), (Strings{"C", "A", "Archive", "Locked"}));
  EXPECT_EQ(files.contents("Archive"), Strings{"B"});
}

// A first mouse the table swallows presses no row, so the pointer's travel drags nothing.
TEST_F(SimDrags, APressTheWindowDoesNotTakeDragsNothing) {
  const DragList files = list();
  app_.window("Downloads", {100, 520, 600, 300});
  const std::int64_t before = board();
  drag(row(0), {row(0, 20), row(2, 20)});
  EXPECT_EQ(board(), before);
  EXPECT_EQ(files.titles(), (Strings{"A", "B", "C", "Archive", "Locked"}));
}

}  // namespace
}  // namespace tolka::sim
