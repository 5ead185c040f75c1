// The hover tool on a file browser behind the seller's editor: the refusals while the seller works or a
// window covers the spot, bringing the browser forward (and the relaunch when it does not come), the
// real pointer's three moves, and the texts of the help tags and overlay windows that came up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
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
  };
  const Case cases[] = {
      {"typed 1.5 s ago", [&] { type("hello"); }, kSellerWorking},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string row = token("Save");
    editorText.setValue(std::string());
    c.work();
    wait(c.answer ? 1.5 : 2.1);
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string row = token("Save");
    c.stage();
    const std::size_t writes = frontmostWrites();
    const std::size_t launches = world().launches().size();
    EXPECT_EQ(hover({{"element_token", row}, {"ms", 0}}), c.answer);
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
  Node overlay = files.window("", {700, 700, 200, 40}, sim::WindowOptions().withLayer(101).unfocused());
  overlay.staticText("Open");
  overlay.staticText("Zoom");
  // A window on the normal layer is not an overlay.
  files.window("Inspector", {100, 100, 200, 200}, sim::WindowOptions().unfocused()).staticText("Inspect");
  const std::string row = token("Save");
  EXPECT_EQ(hover({{"element_token", row}}), std::string(kPointed) + " tooltip: Open | Save the document | Zoom");
  // Without a rest the tooltip has no time to show.
  sellerBack();
  EXPECT_EQ(hover({{"element_token", token("Middle")}, {"ms", 0}}), std::string(kPointed) + " tooltip: Open | Zoom");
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
