// The simulated "/usr/sbin/screencapture": a child process on the virtual clock that renders a window of
// the world into a PNG, in real files. The folder calls are the real ones, under the machine's temporary
// directory; the tool keeps track of what was made there, so tests can see that nothing is left.
//
// What it draws, at the backing scale of the display under the captured frame's centre: the window's
// fill (a colour per window number), then every element of the window that has a frame, parents before
// children, as a filled rectangle with a darker outline in a colour per role. Windows above the normal
// layer (menus, pop-overs) have transparent corners, as their rounded corners do on the Mac.
//
// Its command line, as the real tool's usage text gives it: "-x" (no sound), "-o" (no shadow; without
// it the picture has a transparent shadow margin on every side), "-a" (leave out attached windows;
// without it the window's sheets are drawn in), "-l <number>" or "-l<number>", "-t <format>" or
// "-t<format>" (anything but png writes a file that is no PNG), and the output file last. An unknown
// option, a missing file or an unknown window number exits with status 1 and writes nothing; so does a
// folder it cannot write into.
//
// Without Screen Recording a run exits 0 with a picture of the desktop picture where the window is, as
// on the platform.
//
// A run takes kRunSeconds of virtual time unless a fault says otherwise. SIGTERM and SIGKILL end a run
// at once (the termination handler runs on the simulation's thread), unless it ignores SIGTERM.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/screenshot.h"
#include "platform/sim/world.h"

namespace tolka::sim {

using Colour = std::array<std::uint8_t, 4>;  // red, green, blue, alpha

// One run of the tool, as a process list and a shell history would show it.
struct CaptureRun {
  std::string path;
  std::vector<std::string> arguments;  // after the program
  double started = 0;
  std::optional<double> ended;
  std::optional<platform::ChildStatus> status;  // once ended
  bool terminated = false;                      // SIGTERM was sent while it ran
  bool killed = false;                          // SIGKILL was sent while it ran
  bool reaped = false;
  bool wroteFile = false;
  platform::Bytes written;  // what it wrote into its file
  // The output file's folder when the run started: its permission bits, none when it did not exist.
  std::optional<mode_t> folderMode;
};

// How a run goes wrong. The first fault that matches a run applies to it.
struct CaptureFault {
  std::optional<std::uint32_t> window;  // only runs for this window number
  int times = -1;                       // how many runs it applies to; -1: all
  int exitStatus = 0;                   // non-zero: exits so, writing nothing
  bool noFile = false;                  // exits 0, writing nothing
  bool notPNG = false;                  // exits 0 with a file that is no PNG
  bool exitsOneAfterWriting = false;    // writes its picture, then exits 1
  bool hang = false;                    // never ends by itself
  bool ignoreTerminate = false;         // only SIGKILL ends it
  std::optional<Bounds> frame;          // captures this screen frame instead of the window's
  std::optional<double> seconds;        // how long the run takes
  Work during;                          // runs on the simulation's thread as the run starts
};

class ScreenshotTool final : public platform::ScreenshotBackend {
 public:
  static constexpr double kRunSeconds = 0.1;
  static constexpr double kShadowMargin = 20;  // pixels, without "-o"
  static constexpr std::size_t kKeptRuns = 64;

  // Installs itself as the screenshot backend until destroyed. Destroy it before the world.
  explicit ScreenshotTool(World& world);
  ~ScreenshotTool() override;
  ScreenshotTool(const ScreenshotTool&) = delete;
  ScreenshotTool& operator=(const ScreenshotTool&) = delete;

  void inject(CaptureFault fault);
  // createDirectory answers `error` from now on (0: works again).
  void failCreateDirectory(int error);
  // launch answers `error` from now on and starts no run, as posix_spawn does when the system is out of
  // processes or memory (EAGAIN, ENOMEM); 0: works again.
  void failLaunch(int error);

  // The latest kKeptRuns runs, oldest first.
  std::vector<CaptureRun> runs() const;
  // The folders made through createDirectory and the files the tool wrote that still exist.
  std::vector<std::string> leftovers() const;

  static Colour windowColour(std::uint32_t number);
  static Colour roleColour(const std::string& role);
  static Colour outlineOf(Colour fill);

  std::string temporaryDirectory() override;
  std::string uuidString() override;
  int createDirectory(const std::string& path, mode_t mode) override;
  int removeItem(const std::string& path) override;
  std::optional<platform::Bytes> readFile(const std::string& path) override;
  int launch(const std::string& path, const std::vector<std::string>& arguments,
             std::function<void()> terminationHandler, platform::ChildId& out) override;
  bool isRunning(platform::ChildId child) override;
  void terminate(platform::ChildId child) override;
  void kill(platform::ChildId child) override;
  platform::ChildStatus reap(platform::ChildId child) override;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tolka::sim
