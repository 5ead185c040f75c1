/*
 * Plays the system's screen capture program for the simulated world, without starting a process.
 * `launch` parses the arguments, records a run and a child, and schedules `finish`, which paints
 * the model's windows as flat coloured rectangles, writes the PNG and sets the exit status. A
 * signal can end the child earlier. Either way `end` schedules the termination handler, and `reap`
 * waits until that handler has returned before it gives out the status and forgets the child.
 * Children, runs and injected faults live in `Core` under its mutex, which is released while
 * handlers run and pictures are drawn.
 */
#include "platform/sim/screenshot_tool.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/clock.h"
#include "platform/image.h"
#include "platform/sim/state.h"

namespace tolka::sim {

namespace {

constexpr const char* kProgram = "/usr/sbin/screencapture";
// Rounded corners of windows above the normal layer, in points.
constexpr double kCornerRadius = 4;

// `valid` stays false until the whole command line has been accepted. An invalid command still
// launches; its run then ends with a failing status, as a real program's would.
struct Command {
  bool valid = false;
  bool onlyThisWindow = false;
  bool shadow = true;
  std::optional<std::uint32_t> window;
  std::string format = "png";
  std::string output;
};

// The limit of ten digits keeps `stoull` from overflowing, but ten digits can still exceed 32
// bits: "4294967295" is accepted, "4294967296" is refused by the second check.
std::optional<std::uint32_t> windowNumber(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long long value = std::stoull(text);
  if (value > 0xffffffffull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Each early return hands back what was read so far with `valid` still false. For example, -x -o
// -l42 out.png gives no shadow, window 42, the format png and the output out.png.
Command parse(const std::vector<std::string>& arguments) {
  Command command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || argument[0] != '-') {
      if (i + 1 != arguments.size()) return command;  // the file comes last
      command.output = argument;
      continue;
    }
    if (argument == "-x") continue;
    if (argument == "-o") {
      command.shadow = false;
    } else if (argument == "-a") {
      command.onlyThisWindow = true;
    } else if (argument.rfind("-l", 0) == 0 || argument.rfind("-t", 0) == 0) {
      // The value may be attached (-l42) or be the next argument (-l 42). In the second case `i`
      // moves on, so that the value is not taken for the output file.
      std::string value = argument.substr(2);
      if (value.empty()) {
        if (++i == arguments.size()) return command;
        value = arguments[i];
      }
      if (argument[1] == 'l') {
        command.window = windowNumber(value);
        if (!command.window) return command;
      } else {
        command.format = value;
      }
    } else {
      return command;
    }
  }
  // `sceneOf` dereferences the window without a check and relies on this condition.
  command.valid = !command.output.empty() && command.window.has_value();
  return command;
}

// 32-bit FNV-1a: the xor comes before the multiplication, and the unsigned product wraps modulo
// 2^32. Reading the text as unsigned char keeps bytes above 127 from being sign-extended into the
// hash.
std::uint32_t fnv1a(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// Uses the low 24 bits and drops the top byte: a hash of 0x12345678 becomes red 0x34, green 0x56,
// blue 0x78, fully opaque. Equal texts give equal colours in every run.
Colour hashColour(const std::string& text) {
  const std::uint32_t hash = fnv1a(text);
  return {static_cast<std::uint8_t>(hash >> 16), static_cast<std::uint8_t>(hash >> 8), static_cast<std::uint8_t>(hash),
          255};
}

struct Paint {
  platform::Rect frame;  // global points
  Colour fill;
  bool outline;
};

// What one capture shows, read from the model under its lock.
struct Scene {
  platform::Rect frame;  // what is captured, global points
  double scale = 1;
  std::vector<Paint> paints;  // back to front
  std::optional<platform::Rect> roundedCorners;
};

// Adds the descendants of node `id`, not the node itself, whose area the caller has already
// painted. A parent goes in before its children and earlier siblings before later ones, so deeper
// and later elements cover the others. The caller must hold the state's mutex.
void paintTree(const World::State& state, std::uint64_t id, std::vector<Paint>& paints) {
  auto node = state.nodes.find(id);
  if (node == state.nodes.end()) return;
  for (std::uint64_t childId : node->second.children) {
    auto child = state.nodes.find(childId);
    // Sheets are windows of their own: drawn in as attached windows, or not at all.
    if (child == state.nodes.end() || child->second.destroyed || child->second.window != 0) continue;
    // An element without a frame paints nothing, but its children are still visited below.
    if (std::optional<platform::Rect> frame = state.frameOf(child->second)) {
      paints.push_back({*frame, ScreenshotTool::roleColour(child->second.role), true});
    }
    paintTree(state, childId, paints);
  }
}

// The display holding the centre of the frame decides, so a window across two displays gets one
// scale. A centre outside all displays falls back to the first display, and an empty list to 1.
double displayScale(const World::State& state, const platform::Rect& frame) {
  for (const Display& display : state.displays) {
    if (display.bounds.rect().contains(platform::Point{frame.midX(), frame.midY()})) return display.scale;
  }
  return state.displays.empty() ? 1 : state.displays.front().scale;
}

// Copies all that drawing needs while the model is locked, so that `draw` can work later without
// the lock. Returns nothing if the window is not in the model, which makes the run fail.
std::optional<Scene> sceneOf(World& world, const Command& command, const std::optional<Bounds>& override) {
  World::State& state = world.state();
  std::lock_guard<std::mutex> guard(state.mutex);
  auto record = state.windows.find(*command.window);
  if (record == state.windows.end()) return std::nullopt;
  const WindowRecord& window = record->second;
  Scene scene;
  // The override moves only the captured area. The paints keep their own global positions, so the
  // window appears shifted or cut off in the picture.
  scene.frame = override ? override->rect() : window.bounds;
  scene.scale = displayScale(state, scene.frame);
  if (!state.screenRecording) {
    // Without Screen Recording the capture succeeds and shows only the desktop picture.
    scene.paints.push_back({scene.frame, ScreenshotTool::windowColour(state.wallpaperWindow), false});
    return scene;
  }
  scene.paints.push_back({window.bounds, ScreenshotTool::windowColour(window.number), false});
  if (window.node != 0) paintTree(state, window.node, scene.paints);
  if (!command.onlyThisWindow && window.node != 0) {
    // Attached windows: the window's sheets, drawn in as one picture.
    for (const auto& [number, other] : state.windows) {
      auto sheet = other.node != 0 ? state.nodes.find(other.node) : state.nodes.end();
      if (sheet == state.nodes.end() || sheet->second.destroyed || sheet->second.role != "AXSheet" ||
          sheet->second.parent != window.node) {
        continue;
      }
      // Sheets come after the window's own tree and so cover it. The captured frame does not grow
      // for them: whatever reaches outside it is clipped in `draw`.
      scene.paints.push_back({other.bounds, ScreenshotTool::windowColour(number), false});
      paintTree(state, other.node, scene.paints);
    }
  }
  if (window.layer > 0) scene.roundedCorners = window.bounds;
  return scene;
}

// Right and bottom are exclusive, and a rectangle that is empty after clipping paints nothing.
// Pixels are replaced, not blended, which lets a clear colour cut holes. The clip must lie inside
// the image, because the pixel offset is not checked.
void fill(platform::Image& image, long left, long top, long right, long bottom, Colour colour, long clipLeft,
          long clipTop, long clipRight, long clipBottom) {
  left = std::max(left, clipLeft);
  top = std::max(top, clipTop);
  right = std::min(right, clipRight);
  bottom = std::min(bottom, clipBottom);
  for (long y = top; y < bottom; ++y) {
    for (long x = left; x < right; ++x) {
      // Four bytes per pixel, row by row: in an image 10 pixels wide, x 3 and y 2 start at byte (2
      // * 10 + 3) * 4 = 92.
      std::copy(colour.begin(), colour.end(), image.rgba.begin() + (y * static_cast<long>(image.width) + x) * 4);
    }
  }
}

// The image is the frame in pixels plus, with a shadow, a margin on all four sides that stays
// transparent. A frame of 100 by 50 points at scale 2 gives 200 by 100 pixels plus twice the
// margin each way; the margin itself is not scaled. A frame that rounds to less than one pixel
// gives no picture.
std::optional<platform::Bytes> draw(const Scene& scene, bool shadow) {
  const long width = std::lround(scene.frame.size.width * scene.scale);
  const long height = std::lround(scene.frame.size.height * scene.scale);
  if (width < 1 || height < 1) return std::nullopt;
  const long margin = shadow ? static_cast<long>(ScreenshotTool::kShadowMargin) : 0;
  platform::Image image;
  image.width = static_cast<std::size_t>(width + 2 * margin);
  image.height = static_cast<std::size_t>(height + 2 * margin);
  image.rgba.assign(image.width * image.height * 4, 0);
  // Edges are rounded, not widths, so two rectangles that share an edge in points share it in
  // pixels too, without gap or overlap. At scale 2 with the frame starting at 100, an edge at
  // 110.25 lands on margin + 21, as `lround` takes 20.5 away from zero.
  const auto px = [&](double x) { return margin + std::lround((x - scene.frame.minX()) * scene.scale); };
  const auto py = [&](double y) { return margin + std::lround((y - scene.frame.minY()) * scene.scale); };
  const long clipRight = margin + width;
  const long clipBottom = margin + height;
  for (const Paint& paint : scene.paints) {
    const long left = px(paint.frame.minX());
    const long top = py(paint.frame.minY());
    const long right = px(paint.frame.maxX());
    const long bottom = py(paint.frame.maxY());
    if (!paint.outline) {
      fill(image, left, top, right, bottom, paint.fill, margin, margin, clipRight, clipBottom);
      continue;
    }
    const Colour edge = ScreenshotTool::outlineOf(paint.fill);
    // The edge colour fills the whole rectangle and the fill then covers all but a border one
    // pixel wide. An element two pixels wide or less shows only the edge colour, as its inner part
    // is empty.
    fill(image, left, top, right, bottom, edge, margin, margin, clipRight, clipBottom);
    fill(image, left + 1, top + 1, right - 1, bottom - 1, paint.fill, margin, margin, clipRight, clipBottom);
  }
  // Must come after all paints, or a later one would fill the corners again. Whole squares are
  // cleared, not arcs: at scale 2 each is 8 pixels wide.
  if (scene.roundedCorners) {
    const platform::Rect& r = *scene.roundedCorners;
    const long side = std::lround(kCornerRadius * scene.scale);
    const Colour clear{0, 0, 0, 0};
    const long left = px(r.minX()), top = py(r.minY()), right = px(r.maxX()), bottom = py(r.maxY());
    fill(image, left, top, left + side, top + side, clear, margin, margin, clipRight, clipBottom);
    fill(image, right - side, top, right, top + side, clear, margin, margin, clipRight, clipBottom);
    fill(image, left, bottom - side, left + side, bottom, clear, margin, margin, clipRight, clipBottom);
    fill(image, right - side, bottom - side, right, bottom, clear, margin, margin, clipRight, clipBottom);
  }
  return platform::encodePNG(image);
}

// Permission bits of the folder that holds the output; the mask removes the file type but keeps
// the setuid, setgid and sticky bits. There is no value if the path has no slash or the folder
// cannot be found.
std::optional<mode_t> folderMode(const std::string& output) {
  const std::size_t slash = output.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  struct stat info {};
  if (::stat(output.substr(0, slash).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return info.st_mode & 07777;
}

// Replaces an existing file. The folder must already exist, since opening the stream does not
// create it.
bool writeFile(const std::string& path, const platform::Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

// Held by shared pointer apart from the tool, because the closures scheduled for `finish` and
// `runHandler` keep it and can outlive the tool.
struct ScreenshotTool::Core {
  explicit Core(World& w) : world(w), handled("screenshot child") {}

  // Lives from `launch` until `reap`. It ends in two steps: `running` turns false when the status
  // is set, `handled` turns true once the termination handler has returned.
  struct Child {
    // The run's number, not its position in `runs`, which changes as old records are dropped.
    std::size_t run = 0;
    Command command;
    CaptureFault fault;
    std::function<void()> handler;
    bool running = true;
    bool handled = false;
    platform::ChildStatus status;
    // 0 when there is no scheduled end to cancel: the child hangs, or its end is already being
    // carried out.
    World::ScheduleId finish = 0;
  };

  World& world;
  mutable std::mutex mutex;
  platform::Condition handled;
  std::deque<CaptureRun> runs;  // the latest, from run number `firstRun` on
  // With 3 runs dropped, run number 5 is found at `runs[2]`.
  std::size_t firstRun = 0;
  std::vector<std::string> writtenFiles;  // that may still exist
  std::vector<CaptureFault> faults;
  // This error and the launch error are not used up: each call fails until the value is set back
  // to 0.
  int createError = 0;
  int launchError = 0;
  std::vector<std::string> created;
  // A real folder of this world's own (made on first use under virtual time), so that names from the
  // world's seeded generator never meet those of another test process.
  std::string root;
  std::map<platform::ChildId, Child> children;
  platform::ChildId nextChild = 1;

  // The record of run number `n`; null once it has been dropped (locked).
  CaptureRun* record(std::size_t n) { return n < firstRun ? nullptr : &runs[n - firstRun]; }

  // Keeps a new run's record, dropping the oldest beyond kKeptRuns and forgetting written files that
  // are gone, so that a long-lived tool holds a bounded record (locked).
  void keep(CaptureRun run) {
    runs.push_back(std::move(run));
    // One record is added per call, so dropping one is enough to keep the bound.
    if (runs.size() > kKeptRuns) {
      runs.pop_front();
      ++firstRun;
    }
    std::erase_if(writtenFiles, [](const std::string& path) {
      // `symlink_status` does not follow links, so a dangling link still counts as present, and
      // the error code keeps a failed lookup from throwing.
      std::error_code error;
      return !std::filesystem::exists(std::filesystem::symlink_status(path, error));
    });
  }

  // Ends a running child (locked): the status is set now, the handler runs on the simulation's thread.
  void end(const std::shared_ptr<Core>& self, platform::ChildId id, Child& child, platform::ChildStatus status,
           std::vector<World::ScheduleId>& cancel) {
    child.running = false;
    child.status = status;
    if (CaptureRun* run = record(child.run)) {
      run->ended = platform::uptime();
      run->status = status;
    }
    // Only collected here; `signal` cancels the schedule after it has released the mutex.
    if (child.finish != 0) cancel.push_back(child.finish);
    // The handler cannot be called from here: the mutex is held and not recursive, so a handler
    // asking `isRunning` would deadlock.
    world.after(0, [self, id] { self->runHandler(id); });
  }

  // The handler is moved out under the lock and called without it, so it may call back into the
  // tool. It must not reap its own child, though: `reap` waits for `handled`, which is set only
  // after the handler returns.
  void runHandler(platform::ChildId id) {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> guard(mutex);
      auto child = children.find(id);
      if (child == children.end()) return;
      handler = std::move(child->second.handler);
    }
    if (handler) handler();
    std::lock_guard<std::mutex> guard(mutex);
    // Looked up again, as an iterator from before the call may no longer be valid.
    auto child = children.find(id);
    if (child == children.end()) return;
    child->second.handled = true;
    handled.notifyAll();
  }

  // The run's own end: what the tool writes and the status it exits with.
  void finish(const std::shared_ptr<Core>& self, platform::ChildId id) {
    // Work on copies, so that the mutex is free while the picture is drawn and written. A signal
    // can end the child in that time, which is why `running` is checked again before the result is
    // recorded.
    Command command;
    CaptureFault fault;
    {
      std::lock_guard<std::mutex> guard(mutex);
      auto child = children.find(id);
      if (child == children.end() || !child->second.running) return;
      command = child->second.command;
      fault = child->second.fault;
    }
    // Stays 1 for an invalid command, an unknown window, a frame too small to draw or a file that
    // could not be opened.
    int exitStatus = 1;
    std::optional<platform::Bytes> bytes;
    // An injected exit status comes before everything else, and no file is written.
    if (fault.exitStatus != 0) {
      exitStatus = fault.exitStatus;
    } else if (command.valid) {
      if (fault.noFile) {
        // Reports success although there is no file.
        exitStatus = 0;
      } else if (fault.notPNG || command.format != "png") {
        // A format other than png gets the same text as the injected fault, so the output exists
        // but does not decode as a picture.
        const std::string text = "this is no picture";
        bytes = platform::Bytes(text.begin(), text.end());
      } else if (std::optional<Scene> scene = sceneOf(world, command, fault.frame)) {
        bytes = draw(*scene, command.shadow);
      }
    }
    const bool wrote = bytes && writeFile(command.output, *bytes);
    if (wrote) exitStatus = fault.exitsOneAfterWriting ? 1 : 0;
    std::vector<World::ScheduleId> cancel;
    {
      std::lock_guard<std::mutex> guard(mutex);
      auto child = children.find(id);
      if (child == children.end() || !child->second.running) return;
      // This schedule is the one being carried out, so `end` must find nothing to cancel.
      child->second.finish = 0;
      // Two captures to the same path count as one file.
      if (wrote && std::find(writtenFiles.begin(), writtenFiles.end(), command.output) == writtenFiles.end()) {
        writtenFiles.push_back(command.output);
      }
      if (CaptureRun* run = record(child->second.run); run && wrote) {
        run->wroteFile = true;
        run->written = *bytes;
      }
      end(self, id, child->second, {platform::ChildStatus::Reason::exit, exitStatus}, cancel);
    }
  }

  // Does nothing for a child that is unknown or has already ended, so the first end wins and its
  // status stays.
  void signal(const std::shared_ptr<Core>& self, platform::ChildId id, int number) {
    std::vector<World::ScheduleId> cancel;
    {
      std::lock_guard<std::mutex> guard(mutex);
      auto child = children.find(id);
      if (child == children.end() || !child->second.running) return;
      // Recorded before the check for ignored termination, so the run shows that SIGTERM was sent
      // even when the child carries on. SIGKILL cannot be ignored.
      if (CaptureRun* run = record(child->second.run)) (number == SIGKILL ? run->killed : run->terminated) = true;
      if (number == SIGTERM && child->second.fault.ignoreTerminate) return;
      end(self, id, child->second, {platform::ChildStatus::Reason::uncaughtSignal, number}, cancel);
    }
    for (World::ScheduleId schedule : cancel) world.cancel(schedule);
  }
};

ScreenshotTool::ScreenshotTool(World& world) : core_(std::make_shared<Core>(world)) {
  platform::installScreenshot(this);
}

ScreenshotTool::~ScreenshotTool() {
  // Only if this tool is still the installed one; otherwise a tool installed later would be
  // removed.
  if (&platform::screenshotBackend() == this) platform::installScreenshot(nullptr);
  std::vector<World::ScheduleId> pending;
  {
    std::lock_guard<std::mutex> guard(core_->mutex);
    for (auto& [id, child] : core_->children) {
      if (child.finish != 0) pending.push_back(child.finish);
    }
  }
  // Core outlives the tool through the closures but holds the world only by reference, so the
  // pending ends are cancelled here. The mutex is not held while doing so.
  for (World::ScheduleId schedule : pending) core_->world.cancel(schedule);
  std::lock_guard<std::mutex> guard(core_->mutex);
  if (!core_->root.empty()) platform::realScreenshot().removeItem(core_->root);
}

// Faults are tried in the order they were injected, so an earlier match hides a later one.
void ScreenshotTool::inject(CaptureFault fault) {
  std::lock_guard<std::mutex> guard(core_->mutex);
  core_->faults.push_back(std::move(fault));
}

void ScreenshotTool::failCreateDirectory(int error) {
  std::lock_guard<std::mutex> guard(core_->mutex);
  core_->createError = error;
}

void ScreenshotTool::failLaunch(int error) {
  std::lock_guard<std::mutex> guard(core_->mutex);
  core_->launchError = error;
}

std::vector<CaptureRun> ScreenshotTool::runs() const {
  std::lock_guard<std::mutex> guard(core_->mutex);
  return {core_->runs.begin(), core_->runs.end()};
}

// Created folders come first, then written files. Each path is looked up on disk at the time of
// the call, so whatever has been removed by any means is left out.
std::vector<std::string> ScreenshotTool::leftovers() const {
  std::vector<std::string> paths;
  std::lock_guard<std::mutex> guard(core_->mutex);
  std::vector<std::string> made = core_->created;
  made.insert(made.end(), core_->writtenFiles.begin(), core_->writtenFiles.end());
  for (const std::string& path : made) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) paths.push_back(path);
  }
  return paths;
}

// The same number always gives the same colour, so the expected pixels of a capture can be worked
// out without the model.
Colour ScreenshotTool::windowColour(std::uint32_t number) { return hashColour("window " + std::to_string(number)); }

Colour ScreenshotTool::roleColour(const std::string& role) { return hashColour(role); }

// Halves each channel with integer division and stays opaque: 200, 101, 7 becomes 100, 50, 3.
Colour ScreenshotTool::outlineOf(Colour fill) {
  return {static_cast<std::uint8_t>(fill[0] / 2), static_cast<std::uint8_t>(fill[1] / 2),
          static_cast<std::uint8_t>(fill[2] / 2), 255};
}

// Under virtual time (tests) folder names come from the world's seeded generator, inside a folder of the
// world's own. The server binary runs on real time and ends with _exit, which would leave that folder
// behind: there the names are the system's, as with the real tool.
std::string ScreenshotTool::temporaryDirectory() {
  if (!platform::virtualTimeInForce()) return platform::realScreenshot().temporaryDirectory();
  std::lock_guard<std::mutex> guard(core_->mutex);
  if (core_->root.empty()) {
    std::string pattern = platform::realScreenshot().temporaryDirectory() + "velmora-sim.XXXXXX";
    // `mkdtemp` replaces the X characters in place, so afterwards `pattern` holds the real folder
    // name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    core_->root = pattern;
  }
  // Ends with a slash, so a name can be appended directly.
  return core_->root + "/";
}

std::string ScreenshotTool::uuidString() {
  return platform::virtualTimeInForce() ? core_->world.randomUUID() : platform::realScreenshot().uuidString();
}

// An injected error returns before the disk is touched. Only folders really created are remembered
// for `leftovers`.
int ScreenshotTool::createDirectory(const std::string& path, mode_t mode) {
  std::lock_guard<std::mutex> guard(core_->mutex);
  if (core_->createError != 0) return core_->createError;
  const int error = platform::realScreenshot().createDirectory(path, mode);
  if (error == 0) core_->created.push_back(path);
  return error;
}

int ScreenshotTool::removeItem(const std::string& path) { return platform::realScreenshot().removeItem(path); }

std::optional<platform::Bytes> ScreenshotTool::readFile(const std::string& path) {
  return platform::realScreenshot().readFile(path);
}

// Returns 0 or an error number, and sets `out` only on success. Wrong arguments are no launch
// error: the child starts and later exits with a failure.
int ScreenshotTool::launch(const std::string& path, const std::vector<std::string>& arguments,
                           std::function<void()> terminationHandler, platform::ChildId& out) {
  if (path != kProgram) return ENOENT;
  {
    std::lock_guard<std::mutex> guard(core_->mutex);
    if (core_->launchError != 0) return core_->launchError;
  }
  const Command command = parse(arguments);
  Work during;
  double seconds = kRunSeconds;
  bool hang = false;
  {
    std::lock_guard<std::mutex> guard(core_->mutex);
    Core::Child child;
    child.command = command;
    child.handler = std::move(terminationHandler);
    for (CaptureFault& fault : core_->faults) {
      // A count of 0 means used up, and a fault without a window matches every command. At most
      // one fault applies to a launch, and only a positive count goes down.
      if (fault.times == 0 || (fault.window && fault.window != command.window)) continue;
      if (fault.times > 0) --fault.times;
      child.fault = fault;
      break;
    }
    during = child.fault.during;
    seconds = child.fault.seconds.value_or(kRunSeconds);
    hang = child.fault.hang;
    // The number this run is about to get, taken before `keep` can raise `firstRun`. With
    // `firstRun` 3 and 5 records it is 8; if `keep` then drops one, it is found at index 8 - 4 =
    // 4, the last.
    child.run = core_->firstRun + core_->runs.size();
    CaptureRun run;
    run.path = path;
    run.arguments = arguments;
    run.started = platform::uptime();
    run.folderMode = folderMode(command.output);
    core_->keep(std::move(run));
    out = core_->nextChild++;
    core_->children.emplace(out, std::move(child));
  }
  if (during) core_->world.after(0, during);
  // A hanging child gets no scheduled end, so only `terminate` or `kill` can finish it.
  if (!hang) {
    const platform::ChildId id = out;
    const World::ScheduleId finish = core_->world.after(seconds, [core = core_, id] { core->finish(core, id); });
    std::lock_guard<std::mutex> guard(core_->mutex);
    auto child = core_->children.find(id);
    // The end may already have run on the simulation's thread before the mutex was taken again, so
    // the id is stored only for a child still running.
    if (child != core_->children.end() && child->second.running) child->second.finish = finish;
  }
  return 0;
}

// Turns false as soon as the status is set, which can be before the termination handler has run.
// An unknown or reaped child is not running.
bool ScreenshotTool::isRunning(platform::ChildId child) {
  std::lock_guard<std::mutex> guard(core_->mutex);
  auto found = core_->children.find(child);
  return found != core_->children.end() && found->second.running;
}

void ScreenshotTool::terminate(platform::ChildId child) { core_->signal(core_, child, SIGTERM); }

void ScreenshotTool::kill(platform::ChildId child) { core_->signal(core_, child, SIGKILL); }

platform::ChildStatus ScreenshotTool::reap(platform::ChildId child) {
  std::unique_lock<std::mutex> lock(core_->mutex);
  auto found = core_->children.find(child);
  // An unknown child, or one already reaped, gives exit status -1 at once instead of waiting.
  if (found == core_->children.end()) return {platform::ChildStatus::Reason::exit, -1};
  // A child that never ends makes this wait for ever, as waitpid would; the virtual clock reports it.
  while (!found->second.handled) {
    core_->handled.wait(lock, std::nullopt);
    // The wait releases the mutex, so the child is looked up again.
    found = core_->children.find(child);
  }
  const platform::ChildStatus status = found->second.status;
  // The run's record may have been dropped by now; the status comes from the child and does not
  // depend on it.
  if (CaptureRun* run = core_->record(found->second.run)) run->reaped = true;
  core_->children.erase(found);
  return status;
}

}  // namespace tolka::sim
