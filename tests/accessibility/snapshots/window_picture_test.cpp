#include "accessibility/snapshots/window_picture.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "accessibility/snapshots/snapshot_store.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"
#include "platform/image.h"
#include "platform/sim/screenshot_tool.h"
#include "platform/window_server.h"

namespace tolka {
namespace {

using platform::ChildStatus;
using platform::Rect;
using sim::Bounds;
using sim::CaptureFault;
using sim::Colour;
using sim::ScreenshotTool;

sim::WindowOptions inFront(int layer) {
  sim::WindowOptions options;
  options.subrole = layer > 0 ? "AXMenu" : "AXStandardWindow";
  options.layer = layer;
  options.focus = false;
  return options;
}

// TextEdit's window W at (100, 100) of 400 x 300 points on the built-in display (scale 2), with an OK
// button at (20, 40) inside it.
class WindowPicture : public SimDesktop {
 protected:
  WindowPicture() {
    te = world().app("TextEdit", "com.apple.TextEdit");
    w = te.window("Untitled", {100, 100, 400, 300});
    ok = w.button("OK", Bounds{20, 40, 80, 24});
    te.activate();
  }

  // Whatever the outcome: nothing left in the temporary directory, and every child ended and reaped.
  void TearDown() override {
    EXPECT_EQ(tool().leftovers(), std::vector<std::string>{});
    for (const sim::CaptureRun& run : tool().runs()) {
      EXPECT_TRUE(run.ended) << run.arguments.back();
      EXPECT_TRUE(run.reaped) << run.arguments.back();
    }
  }

  ScreenshotTool& tool() { return world().screenshots(); }

  Picture picture(bool onTop) { return Picture(chooseWindow(te.pid(), w.number()), te.pid(), onTop); }

  std::string failure(bool onTop) {
    return outcome([&] { picture(onTop); });
  }

  // The arguments of a run for window `window`, written into `folder`.
  static std::vector<std::string> commandLine(bool onlyThisWindow, std::uint32_t window, const std::string& folder) {
    std::vector<std::string> arguments{"-x", "-o"};
    if (onlyThisWindow) arguments.push_back("-a");
    const std::string number = std::to_string(window);
    arguments.insert(arguments.end(), {"-l", number, "-t", "png", folder + "/" + number + ".png"});
    return arguments;
  }

  static std::string folderOf(const sim::CaptureRun& run) {
    const std::string& output = run.arguments.back();
    return output.substr(0, output.rfind('/'));
  }

  // The colour of a picture's pixel, counted from the top left.
  static Colour pixel(const platform::Image& image, int x, int y) {
    Colour colour;
    std::copy_n(image.rgba.begin() + (y * static_cast<long>(image.width) + x) * 4, 4, colour.begin());
    return colour;
  }

  static platform::Image decoded(const Picture& picture) {
    std::optional<platform::Image> image = platform::decodeImage(picture.data);
    EXPECT_TRUE(image);
    return image.value_or(platform::Image{});
  }

  sim::App te;
  sim::Node w;
  sim::Node ok;
};

TEST_F(WindowPicture, WindowAloneIsCapturedIntoAPrivateFolderAndPassedOnUnchanged) {
  for (const bool onTop : {false, true}) {
    SCOPED_TRACE(onTop ? "on top" : "not on top");
    const std::size_t before = tool().runs().size();
    const Picture shot = picture(onTop);

    const std::vector<sim::CaptureRun> runs = tool().runs();
    ASSERT_EQ(runs.size(), before + 1);
    const sim::CaptureRun& run = runs.back();
    const std::string folder = folderOf(run);
    EXPECT_EQ(run.path, "/usr/sbin/screencapture");
    EXPECT_EQ(run.arguments, commandLine(onTop, w.number(), folder));
    const std::string temporary = tool().temporaryDirectory();
    EXPECT_EQ(folder.rfind(temporary, 0), 0u);
    EXPECT_EQ(folder.size(), temporary.size() + 36) << "a UUID names the folder";
    EXPECT_EQ(run.folderMode, std::optional<mode_t>(0700));
    EXPECT_EQ(run.status, (ChildStatus{ChildStatus::Reason::exit, 0}));

    EXPECT_EQ(shot.data, run.written);
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);
    EXPECT_EQ(shot.scale, 2);
    EXPECT_EQ(shot.scaleY, 2);
    EXPECT_EQ(shot.offset, (platform::Point{0, 0}));
    EXPECT_TRUE(shot.dialogs.empty());
    const platform::Image image = decoded(shot);
    EXPECT_EQ(pixel(image, 10, 10), ScreenshotTool::windowColour(w.number()));
    EXPECT_EQ(pixel(image, (160 - 100) * 2, (152 - 100) * 2), ScreenshotTool::roleColour("AXButton"));
  }
  EXPECT_NE(folderOf(tool().runs()[0]), folderOf(tool().runs()[1]));
}

TEST_F(WindowPicture, PictureOfAnotherShapeIsMeasuredAgainstTheFirstContainingAppWindowThatFits) {
  // The tool captures 400 x 450 points above and around W: 800 x 900 pixels, no fit for W's frame.
  CaptureFault taller;
  taller.window = w.number();
  taller.frame = Bounds{100, 0, 400, 450};
  tool().inject(taller);
  te.window("Container", {100, 0, 400, 450}, inFront(0));
  te.window("Wide", {50, 50, 600, 400}, inFront(0));    // contains W, but its shape does not fit
  te.window("Beside", {600, 0, 400, 450}, inFront(0));  // fits, but does not contain W

  const Picture shot = picture(false);
  EXPECT_EQ(shot.width, 800);
  EXPECT_EQ(shot.height, 900);
  EXPECT_EQ(shot.scale, 2);
  EXPECT_EQ(shot.scaleY, 2);
  EXPECT_EQ(shot.offset, (platform::Point{0, -100}));
}

// Without a window that fits, the window's own frame measures the picture, each axis on its own: a
// pixel's y then maps back inside the window.
TEST_F(WindowPicture, PictureWithNoFittingWindowKeepsBothAxisScales) {
  CaptureFault taller;
  taller.window = w.number();
  taller.frame = Bounds{100, 0, 400, 450};
  tool().inject(taller);

  const Picture shot = picture(false);
  EXPECT_EQ(shot.scale, 2);
  EXPECT_EQ(shot.scaleY, 3);
  EXPECT_EQ(shot.offset, (platform::Point{0, 0}));
  EXPECT_LT((shot.height - 1) / shot.scaleY, 300);
}

TEST_F(WindowPicture, WindowFrameWithoutWidthOrHeightGivesBoundsDiffer) {
  // The window server lists the window at no width (or height); the tool still captures its old area.
  for (const auto& [width, height] : {std::pair{0.0, 300.0}, std::pair{400.0, 0.0}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    w.resize(width, height);
    CaptureFault oldArea;
    oldArea.window = w.number();
    oldArea.times = 1;
    oldArea.frame = Bounds{100, 100, 400, 300};
    tool().inject(oldArea);
    EXPECT_EQ(failure(false), kBoundsDiffer);
  }
}

TEST_F(WindowPicture, ToolThatYieldsNothingUsableGivesCouldNotCapture) {
  CaptureFault exitsOne;
  exitsOne.exitStatus = 1;
  CaptureFault noFile;
  noFile.noFile = true;
  CaptureFault notPNG;
  notPNG.notPNG = true;
  for (CaptureFault fault : {exitsOne, noFile, notPNG}) {
    fault.times = 1;
    tool().inject(fault);
    EXPECT_EQ(failure(false), kCouldNotCapture);
  }
  // A window the tool does not know.
  WindowInfo gone = chooseWindow(te.pid(), w.number());
  w.close();
  EXPECT_EQ(outcome([&] { Picture(gone, te.pid(), false); }), kCouldNotCapture);
  EXPECT_EQ(tool().runs().back().status, (ChildStatus{ChildStatus::Reason::exit, 1}));
}

TEST_F(WindowPicture, HungCaptureTimesOutAtTheDeadlineWithTheChildTerminatedAndReaped) {
  sim::Node menu = te.window("Menu", {420, 90, 120, 80}, inFront(101));
  // The main capture hangs; or the layer's, which shares the picture's one deadline.
  for (const std::uint32_t hung : {w.number(), menu.number()}) {
    SCOPED_TRACE(hung == menu.number() ? "layer" : "window");
    CaptureFault hang;
    hang.window = hung;
    hang.times = 1;
    hang.hang = true;
    tool().inject(hang);
    const std::size_t before = tool().runs().size();
    const double start = now();

    EXPECT_EQ(failure(true), kPictureTimeout);
    EXPECT_EQ(now(), start + 10);
    const sim::CaptureRun run = tool().runs().back();
    EXPECT_EQ(run.arguments[4], std::to_string(hung));
    EXPECT_EQ(tool().runs().size(), before + (hung == w.number() ? 1 : 2));
    EXPECT_TRUE(run.terminated);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.ended, start + 10);
    EXPECT_EQ(run.status, (ChildStatus{ChildStatus::Reason::uncaughtSignal, SIGTERM}));
    EXPECT_TRUE(run.reaped);
  }
}

TEST_F(WindowPicture, ToolThatIgnoresTerminateIsKilledOneSecondLaterAndWritesNothingAfterwards) {
  CaptureFault stubborn;
  stubborn.ignoreTerminate = true;
  stubborn.seconds = 12;  // would write its file at 12 s
  tool().inject(stubborn);
  const double start = now();

  EXPECT_EQ(failure(false), kPictureTimeout);
  EXPECT_EQ(now(), start + 11);
  const sim::CaptureRun run = tool().runs().back();
  EXPECT_TRUE(run.terminated);
  EXPECT_TRUE(run.killed);
  EXPECT_EQ(run.status, (ChildStatus{ChildStatus::Reason::uncaughtSignal, SIGKILL}));
  EXPECT_TRUE(run.reaped);

  platform::sleepFor(5);
  EXPECT_FALSE(tool().runs().back().wroteFile);
}

TEST_F(WindowPicture, DisconnectDuringACaptureEndsItWithinOneSlice) {
  CaptureFault hang;
  hang.hang = true;
  tool().inject(hang);
  const double start = now();
  world().after(3.02, [] { connection()->leave(); });

  EXPECT_EQ(failure(false), kDisconnected);
  EXPECT_GE(now(), start + 3.02);
  EXPECT_LE(now(), start + 3.02 + 0.05 + 1e-9);
  const sim::CaptureRun run = tool().runs().back();
  EXPECT_TRUE(run.terminated);
  EXPECT_TRUE(run.reaped);
}

// A menu of the application (layer 101) over W's top-right corner, partly above W.
TEST_F(WindowPicture, MenuInFrontIsPaintedAtItsPlaceWhenTheWindowIsOnTop) {
  sim::Node menu = te.window("Menu", {420, 90, 120, 80}, inFront(101));

  const Picture alone = picture(false);
  ASSERT_EQ(tool().runs().size(), 1u) << "a window that is not on top gets no layers";
  EXPECT_EQ(alone.data, tool().runs()[0].written);

  const Picture shot = picture(true);
  const std::vector<sim::CaptureRun> runs = tool().runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].arguments, commandLine(true, w.number(), folderOf(runs[1])));
  EXPECT_EQ(runs[2].arguments, commandLine(true, menu.number(), folderOf(runs[1])));
  EXPECT_TRUE(shot.dialogs.empty());
  EXPECT_EQ(shot.scale, 2);

  const platform::Image image = decoded(shot);
  ASSERT_EQ(image.width, 800u);
  ASSERT_EQ(image.height, 600u);
  const Colour window = ScreenshotTool::windowColour(w.number());
  const Colour menuColour = ScreenshotTool::windowColour(menu.number());
  // Screen (430, 120) is inside the menu: picture pixel ((430 - 100) * 2, (120 - 100) * 2).
  EXPECT_EQ(pixel(image, 660, 40), menuColour);
  EXPECT_EQ(pixel(image, 660, 150), window) << "below the menu";
  EXPECT_EQ(pixel(image, 660, 600 - 40), window) << "not mirrored vertically";
  EXPECT_EQ(pixel(image, 642, 138), window) << "the menu's transparent corner shows the window";
}

TEST_F(WindowPicture, LayerThatYieldsNothingIsLeftOut) {
  sim::Node menu = te.window("Menu", {420, 90, 120, 80}, inFront(101));
  CaptureFault noFile;
  noFile.window = menu.number();
  noFile.noFile = true;
  tool().inject(noFile);

  const Picture shot = picture(true);
  EXPECT_EQ(tool().runs().size(), 2u);
  EXPECT_EQ(pixel(decoded(shot), 660, 40), ScreenshotTool::windowColour(w.number()));
}

// A dialog G (layer 0) over W, beside the menu M. Only a dialog that came up during an action, lies
// wholly inside W and has keyboard focus on itself (not on a control) is painted and listed.
TEST_F(WindowPicture, DialogThatCameUpInAnActionIsPaintedAndListedWithItsRelativeFrame) {
  struct Case {
    const char* name;
    Bounds frame;
    bool cameUpInAction;
    enum { onDialog, inDialogsField, inWindowsField } focus;
    bool painted;
  };
  sim::Node field = w.textField("draft", "", Bounds{20, 240, 200, 24});
  const Case cases[] = {
      {"inside", {150, 200, 200, 80}, true, Case::onDialog, true},
      {"not from an action", {150, 200, 200, 80}, false, Case::onDialog, false},
      {"one point outside", {301, 200, 200, 80}, true, Case::onDialog, false},
      // A dialog holding focus in its own field is still a dialog.
      {"focus in its own field", {150, 200, 200, 80}, true, Case::inDialogsField, true},
      {"focus in a field of the window", {150, 200, 200, 80}, true, Case::inWindowsField, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Node menu = te.window("Menu", {420, 90, 120, 80}, inFront(101));
    sim::Node dialog = te.dialog("Save", c.frame);
    if (c.cameUpInAction) cameUpInAction.insert(dialog.number());
    if (c.focus == Case::inDialogsField) dialog.textField("name", "", Bounds{10, 50, 60, 20}).focus();
    if (c.focus == Case::inWindowsField) field.focus();
    const std::size_t before = tool().runs().size();

    const Picture shot = picture(true);
    const std::vector<sim::CaptureRun> runs = tool().runs();
    std::vector<std::string> captured;
    for (std::size_t i = before; i < runs.size(); ++i) captured.push_back(runs[i].arguments[4]);
    std::vector<std::string> expected{std::to_string(w.number())};
    if (c.painted) expected.push_back(std::to_string(dialog.number()));
    expected.push_back(std::to_string(menu.number()));  // back to front: the menu's layer is higher
    EXPECT_EQ(captured, expected);

    const std::vector<PicturedDialog> listed =
        c.painted ? std::vector<PicturedDialog>{{dialog.number(), Rect{{50, 100}, {200, 80}}}}
                  : std::vector<PicturedDialog>{};
    EXPECT_EQ(shot.dialogs, listed);
    // Screen (340, 275) lies inside the dialog.
    EXPECT_EQ(pixel(decoded(shot), 480, 350),
              c.painted ? ScreenshotTool::windowColour(dialog.number()) : ScreenshotTool::windowColour(w.number()));

    dialog.close();
    menu.close();
    w.focus();
  }
}

TEST_F(WindowPicture, ToolThatFailsAfterWritingItsFileGivesNoPicture) {
  CaptureFault failsLate;
  failsLate.exitsOneAfterWriting = true;
  tool().inject(failsLate);
  EXPECT_EQ(failure(false), kCouldNotCapture);
  ASSERT_EQ(tool().runs().size(), 1u);
  EXPECT_TRUE(tool().runs()[0].wroteFile);
}

TEST_F(WindowPicture, ACallerGoneBeforeTheToolStartsRunsNoTool) {
  const WindowInfo window = chooseWindow(te.pid(), w.number());
  connection()->leave();
  EXPECT_EQ(outcome([&] { Picture(window, te.pid(), false); }), kDisconnected);
  EXPECT_TRUE(tool().runs().empty());
}

// The picture is measured against the first containing window whose shape fits it, wider or taller
// than the window; the shapes at exactly 0.8 and 1.25 times the window's do not fit it.
TEST_F(WindowPicture, AspectBoundsAreExcludedAndAWiderFittingFrameGivesTheScale) {
  struct Case {
    const char* name;
    Bounds captured;  // also the containing window's frame
    double scale;
    double scaleY;
    platform::Point offset;
  };
  const std::vector<Case> cases = {
      {"0.8 times as wide for its height", {100, 100, 400, 375}, 2, 2, {0, 0}},
      {"1.25 times as wide for its height", {100, 100, 500, 300}, 2, 2, {0, 0}},
      {"wider, reaching out to the left", {50, 100, 500, 300}, 2, 2, {-50, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Node container = te.window("Container", c.captured, inFront(0));
    CaptureFault other;
    other.window = w.number();
    other.times = 1;
    other.frame = c.captured;
    tool().inject(other);
    const Picture shot = picture(false);
    EXPECT_EQ(shot.scale, c.scale);
    EXPECT_EQ(shot.scaleY, c.scaleY);
    EXPECT_EQ(shot.offset, c.offset);
    container.close();
  }
}

TEST_F(WindowPicture, FolderThatCannotBeMadePassesThePlatformErrorOn) {
  tool().failCreateDirectory(EACCES);
  try {
    picture(false);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EACCES);
  }
  EXPECT_TRUE(tool().runs().empty());
}

// A tool that cannot be started fails the look with the sentence for an unexpected failure; the folder
// made for it is gone (the fixture checks).
TEST_F(WindowPicture, ToolThatCannotBeStartedFailsTheLookAndLeavesNoFolder) {
  tool().failLaunch(EAGAIN);
  Snapshots store;
  std::string sentence = "no error";
  try {
    store.state(te.pid(), std::nullopt, {{"include_screenshot", true}});
  } catch (...) {
    sentence = errorText(std::current_exception());
  }
  EXPECT_EQ(sentence, kUnexpected);
  EXPECT_TRUE(tool().runs().empty());
}

TEST_F(WindowPicture, LayersAreTheAppsWindowsInFrontBackToFront) {
  const Rect over{{100, 100}, {400, 300}};
  auto entry = [](Json number, Json owner, std::optional<Json> layer, Json bounds) {
    Json e = {{"kCGWindowNumber", number}, {"kCGWindowOwnerPID", owner}, {"kCGWindowBounds", bounds}};
    if (layer) e["kCGWindowLayer"] = *layer;
    return e;
  };
  auto box = [](double x, double y, double width, double height) {
    return Json{{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}};
  };
  const Json inside = box(150, 150, 100, 100);
  // Front to back, as the window server lists them.
  const Json windows = Json::array({
      entry(11, 300, 101, box(450, 50, 100, 100)),  // a menu over the corner
      entry(12, 300, 0, inside),                    // a dialog
      entry(13, 300, 0, inside),                    // a window that is no dialog
      entry(14, 300, 0, box(450, 150, 100, 100)),   // a dialog, but partly outside
      entry(15, 301, 3, inside),                    // another process
      entry(16, 300, -1, inside),                   // below the normal layer
      entry(17, 300, 8, box(500, 150, 50, 50)),     // only touches the window's edge
      entry(18, "300", 3, inside),                  // owner not a number
      entry(19, 300, std::nullopt, inside),         // no layer
      entry(20, 300, 3, Json::array({150, 150, 100, 100})), entry("21", 300, 3, inside),
      entry(22, 300, 3, Json{{"X", 150}, {"Y", 150}, {"Width", 100}}),
      entry(-23, 300, 3, inside),                // no unsigned 32-bit number
      entry(24, 300.0, 3.0, inside),             // numbers as doubles still read exactly
      entry(25, 300, 3, box(0, 0, 1000, 1000)),  // covers the window
  });
  const std::vector<WindowRecord> records = windowRecords(windows).value();
  EXPECT_EQ(pictureLayers(records, 300, over, {12, 14}),
            (std::vector<WindowPictureLayer>{{25, Rect{{0, 0}, {1000, 1000}}, false},
                                             {24, Rect{{150, 150}, {100, 100}}, false},
                                             {12, Rect{{150, 150}, {100, 100}}, true},
                                             {11, Rect{{450, 50}, {100, 100}}, false}}));
  EXPECT_TRUE(pictureLayers(records, 300, over).size() == 3u) << "no dialog ids: no layer-0 window";
  EXPECT_FALSE(windowRecords(Json::object()));
}

TEST_F(WindowPicture, AppWindowFramesAreTheOnScreenNormalWindowsFrontToBack) {
  te.window("Palette", {700, 100, 200, 200}, inFront(3));
  te.window("Second", {600, 300, 300, 200}, inFront(0));
  te.window("Hidden", {50, 50, 100, 100}, inFront(0)).minimize();
  world().app("Notes", "com.apple.Notes").window("Notes", {0, 0, 300, 300});

  // The app's 1 x 1 helper window at the back is a normal window too.
  EXPECT_EQ(appWindowFrames(te.pid()),
            (std::vector<Rect>{Rect{{600, 300}, {300, 200}}, Rect{{100, 100}, {400, 300}}, Rect{{0, 0}, {1, 1}}}));
  world().stageWindowList([](int option, std::optional<platform::WindowInfoList>& list) {
    if (option == platform::kCGWindowListOptionOnScreenOnly) list.reset();
  });
  EXPECT_TRUE(appWindowFrames(te.pid()).empty());
}

TEST_F(WindowPicture, SameDialogsComparesIdsAndFramesInOrder) {
  const PicturedDialog a{1, Rect{{0, 0}, {10, 10}}};
  const PicturedDialog b{2, Rect{{5, 5}, {10, 10}}};
  const PicturedDialog movedB{2, Rect{{5, 6}, {10, 10}}};
  EXPECT_TRUE(sameDialogs({}, {}));
  EXPECT_TRUE(sameDialogs({a, b}, {a, b}));
  EXPECT_FALSE(sameDialogs({a, b}, {b, a}));
  EXPECT_FALSE(sameDialogs({a, b}, {a}));
  EXPECT_FALSE(sameDialogs({a, b}, {a, movedB}));
}

}  // namespace
}  // namespace tolka
