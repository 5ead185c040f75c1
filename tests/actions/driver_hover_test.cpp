// The hover tool on a file browser behind the seller's editor: the refusals while the seller works or a
// window covers the spot, bringing the browser forward (and the relaunch when it does not come), the
// real pointer's three moves, and the texts of the help tags and overlay windows that came up.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "input/guard/guard_desk.h"

namespace tolka {
namespace {

using platform::Point;
using sim::Bounds;
using sim::Call;
using sim::Node;
using Points = std::vector<Point>;

constexpr const char* kPointed = "pointed at it: the app is in front and the pointer rests there.";
constexpr const char* kSellerWorking =
    "the seller is working right now, and a hover brings the app forward and moves their pointer. Do the job with "
    "rows instead, or hover once they pause.";
constexpr const char* kSellerStarted =
    "the seller started working while the app came forward, so their pointer was left where it is. Hover once "
    "they pause.";
constexpr const char* kCoveredSpot =
    "another window covers that spot, and a hover moves the real pointer there. Ask the seller to bring the "
    "window up, or act on the row instead.";
constexpr const char* kNotForward = "the app did not come forward for the hover.";

class DriverHover : public GuardDesk {
 public:
  DriverHover() {
    files = world().app("Finder", "com.apple.finder");
    // Its tooltips come as help-tag elements a second into the rest; WhatAHelpTagTellsTheAgent has the
    // other forms.
    files.setVariants({.helpTag = sim::HelpTagForm::element, .helpTagDelay = sim::kHelpTagDelay});
    window = files.window("Documents", {660, 480, 600, 400}, sim::WindowOptions().unfocused());
    save = window.button("Save", Bounds{20, 40, 80, 24});
    save.tooltip("Save the document");
    window.button("Edge", Bounds{596, 80, 4, 24});
    window.button("Middle", Bounds{200, 120, 80, 24});
    editor.activate();
  }

  Json withPid(Json arguments) const {
    arguments["pid"] = files.pid();
    return arguments;
  }
  // The token of the first row of a fresh look whose text holds `text`.
  std::string token(const std::string& text, std::uint32_t in = 0, pid_t pid = 0) {
    const Json look =
        driver.call("get_window_state", {{"pid", pid ? pid : files.pid()}, {"window_id", in ? in : window.number()}});
    for (const auto& [line, number] : looks::numbersOf(look)) {
      if (line.find(text) != std::string::npos) {
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + std::to_string(number);
      }
    }
    ADD_FAILURE() << "no row holds " << text;
    return {};
  }
  std::string hover(Json arguments) {
    from = world().events().posted().size();
    try {
      return driver.call("hover", withPid(std::move(arguments))).at("content").at(0).at("text").get<std::string>();
    } catch (const TolkaError& error) {
      return error.message;
    }
  }
  // The pointer moves posted at the HID level since the call began.
  Points moves() {
    Points found;
    const std::vector<sim::PostedEvent> posted = world().events().posted();
    for (std::size_t i = from; i < posted.size(); ++i) {
      if (posted[i].tap == platform::kCGHIDEventTap) found.push_back(posted[i].event.location);
    }
    return found;
  }
  std::size_t frontmostWrites() { return world().requests({Call::setAttributeValue, "AXFrontmost"}).size(); }

  Driver driver;
  sim::App files;
  Node window;
  Node save;
  std::size_t from = 0;
};

TEST_F(DriverHover, BringsTheAppForwardAndRestsThePointerOnTheTargetUntilItsTooltipShows) {
  const std::string row = token("Save");
  const double start = now();
  EXPECT_EQ(hover({{"element_token", row}}), std::string(kPointed) + " tooltip: Save the document");
  EXPECT_EQ(world().frontmost(), files.pid());
  EXPECT_EQ(files.mainWindow(), window);
  // The pointer comes in from the roomier right side, 4 points out, and rests on the button's middle.
  EXPECT_EQ(moves(), (Points{{724, 532}, {722, 532}, {720, 532}}));
  EXPECT_EQ(world().pointer(), (Point{720, 532}));
  // The rest of 1.5 s, and at most the settle's second after it.
  EXPECT_GE(now() - start, 1.5);
  EXPECT_LE(now() - start, 1.5 + 0.3 + 0.06 + 1.0 + 0.1);

  // Without a rest the app still gets its settle after the moves: a 0.15-s quiet sample at least, the
  // second at most.
  sellerBack();
  const std::string again = token("Save");
  const double moved = now();
  EXPECT_EQ(hover({{"element_token", again}, {"ms", 0}}).substr(0, 15), "pointed at it: ");
  EXPECT_GE(now() - moved, 0.06 + 0.15);
  EXPECT_LE(now() - moved, 0.06 + 1.0 + 0.1);
}

TEST_F(DriverHover, ThePointerComesInFromTheSideWithMoreRoom) {
  struct Case {
    const char* row;
    Points moves;
  };
  Node narrow = files.window("Narrow", {100, 480, 12, 200}, sim::WindowOptions().unfocused());
  narrow.button("Thin", Bounds{0, 40, 12, 24});
  const Case cases[] = {
      {"Edge", {{1254, 572}, {1256, 572}, {1258, 572}}},  // 2 from the right edge: 4 to the left
      {"Middle", {{904, 612}, {902, 612}, {900, 612}}},   // more room to the right: 4 to the right
      {"Thin", {{103, 532}, {104.5, 532}, {106, 532}}},   // 6 from both edges: half of 6 to the left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::uint32_t in = std::string(c.row) == "Thin" ? narrow.number() : window.number();
    EXPECT_EQ(hover({{"element_token", token(c.row, in)}, {"ms", 0}}).substr(0, 15), "pointed at it: ");
    EXPECT_EQ(moves(), c.moves);
    sellerBack();
  }
}

// Seller input of every watched kind in the last 2 s refuses the hover before anything happens; the
// seller's keys all reach their editor.
TEST_F(DriverHover, RefusesWhileTheSellerWorked) {
  struct Case {
    const char* name;
    std::function<void()> work;
    const char* answer;
    double since = 0;  // when set: the hover comes this long after the row began, on a whole second
  };
  // Pressed, then dragged on for a second: only the dragged events lie within the 2 s.
  const auto dragged = [&](platform::CGMouseButton button) {
    seller().drag({100, 300}, {400, 300}, 1.0, button);
    performed();
  };
  const Case cases[] = {
      {"typed 1.5 s ago", [&] { type("hello"); }, kSellerWorking},
      {"scrolled 1.5 s ago",
       [&] {
         seller().scroll(-30);
         performed();
       },
       kSellerWorking},
      {"dragged 1.5 s ago", [&] { dragged(platform::kCGMouseButtonLeft); }, kSellerWorking},
      {"dragged with the right button 1.5 s ago", [&] { dragged(platform::kCGMouseButtonRight); }, kSellerWorking},
      {"moved the pointer 1.5 s ago",
       [&] {
         seller().move({50, 50});
         performed();
       },
       kSellerWorking},
      {"clicked 1.5 s ago", [&] { click(100, 200); }, kSellerWorking},
      {"pressed shift 1.5 s ago",
       [&] {
         modifier(platform::kCGEventFlagMaskShift, true);
         modifier(platform::kCGEventFlagMaskShift, false);
       },
       kSellerWorking},
      {"typed 2.1 s ago", [&] { type("hello"); }, nullptr},
      {"pressed a key exactly 2.0 s ago", [&] { press(kKeyA, 0.03); }, nullptr, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string row = token("Save");
    editorText.setValue(std::string());
    const double began = std::ceil(now());
    waitFrom(began, 0);
    c.work();
    if (c.since > 0) {
      waitFrom(began, c.since);
    } else {
      wait(c.answer ? 1.5 : 2.1);
    }
    const std::string answer = hover({{"element_token", row}, {"ms", 0}});
    if (c.answer) {
      EXPECT_EQ(answer, c.answer);
      EXPECT_TRUE(moves().empty());
      EXPECT_EQ(world().frontmost(), editor.pid());
      EXPECT_EQ(frontmostWrites(), 0u);
    } else {
      EXPECT_EQ(answer, kPointed);
    }
    if (std::string(c.name).starts_with("typed")) {
      EXPECT_EQ(text(editorText), "hello");
    }
    sellerBack();
  }
}

TEST_F(DriverHover, RefusesASpotThatAnotherAppsWindowCovers) {
  const std::string row = token("Save");
  mail.window("Cover", {600, 450, 300, 200});
  EXPECT_EQ(hover({{"element_token", row}}), kCoveredSpot);
  EXPECT_TRUE(moves().empty());
  EXPECT_EQ(world().frontmost(), editor.pid());
}

// How the app comes forward: by its "AXFrontmost", else opened again through the workspace; an app
// already in front is asked neither.
TEST_F(DriverHover, BringsTheAppForwardOrOpensItAgain) {
  struct Case {
    const char* name;
    std::function<void()> stage;
    std::size_t launches;
    const char* answer;
  };
  const Case cases[] = {
      {"the write activates it", [] {}, 0, kPointed},
      {"the write is refused",
       [&] {
         files.node().inject(
             sim::Fault::error(platform::kAXErrorFailure, {Call::setAttributeValue, "AXFrontmost"}).times(1));
       },
       1, kPointed},
      {"the write takes effect too late",
       [&] {
         files.node().inject(sim::Fault::deferred(0.5, {Call::setAttributeValue, "AXFrontmost"}).times(1));
       },
       1, kPointed},
      {"already in front", [&] { files.activate(); }, 0, kPointed},
      // A window that refuses to become main and to rise still gets the pointer.
      {"the window refuses to become main and to rise",
       [&] {
         window.inject(
             sim::Fault::error(platform::kAXErrorCannotComplete, {Call::setAttributeValue, "AXMain"}).times(1));
         window.inject(sim::Fault::error(platform::kAXErrorCannotComplete, {Call::performAction, "AXRaise"}).times(1));
       },
       0, kPointed},
      // Opened again, the app comes forward late but within the 1.5 s; then not within them.
      {"the write is refused and the reopened app comes at 1.2 s",
       [&] {
         world().install({.name = "Finder", .bundleId = "com.apple.finder", .times = {.opening = 1.2}});
         files.node().inject(
             sim::Fault::error(platform::kAXErrorFailure, {Call::setAttributeValue, "AXFrontmost"}).times(1));
       },
       1, kPointed},
      {"the write is refused and the reopened app comes too late",
       [&] {
         world().install({.name = "Finder", .bundleId = "com.apple.finder", .times = {.opening = 1.7}});
         files.node().inject(
             sim::Fault::error(platform::kAXErrorFailure, {Call::setAttributeValue, "AXFrontmost"}).times(1));
       },
       1, kNotForward},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string row = token("Save");
    c.stage();
    const std::size_t writes = frontmostWrites();
    const std::size_t launches = world().launches().size();
    const std::size_t raises = world().requests({Call::performAction, "AXRaise"}).size();
    const double start = now();
    EXPECT_EQ(hover({{"element_token", row}, {"ms", 0}}), c.answer);
    if (c.answer == kNotForward) {
      EXPECT_NEAR(now() - start, 1.5, 0.05);
      EXPECT_EQ(world().frontmost(), editor.pid());
      EXPECT_TRUE(moves().empty());
      EXPECT_GT(world().launches().size(), launches);
      sellerBack();
      continue;
    }
    EXPECT_EQ(world().requests({Call::performAction, "AXRaise"}).size(), raises + 1);
    EXPECT_EQ(world().frontmost(), files.pid());
    EXPECT_EQ(frontmostWrites() - writes, std::string(c.name) == "already in front" ? 0u : 1u);
    const std::vector<sim::Launch> all = world().launches();
    EXPECT_EQ(all.size() - launches > 0, c.launches > 0);
    if (all.size() > launches) {
      EXPECT_EQ(all[launches].configuration, (platform::OpenConfiguration{true, false, true}));
    }
    sellerBack();
  }
}

TEST_F(DriverHover, FailsWhenTheAppDoesNotComeForward) {
  sim::App plain = world().app("Tool", "com.example.tool", sim::AppOptions().withBundlePath(""));
  Node tool = plain.window("Tool", {660, 480, 600, 400});
  tool.button("Run", Bounds{20, 40, 80, 24});
  editor.activate();
  plain.node().inject(sim::Fault::ignored({Call::setAttributeValue, "AXFrontmost"}));
  const std::string row = token("Run", tool.number(), plain.pid());
  from = world().events().posted().size();
  std::string answer;
  try {
    driver.call("hover", {{"pid", plain.pid()}, {"element_token", row}});
  } catch (const TolkaError& error) {
    answer = error.message;
  }
  EXPECT_EQ(answer, kNotForward);
  EXPECT_TRUE(moves().empty());
  EXPECT_EQ(world().frontmost(), editor.pid());
}

// The seller types while the app comes forward: it stays in front, the pointer stays where it was.
TEST_F(DriverHover, GivesUpWhenTheSellerStartsWhileTheAppComesForward) {
  const std::string row = token("Save");
  files.node().inject(sim::Fault::deferred(0.2, {Call::setAttributeValue, "AXFrontmost"}));
  world().seller().at(now() + 0.1).type("hi");
  const Point before = world().pointer();
  EXPECT_EQ(hover({{"element_token", row}}), kSellerStarted);
  EXPECT_TRUE(moves().empty());
  EXPECT_EQ(world().pointer(), before);
  performed();
  EXPECT_EQ(world().frontmost(), files.pid());
  EXPECT_EQ(text(editorText), "hi");
}

TEST_F(DriverHover, TheTextsOfHelpTagsAndOverlaysAreSortedWithoutRepeats) {
  Node tag = files.node().add("AXHelpTag");
  tag.staticText("Open");
  // A tag that says so by its subrole only.
  files.node().add("AXWindow", "AXHelpTag").staticText("Back");
  Node overlay = files.window("", {700, 700, 200, 40}, sim::WindowOptions().withLayer(100).unfocused());
  overlay.staticText("Open");
  overlay.staticText("Zoom");
  // A window on the normal layer is not an overlay.
  files.window("Inspector", {100, 100, 200, 200}, sim::WindowOptions().unfocused()).staticText("Inspect");
  const std::string row = token("Save");
  EXPECT_EQ(hover({{"element_token", row}}),
            std::string(kPointed) + " tooltip: Back | Open | Save the document | Zoom");
  // Without a rest the tooltip has no time to show.
  sellerBack();
  EXPECT_EQ(hover({{"element_token", token("Middle")}, {"ms", 0}}),
            std::string(kPointed) + " tooltip: Back | Open | Zoom");
}

// A help tag gives at most 5 texts and an overlay at most 6, each read 5 levels deep; a window just
// below the overlays' layer gives none.
TEST_F(DriverHover, ReadsAFewTextsOfEachKindNotTooDeep) {
  const auto deep = [](Node top, const std::string& five, const std::string& six) {
    Node at = top;
    for (int level = 1; level <= 4; ++level) at = at.group();
    at.staticText(five);
    at.group().staticText(six);
  };
  Node tag = files.node().add("AXHelpTag");
  deep(tag, "Tag deep five", "Tag deep six");
  for (int i = 1; i <= 6; ++i) tag.staticText("Tag " + std::to_string(i));
  Node overlay = files.window("", {700, 700, 200, 40}, sim::WindowOptions().withLayer(100).unfocused());
  deep(overlay, "Deep five", "Deep six");
  for (int i = 1; i <= 7; ++i) overlay.staticText("Over " + std::to_string(i));
  files.window("", {700, 760, 200, 40}, sim::WindowOptions().withLayer(99).unfocused()).staticText("Under");
  EXPECT_EQ(hover({{"element_token", token("Middle")}, {"ms", 0}}),
            std::string(kPointed) +
                " tooltip: Deep five | Over 1 | Over 2 | Over 3 | Over 4 | Over 5 | Tag 1 | Tag 2 | Tag 3 | Tag 4 | "
                "Tag deep five");
}

// The agent is told a help tag's text whether it comes as an element or as a window; one that comes after
// the rest has ended is not told (nothing shows that one is on its way), unless the rest is longer.
TEST_F(DriverHover, WhatAHelpTagTellsTheAgent) {
  struct Case {
    const char* name;
    sim::AppVariants variants;
    Json ms;
    std::string answer;
  };
  const std::string told = std::string(kPointed) + " tooltip: Save the document";
  const Case cases[] = {
      {"a window of the subrole", {}, nullptr, told},
      {"an element of the help-tag role", {.helpTag = sim::HelpTagForm::element}, nullptr, told},
      {"later than the rest", {.helpTagDelay = 2.0}, nullptr, kPointed},
      {"later than the default rest, within a longer one", {.helpTagDelay = 2.0}, 2500, told},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.setVariants(c.variants);
    Json arguments = {{"element_token", token("Save")}};
    if (!c.ms.is_null()) arguments["ms"] = c.ms;
    EXPECT_EQ(hover(arguments), c.answer);
    // The seller's pointer leaves the button, and the tag goes with it.
    seller().move({50, 50});
    sellerBack();
  }
}

// Whether the hover's own pointer moves count as the seller's input: by default they do, so a second
// hover right after the first is refused; where only the hardware counts, it goes ahead.
TEST_F(DriverHover, ASecondHoverRightAfterTheFirstFollowsWhatTheHIDStateCounts) {
  struct Case {
    sim::PostedInput posted;
    const char* second;
  };
  for (const Case& c :
       {Case{sim::PostedInput::countsAtHID, kSellerWorking}, Case{sim::PostedInput::hardwareOnly, kPointed}}) {
    SCOPED_TRACE(c.second);
    world().hid().setPostedInput(c.posted);
    const std::string row = token("Middle");
    EXPECT_EQ(hover({{"element_token", row}, {"ms", 0}}), kPointed);
    EXPECT_EQ(hover({{"element_token", row}, {"ms", 0}}), c.second);
    sellerBack();
  }
}

}  // namespace
}  // namespace tolka
