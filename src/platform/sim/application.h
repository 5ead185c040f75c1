// A running application of the simulated Mac, how it is launched, and the behaviours it shows where real
// applications differ. See world.h for the world that holds it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/faults.h"
#include "platform/sim/scene.h"

namespace tolka::sim {

// ---- Control and application variants ----
// Where the platform's documentation leaves a point open, an application (or element) shows one of the
// behaviours real ones show; a new one takes the less convenient for an assistive client.

// A write to an attribute the element supports but does not let be written.
enum class UnsettableWrite {
  ignored,          // success, nothing changes
  failure,          // -25200
  unsupported,      // -25205
  illegalArgument,  // -25201
};
// Whether the menus of an application keep their elements from one opening to the next.
enum class MenuIdentity {
  rebuiltEachOpen,  // every opening makes new elements for the menu and its items; the old ones are gone
  kept,
};
// What an app does with a synthetic activation addressed to one of its windows (an AppKit-defined event
// of subtype 1 posted to its process).
enum class SyntheticActivation {
  ignored,     // nothing: only a real click makes one of its background windows key
  honoured,    // the window becomes the app's key and main window, after `activationDelay` of main-thread work
  windowOnly,  // as honoured, with the focus on the window itself: no control inside it has it
};
// What a left click addressed to a window of the app does to its windows, while the app is inactive.
// makesKey is the default: where the app ignores the synthetic activation, the click before mouse input
// falls back to a click on the window's title bar and checks nothing after it, so it assumes that click
// makes the window key.
enum class AddressedClick {
  makesKey,      // the window becomes the app's key and main window
  ordersFront,   // that, and the window comes to the front of the window server's order
  activatesApp,  // that, and the app asks the window server to activate it
  leavesKey,     // nothing: the key window stays as it was, and the click is a first mouse there
};
// What a left click does to the control under it when it is a first mouse: a click into a window that
// is not the app's key window, or into an app that does not believe it is active. Such a click makes its
// window key whichever the variant (a posted click as AddressedClick says).
enum class FirstMouse {
  swallowedUnlessAccepted,  // only controls that accept a first mouse take it: toolbar items, window buttons
  deliveredAlways,          // every control takes it
};
// Whether the rows of the app's tables accept a first mouse.
enum class TableFirstMouse {
  swallowed,
  accepted,
};
// Whether the app's views take mouse events that another process posted; hardware ones they always take.
enum class PostedMouse {
  taken,
  ignored,
};
// What a press ("AXPress") on one of the app's menu-bar items does to the request, beyond opening its menu.
enum class MenuBarPress {
  tracksMenu,     // the app tracks the menu: the press is answered when its menus close, as a pop-up's is
  answersAtOnce,  // the press is answered at once; the menu stays open
};
// How the app's help tag stands in the accessibility tree, beside its window on the screen.
enum class HelpTagForm {
  window,   // a window ("AXWindow") of the subrole "AXHelpTag" among the application's children (not its
            // "AXWindows"), and a window at the help window level on the screen
  element,  // a child of the application element of the platform's help-tag role, "AXHelpTag"
};

// What an open menu of the app takes while another app is active. takesHardware is the default: menus
// opened in the background while the seller works then cost the seller keys and clicks.
enum class OpenMenuInput {
  takesHardware,  // also the seller's keys, which the window server sends it; the seller's press outside
                  // its menus closes them and reaches no window
  queued,         // the events that reach the app's queue: the seller's keys still go to the active app
};
// Where a key event's text comes from for the app.
enum class KeyText {
  eventString,        // the Unicode string the event carries; one that carries none, its key code
  translatesKeyCode,  // its key code and flags on the current keyboard layout; the string is ignored
};
// What the app answers for "AXFocusedWindow" while its key window shows a sheet. window is the default:
// making a background window key for keys or clicks waits for the app to name that window itself as
// focused, the window a sheet's controls name as theirs.
enum class FocusedSheet {
  window,  // the window the sheet hangs from
  sheet,   // the sheet itself, the key window as AppKit has it ("AXSheet"); the window stays main
};
struct AppVariants {
  UnsettableWrite unsettableWrite = UnsettableWrite::ignored;
  MenuBarPress menuBarPress = MenuBarPress::tracksMenu;
  MenuIdentity menus = MenuIdentity::rebuiltEachOpen;
  // Its menus show empty and get their items this long after they open (0: with their items).
  double menuFillDelay = 0;
  SyntheticActivation activation = SyntheticActivation::ignored;
  // How long the app's main thread works on an honoured activation before it takes effect; what arrived
  // after the activation waits for it.
  double activationDelay = 0.05;
  // Staging only: the activation takes effect `activationDelay` after the app took it, and what was posted
  // meanwhile is taken before it (a press right after it is then a first mouse).
  bool adversarialOvertakenActivation = false;
  AddressedClick addressedClick = AddressedClick::makesKey;
  FirstMouse firstMouse = FirstMouse::swallowedUnlessAccepted;
  TableFirstMouse tableFirstMouse = TableFirstMouse::swallowed;
  PostedMouse postedMouse = PostedMouse::taken;
  KeyText keyText = KeyText::eventString;
  OpenMenuInput openMenuInput = OpenMenuInput::takesHardware;
  // The UTF-16 units of an event's string the app takes at most (AppKit's cap is about 20); none: all.
  std::optional<std::size_t> keyStringCap = {};
  FocusedSheet focusedSheet = FocusedSheet::window;
  HelpTagForm helpTag = HelpTagForm::window;
  // How long the pointer rests on an element before its help tag shows (a user default can lengthen it).
  double helpTagDelay = kHelpTagDelay;
};

// The window server's keyboard focus: the app hardware keys go to and its key window; 0 for none.
struct KeyFocus {
  pid_t owner = 0;
  std::uint32_t window = 0;
  friend bool operator==(const KeyFocus&, const KeyFocus&) = default;
};

// Codes of the window server's focus notices (event type 21, the low 16 bits of field 64): a loss (the
// default code, or the other one some setups send) and a gain. Field 73 names the app on the other side.
inline constexpr int kFocusLossCode = 0x4000;
inline constexpr int kFocusLossCodeOther = 0x1000;
inline constexpr int kFocusGainCode = 0x8000;

// One move of the keyboard focus, for the event pipeline to turn into focus notices.
struct FocusChange {
  double time = 0;
  KeyFocus from;
  KeyFocus to;
  int lossCode = kFocusLossCode;
  bool setUp = false;  // made by a scene's set-up: no notices
};

// When the window server's focus notices reach their receivers' taps.
struct NoticeTiming {
  enum class Order {
    noticesFirst,    // before the workspace reports the activation that follows
    workspaceFirst,  // after the workspace has queued its did-deactivate and did-activate on main
  };
  Order order = Order::noticesFirst;
  double delay = 0;  // seconds after the change (their timestamp stays that of the change)
};

// How long after the window server is asked to activate an app each notion of "in front" follows it.
struct FrontLags {
  double keyFocus = 0.01;            // the window server's active app and keyboard focus, with its focus notices
  double focusedApplication = 0.02;  // the system-wide "AXFocusedApplication"
  double workspace = 0.05;           // NSWorkspace frontmostApplication; its notifications follow on main
};

// What "AXFocused" = true on a control of a background app does to the window server's keyboard focus.
struct FocusWrite {
  enum class Effect {
    staysInApp,     // only the app's own focus moves
    takesKeyFocus,  // the app takes the keyboard focus, without being activated
    activates,      // the app activates itself
  };
  Effect effect = Effect::staysInApp;
  double delay = 0.04;  // after the write
};

// How the workspace sees an application that quit.
enum class QuitSeen {
  notYet,      // the kernel has dropped the pid; the workspace still lists it, not terminated
  terminated,  // the workspace still lists it, with isTerminated
  removed,     // gone from the workspace too
};

// Launch services (launch_services.cpp).

// Whether an application comes to the front by itself once it has finished launching or opened files,
// whatever the workspace was asked: many do.
enum class LaunchActivation {
  activatesItself,
  staysBehind,
};

enum class LaunchFailure {
  none,
  refused,  // the workspace answers an error at once; no process starts
  crashes,  // its process shows, then ends before it finishes launching; the workspace answers an error
};

// When each stage of a launch comes, in seconds after the workspace was asked.
struct LaunchTimes {
  double process = 0.05;   // the kernel lists the process
  double reported = 0.15;  // the workspace lists it
  double finished = 0.4;   // its windows are up; the workspace answers the caller
  double answering = 0.6;  // accessibility requests are served
  double opening = 0.2;    // a running application opens files, and the workspace answers
};

// An application bundle on the disk: it and its insides ("Contents", its executable, the helper
// applications inside it) are files the file manager lists.
struct InstalledApp {
  std::string name;  // the bundle's file name without ".app", and the running application's name
  std::string bundleId;
  std::optional<std::string> path = {};                 // default "/Applications/<name>.app"
  std::optional<std::string> displayName = {};          // the bundle's localized name; default `name`
  bool displayNameUnreadable = false;                   // its localized name cannot be read
  std::vector<std::string> opens = {};                  // extensions of the documents it is the default application for
  std::vector<std::string> helpers = {};                // names of applications inside its bundle
  std::vector<std::string> urlSchemes = {};             // the URL schemes its Info.plist declares ("https": a browser)
  std::optional<std::string> firstWindow = "Untitled";  // shown when launched without files; none: no window
  Bounds windowBounds = {160, 100, 640, 480};
  LaunchActivation activation = LaunchActivation::activatesItself;
  bool launchesHidden = false;    // it comes up hidden (a login item set to hide)
  bool windowsMinimized = false;  // its windows come up minimised (restored that way)
  bool refusesUnhide = false;     // NSRunningApplication's unhide answers false: it cannot be unhidden
  LaunchFailure failure = LaunchFailure::none;
  LaunchTimes times = {};
  std::function<void(App&)> setUp = {};  // builds its menus and the like when its process starts
};

struct AppOptions {
  std::optional<pid_t> pid;               // default: the next free pid; never this process's own
  int activationPolicy = 0;               // NSApplicationActivationPolicyRegular
  std::optional<std::string> bundlePath;  // default "/Applications/<name>.app"; "" for none
  bool localizedName = true;              // false: the app reports no localized name
  bool reported = true;                   // false: only the kernel lists it until report()
  bool ownProcess = false;                // this very process, run from an application bundle

  AppOptions& withPid(pid_t p) {
    pid = p;
    return *this;
  }
  AppOptions& withPolicy(int policy) {
    activationPolicy = policy;
    return *this;
  }
  AppOptions& withBundlePath(std::string path) {
    bundlePath = std::move(path);
    return *this;
  }
  AppOptions& asOwnProcess() {
    ownProcess = true;
    return *this;
  }
  AppOptions& withoutLocalizedName() {
    localizedName = false;
    return *this;
  }
  AppOptions& unreported() {
    reported = false;
    return *this;
  }
};

// A running application.
class App {
 public:
  App() = default;

  pid_t pid() const { return pid_; }
  World& world() const { return *world_; }
  Node node() const;        // the application element
  Element element() const;  // AXUIElementCreateApplication

  Node window(std::string title, Bounds bounds, WindowOptions options = {});
  Node dialog(std::string title, Bounds bounds);  // "AXDialog": focused, never main
  Node menuBar();                                 // made on first use
  // The standard Edit menu on the menu bar (Undo, Redo, Cut, Copy, Paste, Select All, with their
  // shortcuts), its items sending their actions to the focused control; answers the menu.
  Node editMenu();
  std::vector<Node> windows() const;  // front to back, as "AXWindows"
  std::optional<Node> focusedWindow() const;
  std::optional<Node> mainWindow() const;
  std::optional<Node> focusedElement() const;
  std::uint32_t helperWindow() const;  // its helper window's number

  // The seller dismisses the open menus (Escape).
  void closeMenus();
  std::vector<Node> openMenus() const;  // outermost first

  // Set-up: the app is in front by every notion at once, as if it had been for a while.
  void activate();
  // The window server is asked to activate the app (a click in it, command-Tab): keyboard focus, the
  // system-wide focused application and the workspace follow after their lags (World::setFrontLags).
  void requestActivation();
  void setFocusWrite(FocusWrite write);
  void hide();
  void unhide();
  void quit(QuitSeen seen = QuitSeen::terminated);
  void report();  // the workspace catches up: lists it, or (after quit) forgets it
  void setActivationPolicy(int policy);
  bool isActive() const;
  // Whether the app holds itself active, as its activation and the focus notices delivered to it say.
  bool believesActive() const;
  bool isHidden() const;
  bool isTerminated() const;

  // Faults of the whole application. A hung app's main thread serves nothing until unhang(); then it
  // works through the backlog, writes and actions whose callers gave up included.
  void setLatency(double seconds);
  void hang();
  void unhang();
  FaultId inject(Fault fault);
  FaultId inject(NoticeFault fault);
  void refuseBatch(adversarial::BatchRefusal refusal);
  void acceptBatch();
  // AXObserverCreate answers `code` (0: accepted again).
  void refuseObservers(AXError code);
  // The behaviours it shows where applications differ.
  void setVariants(AppVariants variants);
  // Stages a change the app makes while keys arrive: `change` runs (without the lock) once its main
  // thread has taken `count` more key-downs, before it takes the next event.
  void afterKeys(int count, Work change);

 private:
  friend class World;
  App(World* world, pid_t pid) : world_(world), pid_(pid) {}
  World* world_ = nullptr;
  pid_t pid_ = 0;
};

}  // namespace tolka::sim
