// Tables taking clicks as AppKit and a web page hand them on: which press selects a row, which release
// completes a click, and which pair of presses opens the row.
#include <string>
#include <vector>

#include "platform/sim/events.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Point;

// One mouse event as a click addressed to a window carries it.
struct Press {
  platform::CGEventType type;
  std::int64_t count;
  std::int64_t number;
};

struct Seen {
  bool selected;
  int actions;
  int opened;
};

class SimTableClicks : public SimFixture {
 protected:
  SimTableClicks() {
    app_ = world_.app("Finder", "com.apple.finder");
    window_ = app_.window("Documents", {100, 100, 600, 400});
    // What a table makes of the clicks it takes; whether it takes a first mouse: application_edge_test.cpp.
    app_.setVariants({.firstMouse = FirstMouse::deliveredAlways});
  }

  // The table's first row, with its action and opening counted, either natively in a scroll area or
  // inside a web page.
  Node tableRow(bool web) {
    Node holder = web ? window_.webArea("Files", Bounds{0, 40, 600, 300}) : window_.scrollArea(Bounds{0, 40, 600, 300});
    TableData data{{"Name", "Size"}, {{"Invoice.pdf", "2 KB"}, {"Notes.txt", "1 KB"}}};
    data.rowIdentity = RowIdentity::kept;
    Node row = holder.table(data).children().front();
    row.onPress([this] { ++actions_; });
    row.onDoubleClick([this] { ++opened_; });
    return row;
  }

  Point middleOf(const Node& node) {
    const platform::AXAny at = *node.get("AXPosition");
    const platform::AXAny size = *node.get("AXSize");
    const Point origin = std::get<Point>(at.get<platform::AXValueBox>()->payload);
    const platform::Size extent = std::get<platform::Size>(size.get<platform::AXValueBox>()->payload);
    return {origin.x + extent.width / 2, origin.y + extent.height / 2};
  }

  void post(const std::vector<Press>& presses, Point at) {
    for (const Press& p : presses) {
      EventRecord e;
      e.type = p.type;
      e.location = at;
      e.integers[platform::kCGMouseEventClickState] = p.count;
      e.integers[platform::kCGMouseEventNumber] = p.number;
      e.integers[51] = window_.number();
      world_.events().postToPid(app_.pid(), QuartzEvents::make(e));
    }
    platform::sleepFor(1);
  }

  App app_;
  Node window_;
  int actions_ = 0;
  int opened_ = 0;
};

constexpr platform::CGEventType kDown = platform::kCGEventLeftMouseDown;
constexpr platform::CGEventType kUp = platform::kCGEventLeftMouseUp;

TEST_F(SimTableClicks, NativeTablesSelectOnThePressWebTablesOnTheClickAndACountOfZeroCompletesNone) {
  struct Case {
    const char* name;
    std::vector<Press> presses;
    Seen native;
    Seen web;
  };
  const std::vector<Case> cases = {
      {"a click", {{kDown, 1, 1}, {kUp, 1, 1}}, {true, 1, 0}, {true, 1, 0}},
      {"a press released with count 0", {{kDown, 1, 1}, {kUp, 0, 1}}, {true, 0, 0}, {false, 0, 0}},
      {"a press not yet released", {{kDown, 1, 1}}, {true, 0, 0}, {false, 0, 0}},
      {"a double click", {{kDown, 1, 1}, {kUp, 1, 1}, {kDown, 2, 2}, {kUp, 2, 2}}, {true, 1, 1}, {true, 1, 1}},
      {"a double click whose first release is none",
       {{kDown, 1, 1}, {kUp, 0, 1}, {kDown, 2, 2}, {kUp, 2, 2}},
       {true, 0, 1},
       {true, 0, 1}},
      {"a second press released with count 1",
       {{kDown, 1, 1}, {kUp, 0, 1}, {kDown, 2, 2}, {kUp, 1, 2}},
       {true, 1, 0},
       {true, 1, 0}},
      // A release carrying another press's number is dropped; the press ends with its own.
      {"a release of another press", {{kDown, 1, 5}, {kUp, 1, 4}}, {true, 0, 0}, {false, 0, 0}},
      {"a release of another press, then its own",
       {{kDown, 1, 5}, {kUp, 1, 4}, {kUp, 1, 5}},
       {true, 1, 0},
       {true, 1, 0}},
  };
  for (const bool web : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (web ? " (web)" : " (native)"));
      const Node row = tableRow(web);
      actions_ = opened_ = 0;
      post(c.presses, middleOf(row.children().back()));
      const Seen& want = web ? c.web : c.native;
      EXPECT_EQ(*row.get("AXSelected")->get<bool>(), want.selected);
      EXPECT_EQ(actions_, want.actions);
      EXPECT_EQ(opened_, want.opened);
      row.parent()->parent()->destroy();
    }
  }
}

}  // namespace
}  // namespace tolka::sim
