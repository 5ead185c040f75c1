/*
 * Captures a window by running the screenshot tool in a private temporary folder, then relates the
 * picture's pixels to screen points. The constructor lists the layers in front, captures the
 * window, picks the frame the picture covers, derives scale and offset from it, and finally paints
 * the layers on. Each capture is a separate run of the tool under one shared deadline, and the
 * folder is removed when the constructor ends. A failed capture of the window itself ends the
 * picture, while a failed layer is left out.
 */
#include "accessibility/snapshots/window_picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "accessibility/ax_calls.h"
#include "accessibility/snapshots/look_dialogs.h"
#include "base/connection.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/screenshot.h"

namespace tolka {

namespace {

using platform::Bytes;
using platform::Rect;

constexpr double kPictureSeconds = 10;
// Longest single wait on the tool, and so about how late a lost connection is noticed while it
// runs.
constexpr double kWaitSlice = 0.05;
// How long a terminated tool gets to end before it is killed.
constexpr double kTerminateGrace = 1;
// The bounds are reciprocals (1 / 0.8 = 1.25), so a stretch is judged alike on either axis.
constexpr double kMinAspectRatio = 0.8;
constexpr double kMaxAspectRatio = 1.25;
// Only the user's own account can open the folder while the pictures lie in it.
constexpr mode_t kFolderMode = 0700;

// Ends a child that is still running: terminate, at most terminateGrace to end, then kill; always reaps,
// so that nothing writes into the folder once it is removed.
void stopChild(platform::ScreenshotBackend& tool, platform::ChildId child, platform::Semaphore& ended) {
  tool.terminate(child);
  if (!ended.wait(platform::uptime() + kTerminateGrace)) tool.kill(child);
  tool.reap(child);
}

// The dialog ids to paint: the windows that came up during actions, unless keyboard focus rests on a
// control outside them. Errors of these reads count as such a control.
std::set<std::uint32_t> dialogIds(pid_t pid) {
  // A read that failed yields none, which is not equal to true, so it ends in the empty set just
  // as false does.
  if (orNone([&] { return focusLeavesDialogs(pid); }) == true) return cameUpInAction;
  return {};
}

// Compares horizontal with vertical pixels per point, so the display's scale cancels out. 1600 by
// 1200 pixels over an 800 by 600 frame give 2 / 2 = 1 and fit; over 800 by 300 they give 2 / 4 =
// 0.5 and do not. Empty frames are turned away before the division.
bool fits(const Rect& frame, double pw, double ph) {
  if (!(frame.size.width > 0 && frame.size.height > 0)) return false;
  const double ratio = (pw / frame.size.width) / (ph / frame.size.height);
  return ratio > kMinAspectRatio && ratio < kMaxAspectRatio;
}

// A picture that takes in attached windows can cover more than the window's own frame. The
// frontmost application window that encloses the frame and has the picture's proportions is then
// taken instead. When none does, the window's own frame is returned although it does not fit, and
// the two scales differ.
Rect pictureFrame(const WindowInfo& window, pid_t pid, double pw, double ph) {
  if (fits(window.frame, pw, ph)) return window.frame;
  for (const Rect& frame : appWindowFrames(pid)) {
    if (frame.contains(window.frame) && fits(frame, pw, ph)) return frame;
  }
  return window.frame;
}

// Removes the picture's folder on every way out; a failure to remove is ignored.
class FolderRemoval {
 public:
  FolderRemoval(platform::ScreenshotBackend& tool, std::string folder) : tool_(tool), folder_(std::move(folder)) {}
  ~FolderRemoval() { tool_.removeItem(folder_); }
  FolderRemoval(const FolderRemoval&) = delete;
  FolderRemoval& operator=(const FolderRemoval&) = delete;

 private:
  platform::ScreenshotBackend& tool_;
  std::string folder_;
};

}  // namespace

std::optional<Bytes> windowPNG(std::uint32_t id, const std::string& folder, Capture capture, double deadline) {
  platform::ScreenshotBackend& tool = platform::screenshotBackend();
  const std::string number = std::to_string(id);
  const std::string file = folder + "/" + number + ".png";
  // "-x" silences the tool and "-o" leaves out the window's shadow, whose extra pixels would spoil
  // the scale computed from the frame.
  std::vector<std::string> arguments{"-x", "-o"};
  if (capture == Capture::onlyThisWindow) arguments.push_back("-a");
  arguments.insert(arguments.end(), {"-l", number, "-t", "png", file});

  // Shared with the termination handler, which may run after this call has given up on the child.
  auto ended = std::make_shared<platform::Semaphore>();
  checkConnected();
  platform::ChildId child = 0;
  const int error = tool.launch(
      kScreenshotToolPath, arguments, [ended] { ended->signal(); }, child);
  if (error != 0) throw std::system_error(error, std::generic_category(), kScreenshotToolPath);

  try {
    // Waits in slices so that a disconnected caller or the deadline ends the wait even if the tool
    // hangs. The slice is cut to the deadline: with 0.02 s left it waits 0.02, not 0.05.
    while (!ended->wait(std::min(platform::uptime() + kWaitSlice, deadline))) {
      checkConnected();
      if (platform::uptime() >= deadline) throw TolkaError(kPictureTimeout);
    }
  } catch (...) {
    // The child must be gone before the error passes out, because the caller's unwinding removes
    // the folder it writes into.
    stopChild(tool, child, *ended);
    throw;
  }
  const platform::ChildStatus status = tool.reap(child);
  // A nonzero exit code and an end by signal are both answered with none; the caller decides
  // whether that is fatal.
  if (status != platform::ChildStatus{platform::ChildStatus::Reason::exit, 0}) return std::nullopt;
  return tool.readFile(file);
}

Picture::Picture(const WindowInfo& window, pid_t pid, bool onTop) {
  platform::ScreenshotBackend& tool = platform::screenshotBackend();
  const std::string folder = tool.temporaryDirectory() + tool.uuidString();
  if (const int error = tool.createDirectory(folder, kFolderMode)) {
    throw std::system_error(error, std::generic_category(), folder);
  }
  // Built only once the folder exists. From here a throw removes it too, which a destructor of
  // Picture could not do, as it does not run for an object whose constructor failed.
  FolderRemoval removal(tool, folder);
  // One limit for the window and all its layers together, not for each run. A layer that meets it
  // throws and ends the whole picture.
  const double deadline = platform::uptime() + kPictureSeconds;

  std::vector<WindowPictureLayer> layers;
  if (onTop) {
    const auto above = windowRecords(
        platform::kCGWindowListOptionOnScreenAboveWindow | platform::kCGWindowListExcludeDesktopElements, window.id);
    // Records that could not be read count as no layers, so the window is then pictured alone.
    layers = pictureLayers(above.value_or(std::vector<WindowRecord>{}), pid, window.frame, dialogIds(pid));
  }

  std::optional<Bytes> captured =
      windowPNG(window.id, folder, onTop ? Capture::onlyThisWindow : Capture::withAttached, deadline);
  if (!captured) throw TolkaError(kCouldNotCapture);
  const std::optional<platform::ImageProperties> properties = platform::imageProperties(*captured);
  if (!properties || properties->pixelWidth < 1 || properties->pixelHeight < 1 ||
      properties->pixelWidth > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      properties->pixelHeight > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw TolkaError(kCouldNotCapture);
  }
  const double pw = static_cast<double>(properties->pixelWidth);
  const double ph = static_cast<double>(properties->pixelHeight);

  const Rect frame = pictureFrame(window, pid, pw, ph);
  // For an 800 by 600 frame, 1600 by 1200 pixels give 2 on both axes. An empty fallback frame
  // gives infinity here, which the next check rejects.
  const double sx = pw / frame.size.width;
  const double sy = ph / frame.size.height;
  // Both axes: a pixel's y is divided by the vertical scale.
  if (!(std::isfinite(sx) && sx > 0 && std::isfinite(sy) && sy > 0)) throw TolkaError(kBoundsDiffer);

  width = static_cast<int>(properties->pixelWidth);
  height = static_cast<int>(properties->pixelHeight);
  scale = sx;
  scaleY = sy;
  // A window at (100, 150) pictured within a frame at (100, 100) gets (0, -50).
  offset = {frame.minX() - window.frame.minX(), frame.minY() - window.frame.minY()};

  // With nothing to paint, the tool's bytes are passed on without decoding and encoding them
  // again.
  if (layers.empty()) {
    data = std::move(*captured);
    return;
  }

  const std::optional<platform::Image> base = platform::decodeImage(*captured);
  if (!base) throw TolkaError(kCouldNotCapture);
  std::optional<platform::BitmapContext> context =
      platform::BitmapContext::create(properties->pixelWidth, properties->pixelHeight);
  if (!context) throw TolkaError(kCouldNotCapture);
  context->drawImage(Rect{{0, 0}, {pw, ph}}, *base);
  for (const WindowPictureLayer& layer : layers) {
    const std::optional<Bytes> layerData = windowPNG(layer.id, folder, Capture::onlyThisWindow, deadline);
    // The window may have closed since the list was read. Skipping here also keeps it out of
    // `dialogs`, which therefore names only what was painted.
    if (!layerData) continue;
    const std::optional<platform::Image> image = platform::decodeImage(*layerData);
    if (!image) continue;
    // Frames count y downwards from the top, the bitmap upwards from the bottom. With a frame from
    // y 100 to 700, a layer from 200 to 400 and a scale of 2, the layer's lower edge lies (700 -
    // 400) * 2 = 600 pixels up.
    context->drawImage(Rect{{(layer.frame.minX() - frame.minX()) * sx, (frame.maxY() - layer.frame.maxY()) * sy},
                            {layer.frame.size.width * sx, layer.frame.size.height * sy}},
                       *image);
    if (layer.isDialog) {
      dialogs.push_back(
          {layer.id, Rect{{layer.frame.minX() - window.frame.minX(), layer.frame.minY() - window.frame.minY()},
                          layer.frame.size}});
    }
  }
  std::optional<Bytes> encoded = platform::encodePNG(context->makeImage());
  if (!encoded) throw TolkaError(kCouldNotCapture);
  data = std::move(*encoded);
}

std::vector<WindowPictureLayer> pictureLayers(const std::vector<WindowRecord>& windows, pid_t pid, const Rect& over,
                                              const std::set<std::uint32_t>& dialogs) {
  std::vector<WindowPictureLayer> layers;
  // The records run front to back; walking them in reverse lets each later layer be painted over
  // the earlier ones.
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
    const auto& frame = window->bounds;
    if (window->owner != pid || !window->layer || !window->number || !frame || !frame->intersects(over)) continue;
    // Windows above the normal layer are painted but not reported as dialogs. Normal-layer windows
    // must pass isDialog, and those below layer 0 are dropped.
    if (*window->layer > 0) {
      layers.push_back({*window->number, *frame, false});
    } else if (*window->layer == 0 && isDialog(*window->number, *frame, over, dialogs)) {
      layers.push_back({*window->number, *frame, true});
    }
  }
  return layers;
}

std::vector<Rect> appWindowFrames(pid_t pid) {
  std::vector<Rect> frames;
  const auto windows = windowRecords(platform::kCGWindowListOptionOnScreenOnly);
  for (const WindowRecord& window : windows.value_or(std::vector<WindowRecord>{})) {
    // A record without a layer does not equal 0 and is left out, like one without bounds.
    if (window.owner == pid && window.layer == 0 && window.bounds) frames.push_back(*window.bounds);
  }
  return frames;
}

// Order counts: the same dialogs stacked differently are not the same, nor is one that has moved.
bool sameDialogs(const std::vector<PicturedDialog>& first, const std::vector<PicturedDialog>& second) {
  return first == second;
}

}  // namespace tolka
