// The simulated window server: the list options, one z-order across processes, numbers, displays.
#include <set>

#include "base/json.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::WindowInfoList;

// Stages windows in every state that matters to a window list (visible, minimised, hidden, on
// another desktop) and checks what the simulated server reports about them. The constructor makes
// the windows and records their numbers in watched_; numbers() then reduces a listing to those, so
// that expected orders can be written out in full. Other tests read raw entries, replace the list
// through a hook, or ask about displays.
class SimWindowServer : public SimFixture {
 protected:
  // Front to back: menu bar, Dock, S (other desktop), N (hidden app), B, A, M (minimised), wallpaper.
  SimWindowServer() {
    // Creation order sets the stacking: a new ordinary window goes in front of the earlier ones,
    // so B ends up before A.
    a_ = te_.window("A", {100, 100, 400, 300});
    b_ = te_.window("B", {150, 150, 400, 300});
    // Though made after B, the minimised window is listed behind A.
    m_ = te_.window("M", {200, 200, 300, 200}, WindowOptions().asMinimized());
    n_ = notes_.window("N", {600, 100, 300, 300});
    // Hiding comes after N is made, so N keeps its place between S and B in the full list and is
    // missing only from the on-screen ones.
    notes_.hide();
    s_ = te_.window("S", {0, 0, 300, 300});
    s_.moveToSpace(2);
    const auto all = *platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionAll, 0);
    // The Dock has no accessor used here, so its number is found by its layer, 20. This must come
    // before watched_ is filled, which copies dock_.
    for (const auto& entry : all) {
      if (entry["kCGWindowLayer"] == 20) dock_ = entry["kCGWindowNumber"];
    }
    watched_ = {world_.menuBarWindow(),  dock_, a_.number(), b_.number(), m_.number(), n_.number(), s_.number(),
                world_.wallpaperWindow()};
  }

  // The listed windows among the menu bar, the Dock, the wallpaper and the fixture's own, in list order:
  // the rest of a real list stands between them (the default world's noise test shows it).
  std::vector<std::uint32_t> numbers(int option, std::uint32_t relativeTo = 0, bool all = false) {
    std::vector<std::uint32_t> out;
    const auto list = platform::windowServer().copyWindowInfo(option, relativeTo);
    // An absent list gives the same empty result as a list with no match; a test that must tell
    // them apart calls copyWindowInfo itself.
    if (!list) return out;
    for (const auto& entry : *list) {
      const auto number = entry["kCGWindowNumber"].get<std::uint32_t>();
      if (all || watched_.contains(number)) out.push_back(number);
    }
    return out;
  }
  // The result points into the caller's list, so that list must outlive it; null means that no
  // entry has the number.
  const WindowInfoList* entryOf(const WindowInfoList& list, std::uint32_t number) {
    for (const auto& entry : list) {
      if (entry["kCGWindowNumber"] == number) return &entry;
    }
    return nullptr;
  }

  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  App notes_ = world_.app("Notes", "com.apple.Notes");
  Node a_, b_, m_, n_, s_;
  std::uint32_t dock_ = 0;
  std::set<std::uint32_t> watched_;
};

TEST_F(SimWindowServer, EachOptionListsItsWindowsFrontToBack) {
  const std::uint32_t bar = world_.menuBarWindow();
  const std::uint32_t wallpaper = world_.wallpaperWindow();
  const std::uint32_t a = a_.number(), b = b_.number(), m = m_.number(), n = n_.number(), s = s_.number();
  struct Case {
    int option;
    std::uint32_t relativeTo;
    std::vector<std::uint32_t> expected;
  };
  // Options are bits that add up: 17 is 1 (on screen) plus 16, which drops the wallpaper, and 26
  // is 16 + 8 + 2, the windows in front of A plus A itself. Option 4 from B gives A and the
  // wallpaper but not M, which is off screen. A relative window that does not exist, 9999, gives
  // an empty list.
  const std::vector<Case> cases = {
      {0, 0, {bar, dock_, s, n, b, a, m, wallpaper}},
      {1, 0, {bar, dock_, b, a, wallpaper}},
      {17, 0, {bar, dock_, b, a}},
      {8, a, {a}},
      {8, m, {m}},  // also an off-screen window, on its own
      {18, a, {bar, dock_, b}},
      {26, a, {bar, dock_, b, a}},
      {4, b, {a, wallpaper}},
      {2, 9999, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(numbers(c.option, c.relativeTo), c.expected) << "option " << c.option;
}

TEST_F(SimWindowServer, EntriesCarryThePlatformKeys) {
  const auto list = *platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionAll, 0);
  const WindowInfoList& b = *entryOf(list, b_.number());
  EXPECT_EQ(b["kCGWindowOwnerPID"], te_.pid());
  EXPECT_EQ(b["kCGWindowOwnerName"], "TextEdit");
  EXPECT_EQ(b["kCGWindowLayer"], 0);
  EXPECT_EQ(b["kCGWindowName"], "B");
  EXPECT_EQ(b["kCGWindowIsOnscreen"], true);
  const WindowInfoList expectedBounds = {{"X", 150.0}, {"Y", 150.0}, {"Width", 400.0}, {"Height", 300.0}};
  EXPECT_EQ(b["kCGWindowBounds"], expectedBounds);
  // An off-screen window lacks this key altogether instead of holding false, so readers must test
  // for its presence.
  EXPECT_FALSE(entryOf(list, m_.number())->contains("kCGWindowIsOnscreen"));
  const WindowInfoList& bar = *entryOf(list, world_.menuBarWindow());
  EXPECT_EQ(bar["kCGWindowLayer"], 24);
  EXPECT_EQ(bar["kCGWindowName"], "Menubar");
}

TEST_F(SimWindowServer, OneOrderAcrossProcessesWithHigherLayersAlwaysInFront) {
  App other = world_.app("Other", "com.example.other");
  Node floating =
      other.window("Palette", {0, 0, 100, 100}, WindowOptions().withSubrole("AXFloatingWindow").withLayer(3));
  Node plain = other.window("Plain", {0, 0, 100, 100});
  // Raising A puts it in front of Plain, the newest ordinary window, but still behind the palette
  // on layer 3. B stays behind Plain: one window moves, not its whole application.
  a_.raise();
  // Without this, numbers() would filter the two new windows out.
  watched_.insert({floating.number(), plain.number()});
  auto onScreen = numbers(platform::kCGWindowListOptionOnScreenOnly);
  const std::vector<std::uint32_t> expected = {
      world_.menuBarWindow(), dock_,       floating.number(),       a_.number(),
      plain.number(),         b_.number(), world_.wallpaperWindow()};
  EXPECT_EQ(onScreen, expected);
  // Un-hiding an app brings its windows back on screen where they stood.
  notes_.unhide();
  onScreen = numbers(platform::kCGWindowListOptionOnScreenOnly);
  EXPECT_NE(std::find(onScreen.begin(), onScreen.end(), n_.number()), onScreen.end());
}

TEST_F(SimWindowServer, NumbersAreNeverReused) {
  const std::uint32_t closed = b_.number();
  b_.close();
  // C is made only after B closes, when B's number would be free to take. watched_ still holds
  // that number, so a reuse would pass the filter and fail the first check below.
  Node c = te_.window("C", {0, 0, 10, 10});
  for (std::uint32_t n : numbers(platform::kCGWindowListOptionAll)) {
    EXPECT_NE(n, closed);
    if (n != c.number()) {
      EXPECT_LT(n, c.number());
    }
  }
}

TEST_F(SimWindowServer, TheListCanBeStagedAbsentOrMalformed) {
  // The hook edits the result in place for each query: resetting it makes the whole copy come back
  // absent, while the other options keep their real entries and gain a malformed one at the end.
  world_.stageWindowList([](int option, std::optional<WindowInfoList>& list) {
    if (option == platform::kCGWindowListOptionAll) {
      list.reset();
    } else {
      list->push_back({{"kCGWindowNumber", -3}, {"kCGWindowBounds", "no"}});
    }
  });
  EXPECT_FALSE(platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionAll, 0).has_value());
  const auto list = *platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
  // Compared as raw JSON, since numbers() would convert -3 to an unsigned value.
  EXPECT_EQ(list.back()["kCGWindowNumber"], -3);
}

TEST_F(SimWindowServer, DisplaysHaveABackingScale) {
  auto& server = platform::windowServer();
  EXPECT_EQ(server.displaysWithPoint({1439.5, 899.5}), std::vector<std::uint32_t>{1});
  EXPECT_TRUE(server.displaysWithPoint({1440, 0}).empty());  // the far edge is outside
  // The second display starts at x = 1440, exactly where the first ends, so a point on the shared
  // edge belongs to the second alone.
  const std::uint32_t second = world_.addDisplay({0, {1440, 0, 1920, 1080}, 1});
  EXPECT_EQ(server.displaysWithPoint({1440, 0}), std::vector<std::uint32_t>{second});
  // Pixel width is the width in points times the scale: 1440 becomes 2880 at 2, and the second
  // display's 1920 stays 1920 at 1.
  EXPECT_EQ(server.displayMode(1)->pixelWidth, 2880u);
  EXPECT_EQ(server.displayMode(1)->width, 1440u);
  EXPECT_EQ(server.displayMode(second)->pixelWidth, 1920u);
  EXPECT_FALSE(server.displayMode(99).has_value());
  EXPECT_EQ(server.windowLevelForKey(platform::kCGDraggingWindowLevelKey), 500);
}

}  // namespace
}  // namespace tolka::sim
