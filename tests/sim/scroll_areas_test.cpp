// Scroll areas of the simulated Mac: wheel events move the content under them by their deltas, up to the
// content's edges, with the recycled rows and the scroll bar following; a scroll bar takes a written value
// within its range and the content follows it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/sim/events.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Point;

class SimScrollAreas : public SimFixture {
 protected:
  SimScrollAreas() {
    app = world_.app("Files", "com.example.files");
    window = app.window("Files", {100, 100, 400, 300});
    TableData data{{"Name"}, {}};
    for (int i = 0; i < 50; ++i) data.rows.push_back({"File " + std::to_string(i)});
    list = window.scrollArea(Bounds{0, 40, 400, 200});
    table = list.table(data);
    bar = list.scrollBar(true, 0);
    other = window.scrollArea(Bounds{0, 250, 400, 40});
  }

  // A pixel wheel event posted to the app at a point of its window, then delivered.
  void wheel(Point at, int vertical, int horizontal = 0) {
    platform::EventsBackend& events = platform::events();
    const platform::Event e =
        events.createScrollWheelEvent2(nullptr, platform::kCGScrollEventUnitPixel, 2, vertical, horizontal, 0);
    events.setLocation(e, at);
    events.setIntegerValueField(e, kWindowNumberField, window.number());
    events.setWindowLocation(e, {at.x - 100, at.y - 100});
    events.postToPid(app.pid(), e);
    platform::sleepFor(0.01);
  }
  std::string firstRowShown() {
    const Node row = table.children().front();
    return std::get<std::string>(row.children().front().children().front().value().value);
  }
  double barValue() { return *bar.value().get<double>(); }

  App app;
  Node window;
  Node list;
  Node table;
  Node bar;
  Node other;
};

TEST_F(SimScrollAreas, TheWheelMovesTheAreaUnderItByItsDeltasUpToTheContentsEdges) {
  wheel({300, 200}, -280, -5);
  EXPECT_EQ(list.wheelsReceived(), (std::vector<Point>{{-5, -280}}));
  EXPECT_TRUE(other.wheelsReceived().empty());
  EXPECT_EQ(list.scrolled(), 280);
  EXPECT_EQ(firstRowShown(), "File 10");
  // 50 rows of 28 points and a margin of 8 in an area 200 high.
  const double range = 8 + 50 * 28 - 200;
  EXPECT_DOUBLE_EQ(barValue(), 280 / range);

  wheel({300, 200}, -100000);
  EXPECT_EQ(list.scrolled(), range);
  wheel({300, 200}, 100000);
  EXPECT_EQ(list.scrolled(), 0);
  EXPECT_EQ(firstRowShown(), "File 0");
  EXPECT_EQ(list.wheelsReceived().size(), 3u);

  wheel({300, 370}, -40);
  EXPECT_EQ(other.wheelsReceived(), (std::vector<Point>{{0, -40}}));
  EXPECT_EQ(other.scrolled(), 0);
}

TEST_F(SimScrollAreas, ABarTakesNumbersWithinItsRangeAndTheContentFollows) {
  serveMainRunLoop();
  EXPECT_EQ(readElement(list.element(), "AXVerticalScrollBar"), bar.element());
  EXPECT_EQ(read(list.element(), "AXHorizontalScrollBar"), platform::kAXErrorAttributeUnsupported);
  struct Case {
    AXAny written;
    AXError code;
    double value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.5, platform::kAXErrorSuccess, 0.5},
      {2.0, platform::kAXErrorSuccess, 1.0},
      {-1.0, platform::kAXErrorSuccess, 0.0},
      {nan, platform::kAXErrorIllegalArgument, 0.0},
      {std::string("half"), platform::kAXErrorIllegalArgument, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ax().setAttributeValue(bar.element(), "AXValue", c.written), c.code);
    EXPECT_EQ(barValue(), c.value);
  }
  ax().setAttributeValue(bar.element(), "AXValue", AXAny(1.0));
  EXPECT_EQ(list.scrolled(), 8 + 50 * 28 - 200);
  EXPECT_EQ(firstRowShown(), "File 41");
}

}  // namespace
}  // namespace tolka::sim
