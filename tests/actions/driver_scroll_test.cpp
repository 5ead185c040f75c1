// The scroll tool on a file browser in the background while the seller works in their editor: which
// scroll area each target reaches and by how much, the scroll-bar route of an area without a frame, the
// wheel at the target or the window's middle where neither applies, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "input/guard/guard_desk.h"
#include "input/posted_gestures.h"

namespace tolka {
namespace {

using platform::Point;
using sim::Bounds;
using sim::Node;
using Points = std::vector<Point>;

// One wheel event posted to the browser: where, and its vertical and horizontal pixels.
struct Wheel {
  Point at;
  std::int64_t vertical = 0;
  std::int64_t horizontal = 0;
  friend bool operator==(const Wheel&, const Wheel&) = default;
};

class DriverScroll : public GuardDesk {
 public:
  DriverScroll() {
    files = world().app("Finder", "com.apple.finder");
    window = files.window("Documents", {660, 480, 600, 400});
    sim::TableData data{{"Name"}, {}};
    for (int i = 0; i < 40; ++i) data.rows.push_back({"Invoice " + std::to_string(i)});
    data.rowIdentity = sim::RowIdentity::kept;
    // The first area reaches past the window's bottom: 250 by 300 of its 250 by 400 points show.
    first = window.scrollArea(Bounds{0, 100, 250, 400});
    first.staticText("Welcome", Bounds{10, 110, 200, 20});
    list = window.scrollArea(Bounds{300, 40, 300, 200});
    list.table(data);
  }

  Json withPid(Json arguments) const {
    arguments["pid"] = files.pid();
    return arguments;
  }
  // The token of the numbered row of a fresh look whose line holds `text`, or that holds the line (a
  // cell's text).
  std::string token(const std::string& text, std::uint32_t in = 0) {
    const Json look = driver.call("get_window_state", withPid({{"window_id", in ? in : window.number()}}));
    const std::regex numbered(R"(^ *- \[(\d+)\] .*$)");
    std::string number;
    for (const std::string& line : looks::linesOf(look)) {
      std::smatch match;
      if (std::regex_match(line, match, numbered)) number = match[1];
      if (line.find(text) != std::string::npos && !number.empty()) {
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + number;
      }
    }
    ADD_FAILURE() << "no row holds " << text;
    return {};
  }
  // The reply, or the message the call failed with.
  std::string scroll(Json arguments) {
    from = world().events().posted().size();
    std::string answer;
    try {
      answer = driver.call("scroll", withPid(std::move(arguments))).at("content").at(0).at("text").get<std::string>();
    } catch (const TolkaError& error) {
      answer = error.message;
    }
    settle();
    return answer;
  }
  std::vector<Wheel> wheels() {
    std::vector<Wheel> found;
    for (const sim::PostedEvent& p : gesturesTo(world().events().posted(), files.pid(), from)) {
      if (p.event.type != platform::kCGEventScrollWheel) continue;
      found.push_back({p.event.location, p.event.integer(platform::kCGScrollWheelEventPointDeltaAxis1),
                       p.event.integer(platform::kCGScrollWheelEventPointDeltaAxis2)});
    }
    return found;
  }
  // A window of the browser with one scroll area without a frame, holding a vertical and a horizontal bar.
  void framelessArea() {
    Node other = files.window("Pictures", {100, 480, 400, 300});
    area = other.scrollArea();
    area.remove("AXPosition");
    area.remove("AXSize");
    vertical = area.scrollBar(true, 0.2);
    horizontal = area.scrollBar(false, 30, 10, 110);
  }
  static double valueOf(const Node& bar) { return *bar.value().get<double>(); }

  Driver driver;
  sim::App files;
  Node window;
  Node first;
  Node list;
  Node area;
  Node vertical;
  Node horizontal;
  std::size_t from = 0;
};

TEST_F(DriverScroll, AFramedAreaGetsEightTenthsOfItsVisiblePartPerPageAtItsMiddle) {
  struct Case {
    const char* name;
    Json arguments;
    Points first;
    Points list;
    Point at;  // the middle of the area's visible part
  };
  // An area wholly outside the window comes first in the window's order, and is passed over.
  Node outside = window.scrollArea(Bounds{700, 40, 100, 100});
  std::vector<Node> order = window.children();
  order.pop_back();
  order.insert(order.begin(), outside);
  window.setNavigationOrder(order);
  const Point firstMiddle{785, 730};
  const Case cases[] = {
      {"no target: the window's first area", {{"direction", "down"}}, {{0, -240}}, {}, firstMiddle},
      {"half a page up", {{"direction", "up"}, {"amount", 0.5}}, {{0, 120}}, {}, firstMiddle},
      {"left scrolls positive, by its width", {{"direction", "left"}, {"amount", 2}}, {{400, 0}}, {}, firstMiddle},
      {"right scrolls negative", {{"direction", "right"}}, {{-200, 0}}, {}, firstMiddle},
      {"a row inside the list's area", {{"direction", "down"}, {"element_token", ""}}, {}, {{0, -160}}, {1110, 620}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json arguments = c.arguments;
    if (arguments.contains("element_token")) arguments["element_token"] = token("Invoice 3");
    const std::size_t firstBefore = first.wheelsReceived().size();
    const std::size_t listBefore = list.wheelsReceived().size();
    EXPECT_EQ(scroll(arguments), "scrolled.");
    const Points firstGot = first.wheelsReceived();
    const Points listGot = list.wheelsReceived();
    EXPECT_EQ(Points(firstGot.begin() + static_cast<long>(firstBefore), firstGot.end()), c.first);
    EXPECT_EQ(Points(listGot.begin() + static_cast<long>(listBefore), listGot.end()), c.list);
    ASSERT_EQ(wheels().size(), 1u);
    EXPECT_EQ(wheels().front().at, c.at);
  }
  EXPECT_TRUE(outside.wheelsReceived().empty());
}

TEST_F(DriverScroll, PixelsScrollTheAreaUnderThem) {
  const Json look =
      driver.call("get_window_state", withPid({{"window_id", window.number()}, {"include_screenshot", true}}));
  const std::string shot = look.at("structuredContent").at("snapshot_id").get<std::string>();
  // Pixels at scale 2: the point (1110, 620) lies on the list.
  EXPECT_EQ(scroll({{"direction", "down"}, {"x", 900}, {"y", 280}, {"snapshot_id", shot}}), "scrolled.");
  EXPECT_EQ(list.wheelsReceived(), (Points{{0, -160}}));
  EXPECT_EQ(wheels(), (std::vector<Wheel>{{{1110, 620}, -160, 0}}));
  // Over a window without a scroll area the wheel goes to the point, not to the window's middle.
  Node plain = files.window("Plain", {100, 100, 400, 300});
  plain.button("Send", Bounds{20, 40, 100, 24});
  const Json plainLook =
      driver.call("get_window_state", withPid({{"window_id", plain.number()}, {"include_screenshot", true}}));
  const std::string plainShot = plainLook.at("structuredContent").at("snapshot_id").get<std::string>();
  EXPECT_EQ(scroll({{"direction", "down"}, {"x", 100}, {"y", 100}, {"snapshot_id", plainShot}}), "scrolled.");
  EXPECT_EQ(wheels(), (std::vector<Wheel>{{{150, 150}, -240, 0}}));
}

TEST_F(DriverScroll, AnAreaWhollyOutsideItsWindowIsRefused) {
  Node outside = window.scrollArea(Bounds{700, 40, 100, 100});
  outside.button("Away", Bounds{20, 300, 80, 24});
  EXPECT_EQ(scroll({{"direction", "down"}, {"element_token", token("Away")}}),
            "the scroll area is outside its window.");
  EXPECT_TRUE(wheels().empty());
}

TEST_F(DriverScroll, AFramelessAreaMovesItsBarByFifteenHundredthsOfItsRangePerPage) {
  framelessArea();
  struct Case {
    Json arguments;
    double vertical;
    double horizontal;
  };
  // A second area without a frame comes after the first: only the first one is scrolled.
  Node second = area.parent()->scrollArea();
  second.remove("AXPosition");
  second.remove("AXSize");
  const Node secondBar = second.scrollBar(true, 0.5);
  const Case cases[] = {
      {{{"direction", "down"}}, 0.35, 30},
      {{{"direction", "down"}, {"amount", 10}}, 1.0, 30},
      {{{"direction", "up"}, {"amount", 0.5}}, 0.925, 30},
      {{{"direction", "right"}}, 0.925, 45},
      {{{"direction", "left"}, {"amount", 4}}, 0.925, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    arguments["window_id"] = area.parent()->number();
    EXPECT_EQ(scroll(arguments), "scrolled.");
    EXPECT_DOUBLE_EQ(valueOf(vertical), c.vertical);
    EXPECT_DOUBLE_EQ(valueOf(horizontal), c.horizontal);
    EXPECT_DOUBLE_EQ(valueOf(secondBar), 0.5);
    EXPECT_TRUE(wheels().empty());
  }
  // A bar that gives no range runs from 0 to 1.
  framelessArea();
  vertical.remove("AXMinValue");
  vertical.remove("AXMaxValue");
  EXPECT_EQ(scroll({{"direction", "down"}, {"window_id", area.parent()->number()}}), "scrolled.");
  EXPECT_DOUBLE_EQ(valueOf(vertical), 0.35);
}

// A bar that does not take the value, or whose value is no number, leaves the wheel at the window's
// middle, 0.8 of the window's height per page; so does a window without a scroll area.
TEST_F(DriverScroll, WithoutAnAreaOrABarThatMovesTheWheelGoesToTheWindowsMiddle) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void()> stage;
    bool written = false;  // a value was written to the bar
  };
  const Case cases[] = {
      {"the bar refuses",
       [&] {
         vertical.inject(
             sim::Fault::error(platform::kAXErrorIllegalArgument, {sim::Call::setAttributeValue, "AXValue"}));
       },
       true},
      {"the bar's value is no number", [&] { vertical.set("AXValue", std::string("top")); }},
      {"the range is not finite", [&] { vertical.set("AXMaxValue", std::numeric_limits<double>::infinity()); }},
      {"the bar's value is not finite", [&] { vertical.set("AXValue", nan); }},
      {"no bar", [&] { vertical.destroy(); }},
      {"no area", [&] { area.destroy(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    framelessArea();
    c.stage();
    EXPECT_EQ(scroll({{"direction", "down"}, {"window_id", area.parent()->number()}}), "scrolled.");
    EXPECT_EQ(wheels(), (std::vector<Wheel>{{{300, 630}, -240, 0}}));
    const auto writes = world().requests({sim::Call::setAttributeValue, "AXValue"});
    EXPECT_EQ(
        std::any_of(writes.begin(), writes.end(), [&](const sim::Request& r) { return r.element == vertical.key(); }),
        c.written);
  }
}

TEST_F(DriverScroll, ARowOutsideAnyAreaGetsTheWheelAtItsPoint) {
  Node plain = files.window("Plain", {100, 100, 400, 300});
  plain.button("Send", Bounds{20, 40, 100, 24});
  const std::string send = token("Send", plain.number());
  EXPECT_EQ(scroll({{"direction", "down"}, {"element_token", send}}), "scrolled.");
  EXPECT_EQ(wheels(), (std::vector<Wheel>{{{170, 152}, -240, 0}}));
  // The row's window is not the one named.
  EXPECT_EQ(scroll({{"direction", "down"}, {"element_token", send}, {"window_id", window.number()}}), kStale);
  EXPECT_TRUE(wheels().empty());
}

// The search for the window's first scroll area stops at 5 s: an app slow enough to need longer gets
// the wheel at the window's middle.
TEST_F(DriverScroll, TheSearchForAnAreaStopsAfterFiveSeconds) {
  Node deep = files.window("Deep", {100, 100, 400, 300});
  Node at = deep;
  std::vector<std::uint64_t> chain;
  for (int depth = 0; depth < 40; ++depth) {
    at = at.group("level " + std::to_string(depth));
    chain.push_back(at.key().id);
  }
  Node hidden = at.scrollArea(Bounds{0, 40, 400, 200});
  // The app slows down as the search asks for the window's children, its first step.
  double start = 0;
  deep.beforeRequest(1, {sim::Call::copyAttributeValue, "AXChildrenInNavigationOrder"}, [&] {
    start = now();
    files.setLatency(0.2);
  });
  EXPECT_EQ(scroll({{"direction", "down"}, {"window_id", deep.number()}}), "scrolled.");
  ASSERT_EQ(wheels().size(), 1u);
  const double posted = world().events().posted().back().time;
  double last = 0;
  for (const sim::Request& r : world().requests({sim::Call::copyAttributeValue, "AXRole"})) {
    const bool searched = std::find(chain.begin(), chain.end(), r.element.id) != chain.end() && r.time < posted;
    if (searched) last = r.time;
  }
  EXPECT_LE(last, start + 5.0 + 0.5);
  EXPECT_GT(last, start + 5.0 - 0.5);
  EXPECT_TRUE(hidden.wheelsReceived().empty());
  EXPECT_EQ(wheels(), (std::vector<Wheel>{{{300, 250}, -240, 0}}));
}

TEST_F(DriverScroll, TheSellerTypingMeanwhileLosesNothing) {
  world().seller().at(now() + 0.2).type("scrolling stays out of my way");
  EXPECT_EQ(scroll({{"direction", "down"}}), "scrolled.");
  performed();
  EXPECT_EQ(text(editorText), "scrolling stays out of my way");
  EXPECT_EQ(first.wheelsReceived().size(), 1u);
}

}  // namespace
}  // namespace tolka
