// The simulated screenshot tool's own behaviour: its command line, what it draws, and how its runs end.
#include "platform/sim/screenshot_tool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "platform/image.h"

namespace tolka {
namespace {

using platform::ChildStatus;
using sim::Bounds;
using sim::Colour;
using sim::ScreenshotTool;

// A window W at (100, 100) of 400 x 300 points with a sheet at (50, 30) inside it; output goes into a
// folder of the tool's temporary directory.
class SimScreenshotTool : public SimDesktop {
 protected:
  // The sheet's bounds count from the window's corner, so on the screen it starts at (150, 130).
  // The uuid in the folder's name keeps the output of one test apart from that of another.
  SimScreenshotTool() {
    app = world().app("TextEdit", "com.apple.TextEdit");
    window = app.window("Untitled", {100, 100, 400, 300});
    sheet = window.sheet("Save", Bounds{50, 30, 300, 200});
    folder = tool().temporaryDirectory() + tool().uuidString();
    EXPECT_EQ(tool().createDirectory(folder, 0700), 0);
  }
  // This body runs before the base class is destroyed, so the world and its tool are still there
  // to remove the folder.
  ~SimScreenshotTool() override { tool().removeItem(folder); }

  ScreenshotTool& tool() { return world().screenshots(); }
  std::string output() const { return folder + "/out"; }

  // Runs the tool to its end; the status and the file it left, if any.
  std::pair<ChildStatus, std::optional<platform::Bytes>> run(const std::vector<std::string>& arguments) {
    // Every run writes to the same path. Without this, a run that leaves no file would seem to
    // have produced the one before it.
    std::filesystem::remove(output());
    platform::Semaphore ended;
    platform::ChildId child = 0;
    EXPECT_EQ(tool().launch(
                  "/usr/sbin/screencapture", arguments, [&] { ended.signal(); }, child),
              0);
    // The callback holds a reference to the local semaphore, so the function must not return
    // before the run has ended. Reaping and reading the file also have to wait for that.
    EXPECT_TRUE(ended.wait(std::nullopt));
    const ChildStatus status = tool().reap(child);
    return {status, tool().readFile(output())};
  }

  static Colour pixel(const platform::Image& image, std::size_t x, std::size_t y) {
    Colour colour;
    // Pixels lie row by row, four bytes each. In an image 800 wide, pixel (120, 80) starts at byte
    // (80 * 800 + 120) * 4 = 256480. Nothing checks the range, so x and y must lie inside the
    // image.
    std::copy_n(image.rgba.begin() + static_cast<long>((y * image.width + x) * 4), 4, colour.begin());
    return colour;
  }

  sim::App app;
  sim::Node window;
  sim::Node sheet;
  std::string folder;
};

TEST_F(SimScreenshotTool, CommandLineDecidesWhatIsCapturedAndHow) {
  const std::string number = std::to_string(window.number());
  const Colour sheetColour = ScreenshotTool::windowColour(sheet.number());
  const Colour windowColour = ScreenshotTool::windowColour(window.number());
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    bool png;
    std::size_t width, height;
    // That point is (60, 40) from the window's corner and inside the sheet, so its colour tells
    // whether the sheet was drawn over the window.
    Colour insideSheet;  // at screen (160, 140)
  };
  // The window's 400 x 300 points give 800 x 600 pixels, two to a point. With "-a" the sheet is
  // left out, and a value may be joined to its option. The "jpg" run succeeds but its file does
  // not decode here, hence png is false. The last three runs end with status 1 and no file.
  const std::vector<Case> cases = {
      {{"-x", "-o", "-l", number, "-t", "png", output()}, 0, true, 800, 600, sheetColour},
      {{"-x", "-o", "-a", "-l", number, "-t", "png", output()}, 0, true, 800, 600, windowColour},
      {{"-o", "-a", "-l" + number, "-tpng", output()}, 0, true, 800, 600, windowColour},
      // Without "-o" the shadow adds a transparent margin on every side.
      {{"-x", "-a", "-l", number, "-t", "png", output()}, 0, true, 840, 640, windowColour},
      {{"-x", "-o", "-l", number, "-t", "jpg", output()}, 0, false, 0, 0, {}},
      {{"-x", "-o", "-Z", "-l", number, output()}, 1, false, 0, 0, {}},
      {{"-x", "-o", "-l", "999999", output()}, 1, false, 0, 0, {}},
      {{"-x", "-o", "-l", number}, 1, false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    // Puts the command line into the message of a failed check, which would otherwise not say
    // which case it was.
    SCOPED_TRACE(line);
    const auto [status, file] = run(c.arguments);
    EXPECT_EQ(status, (ChildStatus{ChildStatus::Reason::exit, c.exitStatus}));
    EXPECT_EQ(file.has_value(), c.exitStatus == 0);
    if (!file) continue;
    const std::optional<platform::Image> image = platform::decodeImage(*file);
    ASSERT_EQ(image.has_value(), c.png);
    if (!image) continue;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    // An image 840 wide gives a margin of 20, so the point is read at (140, 100) instead of (120,
    // 80). Cases with width 0 have left the loop by now; for them the unsigned subtraction would
    // wrap around.
    const std::size_t margin = (c.width - 800) / 2;
    EXPECT_EQ(pixel(*image, margin + 120, margin + 80), c.insideSheet);
    if (margin > 0) {
      // The fourth byte of a pixel is its alpha; 0 means fully transparent.
      EXPECT_EQ(pixel(*image, 0, 0)[3], 0);
    }
  }
  const std::vector<sim::CaptureRun> runs = tool().runs();
  // Failed runs are recorded as well. The sizes must match before the loop uses one index for both
  // lists.
  ASSERT_EQ(runs.size(), cases.size());
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].arguments, cases[i].arguments);
}

TEST_F(SimScreenshotTool, CapturesAtTheScaleOfTheDisplayUnderTheWindow) {
  // This display begins at x = 1440 and has scale 1, so the window at x = 1500 lies on it and its
  // 300 x 200 points become as many pixels.
  world().addDisplay({0, {1440, 0, 1000, 800}, 1});
  sim::Node other = app.window("Other", {1500, 100, 300, 200});
  const auto [status, file] = run({"-x", "-o", "-l", std::to_string(other.number()), "-t", "png", output()});
  ASSERT_TRUE(file);
  const std::optional<platform::ImageProperties> size = platform::imageProperties(*file);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->pixelWidth, 300u);
  EXPECT_EQ(size->pixelHeight, 200u);
}

TEST_F(SimScreenshotTool, RunTakesItsTimeAndEndsEarlyOnlyBySignals) {
  const std::string number = std::to_string(window.number());
  const double start = now();
  run({"-x", "-o", "-l", number, "-t", "png", output()});
  EXPECT_EQ(now(), start + ScreenshotTool::kRunSeconds);

  sim::CaptureFault stubborn;
  stubborn.hang = true;
  stubborn.ignoreTerminate = true;
  // The fault has to be set before the launch it is meant for. The hang keeps the run from ending
  // by itself, and ignoreTerminate leaves kill as the way to end it.
  tool().inject(stubborn);
  platform::Semaphore ended;
  platform::ChildId child = 0;
  ASSERT_EQ(tool().launch(
                "/usr/sbin/screencapture", {"-l", number, output()}, [&] { ended.signal(); }, child),
            0);
  // wait takes a point in time, not a length, hence now() + 60; false means that moment came
  // without a signal.
  EXPECT_FALSE(ended.wait(now() + 60));
  tool().terminate(child);
  EXPECT_FALSE(ended.wait(now() + 1));
  EXPECT_TRUE(tool().isRunning(child));
  tool().kill(child);
  EXPECT_TRUE(ended.wait(std::nullopt));
  // For a run ended by a signal the status holds the signal's number in place of an exit code.
  EXPECT_EQ(tool().reap(child), (ChildStatus{ChildStatus::Reason::uncaughtSignal, SIGKILL}));

  platform::ChildId none = 0;
  // A failed launch returns the error number itself, so there is no run to wait for or reap.
  EXPECT_EQ(tool().launch(
                "/usr/sbin/nothing", {}, [] {}, none),
            ENOENT);
}

}  // namespace
}  // namespace tolka
