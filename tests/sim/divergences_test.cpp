// Where the first simulated Mac differed from macOS in window lists, focus, the workspace and
// permissions: one test each, on a fresh world, showing the platform's behaviour through the seam.
#include <algorithm>
#include <filesystem>
#include <map>

#include "base/json.h"
#include "platform/events.h"
#include "platform/image.h"
#include "platform/screenshot.h"
#include "platform/sim/screenshot_tool.h"
#include "platform/sim/web_content.h"
#include "platform/window_server.h"
#include "platform/workspace.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::WindowInfoList;

// Sets up TextEdit and Notes with one window each and compares what different parts of the
// platform say about them: the window list, accessibility, the workspace and captured pictures.
// The tests change one thing, such as a permission, the active app or a window's desktop, let the
// matching delay pass where there is one, and read the result again. Captures are written to a
// folder of the fixture's own, which the destructor removes with everything in it.
class SimDivergences : public SimFixture {
 protected:
  SimDivergences() {
    folder_ = tool().temporaryDirectory() + tool().uuidString();
    // Success is 0. Mode 0700 gives access to the owner alone.
    EXPECT_EQ(tool().createDirectory(folder_, 0700), 0);
  }
  ~SimDivergences() override { std::filesystem::remove_all(folder_); }

  ScreenshotTool& tool() { return world_.screenshots(); }

  WindowInfoList list(int option) { return *platform::windowServer().copyWindowInfo(option, 0); }
  // The result points into the list passed in, so that list has to be kept in a variable for as
  // long as the entry is used. A number that isn't listed gives null.
  const WindowInfoList* entry(const WindowInfoList& list, std::uint32_t number) {
    for (const auto& e : list) {
      if (e["kCGWindowNumber"] == number) return &e;
    }
    return nullptr;
  }
  // A capture of window `number` as the look makes it; the exit status and the picture.
  std::pair<platform::ChildStatus, std::optional<platform::Image>> capture(std::uint32_t number) {
    // The file is named after the window, so capturing the same window again writes over the
    // earlier picture. The test of the bounded record depends on this.
    const std::string file = folder_ + "/" + std::to_string(number) + ".png";
    platform::Semaphore ended;
    platform::ChildId child = 0;
    EXPECT_EQ(tool().launch(
                  "/usr/sbin/screencapture", {"-x", "-o", "-l" + std::to_string(number), file}, [&] { ended.signal(); },
                  child),
              0);
    // The child must have ended before it is reaped and its file read; until then the picture may
    // be missing or incomplete.
    ended.wait(std::nullopt);
    const platform::ChildStatus status = tool().reap(child);
    const auto bytes = tool().readFile(file);
    // The picture is empty when the file can't be read or doesn't decode, so callers check it
    // separately from the exit status.
    return {status, bytes ? platform::decodeImage(*bytes) : std::nullopt};
  }
  std::vector<Element> axWindows(const App& app) {
    AXAny out;
    std::vector<Element> found;
    // A failed read gives an empty list, the same answer as for an app without windows.
    if (read(app.element(), "AXWindows", &out) != platform::kAXErrorSuccess) return found;
    for (const AXAny& item : *out.get<AXAny::Array>()) found.push_back(*item.get<Element>());
    return found;
  }
  // The workspace's view of the front app, which can lag behind the window server and can differ
  // from the app that holds the key focus.
  std::optional<pid_t> workspaceFront() {
    const auto front = platform::workspace().frontmostApplication();
    return front ? std::optional<pid_t>(front->processIdentifier) : std::nullopt;
  }

  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node doc_ = te_.window("Doc", {100, 100, 400, 300});
  App notes_ = world_.app("Notes", "com.apple.Notes");
  Node note_ = notes_.window("Note", {600, 100, 300, 300});
  std::string folder_;
};

TEST_F(SimDivergences, WindowTitlesNeedScreenRecording) {
  world_.setScreenRecording(false);
  const WindowInfoList all = list(platform::kCGWindowListOptionAll);
  const WindowInfoList& doc = *entry(all, doc_.number());
  // Without the permission the window is still listed with its owner's name and pid. The title's
  // key is left out altogether, so code reading it has to allow for its absence.
  EXPECT_FALSE(doc.contains("kCGWindowName"));
  EXPECT_EQ(doc["kCGWindowOwnerName"], "TextEdit");
  EXPECT_EQ(doc["kCGWindowOwnerPID"], te_.pid());
  EXPECT_FALSE(entry(all, world_.menuBarWindow())->contains("kCGWindowName"));
  world_.setScreenRecording(true);
  const WindowInfoList granted = list(platform::kCGWindowListOptionAll);
  EXPECT_EQ((*entry(granted, doc_.number()))["kCGWindowName"], "Doc");
}

TEST_F(SimDivergences, ACaptureWithoutScreenRecordingExitsZeroWithTheDesktopPicture) {
  world_.setScreenRecording(false);
  const auto [status, image] = capture(doc_.number());
  world_.setScreenRecording(true);
  // The run looks like a success, so the exit status can't tell a caller that the permission is
  // missing; only the picture's content shows it.
  EXPECT_EQ(status, (platform::ChildStatus{platform::ChildStatus::Reason::exit, 0}));
  ASSERT_TRUE(image.has_value());
  // The window measures 400 by 300 points and the picture 800 by 600 pixels, two pixels to the
  // point. The size is that of the requested window even though its content isn't shown.
  EXPECT_EQ(image->width, 800u);
  EXPECT_EQ(image->height, 600u);
  const Colour wallpaper = ScreenshotTool::windowColour(world_.wallpaperWindow());
  // Four bytes make one RGBA pixel, so the loop compares each pixel with the wallpaper's colour
  // and would stop at the first trace of the window.
  for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
    ASSERT_TRUE(std::equal(wallpaper.begin(), wallpaper.end(), image->rgba.begin() + static_cast<long>(i)));
  }
}

TEST_F(SimDivergences, ARealWindowListHoldsStatusItemsSystemWindowsAndHelpers) {
  const WindowInfoList all = list(platform::kCGWindowListOptionAll);
  std::map<std::string, int> statusItems;
  bool desktopIcons = false, notificationCenter = false;
  for (const auto& e : all) {
    if (e["kCGWindowLayer"] == 25) ++statusItems[e["kCGWindowOwnerName"]];
    if (e["kCGWindowLayer"] == kDesktopIconLevel) desktopIcons = e["kCGWindowOwnerName"] == "Finder";
    if (e.value("kCGWindowName", "") == "Notification Center") {
      // An off-screen window lacks this key instead of holding false, so its absence is what has
      // to be tested.
      notificationCenter = !e.contains("kCGWindowIsOnscreen");
    }
  }
  EXPECT_EQ(statusItems, (std::map<std::string, int>{{"Control Center", 2}, {"SystemUIServer", 2}}));
  EXPECT_TRUE(desktopIcons);
  EXPECT_TRUE(notificationCenter);
  const WindowInfoList& helper = *entry(all, te_.helperWindow());
  EXPECT_EQ(helper["kCGWindowOwnerPID"], te_.pid());
  EXPECT_EQ(helper["kCGWindowLayer"], 0);
  // Titles are readable in this list, as the Notification Center entry above shows, so the missing
  // name belongs to the helper itself. On layer 0 it is told apart from a normal window only by
  // such details.
  EXPECT_FALSE(helper.contains("kCGWindowName"));
  for (const auto& e :
       list(platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements)) {
    EXPECT_GT(e["kCGWindowLayer"].get<int>(), kDesktopIconLevel);
  }
}

TEST_F(SimDivergences, AWindowOnAnotherDesktopIsAbsentFromAXWindows) {
  Node away = te_.window("Away", {0, 0, 200, 200});
  // The two sources part here: accessibility drops the window while it is on another desktop, and
  // the full window list keeps it without the on-screen key. Moving it back to desktop 1 brings it
  // back into AXWindows.
  away.moveToSpace(2);
  const auto windows = axWindows(te_);
  EXPECT_EQ(std::find(windows.begin(), windows.end(), away.element()), windows.end());
  EXPECT_NE(std::find(windows.begin(), windows.end(), doc_.element()), windows.end());
  const WindowInfoList all = list(platform::kCGWindowListOptionAll);
  const WindowInfoList* listed = entry(all, away.number());
  ASSERT_NE(listed, nullptr);
  EXPECT_FALSE(listed->contains("kCGWindowIsOnscreen"));
  away.moveToSpace(1);
  const auto back = axWindows(te_);
  EXPECT_NE(std::find(back.begin(), back.end(), away.element()), back.end());
}

TEST_F(SimDivergences, AnotherAppActivatingClosesTheMenusOfTheOneThatResigned) {
  te_.activate();
  Node popUp = doc_.popUpButton("Small", {"Small", "Large"});
  popUp.showMenu();
  ASSERT_EQ(te_.openMenus().size(), 1u);
  ASSERT_EQ(ax().setAttributeValue(notes_.element(), "AXFrontmost", true), platform::kAXErrorSuccess);
  // The write succeeds before the switch is complete. Waiting a millisecond longer than the key
  // focus lag makes sure that TextEdit has resigned by the time its menus are counted.
  platform::sleepFor(FrontLags{}.keyFocus + 0.001);
  EXPECT_TRUE(te_.openMenus().empty());
}

TEST_F(SimDivergences, TheWorkspaceLearnsOfAnActivationAfterTheWindowServer) {
  te_.activate();
  ASSERT_EQ(ax().setAttributeValue(notes_.element(), "AXFrontmost", true), platform::kAXErrorSuccess);
  // Stops between the two lags: the key focus has moved, so accessibility reports Notes as
  // frontmost, but the workspace still names TextEdit.
  platform::sleepFor(FrontLags{}.keyFocus + 0.001);
  AXAny frontmost;
  ASSERT_EQ(read(notes_.element(), "AXFrontmost", &frontmost), platform::kAXErrorSuccess);
  ASSERT_NE(frontmost.get<bool>(), nullptr);
  EXPECT_TRUE(*frontmost.get<bool>());
  EXPECT_EQ(workspaceFront(), te_.pid());
  // Together with the sleep above this comes to the workspace lag plus 0.001 seconds, just past
  // the moment when the workspace catches up.
  platform::sleepFor(FrontLags{}.workspace - FrontLags{}.keyFocus);
  EXPECT_EQ(workspaceFront(), notes_.pid());
}

TEST_F(SimDivergences, AnAXFocusedWriteInABackgroundAppCanTakeTheKeyboard) {
  // Sets the effect alone and leaves the delay at its default, which is why the sleep below can
  // take the delay from a default FocusWrite.
  notes_.setFocusWrite({FocusWrite::Effect::takesKeyFocus});
  te_.activate();
  Node field = note_.textField("");
  ASSERT_EQ(ax().setAttributeValue(field.element(), "AXFocused", true), platform::kAXErrorSuccess);
  platform::sleepFor(FocusWrite{}.delay + 0.001);
  // The key focus and the front app are separate: keys now go to the Notes window while the
  // workspace still has TextEdit in front.
  EXPECT_EQ(world_.keyFocus(), (KeyFocus{notes_.pid(), note_.number()}));
  EXPECT_EQ(workspaceFront(), te_.pid());
}

// AppKit takes a synthetic activation in its event dispatch: a click posted right after it finds the window
// key and the app active, and presses the button; no first mouse is swallowed.
TEST_F(SimDivergences, AClickPostedRightAfterASyntheticActivationPressesItsButton) {
  // Puts another app in front, so TextEdit starts inactive and the posted activation is what makes
  // the difference.
  notes_.activate();
  te_.setVariants({.activation = SyntheticActivation::honoured});
  int presses = 0;
  Node ok = doc_.button("OK", Bounds{20, 200, 80, 24});
  ok.onPress([&presses] { ++presses; });
  ASSERT_FALSE(te_.believesActive());
  platform::EventsBackend& events = platform::events();
  // Posted to the same pid ahead of the click and with no pause after it, so the app reaches the
  // click right after dispatching this event.
  events.postToPid(te_.pid(), events.cgEvent(events.otherEvent(platform::NSEventTypeAppKitDefined, {0, 0}, 0xC0000,
                                                               now(), doc_.number(), 1, 0, 0)));
  for (const platform::CGEventType type : {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp}) {
    // The button lies at {20, 200, 80, 24} in a window at 100,100, so it spans 120,300 to 200,324
    // on screen and this point is its centre.
    const platform::Event click = events.createMouseEvent(nullptr, type, {160, 312}, platform::kCGMouseButtonLeft);
    events.setIntegerValueField(click, platform::kCGMouseEventClickState, 1);
    events.postToPid(te_.pid(), click);
  }
  platform::sleepFor(0.1);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(te_.believesActive());
}

TEST_F(SimDivergences, TheSystemWideFocusedApplicationFailsWhileAChromiumAppIsInFront) {
  App chromium = world_.app("Chromium", "org.chromium.Chromium");
  makeChromiumFamily(chromium);
  chromium.window("Tab", {0, 0, 500, 500});
  chromium.activate();
  // The error says that there is no value, which here doesn't mean that no app is in front;
  // callers need another way to find it.
  EXPECT_EQ(read(ax().createSystemWide(), "AXFocusedApplication"), platform::kAXErrorNoValue);
  chromium.quit();
}

TEST_F(SimDivergences, ProcListallpidsWithAShortBufferAnswersTheNumberItFilled) {
  pid_t one[1] = {0};
  // More than one process exists, as the next line shows, but the buffer has room for one pid and
  // the answer is 1. A full buffer may thus have cut the list short, and the call with a null
  // buffer gives a count to size it by.
  EXPECT_EQ(platform::workspace().listAllPids(one, 1), 1);
  EXPECT_GT(platform::workspace().listAllPids(nullptr, 0), 1);
}

TEST_F(SimDivergences, TheScreenshotToolsRecordOfItsRunsIsBounded) {
  // A window of a few points: the record is what is bounded, and a large picture made many times over
  // costs the sanitizer builds minutes.
  const Node tiny = te_.window("Tag", {100, 100, 4, 4});
  // The bound is included, so this makes one run more than the record keeps, and one has to be
  // dropped for the count below to hold.
  for (std::size_t i = 0; i <= ScreenshotTool::kKeptRuns; ++i) capture(tiny.number());
  const auto runs = tool().runs();
  EXPECT_EQ(runs.size(), ScreenshotTool::kKeptRuns);
  EXPECT_EQ(tool().leftovers().size(), 2u);  // the folder and the file the runs wrote over
}

}  // namespace
}  // namespace tolka::sim
