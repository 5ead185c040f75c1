// The agent cursor on the simulated Mac's screens, over virtual time: which panels are made, where the
// arrow shows and glides, which cue plays, and when the panels are ordered in and out.
#include "cursor/agent_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "cursor/cursor_variable.h"
#include "platform/sim/overlay.h"

namespace tolka {
namespace {

using platform::Point;
using Cue = AgentCursor::Cue;
using Strings = std::vector<std::string>;

// Times are differences of doubles, so 1.1 may come out as 1.1000000001; rounding to four decimals
// makes the text comparable. The stream drops trailing zeros, so 3.25 prints as it stands and
// 246.50468 prints as 246.5047.
std::string number(double value) {
  std::ostringstream out;
  out.precision(12);
  out << std::round(value * 10000) / 10000;
  return out.str();
}

// A second display to the right of the first, taller and at scale 1; a third to the left whose screen
// has no number.
sim::Display rightScreen() {
  // The first screen is 900 points high and AppKit counts upwards from its bottom edge, so this
  // screen's frame starts at 900 - 1080 = -180, as in the scenes' "made 1440,-180,1920,1080".
  sim::Display right;
  right.bounds = {1440, 0, 1920, 1080};
  right.scale = 1;
  return right;
}

// The simulated world starts with one display, so a count of 1 adds nothing. The right screen has
// to go in first, because the scenes unplug and replace it as display 2.
void addScreens(sim::World& world, int screens) {
  const sim::Display right = rightScreen();
  sim::Display left;
  left.bounds = {-1280, 0, 1280, 800};
  left.scale = 1;
  // The drag scene shows twice on this screen and expects a single "made", so its panel has to be
  // found again without a screen number.
  left.adversarialNoScreenNumber = true;
  if (screens >= 2) world.addDisplay(right);
  if (screens >= 3) world.addDisplay(left);
}

class AgentCursorDesk : public SimDesktop {
 protected:
  // Installs the environment before the process's cursor is first made.
  void environment(std::optional<std::string> cursor) { environment_.emplace(std::move(cursor)); }

  // What the panels showed since the start, panels numbered in the order they were made; the panels'
  // settings, the arrow's visibility and the cue layer's place are left out.
  Strings shown(bool everything = false) {
    std::map<platform::PanelRef, int> numbers;
    Strings lines;
    for (const sim::OverlayStep& step : world().overlay().steps()) {
      // The number is given before the filter below, so a panel keeps its place in the count even
      // if its first step is left out. The right side is evaluated before the map inserts the key,
      // so the first panel gets 0 + 1 = 1. Steps without a panel, such as the policy, get no
      // number.
      if (step.panel && !numbers.count(step.panel)) numbers[step.panel] = static_cast<int>(numbers.size()) + 1;
      const bool detail = step.what.starts_with("frame ") || step.what.starts_with("level ") ||
                          step.what.find("visibility") != std::string::npos ||
                          step.what.starts_with("root/0/0 position");
      if (detail && !everything) continue;
      lines.push_back(number(step.time - kStart) + (step.panel ? " panel " + std::to_string(numbers[step.panel]) : "") +
                      " " + step.what);
    }
    return lines;
  }

  // Built in place, because the object registers its own address and cannot be copied. While this
  // is empty nothing is installed; holding a value of nullopt, it is installed and reports the
  // variable as unset. Its destructor uninstalls it when the test ends.
  std::optional<CursorVariable> environment_;
};

// One step of a scene: at a time after the start, a show, a drag, or a display unplugged, rescaled, or
// replaced by another display of the same frame and scale (the right screen's).
struct Act {
  enum class Kind { show, drag, unplug, rescale, replace } kind = Kind::show;
  // Seconds after kStart. Acts are listed in rising order, because the scene loop sleeps from one
  // to the next.
  double at = 0;
  // In global coordinates, with y counted downwards from the top of the first screen. The expected
  // lines count upwards, so {100, 100} reads 100,800 there.
  Point to{};
  Point from{};
  Cue cue = Cue::point;
  // Read for unplug, rescale and replace: 1 is the display the world starts with, 2 the right
  // screen.
  std::uint32_t display = 0;
  double scale = 0;
};
Act show(double at, Point to, Cue cue = Cue::point) { return {Act::Kind::show, at, to, {}, cue}; }
// The arguments run from, to, but the fields are declared to, from. The initializer is positional,
// so the two change places here.
Act drag(double at, Point from, Point to) { return {Act::Kind::drag, at, to, from, Cue::click}; }
Act unplug(double at, std::uint32_t display) { return {.kind = Act::Kind::unplug, .at = at, .display = display}; }
Act replace(double at, std::uint32_t display) { return {.kind = Act::Kind::replace, .at = at, .display = display}; }
Act rescale(double at, std::uint32_t display, double scale) {
  return {.kind = Act::Kind::rescale, .at = at, .display = display, .scale = scale};
}

struct Scene {
  std::string name = {};
  int screens = 1;
  std::optional<std::string> variable = {};  // VELMORA_AGENT_CURSOR
  // No travel and no expand lines are expected then, and the pulse of a second show starts at once
  // instead of "after 0.3", as there is no glide to wait for.
  bool reduceMotion = false;
  // A refused policy is asked for again at the next show, whereas an accepted one appears once in
  // a scene, however many shows follow.
  bool policyRefused = false;
  std::vector<Act> acts = {};
  // The complete record, in order. Where something was drawn it ends with the order-out 2.25
  // seconds after the last drawn show or drag: a show at 1 gives 3.25, one at 1.1 gives 3.35.
  Strings expected = {};
};

// Layer positions count from the lower left corner of their panel, which for this one is AppKit's
// origin. On the right screen {2000, 300} becomes x 2000 - 1440 = 560 and y (900 - 300) + 180 =
// 780. A glide from another screen starts outside the panel: {100, 100} is -1340,980 there.
const std::string kMade1 = " made 0,0,1440,900 style 128";
// A click's pulse lasts 0.32 seconds and a typing cue's 0.62, which its scene spells out. With a
// glide the cue lines end in " after 0.3", the length of the travel, so the cue plays once the
// arrow has arrived.
const std::string kPulse = " root/0/0 animation pulse opacity 1,1,0 at 0,0.52,1 for 0.32";
const std::string kExpand = " root/0/0 animation expand transform.scale 0.45 -> 1.1 for 0.32";

// In the interrupted glide the third show comes 0.1 into 0.3 seconds, when ease-out has covered
// about 0.488 of the way: 100 + 300 * 0.488 is about 246.5, the x the new travel starts from. In
// the forty-two point scene the show at 1 ends 140 points from the second screen, but its path
// begins 20 points away, so that panel stays until the show at 2.
const std::vector<Scene> kScenes = {
    {.name = "AClickShowsOnTheScreenUnderItAndGoesAfterTwoAndAQuarterSeconds",
     .acts = {show(0, {100, 100}, Cue::click)},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 100,800", "0 panel 1" + kPulse,
                  "0 panel 1" + kExpand, "0 panel 1 front", "2.25 panel 1 out"}},
    {.name = "ASecondShowGlidesFromTheArrowAndKeepsThePanelForAnotherTwoAndAQuarterSeconds",
     .acts = {show(0, {100, 100}), show(1, {400, 300}, Cue::click)},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 100,800", "0 panel 1 front",
                  "1 panel 1 root/0 position 400,600",
                  "1 panel 1 root/0 animation travel position 100,800 -> 400,600 for 0.3 ease-out",
                  "1 panel 1" + kPulse + " after 0.3", "1 panel 1" + kExpand + " after 0.3", "3.25 panel 1 out"}},
    {.name = "AShowDuringAGlideStartsWhereTheArrowIsThen",
     .acts = {show(0, {100, 100}), show(1, {400, 300}), show(1.1, {400, 100})},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 100,800", "0 panel 1 front",
                  "1 panel 1 root/0 position 400,600",
                  "1 panel 1 root/0 animation travel position 100,800 -> 400,600 for 0.3 ease-out",
                  "1.1 panel 1 root/0 position 400,800",
                  "1.1 panel 1 root/0 animation travel position 246.5047,702.3302 -> 400,800 for 0.3 ease-out",
                  "3.35 panel 1 out"}},
    {.name = "AShowAtThePointAlreadyShownPlaysItsCueAtOnce",
     .acts = {show(0, {100, 100}, Cue::type), show(1, {100, 100}, Cue::click)},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 100,800",
                  "0 panel 1 root/0/0 animation pulse opacity 1,1,0 at 0,0.52,1 for 0.62", "0 panel 1 front",
                  "1 panel 1 root/0 position 100,800", "1 panel 1" + kPulse, "1 panel 1" + kExpand,
                  "3.25 panel 1 out"}},
    {.name = "WithReduceMotionTheArrowJumpsAndTheRingDoesNotGrow",
     .reduceMotion = true,
     .acts = {show(0, {100, 100}, Cue::click), show(1, {400, 300}, Cue::click)},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 100,800", "0 panel 1" + kPulse,
                  "0 panel 1 front", "1 panel 1 root/0 position 400,600", "1 panel 1" + kPulse, "3.25 panel 1 out"}},
    {.name = "APointOffEveryScreenChangesNothingNotEvenTheLastSpot",
     .acts = {show(0, {100, 100}), show(3, {5000, 100}, Cue::click), show(4, {200, 100})},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 100,800", "0 panel 1 front",
                  "2.25 panel 1 out", "4 panel 1 root/0 position 200,800",
                  "4 panel 1 root/0 animation travel position 100,800 -> 200,800 for 0.3 ease-out", "4 panel 1 front",
                  "6.25 panel 1 out"}},
    {.name = "TheRightAndBottomEdgesLieOffTheScreenAndTheTopEdgeOnIt",
     .acts = {show(0, {1440, 100}), show(0.5, {100, 900}), show(1, {1439.5, 0})},
     .expected = {"1 policy 1", "1 panel 1" + kMade1, "1 panel 1 root/0 position 1439.5,900", "1 panel 1 front",
                  "3.25 panel 1 out"}},
    {.name = "ADragAcrossTwoScreensShowsOnBothAndOrdersOutTheScreenFarFromThePath",
     .screens = 3,
     .acts = {show(0, {-500, 100}), show(0.5, {-500, 100}), drag(1, {100, 100}, {2000, 300})},
     .expected = {"0 policy 1",
                  "0 panel 1 made -1280,100,1280,800 style 128",
                  "0 panel 1 root/0 position 780,700",
                  "0 panel 1 front",
                  "0.5 panel 1 root/0 position 780,700",
                  "1 panel 2" + kMade1,
                  "1 panel 2 root/0 position 2000,600",
                  "1 panel 2 root/0 animation travel position 100,800 -> 2000,600 for 0.3 ease-out",
                  "1 panel 2" + kPulse + " after 0.3",
                  "1 panel 2" + kExpand + " after 0.3",
                  "1 panel 2 front",
                  "1 panel 3 made 1440,-180,1920,1080 style 128",
                  "1 panel 3 root/0 position 560,780",
                  "1 panel 3 root/0 animation travel position -1340,980 -> 560,780 for 0.3 ease-out",
                  "1 panel 3" + kPulse + " after 0.3",
                  "1 panel 3" + kExpand + " after 0.3",
                  "1 panel 3 front",
                  "1 panel 1 out",
                  "3.25 panel 2 out",
                  "3.25 panel 3 out"}},
    {.name = "TheNextDrawAfterAnUnplugOrdersOutAndForgetsThatScreensPanel",
     .screens = 2,
     .acts = {show(0, {2000, 300}), unplug(1, 2), show(1.5, {100, 100})},
     .expected = {"0 policy 1", "0 panel 1 made 1440,-180,1920,1080 style 128", "0 panel 1 root/0 position 560,780",
                  "0 panel 1 front", "1.5 panel 1 out", "1.5 panel 1 released", "1.5 panel 2" + kMade1,
                  "1.5 panel 2 root/0 position 100,800",
                  "1.5 panel 2 root/0 animation travel position 2000,600 -> 100,800 for 0.3 ease-out",
                  "1.5 panel 2 front", "3.75 panel 2 out"}},
    {.name = "AScaleChangeGivesTheScreenANewPanel",
     .acts = {show(0, {100, 100}), rescale(1, 1, 1), show(1.5, {200, 100})},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 100,800", "0 panel 1 front",
                  "1.5 panel 1 out", "1.5 panel 1 released", "1.5 panel 2" + kMade1,
                  "1.5 panel 2 root/0 position 200,800",
                  "1.5 panel 2 root/0 animation travel position 100,800 -> 200,800 for 0.3 ease-out",
                  "1.5 panel 2 front", "3.75 panel 2 out"}},
    {.name = "ADisplayReplacedByOneOfTheSameFrameGetsANewPanel",
     .screens = 2,
     .acts = {show(0, {2000, 300}), replace(1, 2), show(1.5, {2100, 300})},
     .expected = {"0 policy 1", "0 panel 1 made 1440,-180,1920,1080 style 128", "0 panel 1 root/0 position 560,780",
                  "0 panel 1 front", "1.5 panel 1 out", "1.5 panel 1 released",
                  "1.5 panel 2 made 1440,-180,1920,1080 style 128", "1.5 panel 2 root/0 position 660,780",
                  "1.5 panel 2 root/0 animation travel position 560,780 -> 660,780 for 0.3 ease-out",
                  "1.5 panel 2 front", "3.75 panel 2 out"}},
    // 20 points from the second screen both show; a path that stays 50 points from it orders it out.
    {.name = "EveryScreenWithinFortyTwoPointsOfThePathShowsItsPanel",
     .screens = 2,
     .acts = {show(0, {1420, 100}), show(1, {1300, 100}), show(2, {1390, 100})},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 1420,800", "0 panel 1 front",
                  "0 panel 2 made 1440,-180,1920,1080 style 128", "0 panel 2 root/0 position -20,980",
                  "0 panel 2 front", "1 panel 1 root/0 position 1300,800",
                  "1 panel 1 root/0 animation travel position 1420,800 -> 1300,800 for 0.3 ease-out",
                  "1 panel 2 root/0 position -140,980",
                  "1 panel 2 root/0 animation travel position -20,980 -> -140,980 for 0.3 ease-out",
                  "2 panel 1 root/0 position 1390,800",
                  "2 panel 1 root/0 animation travel position 1300,800 -> 1390,800 for 0.3 ease-out", "2 panel 2 out",
                  "4.25 panel 1 out"}},
    {.name = "TheVariableAtZeroTurnsTheCursorOffEntirely",
     .screens = 2,
     .variable = "0",
     .acts = {show(0, {100, 100}, Cue::click), drag(1, {100, 100}, {2000, 300})},
     .expected = {}},
    {.name = "AnyOtherValueOfTheVariableLeavesItOn",
     .variable = "00",
     .acts = {show(0, {100, 100})},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 100,800", "0 panel 1 front",
                  "2.25 panel 1 out"}},
    {.name = "FalseLeavesItOnToo",
     .variable = "false",
     .acts = {show(0, {100, 100})},
     .expected = {"0 policy 1", "0 panel 1" + kMade1, "0 panel 1 root/0 position 100,800", "0 panel 1 front",
                  "2.25 panel 1 out"}},
    {.name = "ARefusedActivationPolicyShowsNothing",
     .policyRefused = true,
     .acts = {show(0, {100, 100}, Cue::click), show(1, {200, 100})},
     .expected = {"0 policy 1 refused", "1 policy 1 refused"}},
};

class AgentCursorScenes : public AgentCursorDesk, public ::testing::WithParamInterface<Scene> {};

// The variable, screens and overlay answers are set before shared() is called; then the acts run
// at their times and the record is compared as a whole. An extra step fails a scene just as a
// missing one does.
TEST_P(AgentCursorScenes, ShowTheirPanelsOverVirtualTime) {
  const Scene& scene = GetParam();
  environment(scene.variable);
  addScreens(world(), scene.screens);
  world().overlay().setReduceMotion(scene.reduceMotion);
  world().overlay().refuseActivationPolicy(scene.policyRefused);
  AgentCursor& cursor = AgentCursor::shared();
  for (const Act& act : scene.acts) {
    // Sleeps to an absolute time, so virtual time spent inside a call does not push back the later
    // acts.
    platform::sleepFor(kStart + act.at - now());
    switch (act.kind) {
      case Act::Kind::show:
        cursor.show(act.to, act.cue);
        break;
      case Act::Kind::drag:
        cursor.drag(act.from, act.to);
        break;
      case Act::Kind::unplug:
        // No step is expected at this moment: the old panel's "out" and "released" come with the
        // next draw, at 1.5 in the scenes. The same holds for a rescale and a replacement.
        world().removeDisplay(act.display);
        break;
      case Act::Kind::rescale:
        world().setDisplayScale(act.display, act.scale);
        break;
      case Act::Kind::replace:
        // Frame and scale stay the same, so comparing those two would not reveal that the panel
        // belongs to a display that is gone. Adding the right screen back suits display 2; display
        // 1 has another frame.
        world().removeDisplay(act.display);
        world().addDisplay(rightScreen());
        break;
    }
  }
  // Longer than the 2.25 seconds a panel stays, so the last order-out is in the record.
  platform::sleepFor(3);
  EXPECT_EQ(shown(), scene.expected);
  EXPECT_TRUE(world().overlay().visiblePanels().empty());
  // The cursor draws only: nothing went to the window server, so the seller's pointer stays where it was.
  EXPECT_TRUE(world().eventPassages().empty());
}

// GoogleTest wants these names unique and made of letters, digits and underscores, hence scene
// names without spaces.
INSTANTIATE_TEST_SUITE_P(Scenes, AgentCursorScenes, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return info.param.name; });

TEST_F(AgentCursorDesk, MakesAClickThroughPanelAboveAllWindowsWithTheArrowAndTheCueAtItsTip) {
  AgentCursor::shared().show({100, 100}, Cue::type);
  // Well short of 2.25 seconds, so the layers are inspected while the panel is still in front.
  platform::sleepFor(0.1);
  const platform::PanelRef panel = world().overlay().panels().at(0);
  const std::optional<sim::OverlayPanel> made = world().overlay().panel(panel);
  ASSERT_TRUE(made);
  platform::PanelSettings settings;
  settings.opaque = false;
  settings.clearBackground = true;
  settings.hasShadow = false;
  settings.ignoresMouseEvents = true;
  settings.excludedFromWindowsMenu = true;
  settings.animationBehavior = 2;
  settings.level = 25;
  settings.collectionBehavior = 337;
  settings.accessibilityElement = false;
  settings.accessibilityHidden = true;
  EXPECT_EQ(made->settings, settings);
  EXPECT_EQ(made->frame, (platform::Rect{{0, 0}, {1440, 900}}));
  // The accessory policy is the "policy 1" of the scenes: an app with no Dock icon or menu bar
  // that can still show panels.
  EXPECT_EQ(world().overlay().activationPolicy(), platform::NSApplicationActivationPolicyAccessory);

  // A path names layers by index. The cue and the arrow are children of root/0 and move with it,
  // which is why the scenes expect travel on root/0 alone.
  const std::optional<sim::OverlayLayer> cursor = world().overlay().layer(panel, "root/0");
  const std::optional<sim::OverlayLayer> cue = world().overlay().layer(panel, "root/0/0");
  const std::optional<sim::OverlayLayer> arrow = world().overlay().layer(panel, "root/0/1");
  ASSERT_TRUE(cursor && cue && arrow);
  // The arrow's tip, its path's first point {20, 38}, as a fraction of a 64-point square: 20 / 64
  // = 0.3125 and 38 / 64 = 0.59375. Setting the layer's position therefore puts the tip on the
  // point shown.
  EXPECT_EQ(cursor->anchor, (Point{0.3125, 0.59375}));
  // The layer's own opacity is zero and the visibility animation below lifts it to 1. It holds
  // until 0.91 * 2.2, about 2 seconds, then fades; when it ends at 2.2 the arrow stays invisible
  // until the panel goes at 2.25.
  EXPECT_EQ(cursor->opacity, 0);
  EXPECT_EQ(arrow->style.path.front(), (Point{20, 38}));
  EXPECT_EQ(arrow->style.fill, (platform::Colour{0.13, 0.32, 0.96, 1}));
  EXPECT_EQ(arrow->contentsScale, 2);
  EXPECT_EQ(cue->position, (Point{45, 22}));
  EXPECT_EQ(cue->style.lineWidth, 1.2);
  // The full record is needed, since the default one leaves out the visibility step looked for
  // here.
  const Strings steps = shown(true);
  EXPECT_NE(
      std::find(steps.begin(), steps.end(), "0 panel 1 root/0 animation visibility opacity 1,1,0 at 0,0.91,1 for 2.2"),
      steps.end());
  // The whole show is committed in one transaction, so its layer changes take effect together.
  EXPECT_EQ(world().overlay().transactionsCommitted(), 1);
}

// The first window spans x 1300 to 1700: 140 of its 400 points lie left of 1440 and 260 on the
// second screen, so that screen's panel is the one made.
TEST_F(AgentCursorDesk, PrepareMakesThePanelOfTheScreenShowingMostOfTheWindowOnceWithoutShowingIt) {
  addScreens(world(), 2);
  // Most of the window lies on the second screen.
  AgentCursor::shared().prepare({{1300, 100}, {400, 300}});
  // This window lies wholly on the first screen, yet no second panel is expected: one is already
  // prepared.
  AgentCursor::shared().prepare({{100, 100}, {400, 300}});
  platform::sleepFor(1);
  EXPECT_EQ(shown(), (Strings{"0 policy 1", "0 panel 1 made 1440,-180,1920,1080 style 128"}));
  EXPECT_TRUE(world().overlay().visiblePanels().empty());
}

// A Mac with no display at all: the cursor draws nothing and readies nothing, and nothing fails.
TEST_F(AgentCursorDesk, WithoutAnyScreenNothingIsDrawn) {
  // Display 1 is the one the world starts with, so none is left.
  world().removeDisplay(1);
  AgentCursor::shared().prepare({{100, 100}, {400, 300}});
  AgentCursor::shared().show({100, 100}, Cue::click);
  AgentCursor::shared().drag({100, 100}, {200, 200});
  platform::sleepFor(3);
  // Asks for the unfiltered record, so even a policy request or a panel setting would fail the
  // test.
  EXPECT_EQ(shown(true), Strings{});
  EXPECT_TRUE(world().overlay().panels().empty());
}

TEST_F(AgentCursorDesk, PrepareDoesNothingWhenTheCursorIsOff) {
  environment("0");
  AgentCursor::shared().prepare({{100, 100}, {400, 300}});
  platform::sleepFor(1);
  EXPECT_EQ(shown(), Strings{});
  // With the cursor off the policy is not requested either, so the app keeps the one it had.
  EXPECT_EQ(world().overlay().activationPolicy(), platform::NSApplicationActivationPolicyProhibited);
}

}  // namespace
}  // namespace tolka
