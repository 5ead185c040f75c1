// The real pointer of the simulated Mac and the help tags it brings up: only HID-level events move it,
// and an element's tooltip shows as the application's help tag once the pointer has rested on it while
// its application is active.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/sim/seller.h"
#include "platform/window_server.h"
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
  // The texts of the application's help tags now, of either form.
  std::vector<std::string> tags() {
    std::vector<std::string> found;
    for (const Node& child : app.node().children()) {
      const std::optional<AXAny> subrole = child.get("AXSubrole");
      const std::string* named = subrole ? subrole->get<std::string>() : nullptr;
      if (child.role() != "AXHelpTag" && !(named && *named == "AXHelpTag")) continue;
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

// The form and the delay are the app's: by default a window of the subrole "AXHelpTag" with a window at
// the help level on the screen, or an element of the help-tag role; after the default second, or later.
TEST_F(SimTooltips, AHelpTagTakesTheFormAndTheDelayOfItsApp) {
  struct Case {
    const char* name;
    AppVariants variants;
    const char* role;
    const char* subrole;
    std::size_t helpWindows;
    double delay;
  };
  const Case cases[] = {
      {"a window", {}, "AXWindow", "AXHelpTag", 1, kHelpTagDelay},
      {"the element", {.helpTag = HelpTagForm::element}, "AXHelpTag", "", 0, kHelpTagDelay},
      {"late", {.helpTagDelay = 2.0}, "AXWindow", "AXHelpTag", 1, 2.0},
  };
  // The app's children that say they are help tags, by role or subrole.
  const auto helpTags = [&] {
    std::vector<Node> found;
    for (const Node& child : app.node().children()) {
      const std::optional<AXAny> subrole = child.get("AXSubrole");
      const std::string* named = subrole ? subrole->get<std::string>() : nullptr;
      if (child.role() == "AXHelpTag" || (named && *named == "AXHelpTag")) found.push_back(child);
    }
    return found;
  };
  const auto helpWindows = [&] {
    std::size_t found = 0;
    const auto listed = platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
    for (const auto& entry : *listed) {
      found += entry["kCGWindowOwnerPID"] == app.pid() && entry["kCGWindowLayer"] == 200;
    }
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.setVariants(c.variants);
    postMove({150, 152}, platform::kCGHIDEventTap);
    platform::sleepFor(c.delay - 0.01);
    EXPECT_TRUE(helpTags().empty());
    platform::sleepFor(0.02);
    const std::vector<Node> shown = helpTags();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].role(), c.role);
    const std::optional<AXAny> subrole = shown[0].get("AXSubrole");
    EXPECT_EQ(subrole && subrole->get<std::string>() ? *subrole->get<std::string>() : "", c.subrole);
    ASSERT_EQ(shown[0].children().size(), 1u);
    EXPECT_EQ(std::get<std::string>(shown[0].children()[0].value().value), "Save the file");
    EXPECT_EQ(helpWindows(), c.helpWindows);
    postMove({300, 300}, platform::kCGHIDEventTap);
    EXPECT_TRUE(helpTags().empty());
    EXPECT_EQ(helpWindows(), 0u);
  }
}

TEST_F(SimTooltips, AnInactiveAppShowsNoHelpTag) {
  world_.deactivateAll();
  postMove({150, 152}, platform::kCGHIDEventTap);
  platform::sleepFor(kHelpTagDelay * 2);
  EXPECT_TRUE(tags().empty());
}

}  // namespace
}  // namespace tolka::sim
