/*
 * Checks how a stored look is turned back into something to act on: a token into an element and
 * its window, a row into a screen point, and a pixel of the picture into a screen point and the
 * window it belongs to. Most tests take a look, change the simulated desktop, then ask the store
 * about the earlier look, so the order of those steps is what is being tested. Refusals are
 * thrown, and outcome turns them into their message for comparison. Where a point is given back,
 * the platform's own hit test can confirm what lies under it.
 */
#include "accessibility/snapshots/resolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "accessibility/snapshots/look_result.h"
#include "base/json.h"
#include "base/sentences.h"
#include "platform/sim/screenshot_tool.h"

namespace {

using tolka::Json;
using tolka::kBehind;
using tolka::kCovered;
using tolka::kDialogGone;
using tolka::kMissesRow;
using tolka::kNoPicture;
using tolka::kNoPosition;
using tolka::kNotLatest;
using tolka::kOutOfView;
using tolka::kOutsidePicture;
using tolka::kResized;
using tolka::kStale;
using tolka::PicturedDialog;
using tolka::PicturedHit;
using tolka::looks::numbersOf;
using tolka::looks::pictureOf;
using tolka::looks::tokenOf;
using tolka::platform::Point;
using tolka::platform::Rect;
using tolka::sim::Bounds;
using tolka::sim::Colour;
using tolka::sim::ScreenshotTool;

// The smallest rectangle of pixels (inclusive, counted from the top left) drawn in either colour.
struct PixelBox {
  // The starting values are inside out, so the first matching pixel sets all four sides, and a
  // right side still at -1 means that nothing matched.
  int left = std::numeric_limits<int>::max();
  int top = std::numeric_limits<int>::max();
  int right = -1;
  int bottom = -1;
};

// A pixel counts only if all four of its channels equal one of the colours; a blended shade would
// be passed over.
std::optional<PixelBox> drawnIn(const tolka::platform::Image& image, const std::vector<Colour>& colours) {
  PixelBox box;
  for (int y = 0; y < static_cast<int>(image.height); ++y) {
    for (int x = 0; x < static_cast<int>(image.width); ++x) {
      Colour pixel;
      // Pixels lie row after row at four bytes each: in a picture 800 wide, pixel (3, 2) starts at
      // (2 * 800 + 3) * 4 = 6412.
      std::copy_n(image.rgba.begin() + (static_cast<long>(y) * static_cast<long>(image.width) + x) * 4, 4,
                  pixel.begin());
      if (std::find(colours.begin(), colours.end(), pixel) == colours.end()) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
  }
  if (box.right < 0) return std::nullopt;
  return box;
}

// Outline and fill both count as the drawn element, so that a box measured with them reaches its
// outer edge.
std::vector<Colour> colours(const std::string& role) {
  const Colour fill = ScreenshotTool::roleColour(role);
  return {fill, ScreenshotTool::outlineOf(fill)};
}

// TextEdit's window W at (100, 100), 400 x 300 points, with an OK button, in front.
class Resolve : public tolka::SimDesktop {
 protected:
  // Bounds inside a window count from its corner: OK stands at (120, 140) on the screen, with its
  // middle at (160, 152). TextEdit is activated last, once its window is there.
  Resolve() {
    te = world().app("TextEdit", "com.apple.TextEdit");
    w = te.window("Untitled", {100, 100, 400, 300});
    ok = w.button("OK", Bounds{20, 40, 80, 24});
    te.activate();
  }

  // Names W by its number, so the look stays on W even when a test has opened other windows.
  Json look(bool screenshot = false) {
    return store.state(te.pid(), w.number(), Json{{"include_screenshot", screenshot}});
  }
  static std::string idOf(const Json& result) { return result.at("structuredContent").at("snapshot_id"); }

  // What the platform's hit test finds at a screen point.
  tolka::platform::Element hitAt(Point point) {
    tolka::platform::Element hit;
    tolka::platform::axBackend().copyElementAtPosition(te.element(), static_cast<float>(point.x),
                                                       static_cast<float>(point.y), hit);
    return hit;
  }

  tolka::Snapshots store;
  tolka::sim::App te;
  tolka::sim::Node w;
  tolka::sim::Node ok;
};

// A token is a snapshot id, a colon and a row number, and is good only for the process whose look
// gave it. Whatever is wrong with it, the answer is the same stale message.
TEST_F(Resolve, MalformedTokensAndTokensOfDroppedLooksAreStale) {
  const Json first = look();
  const std::string id = idOf(first);
  ASSERT_EQ(tokenOf(first, R"(AXButton "OK")"), id + ":1");
  // Among these are a number too large for a long, a negative one, a row 7 that the look does not
  // have, and an id that no look gave.
  for (const std::string& token : std::vector<std::string>{"", id, id + ":", id + ":1:2", id + ":x", ":1", id + ": 1",
                                                           id + ":1 ", id + ":99999999999999999999", id + ":-1",
                                                           id + ":7", id + ":+-1", id + ":+", "000000000000:1"}) {
    EXPECT_EQ(outcome([&] { store.row(te.pid(), token); }), kStale) << token;
  }
  // A single plus sign is read as part of the number, so "+1" is row 1, while "+-1" and "+" above
  // are refused.
  for (const std::string& token : std::vector<std::string>{id + ":1", id + ":+1"}) {
    const auto [element, window] = store.row(te.pid(), token);
    EXPECT_EQ(element, ok.element()) << token;
    EXPECT_EQ(window.id, w.number()) << token;
  }
  EXPECT_EQ(outcome([&] { store.row(te.pid() + 1, id + ":1"); }), kStale) << "another app's token";
  EXPECT_EQ(store.windowID(te.pid(), id + ":1"), w.number());
  // windowID answers with nothing where row throws.
  EXPECT_EQ(store.windowID(te.pid(), id), std::nullopt);
  EXPECT_EQ(store.windowID(te.pid() + 1, id + ":1"), std::nullopt);

  // Twenty looks later the first is no longer stored, though its button is still there.
  Json latest;
  for (int i = 0; i < 20; ++i) latest = look();
  EXPECT_EQ(outcome([&] { store.row(te.pid(), id + ":1"); }), kStale);
  // The newest look still leads to the same button, so the refusal above is due to the dropped
  // look and not to the button.
  EXPECT_EQ(store.row(te.pid(), idOf(latest) + ":1").first, ok.element());
}

TEST_F(Resolve, ARowIsStaleOnceItsElementOrWindowIsGone) {
  const Json result = look();
  ok.destroy();
  EXPECT_EQ(outcome([&] { store.row(te.pid(), tokenOf(result, R"(AXButton "OK")")); }), kStale);
  // Rows go stale one by one: the window's row still works after its button is gone.
  EXPECT_EQ(outcome([&] { store.row(te.pid(), tokenOf(result, R"(AXWindow "Untitled" (focused))")); }), "ok");
  w.close();
  // The new window has the same title and frame as the closed one, yet must not stand in for it.
  // Only the identity of the window counts.
  te.window("Untitled", {100, 100, 400, 300});
  EXPECT_EQ(outcome([&] { store.row(te.pid(), tokenOf(result, R"(AXWindow "Untitled" (focused))")); }), kStale);
}

// The point is the middle of what can be seen of the row, not of its whole frame, and a hit test
// there must find the row. Otherwise the call throws instead of giving a point that would land on
// something else.
TEST_F(Resolve, ARowPointIsTheMiddleOfItsVisiblePartAndMustStillHitTheRow) {
  w.button("Half", Bounds{360, 200, 80, 20});  // its right half lies beyond the window's edge
  w.button("Away", Bounds{420, 200, 50, 20});  // wholly beyond it
  w.button("Under", Bounds{20, 240, 80, 20});
  // The middle of "Under" is at (60, 250) in the window, and the badge covers 40 to 80 across and
  // 230 to 270 down.
  w.image("Badge", Bounds{40, 230, 40, 40});  // drawn over the middle of "Under"
  // The menu stays closed, so its item has a row in the look but no place on the screen.
  te.menuBar().menuBarItem("File").menu().menuItem("New", "N");
  const Json result = look();
  struct Case {
    const char* row;
    std::optional<Point> point;
    std::string failure;
  };
  // "Half" starts at 100 + 360 = 460 and the window ends at 500, so the middle of the visible part
  // is 480; down, it is 100 + 200 + 10 = 310.
  const std::vector<Case> cases = {
      {R"(AXButton "OK")", Point{160, 152}, ""},          {R"(AXButton "Half")", Point{480, 310}, ""},
      {R"(AXButton "Away")", std::nullopt, kOutOfView},   {R"(AXButton "Under")", std::nullopt, kMissesRow},
      {R"(AXMenuItem "New")", std::nullopt, kNoPosition},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    std::optional<Point> point;
    const std::string failure = outcome([&] { point = store.rowPoint(te.pid(), tokenOf(result, c.row)).first; });
    if (c.point) {
      EXPECT_EQ(failure, "ok");
      EXPECT_EQ(point, c.point);
    } else {
      EXPECT_EQ(failure, c.failure);
    }
  }
}

// Pixels are tied to the window and not to the screen: after a move the same pixel must give a
// point on the same button in its new place.
TEST_F(Resolve, PixelsOfAButtonResolveToAPointThatHitsThatButton) {
  // The second display begins where the first ends, at x = 1440, so a window at x = 1600 is
  // pictured at one pixel per point.
  world().addDisplay({0, {1440, 0, 1440, 900}, 1});
  struct Case {
    const char* name;
    Point at;
    double scale;
    std::optional<Point> movedTo;  // after the look
  };
  const std::vector<Case> cases = {
      {"built-in display", {100, 100}, 2, std::nullopt},
      {"display at scale 1", {1600, 100}, 1, std::nullopt},
      {"moved after the look", {100, 100}, 2, Point{300, 250}},
      {"moved after the look at scale 1", {1600, 100}, 1, Point{1700, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left the window elsewhere, so each one puts it in place before its
    // look.
    w.move(c.at.x, c.at.y);
    const Json result = look(true);
    EXPECT_EQ(result.at("structuredContent").at("scale"), c.scale);
    const std::optional<tolka::platform::Image> picture = pictureOf(result);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, static_cast<std::size_t>(400 * c.scale));
    const std::optional<PixelBox> button = drawnIn(*picture, colours("AXButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->left, static_cast<int>(20 * c.scale));
    // Moved between the look and the click, so the store has to use the window's present corner.
    if (c.movedTo) w.move(c.movedTo->x, c.movedTo->y);
    const Point origin = c.movedTo.value_or(c.at);

    // Every corner of what is drawn, and its middle, hit the button; the pixels just outside do not.
    const int midX = (button->left + button->right) / 2;
    const int midY = (button->top + button->bottom) / 2;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{button->left, button->top},
                                                               {button->right, button->top},
                                                               {button->left, button->bottom},
                                                               {button->right, button->bottom},
                                                               {midX, midY}}) {
      const auto [point, window] = store.point(te.pid(), w.number(), idOf(result), x, y);
      EXPECT_EQ(window.id, w.number());
      // With the window moved to (300, 250) at scale 2, pixel 40 across gives 300 + 40 / 2 = 320,
      // the button's left edge.
      EXPECT_NEAR(point.x, origin.x + x / c.scale, 1e-9);
      EXPECT_EQ(hitAt(point), ok.element()) << x << "," << y;
    }
    // At scale 2 one pixel is half a point: pixel 39 is 19.5 points in, just short of the button
    // at 20, and so hits the window itself.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{button->left - 1, midY},
                                                               {button->right + 1, midY},
                                                               {midX, button->top - 1},
                                                               {midX, button->bottom + 1}}) {
      EXPECT_EQ(hitAt(store.point(te.pid(), w.number(), idOf(result), x, y).first), w.element()) << x << "," << y;
    }
  }
}

// A pixel is accepted only with an id that leads to the newest picture of the window, and only
// from 0 up to, but not including, the picture's width and height.
TEST_F(Resolve, PixelsMustComeFromTheWindowsLatestPictureAndLieInsideIt) {
  EXPECT_EQ(outcome([&] { store.point(te.pid(), w.number(), idOf(look()), 0, 0); }), kNoPicture);
  const std::string older = idOf(look(true));
  const std::string latest = idOf(look(true));
  // This look has no picture of its own and does not replace the one before it, so its id is
  // accepted below along with that of the latest picture.
  const std::string later = idOf(look());
  // NaN is neither below 0 nor at or above the width, so a check that only looks for values
  // outside the range would let it pass.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string id;
    double x;
    double y;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {older, 10, 10, kNotLatest},
      {"ABCDEF012345", 10, 10, kNotLatest},
      {latest, 0, 0, "ok"},
      {later, 799, 599, "ok"},
      {latest, 800, 0, kOutsidePicture},
      {latest, 0, 600, kOutsidePicture},
      {latest, -0.5, 0, kOutsidePicture},
      {latest, nan, 0, kOutsidePicture},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] { store.point(te.pid(), w.number(), c.id, c.x, c.y); }), c.outcome)
        << c.id << " " << c.x << "," << c.y;
  }
  // One point of extra width is enough to refuse even pixel (0, 0), as the picture's layout may no
  // longer hold. A mere move, in the test above, is accepted.
  w.resize(401, 300);
  EXPECT_EQ(outcome([&] { store.point(te.pid(), w.number(), latest, 0, 0); }), kResized);
}

TEST_F(Resolve, APixelsYMapsThroughThePicturesVerticalScale) {
  // The tool hands back 800 x 660 pixels for the 400 x 300 window: accepted, 2 across and 2.2 down.
  tolka::sim::CaptureFault taller;
  taller.window = w.number();
  // 330 points at scale 2 make 660 rows, which stand for the window's 300 points: 660 / 300 = 2.2.
  taller.frame = Bounds{100, 100, 400, 330};
  world().screenshots().inject(taller);
  const Json result = look(true);
  EXPECT_EQ(result.at("structuredContent").at("scale"), 2.0);
  // Row 659 gives 100 + 659 / 2.2, about 399.5, inside the window that ends at 400. Dividing by
  // the reported scale of 2 would give 429.5, below it.
  const auto [point, window] = store.point(te.pid(), w.number(), idOf(result), 0, 659);
  EXPECT_NEAR(point.y, 100 + 659 / 2.2, 1e-9);
  EXPECT_TRUE(window.frame.contains(point)) << "the last row of pixels maps inside the window";
}

// Calls picturedHit directly with made-up frames: what the picture showed at a point is weighed
// against the dialogs there now. A dialog keeps its pixels while its place and size are within a
// point of the picture; at two points off it counts as gone.
TEST_F(Resolve, WhatAPicturedPointHitsNow) {
  // The pictured dialog 7 covers 50 to 150 across and 50 to 130 down, so (60, 60) is in it and
  // (10, 10) is on the bare window.
  const Rect pictured{{50, 50}, {100, 80}};
  const std::vector<PicturedDialog> dialogs = {{7, pictured}};
  // The first two values move the dialog's corner, the last two add to its size.
  const auto shifted = [&](double x, double y, double width, double height) {
    return Rect{{pictured.minX() + x, pictured.minY() + y},
                {pictured.size.width + width, pictured.size.height + height}};
  };
  const Point inside{60, 60};
  struct Case {
    const char* name;
    Point at;
    // Only a dialog listed here counts as present. With a frame in overNow but no entry here,
    // dialog 7 is gone.
    std::vector<std::uint32_t> now;
    std::map<std::uint32_t, Rect> overNow;
    PicturedHit hit;
  };
  using Kind = PicturedHit::Kind;
  const std::vector<Case> cases = {
      {"the window, no dialog then or now", {10, 10}, {}, {}, PicturedHit::of(Kind::window)},
      {"the window beside the dialog", {10, 10}, {7}, {{7, pictured}}, PicturedHit::of(Kind::window)},
      {"a dialog came up there", {10, 10}, {8}, {{8, {{0, 0}, {40, 40}}}}, PicturedHit::of(Kind::covered)},
      {"the dialog, unmoved", inside, {7}, {{7, pictured}}, PicturedHit::ofDialog(7)},
      {"the dialog, a point off", inside, {7}, {{7, shifted(1, -1, 1, 1)}}, PicturedHit::ofDialog(7)},
      {"the dialog, two points off", inside, {7}, {{7, shifted(2, 0, 0, 0)}}, PicturedHit::of(Kind::gone)},
      {"the dialog, two points wider", inside, {7}, {{7, shifted(0, 0, 2, 0)}}, PicturedHit::of(Kind::gone)},
      {"the dialog, two points taller", inside, {7}, {{7, shifted(0, 0, 0, 2)}}, PicturedHit::of(Kind::gone)},
      {"the dialog closed", inside, {}, {}, PicturedHit::of(Kind::gone)},
      {"the dialog no longer counts", inside, {}, {{7, pictured}}, PicturedHit::of(Kind::gone)},
      {"another dialog over it",
       inside,
       {8, 7},
       {{8, {{55, 55}, {20, 20}}}, {7, pictured}},
       PicturedHit::of(Kind::covered)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tolka::picturedHit(c.at, dialogs, c.now, c.overNow), c.hit) << c.name;
  }
}

TEST_F(Resolve, AnOpenMenuRowTurnsStaleOnceItsMenuCloses) {
  tolka::sim::Node menu = ok.contextMenu();
  menu.menuItem("Copy");
  menu.menuItem("Paste");
  // The look has to follow this, since the token must name an item of the opened menu.
  ok.showMenu();
  const tolka::sim::Node copy = ok.contextMenu().children()[0];  // made anew by the opening
  const Json result = look();
  const std::map<std::string, long> numbers = numbersOf(result);
  ASSERT_EQ(numbers.count(R"(AXMenuItem "Copy")"), 1u) << result.dump();
  const std::string token = tokenOf(result, R"(AXMenuItem "Copy")");
  // Shows that the token works while the menu is open, so that the refusal below can only come
  // from its closing.
  EXPECT_EQ(store.row(te.pid(), token).first, copy.element());
  te.closeMenus();
  EXPECT_EQ(outcome([&] { store.row(te.pid(), token); }), kStale);
}

// A dialog that came up during an action over the pixels of the dialog's field, whether the window is on
// top (the dialog is painted in) or not (the dialog stands over the window's middle). Where focus lets the
// look show it, a click there lands in it; where focus rests in the window itself the picture leaves it
// out, and the click is refused rather than sent to the window beneath it.
TEST_F(Resolve, ACameUpDialogOverAPixelIsItsTargetWhenPicturedAndCoversItOtherwise) {
  enum class Focus { dialogField, dialogItself, window, nowhere };
  struct Case {
    const char* name;
    Bounds dialog;
    Focus focus;
    bool pictured;
    bool onTop;  // the picture is of the window on top, with the dialog painted in or not
  };
  // Gives the cases with focus in the window something there to focus.
  tolka::sim::Node text = w.textArea("draft", Bounds{20, 120, 360, 160});
  // The window's middle is (300, 250). This dialog ends at (290, 220) and leaves it free, while
  // the next one, from (150, 150) to (450, 350), covers it.
  const Bounds corner{140, 120, 150, 100};
  const Bounds middle{150, 150, 300, 200};
  const std::vector<Case> cases = {
      {"window on top, focus in the dialog's field", corner, Focus::dialogField, true, true},
      {"dialog over the middle, focus in the dialog's field", middle, Focus::dialogField, true, false},
      {"window on top, focus on the dialog", corner, Focus::dialogItself, true, true},
      {"window on top, focus in the window", corner, Focus::window, false, true},
      {"dialog over the middle, focus in the window", middle, Focus::window, false, false},
      {"window on top, focus nowhere", corner, Focus::nowhere, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolka::sim::Node dialog = te.dialog("Save", c.dialog);
    tolka::sim::Node name = dialog.textField("Untitled", "", Bounds{10, 40, 100, 24});
    // No action runs in this test, so the dialog is entered by hand as one that came up in an
    // action. This must be done before the look.
    tolka::cameUpInAction.insert(dialog.number());
    switch (c.focus) {
      case Focus::dialogField:
        name.focus();
        break;
      case Focus::dialogItself:
        // No call is made: the case takes the focus as the newly opened dialog leaves it.
        break;
      case Focus::window:
        text.focus();
        break;
      case Focus::nowhere:
        // Takes the attribute away from the application, so that no focused element can be read.
        // The case is last in the list, so no other one runs without the attribute.
        te.node().remove("AXFocusedUIElement");
        break;
    }
    const Json result = look(true);

    // The pixels where the middle of the dialog's field stands.
    const Point field{c.dialog.x + 10 + 50, c.dialog.y + 40 + 12};
    // Back from the screen to pixels: less the window's corner at 100, times the scale of 2. (200,
    // 172) becomes pixel (200, 144).
    const double x = (field.x - 100) * 2;
    const double y = (field.y - 100) * 2;
    if (c.onTop) {
      const std::optional<tolka::platform::Image> picture = pictureOf(result);
      ASSERT_TRUE(picture);
      Colour shown;
      std::copy_n(
          picture->rgba.begin() + (static_cast<long>(y) * static_cast<long>(picture->width) + static_cast<long>(x)) * 4,
          4, shown.begin());
      // The field's colour must be at that pixel exactly when the dialog is expected in the
      // picture.
      EXPECT_EQ(shown == ScreenshotTool::roleColour("AXTextField"), c.pictured);
    }
    std::optional<Point> point;
    tolka::WindowInfo window;
    const std::string failure =
        outcome([&] { std::tie(point, window) = store.point(te.pid(), w.number(), idOf(result), x, y); });
    if (c.pictured) {
      ASSERT_EQ(failure, "ok");
      EXPECT_EQ(window.id, dialog.number());
      EXPECT_EQ(*point, field);
      EXPECT_EQ(hitAt(*point), name.element());
    } else {
      EXPECT_EQ(failure, kCovered);
    }
    // Without this the dialog would still be over the window in the next case.
    dialog.close();
  }
}

// A row whose middle lies on a child of its own (an icon in a button, a text in a cell) is still hit
// there; a row that moved into another window is stale.
TEST_F(Resolve, ARowIsHitThroughItsOwnChildAndIsStaleInAnotherWindow) {
  // The cell's bounds count from the window too, not from the table. The text and the icon fill
  // their parents, so the hit test at the middle finds the child and not the row's own element.
  tolka::sim::Node cell = w.add("AXTable", "", Bounds{20, 180, 300, 80}).add("AXCell", "", Bounds{20, 200, 120, 30});
  cell.staticText("Total", Bounds{20, 200, 120, 30});
  ok.image("icon", Bounds{20, 40, 80, 24});
  const Json result = look();
  for (const char* row : {R"(AXButton "OK")", "AXCell"}) {
    EXPECT_EQ(outcome([&] { store.rowPoint(te.pid(), tokenOf(result, row)); }), "ok") << row;
  }
  tolka::sim::Node other = te.window("Other", {600, 100, 300, 200});
  // The button still exists and only the window it reports has changed, so it is the change of
  // window that makes the row stale.
  ok.set("AXWindow", other.element());
  EXPECT_EQ(outcome([&] { store.row(te.pid(), tokenOf(result, R"(AXButton "OK")")); }), kStale);
}

// Pixels of a picture that reaches beyond the window map through the picture's offset; the part
// outside the window belongs to the window behind. A pictured dialog that closed refuses its pixels.
TEST_F(Resolve, PixelsMapThroughThePicturesOffsetAndAClosedDialogRefusesThem) {
  // Encloses the window on all sides and is opened without focus, so that it can lie behind it.
  te.window("Container", {50, 0, 500, 500}, [] {
    tolka::sim::WindowOptions options;
    options.focus = false;
    return options;
  }());
  tolka::sim::CaptureFault taller;
  taller.window = w.number();
  taller.frame = Bounds{50, 0, 500, 500};
  // Only the next capture is altered; the look with the dialog further down gets an ordinary
  // picture.
  taller.times = 1;
  world().screenshots().inject(taller);
  const std::string id = idOf(look(true));
  // The picture starts at (50, 0) with two pixels per point, so pixel (110, 250) is (50 + 55, 125)
  // = (105, 125), just inside the window.
  const auto [point, window] = store.point(te.pid(), w.number(), id, 110, 250);
  EXPECT_EQ(point, (Point{105, 125}));
  EXPECT_EQ(window.id, w.number());
  // Pixel 10 across is 50 + 5 = 55, left of the window's edge at 100, where the container shows.
  EXPECT_EQ(outcome([&] { store.point(te.pid(), w.number(), id, 10, 250); }), kBehind);

  tolka::sim::Node dialog = te.dialog("Save", {140, 120, 150, 100});
  tolka::cameUpInAction.insert(dialog.number());
  const std::string withDialog = idOf(look(true));
  dialog.close();
  // In an ordinary picture pixel (100, 100) is the screen point (150, 150), which lay in the
  // dialog. The window is there now, but the click was meant for the dialog and so is refused.
  EXPECT_EQ(outcome([&] { store.point(te.pid(), w.number(), withDialog, 100, 100); }), kDialogGone);
}

}  // namespace
