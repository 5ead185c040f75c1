// The real pointer of the simulated Mac and the help tags it brings up: only HID-level events move it,
// and an element's tooltip shows as the application's help tag once the pointer has rested on it while
// its application is active.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/sim/seller.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Point;

class SimTooltips : public SimFixture {
 protected:
  SimTooltips() {
    app = world_.app("Files", "com.example.files");
    window = app.window("Files", {100, 100, 400, 300});
    save = window.button("Save", Bounds{20, 40, 80, 24});
    save.tooltip("Save the file");
    app.activate();
  }

  void postMove(Point to, std::optional<platform::CGEventTapLocation> tap) {
    platform::EventsBackend& events = platform::events();
    const platform::Event move =
        events.createMouseEvent(nullptr, platform::kCGEventMouseMoved, to, platform::kCGMouseButtonLeft);
    if (tap) {
      events.post(*tap, move);
    } else {
      events.postToPid(app.pid(), move);
    }
    platform::sleepFor(0.001);
  }
  // The texts of the application's help tags now.
  std::vector<std::string> tags() {
    std::vector<std::string> found;
    for (const Node& child : app.node().children()) {
      if (child.role() != "AXHelpTag") continue;
      for (const Node& text : child.children()) found.push_back(std::get<std::string>(text.value().value));
    }
    return found;
  }

  App app;
  Node window;
  Node save;
};

TEST_F(SimTooltips, OnlyTheHardwareAndPostsAtTheHIDTapMoveThePointer) {
  EXPECT_EQ(world_.pointer(), (Point{720, 450}));
  postMove({10, 10}, std::nullopt);
  postMove({20, 20}, platform::kCGSessionEventTap);
  EXPECT_EQ(world_.pointer(), (Point{720, 450}));
  postMove({30, 30}, platform::kCGHIDEventTap);
  EXPECT_EQ(world_.pointer(), (Point{30, 30}));
  world_.seller().at(now()).move({40, 40});
  platform::sleepFor(0.05);
  EXPECT_EQ(world_.pointer(), (Point{40, 40}));
}

TEST_F(SimTooltips, AHelpTagShowsAfterThePointerRestsOnTheElementOfTheActiveApp) {
  const Point onSave{150, 152};
  postMove(onSave, platform::kCGHIDEventTap);
  platform::sleepFor(kHelpTagDelay - 0.01);
  EXPECT_TRUE(tags().empty());
  platform::sleepFor(0.02);
  EXPECT_EQ(tags(), (std::vector<std::string>{"Save the file"}));

  // Moving within the element keeps it; moving off takes it away.
  postMove({160, 152}, platform::kCGHIDEventTap);
  EXPECT_EQ(tags().size(), 1u);
  postMove({300, 300}, platform::kCGHIDEventTap);
  EXPECT_TRUE(tags().empty());

  // A move before the delay starts the wait again.
  postMove(onSave, platform::kCGHIDEventTap);
  platform::sleepFor(kHelpTagDelay / 2);
  postMove({151, 152}, platform::kCGHIDEventTap);
  platform::sleepFor(kHelpTagDelay / 2 + 0.01);
  EXPECT_TRUE(tags().empty());
  platform::sleepFor(kHelpTagDelay / 2);
  EXPECT_EQ(tags().size(), 1u);
}

TEST_F(SimTooltips, AnInactiveAppShowsNoHelpTag) {
  world_.deactivateAll();
  postMove({150, 152}, platform::kCGHIDEventTap);
  platform::sleepFor(kHelpTagDelay * 2);
  EXPECT_TRUE(tags().empty());
}

}  // namespace
}  // namespace tolka::sim
