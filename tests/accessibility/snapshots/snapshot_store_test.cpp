#include "accessibility/snapshots/snapshot_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "accessibility/snapshots/look_result.h"
#include "accessibility/snapshots/resolve.h"
#include "base/json.h"
#include "base/sentences.h"
#include "platform/sim/screenshot_tool.h"
#include "platform/sim/web_content.h"

namespace {

using tolka::Json;
using tolka::kDialogsChanged;
using tolka::kMovedDuringShot;
using tolka::kNoPicture;
using tolka::kNoRows;
using tolka::kWindowTimeout;
using tolka::looks::linesOf;
using tolka::looks::numbersOf;
using tolka::sim::Bounds;
using tolka::sim::Call;
using tolka::sim::Fault;
using tolka::sim::Match;

// TextEdit's window W at (100, 100), 400 x 300 points, with two buttons and a field, and a File menu.
class Snapshots : public tolka::SimDesktop {
 protected:
  Snapshots() {
    te = world().app("TextEdit", "com.apple.TextEdit");
    w = te.window("Untitled", {100, 100, 400, 300});
    alpha = w.button("Alpha", Bounds{20, 40, 80, 24});
    beta = w.button("Beta", Bounds{120, 40, 80, 24});
    w.textField("hello", "", Bounds{20, 80, 200, 24});
    te.menuBar().menuBarItem("File").menu().menuItem("New", "N");
    te.activate();
  }

  Json look(const Json& arguments = Json::object()) { return store.state(te.pid(), std::nullopt, arguments); }

  tolka::Snapshots store;
  tolka::sim::App te;
  tolka::sim::Node w;
  tolka::sim::Node alpha;
  tolka::sim::Node beta;
};

// The line that ends an outline cut short.
std::string noteLine(const char* note) { return std::string("- AXStaticText \"(") + note + ")\""; }
const std::string kOverBudget = noteLine(tolka::kLookOverBudget);
const std::string kOutOfTime = noteLine(tolka::kLookOutOfTime);
const std::string kOutOfTimeAndBudget = noteLine(tolka::kLookOutOfTimeAndBudget);

const std::vector<std::string> kFullOutline = {
    R"(- [0] AXWindow "Untitled" (focused))",
    R"(  - [1] AXButton "Alpha")",
    R"(  - [2] AXButton "Beta")",
    R"(  - [3] AXTextField "hello")",
    R"(- AXMenuBar)",
    R"(  - [4] AXMenuBarItem "File")",
    R"(    - AXMenu)",
    R"(      - [5] AXMenuItem "New")",
};

TEST_F(Snapshots, EvictionLetsGoTheOldestThatIsNotTheLatestPictureOfItsWindow) {
  struct Case {
    const char* name;
    std::vector<tolka::KeptLook> entries;
    std::optional<std::size_t> drop;
  };
  const auto looks = [](int count, const auto& make) {
    std::vector<tolka::KeptLook> entries;
    for (int i = 0; i < count; ++i) entries.push_back(make(i));
    return entries;
  };
  const auto sameWindowPictured = [](int) { return tolka::KeptLook{"7:1", true}; };
  const auto ownWindowPictured = [](int i) { return tolka::KeptLook{"7:" + std::to_string(i), true}; };
  auto secondPictureOfTheFirst = looks(21, ownWindowPictured);
  secondPictureOfTheFirst.push_back({"7:0", true});
  auto withoutPictures = looks(20, ownWindowPictured);
  withoutPictures.insert(withoutPictures.begin() + 5, {"7:3", false});
  auto newestIsNoCandidate = looks(20, ownWindowPictured);
  newestIsNoCandidate.push_back({"7:99", false});
  const std::vector<Case> cases = {
      {"twenty are kept", looks(20, sameWindowPictured), std::nullopt},
      {"21 pictures of one window", looks(21, sameWindowPictured), 0},
      {"21 windows pictured once", looks(21, ownWindowPictured), std::nullopt},
      {"a second picture of the first window", secondPictureOfTheFirst, 0},
      {"a look without picture goes first", withoutPictures, 5},
      {"the newest is never dropped", newestIsNoCandidate, std::nullopt},
      {"forty are still spared", looks(40, ownWindowPictured), std::nullopt},
      {"past forty the oldest goes", looks(41, ownWindowPictured), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tolka::snapshotToDrop(c.entries, tolka::kKeptSnapshots), c.drop) << c.name;
  }
}

TEST_F(Snapshots, NumbersStayWithTheirElementsAndTheCountGrowsOnlyByNewOnes) {
  const Json first = look();
  EXPECT_EQ(linesOf(first), kFullOutline);
  const Json& firstState = first.at("structuredContent");
  EXPECT_EQ(firstState.at("element_count"), 6);
  EXPECT_EQ(firstState.at("window_id"), w.number());
  EXPECT_EQ(firstState.at("scale"), 2.0);
  EXPECT_EQ(firstState.at("frame"), (Json{{"x", 100.0}, {"y", 100.0}, {"w", 400.0}, {"h", 300.0}}));
  EXPECT_EQ(first.at("content"), (Json::array({{{"type", "text"}, {"text", firstState.at("tree_markdown")}}})));

  beta.destroy();
  w.button("Gamma", Bounds{220, 40, 80, 24});
  const Json second = look();
  const std::map<std::string, long> before = numbersOf(first);
  const std::map<std::string, long> after = numbersOf(second);
  for (const char* kept :
       {R"(AXWindow "Untitled" (focused))", R"(AXButton "Alpha")", R"(AXTextField "hello")", R"(AXMenuItem "New")"}) {
    EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
  }
  EXPECT_EQ(after.at(R"(AXButton "Gamma")"), 6) << "a new element gets the next number";
  EXPECT_EQ(after.count(R"(AXButton "Beta")"), 0u);
  EXPECT_EQ(second.at("structuredContent").at("element_count"), 7);

  const std::regex id("^[0-9A-F]{12}$");
  const std::string firstId = firstState.at("snapshot_id");
  const std::string secondId = second.at("structuredContent").at("snapshot_id");
  EXPECT_TRUE(std::regex_match(firstId, id)) << firstId;
  EXPECT_TRUE(std::regex_match(secondId, id)) << secondId;
  EXPECT_NE(firstId, secondId);
}

// A suite of its own: 20,000 rows looked at three times are too slow for the thread sanitizer's runs, and
// the numbering runs on the request thread alone.
class SnapshotNumbering : public Snapshots {};

// The pid's element map is emptied when a look finds 20001 entries in it, not 20000; after that the same
// elements get fresh numbers, and no number is handed out twice.
TEST_F(SnapshotNumbering, TheNumbersOfAPidStartAfreshPast20000ElementsAndAreNeverReused) {
  for (int i = 0; i < 19994; ++i) w.button("Row");
  const Json everything = {{"max_elements", 30000}};
  // The number of the first line that ends with `row`.
  const auto numberOf = [](const Json& result, const std::string& row) -> long {
    for (const std::string& line : linesOf(result)) {
      if (line.ends_with(row)) return std::stol(line.substr(line.find('[') + 1));
    }
    return -1;
  };
  const Json first = look(everything);
  ASSERT_EQ(first.at("structuredContent").at("element_count"), 20000);
  ASSERT_EQ(numberOf(first, R"(AXButton "Alpha")"), 1);

  w.button("Last", Bounds{220, 40, 80, 24});
  const Json second = look(everything);
  EXPECT_EQ(numberOf(second, R"(AXButton "Alpha")"), 1);
  EXPECT_EQ(numberOf(second, R"(AXButton "Last")"), 20000);
  EXPECT_EQ(second.at("structuredContent").at("element_count"), 20001);

  const Json third = look(everything);
  EXPECT_EQ(numberOf(third, R"(AXWindow "Untitled" (focused))"), 20001);
  EXPECT_EQ(numberOf(third, R"(AXButton "Alpha")"), 20002);
  EXPECT_EQ(numberOf(third, R"(AXButton "Last")"), 39999);
  EXPECT_EQ(third.at("structuredContent").at("element_count"), 40002);
}

TEST_F(Snapshots, MaxElementsAndQueryChooseTheLinesWhileEveryRowKeepsItsNumber) {
  struct Case {
    Json arguments;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {Json::object(), kFullOutline},
      {{{"max_elements", 8}}, kFullOutline},
      // Rows left out for the budget are owned up to at the end.
      {{{"max_elements", 1}}, {kFullOutline[0], kOverBudget}},
      {{{"max_elements", 3.0}}, {kFullOutline[0], kFullOutline[1], kFullOutline[2], kOverBudget}},
      {{{"max_elements", 7}},
       {kFullOutline[0], kFullOutline[1], kFullOutline[2], kFullOutline[3], kFullOutline[4], kFullOutline[5],
        kFullOutline[6], kOverBudget}},
      {{{"query", "beta"}}, {kFullOutline[2]}},
      {{{"query", "  NEW\tAlpha "}}, {kFullOutline[1], kFullOutline[7]}},
      {{{"query", "[3]"}}, {kFullOutline[3]}},
      {{{"query", "alpha beta"}, {"max_elements", 1}}, {kFullOutline[1], kOverBudget}},
      {{{"query", "alpha new"}, {"max_elements", 1}}, {kFullOutline[1], kOverBudget}},
      // The lines are full, but no row left out would have matched.
      {{{"query", "beta"}, {"max_elements", 1}}, {kFullOutline[2]}},
  };
  for (const Case& c : cases) {
    tolka::Snapshots fresh;
    const Json result = fresh.state(te.pid(), std::nullopt, c.arguments);
    EXPECT_EQ(linesOf(result), c.lines) << c.arguments.dump();
    // Rows a query hides still take their numbers: the count is that of the whole outline.
    if (!c.arguments.contains("max_elements")) {
      EXPECT_EQ(result.at("structuredContent").at("element_count"), 6) << c.arguments.dump();
    }
  }
  // The window's own row stays usable as a token when the query hides it.
  const Json hidden = look({{"query", "beta"}});
  const std::string id = hidden.at("structuredContent").at("snapshot_id");
  EXPECT_EQ(store.row(te.pid(), id + ":0").first, w.element());
  EXPECT_EQ(outcome([&] { store.row(te.pid(), id + ":1"); }), tolka::kStale);
}

TEST_F(Snapshots, ALookThatRunsOutOfTimeAnswersWithWhatItHas) {
  struct Case {
    const char* name;
    tolka::sim::Node where;
    Match request;
    std::string failure;
    std::vector<std::string> lines;
    double seconds;  // the look's 0.2, and a second for the focus check after it when it answers
    Json arguments = Json::object();  // besides the look's time
  };
  const std::vector<Case> cases = {
      {"the window list hangs", te.node(), Match(Call::copyAttributeValue, "AXWindows"), kWindowTimeout, {}, 0.2},
      {"the window's own row hangs", w, Match(Call::copyMultipleAttributeValues), kNoRows, {}, 0.2},
      {"a button's row hangs",
       beta,
       Match(Call::copyMultipleAttributeValues),
       "",
       {kFullOutline[0], kFullOutline[1], kOutOfTime},
       1.2},
      // Cut by both: the time ended the walk, and a matching row found the lines full.
      {"a button's row hangs, one line for a query",
       beta,
       Match(Call::copyMultipleAttributeValues),
       "",
       {kFullOutline[0], kOutOfTimeAndBudget},
       1.2,
       {{"query", "ax"}, {"max_elements", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolka::sim::Node where = c.where;
    const tolka::sim::FaultId fault = where.inject(Fault::hung(c.request));
    const double start = now();
    std::optional<Json> result;
    Json arguments = c.arguments;
    arguments["timeout_ms"] = 200;
    const std::string failure = outcome([&] { result = look(arguments); });
    EXPECT_NEAR(now() - start, c.seconds, 1e-6) << "the walk ends at the look's deadline";
    EXPECT_FALSE(tolka::axDeadline.has_value());
    if (c.failure.empty()) {
      ASSERT_TRUE(result);
      EXPECT_EQ(linesOf(*result), c.lines);
    } else {
      EXPECT_EQ(failure, c.failure);
    }
    world().removeFault(fault);
  }
  // "timeout_ms" beyond five seconds gives a five-second look.
  for (int i = 0; i < 30; ++i) w.button("More " + std::to_string(i));
  te.inject(Fault::slow(0.3, Match(Call::copyMultipleAttributeValues)));
  const double start = now();
  const Json partial = look({{"timeout_ms", 60000}});
  // The walk ends at five seconds; the application still finishes the request in hand before it
  // answers the next one.
  EXPECT_GE(now() - start, 5.0);
  EXPECT_LT(now() - start, 5.0 + 0.3);
  EXPECT_LT(linesOf(partial).size(), 30u);
  EXPECT_EQ(linesOf(partial).back(), kOutOfTime);
}

// A query of many words, one a long run of marks, costs its length: the look ends within its time with
// the rows it finds.
TEST_F(Snapshots, AHugeQueryIsMatchedWithinTheLooksTime) {
  std::string query;
  for (int i = 0; i < 20000; ++i) query += "w" + std::to_string(i) + " ";
  for (int i = 0; i < 10000; ++i) query += "\u0301\u0316";
  query += " beta [4]";
  const double start = now();
  const Json result = look({{"query", query}, {"timeout_ms", 200}});
  EXPECT_LE(now() - start, 0.2);
  EXPECT_EQ(linesOf(result), (std::vector<std::string>{kFullOutline[2], kFullOutline[5]}));
}

TEST_F(Snapshots, AChromiumFamilyBrowserIsSwitchedToWebContentAtItsFirstLookOnly) {
  tolka::sim::App chromium = world().app("Chromium", "org.chromium.Chromium");
  tolka::sim::makeChromiumFamily(chromium);
  tolka::sim::Node page = chromium.window("Shop", {300, 100, 600, 500}).webArea("Order", Bounds{0, 40, 600, 460});
  page.button("Submit");
  chromium.activate();
  const auto writes = [&] {
    std::vector<tolka::sim::Request> found;
    for (const tolka::sim::Request& request : world().requests(Match(Call::setAttributeValue))) {
      if (request.element == chromium.node().key()) found.push_back(request);
    }
    return found;
  };

  double start = now();
  const Json first = store.state(chromium.pid(), std::nullopt, Json::object());
  EXPECT_NEAR(now() - start, 0.4, 1e-6);
  EXPECT_NE(first.at("structuredContent").at("tree_markdown").get<std::string>().find(R"(AXButton "Submit")"),
            std::string::npos);
  const std::vector<tolka::sim::Request> switched = writes();
  ASSERT_EQ(switched.size(), 2u);
  EXPECT_EQ(switched[0].name, "AXManualAccessibility");
  EXPECT_EQ(switched[1].name, "AXEnhancedUserInterface");
  for (const tolka::sim::Request& write : switched) {
    EXPECT_TRUE(write.prepared);
    EXPECT_EQ(write.timeout, 1.0) << "the writes are bounded like every other request";
  }

  start = now();
  store.state(chromium.pid(), std::nullopt, Json::object());
  EXPECT_EQ(now() - start, 0) << "no pause at the second look";
  EXPECT_EQ(writes().size(), 2u);

  // A browser that never answers the writes holds the look one second for each, not the system's six.
  tolka::sim::App chrome = world().app("Google Chrome", "com.google.Chrome");
  tolka::sim::makeChromiumFamily(chrome);
  chrome.window("New Tab", {300, 100, 600, 500});
  chrome.inject(Fault::unanswered(Match(Call::setAttributeValue)));
  start = now();
  store.state(chrome.pid(), std::nullopt, Json::object());
  EXPECT_NEAR(now() - start, 2 + 0.4, 1e-6);

  // Other applications are never written to.
  const std::size_t before = world().requests(Match(Call::setAttributeValue)).size();
  look();
  EXPECT_EQ(world().requests(Match(Call::setAttributeValue)).size(), before);
}

TEST_F(Snapshots, AScreenshotLookFailsWhenTheWindowOrItsDialogsChangeDuringTheCapture) {
  struct Case {
    const char* name;
    bool onTop;
    std::function<void()> during;
    std::string failure;
  };
  tolka::sim::App finder = world().app("Finder", "com.apple.finder");
  finder.window("Documents", {700, 500, 300, 200});
  tolka::sim::Node dialog = te.dialog("Replace", {150, 140, 200, 100});
  tolka::cameUpInAction.insert(dialog.number());
  const std::vector<Case> cases = {
      {"the window moved by a point", true, [this] { w.move(101, 100); }, kMovedDuringShot},
      {"a dialog in front closed", false, [dialog]() mutable { dialog.close(); }, kDialogsChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (c.onTop ? te : finder).activate();
    tolka::sim::CaptureFault fault;
    fault.window = w.number();
    fault.times = 1;
    fault.during = c.during;
    world().screenshots().inject(fault);
    EXPECT_EQ(outcome([&] { store.state(te.pid(), w.number(), {{"include_screenshot", true}}); }), c.failure);
    // A failed look stores nothing.
    EXPECT_EQ(outcome([&] { store.point(te.pid(), w.number(), "", 0, 0); }), kNoPicture);
  }
}

TEST_F(Snapshots, ScaleComesFromTheScreenshotOrElseTheDisplayUnderTheWindow) {
  world().addDisplay({0, {1440, 0, 1920, 1080}, 1});
  const Json onBuiltIn = look({{"include_screenshot", true}});
  EXPECT_EQ(onBuiltIn.at("structuredContent").at("scale"), 2.0);
  ASSERT_EQ(onBuiltIn.at("content").size(), 2u);
  EXPECT_EQ(onBuiltIn.at("content")[1].at("type"), "image");
  EXPECT_EQ(onBuiltIn.at("content")[1].at("mimeType"), "image/png");
  w.move(1600, 100);
  EXPECT_EQ(look().at("structuredContent").at("scale"), 1.0);
  w.move(5000, 5000);
  EXPECT_EQ(look().at("structuredContent").at("scale"), 1.0) << "no display under the window";
}

TEST_F(Snapshots, ALookListsFiveHundredRowsByDefault) {
  for (int i = 0; i < 600; ++i) w.staticText("line " + std::to_string(i));
  const std::vector<std::string> cut = linesOf(look());
  EXPECT_EQ(cut.size(), 501u);
  EXPECT_EQ(cut.back(), kOverBudget);
  EXPECT_EQ(linesOf(look({{"max_elements", 501}})).size(), 502u);
}

// The window's branch takes four steps to the menu bar's one, so when the budget ends the walk the
// window has the larger share.
TEST_F(Snapshots, TheWindowWalksFourStepsToTheMenuBarsOne) {
  for (int i = 0; i < 20; ++i) w.staticText("w" + std::to_string(i));
  for (int i = 0; i < 10; ++i) te.menuBar().menuBarItem("M" + std::to_string(i));
  struct Case {
    int budget;
    std::size_t windowRows;
  };
  for (const Case& c : std::vector<Case>{{9, 8}, {10, 8}}) {
    SCOPED_TRACE(c.budget);
    const std::vector<std::string> lines = linesOf(look({{"max_elements", c.budget}}));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.budget) + 1);
    EXPECT_EQ(lines.back(), kOverBudget);
    const auto bar = std::find(lines.begin(), lines.end(), "- AXMenuBar");
    EXPECT_EQ(static_cast<std::size_t>(bar - lines.begin()), c.windowRows);
  }
}

// A screenshot look that fails after numbering (its dialogs changed) has used its numbers: an element
// seen first after it gets a number no other element has.
TEST_F(Snapshots, NumbersGivenByALookThatFailsAfterItsPictureStayUsed) {
  tolka::sim::App finder = world().app("Finder", "com.apple.finder");
  finder.window("Documents", {700, 500, 300, 200});
  tolka::sim::Node dialog = te.dialog("Replace", {150, 140, 200, 100});
  tolka::cameUpInAction.insert(dialog.number());
  finder.activate();
  tolka::sim::CaptureFault fault;
  fault.window = w.number();
  fault.times = 1;
  fault.during = [dialog]() mutable { dialog.close(); };
  world().screenshots().inject(fault);
  ASSERT_EQ(outcome([&] { store.state(te.pid(), w.number(), {{"include_screenshot", true}}); }), kDialogsChanged);
  w.button("Gamma", Bounds{220, 40, 80, 24});
  const Json result = store.state(te.pid(), w.number(), Json::object());
  const std::map<std::string, long> numbers = numbersOf(result);
  std::set<long> distinct;
  for (const auto& [row, number] : numbers) distinct.insert(number);
  EXPECT_EQ(distinct.size(), numbers.size()) << result.dump();
  EXPECT_EQ(numbers.at(R"(AXButton "Gamma")"), 6);
}

// Pixels name the snapshot of the picture or any later look of the window; a plain look in between
// changes neither.
TEST_F(Snapshots, APlainLookAfterAPictureKeepsItsPixelsUsable) {
  const std::string pictured = look({{"include_screenshot", true}}).at("structuredContent").at("snapshot_id");
  const std::string plain = look().at("structuredContent").at("snapshot_id");
  for (const std::string& id : {pictured, plain}) {
    EXPECT_EQ(outcome([&] { store.point(te.pid(), w.number(), id, 50, 90); }), "ok") << id;
  }
}

}  // namespace
