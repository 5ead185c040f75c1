// The simulated Mac: one World per test (or the demo desktop of the binary). Making a World installs it as
// the accessibility backend, the window server and the workspace; destroying it uninstalls them. Scenes
// are built with the handles below:
//
//   World world;
//   App te = world.app("TextEdit", "com.apple.TextEdit");
//   Node w = te.window("Untitled", {100, 100, 600, 400});
//   Node ok = w.button("OK");
//   Node text = w.textArea("hello");
//   te.activate();
//
// Every World method, App and Node method takes the world's lock itself and may be called from any
// thread, including from reactions, hooks and scheduled changes (which run without the lock held).
//
// How macOS behaves where its documentation leaves a point open, and what this model chose:
// - Destroyed elements answer -25202 to every request that messages the application, at once (no
//   messaging time). Elements of a process that has ended (or never existed) get no answer: -25204 after
//   the caller's whole time-out, or (World::answerEndedProcesses) -25202 at once. Calls the platform
//   answers locally still work on them: AXUIElementGetPid answers the pid, AXUIElementSetMessagingTimeout
//   succeeds.
// - A per-handle messaging time-out is not inherited by elements read through that handle; a handle
//   without one (or with 0) uses the global time-out, 6 s unless set on the system-wide element. Setting a
//   time-out on the system-wide element sets that global one, for every handle without its own.
// - An application serves requests on its main thread, one at a time, in order: a request waits for the
//   ones before it, including those whose caller already gave up at its time-out. A write or action that
//   timed out still takes effect when the application gets to it, also after a hang. A press on a pop-up
//   or menu button, on a menu-bar item (unless its app's MenuBarPress says otherwise) and "AXShowMenu"
//   that open a menu enter menu tracking: the menu is open at once, the
//   request is answered when the app's menus close (its caller sees -25204 at its time-out meanwhile),
//   and later requests are served meanwhile; a press whose reaction runs a modal window does the same
//   until that window closes.
// - Batch read with options 0: an unsupported attribute is an AXError box -25205, a supported one with
//   no value an AXError box -25212. With options 1 the call answers the first such code, no array.
// - Writing a supported attribute that is not settable changes nothing and answers what the app's
//   `UnsettableWrite` variant says (success by default); a value of the wrong type answers -25201.
//   "AXFocused" = false and "AXFrontmost" = false are accepted and change nothing. Booleans may be
//   written as the integers 0 and 1.
// - "AXFocused" = true on a control makes it the keyboard focus of its window and that window the app's
//   focused (key) window, without raising it; in a background app the window server's keyboard focus
//   stays with the active app, unless the app's FocusWrite says it takes it (after 40 ms by default). "AXMain" = true
//   makes a window main and focused, without raising it (dialogs and floating windows never become
//   main). "AXRaise" only re-orders the window server. "AXFrontmost" = true asks the window server to
//   activate the app (see "in front" below) and raises its main and focused windows.
//   Un-minimising raises the window and makes it main and focused; minimising hands both roles to the
//   app's next window. A new window comes up in front of its layer as the focused (and main) window.
// - "AXFocusedUIElement" of an app is its key window's focused control, else that window; with no key
//   window -25212. "AXFocusedWindow"/"AXMainWindow" with none: -25212. Inactive apps keep answering them.
// - "AXWindows" lists the app's windows and sheets front to back (sheets do appear there); "AXChildren"
//   of the app lists its windows (no sheets) and then its menu bar. "AXWindow" is unsupported (-25205)
//   on elements outside any window (menu bar, menus) and on windows themselves.
// - A sheet is a window of its own to the window server (layer 0, just in front of its window, moving
//   with it); "AXWindow" of anything inside it is the sheet's window. Making one moves the window's
//   keyboard focus onto the sheet.
// - _AXUIElementGetWindow answers the number for windows and sheets, -25200 for any other element.
// - AXUIElementGetPid on the system-wide element answers -25201. The system-wide "AXFocusedApplication"
//   and "AXFocusedUIElement" are answered at the pace of the focused application (a hung one makes the
//   read time out); with none they answer -25212, and "AXFocusedApplication" also while a Chromium-family
//   app is the focused one (a variant).
// - AXObserverCreate for a pid with no live process answers -25201. Observer registration is a request
//   to the application (latency, time-out); registering an element of another process answers -25201.
//   Without accessibility trust every messaging call answers -25211; AXObserverCreate still succeeds.
// - Notifications: "AXWindowCreated"/"AXSheetCreated"/"AXCreated" for new elements, "AXUIElementDestroyed"
//   for each destroyed element, "AXTitleChanged", "AXValueChanged" (also for a checkbox's press),
//   "AXSelectedTextChanged", focus and main-window changes (the application element when none is left),
//   "AXWindowMoved"/"AXWindowResized", "AXWindowMiniaturized"/"AXWindowDeminiaturized",
//   "AXApplicationActivated"/"...Deactivated"/"...Hidden"/"...Shown". A process that quits posts nothing.
// - Window lists run front to back for every option; off-screen windows keep their place in the order
//   (a minimised window moves to the back of its layer). "kCGWindowIsOnscreen" is absent when off screen,
//   "kCGWindowName" when the title is empty. Desktop elements (the wallpaper at kDesktopWindowLevel,
//   Finder's desktop icons at kDesktopIconLevel) are dropped by option bit 16. Option 8 alone lists the
//   given window, also when off screen; options 2 and 4 with an unknown window give an empty list.
// - Three notions of "in front": the window server's active app and keyboard focus (owner and key
//   window, where hardware keys go) move when it activates an app; the system-wide focused application
//   and the workspace's frontmost application follow, each after its own lag (FrontLags; the order of
//   the two is open, so both can be staged). The workspace's notifications run on the main thread as it
//   learns of a change: did-deactivate for the resigning app, then did-activate. Another app activating
//   ends the menu tracking of the one that resigns. Every move of the keyboard focus is recorded (and
//   handed to a hook).
// - Focus notices: each move of the keyboard focus from one app to another sends event type 21 to the
//   app that loses it (field 64's low 16 bits the loss code in force, field 73 the gaining pid) and then
//   to the app that gains it (0x8000, field 73 the losing pid); a move to or from no app sends only the
//   one notice, with 0 in field 73. The bits of field 64 above the low 16 are not zero (the model sets
//   bit 16). Field 40 is the receiver, field 41 the window server's pid, field 45 is 0, the timestamp
//   the uptime of the change. A notice passes only its receiver's taps, never the session taps or the
//   HID state; one for a process that is no longer alive is dropped before the taps, unjournaled. A
//   scene's set-up (App::activate, World::deactivateAll) sends none: the apps believe what the notices
//   would have told them. By default the notices reach the taps before the workspace reports the
//   activation that follows (its notifications wait for them); NoticeTiming stages the other order and
//   a delay, which moves their arrival, not their timestamp.
// - The seller (seller.h) holds a key 30 ms; a modifier a character needs goes down 10 ms before its key
//   and up 10 ms after it; typing starts a character every 80 ms unless told otherwise. A held key
//   repeats (field 8 = 1) from 0.375 s after its key-down, every 0.09 s. A click holds the button 50 ms;
//   the presses of a multi-click are 150 ms apart. A press on a background app's window asks the window
//   server to activate that app as it enters. Command-Tab activates, as command is released, the app
//   active most recently before the active one (n Tabs: the n-th back), then apps never active, in
//   launch order; the switcher takes the command-Tab keys past the session taps (no application
//   receives them). The pointer starts at the middle of the first display.
// - A delivered event waits its turn on the app's main thread, as a request does. A left click goes to
//   the app's window that the event's field 51 names (else its front window under the pointer), at
//   the event's window location when it has one; keys go to the focused control of the app's key window,
//   only while the app believes it is active (its activation, told by an event its main thread takes in
//   turn; focus notices, type 21), after its menus' key equivalents; while a menu of the app is open, the
//   menu takes every key (Escape closes it). No tap sees keys while a secure
//   field holds the focus of the active app. See delivery.cpp and key_equivalents.cpp.
// - Another process can post an app a type-21 event of its own (AppKit makes one unless
//   QuartzEvents::setOtherEventTypes forbids it): the app takes it as a focus notice, its code from field
//   64, else from its subtype (field 7). Synthetic AppKit activations (type 13, subtype 1, window number
//   in field 51) and deactivations (subtype 2) are taken as AppVariants::activation says (ignored by
//   default); a left mouse-down addressed to a window of an inactive app makes it key and main, and more
//   as AppVariants::addressedClick says. See activation_events.cpp.
// - Hiding the active app (or quitting it) activates the app of the front-most visible normal window;
//   activating a hidden app shows it again. A window on another desktop is off screen for the window
//   server and absent from "AXWindows" and "AXChildren".
// - A standard window supports "AXFullScreen" (settable). Writing it, or pressing the window's full-screen
//   button, takes kFullScreenAnimation before the window is in (or out of) full screen and the attribute
//   reads the new value. A full-screen window has a space of its own, as large as the display; entering
//   it activates its app and shows that space, so the desktop's windows (its app's others too) are off
//   screen and absent from "AXWindows". Activating an app whose main window is full screen shows that
//   space again; activating one whose main window is on the desktop shows the desktop.
// - proc_listallpids lists the newest process first and answers how many it filled.
// - A launch goes through its stages after the workspace was asked (LaunchTimes): the kernel lists the
//   process at 0.05 s, the workspace at 0.15 s; at 0.4 s it has finished launching (its windows are up,
//   the did-launch notification goes out and the completion handler runs, on the world's thread); from
//   0.6 s it serves accessibility requests (earlier ones wait, as for a busy main thread). Once it has
//   finished launching (or opened files) it comes to the front by itself, as many applications do
//   whatever the workspace was asked (LaunchActivation::activatesItself); a hidden one stays hidden. An
//   application that runs is reused: files open 0.2 s after the request, a window each titled with the
//   file's name (a document shows its text); without files it shows a window only when it has none,
//   and stays where it is. A bundle that is not installed, or a file not on the disk, gets an error and
//   starts nothing. Bundle identifiers are looked up in any case. unhide answers true and the app shows
//   a workspace lag later. A bundle's localized name is its name without ".app". The application folders
//   of the user, local, network and system domains are ~/Applications, /Applications,
//   /Network/Applications and /System/Applications; enumeration goes depth first, in name order.
// - Menus: a menu-bar item owns its menu as its "AXMenu" child, there also while closed (its items then
//   have no frame); a pop-up button and a menu button have theirs as a child only while it is open, made
//   anew at each opening. All three report "AXExpanded", true exactly while that menu is open. A pop-up
//   or menu button may host its menu otherwise (MenuHosting): a child for good, or a child from its
//   first opening on, with no "AXExpanded". An app may fill its menus late (AppVariants::menuFillDelay): they show
//   empty, and their items come later ("AXMenuItemsChanged"). A menu item's submenu is its "AXMenu" child.
//   A pop-up button's choice is the item of its menu with a check mark ("AXMenuItemMarkChar"); its
//   "AXValue" is that item's title unless it shows the item itself or nothing (PopUpVariants), it takes
//   no written value unless told, and it takes no keys unless told (type-select, or a key that opens the
//   menu). Menu-bar
//   menus report no "AXWindow". A separator is an untitled ("") disabled menu item.
// - A context menu's "AXParent" is the application element, which lists it among its "AXChildren"
//   (after the menu bar) only while it is open; from its first opening on it reports the window it was
//   opened over as its "AXWindow".
// - "AXPress" or "AXShowMenu" opens a pop-up or menu button's menu, "AXPress" a menu-bar item's,
//   "AXShowMenu" a combo box's menu and an element's context menu, as does the right button going down
//   on the element (or on one inside it); a press on an item with a submenu does
//   nothing (the seller's pointer opens it: `showMenu`). One chain of menus per app
//   is open: opening a menu closes the others, except those it is a submenu of. An open menu is a window
//   of its app at the pop-up menu layer (101) without a title, 200 points wide, below its control (beside
//   its item, at the middle of a context menu's element); while one is open the app's
//   "AXFocusedUIElement" is the innermost open menu. "AXMenuOpened"/"AXMenuClosed" name the menu; the
//   innermost closes first. Unless the app keeps its menus (`MenuIdentity::kept`), each opening makes
//   new elements for the menu, its items and their submenus; those of the earlier opening are gone.
// - "AXCancel" on any menu, menu item or menu-bar item closes the app's open menus. "AXPress" (and "AXPick"
//   where it offers it) on an item without a submenu picks it, also in a closed menu: the open menus close, a pop-up
//   button shows the item's title as its value ("AXValueChanged"), "AXMenuItemSelected" names the item, and its
//   reaction runs. A disabled item (a separator too) is never picked: the press answers success, nothing happens.
// - Text fields and areas type a key event's own string at the caret (else what its key types on the
//   layout); Backspace deletes a character; Tab in a field (and a combo box's inner area) moves the
//   focus to the window's next control that takes keys (Shift: the one before), in an area it types a
//   tab; Return in an area types a line break, in a field does what the field's FieldVariants say
//   (nothing by default). Command and control chords type nothing: they run the menu item whose
//   shortcut they are. The Edit menu's items (App::editMenu, Node::sends) act on the focused control of
//   the key window, by shortcut or picked: Select All, Undo (the latest run of typing, a cut or a paste),
//   Copy and Cut (the selection onto the general pasteboard as plain text, a new owner, so its change
//   count moves; nothing from a secure field) and Paste (its plain text in place of the selection). An
//   app without such items has no select all, undo, copy or paste by key: the fields bind none. A write of
//   "AXSelectedText" replaces the selection (FieldVariants stages the fields that refuse it or ignore it). Focus coming
//   to a combo box (a focus write on it, or Tab) selects its whole text, as an AppKit field's does when it becomes
//   first responder (ComboVariants stages a box that keeps its caret).
// - A disabled control ("AXEnabled" false) ignores every action but "AXCancel" and "AXRaise", and answers
//   success. Sliders and steppers step by their increment on "AXIncrement"/"AXDecrement" and keep their
//   value, also a written one, between "AXMinValue" and "AXMaxValue"; "AXValueChanged" when it moved. A
//   secure text field answers an empty value, no characters and no selection, whatever it holds.
// - The system-wide hit test is decided by the topmost window at the point: over a window with no
//   element of its own (the Dock, a status item) it answers its process's element drawn there (an
//   element placed outside any window, at a global frame), else that application's element; -25212 when
//   the process is no application. Columns lie under the rows of their table and take no hit.
// - A table, outline or list placed directly in a scroll area is as tall as its rows and moves up by the
//   area's scrolled distance; "AXVisibleRows" (tables, outlines) and "AXVisibleChildren" (lists) answer
//   the children that meet the area's frame. A built table (`table`) recycles its row elements unless
//   told to keep them: after scrolling, the same row element shows another row ("AXIndex", cells).
//   A native table selects a row on the mouse-down, a table in a web area on the completed click; a
//   release whose click count is 0 completes no click (see delivery.cpp and tables.cpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax.h"
#include "platform/dispatch.h"
#include "platform/geometry.h"
#include "platform/sim/application.h"
#include "platform/sim/faults.h"
#include "platform/sim/journal.h"
#include "platform/sim/scene.h"
#include "platform/window_server.h"

namespace tolka::sim {

class Pasteboards;

struct Display {
  std::uint32_t id = 0;
  Bounds bounds;
  double scale = 2;  // pixels per point
  // Staging only: its screen's device description lacks "NSScreenNumber".
  bool adversarialNoScreenNumber = false;
};

// An observer not yet released, as the platform holds it.
struct LiveObserver {
  pid_t pid = 0;
  platform::RunLoop::SourceId source = 0;
  std::vector<std::string> notifications;  // registered now, in the order they were added
};

struct SystemWindow {
  pid_t owner = 0;
  std::string ownerName;
  std::string name;
  int layer = 0;
  Bounds bounds;
  bool desktopElement = false;
  bool orderedOut = false;  // off screen
};

// The seller's editor: one window whose text area has the keyboard focus and holds what was typed
// into it.
struct Editor {
  App app;
  Node window;
  Node text;
};

// A browser: its bundle declares the "https" URL scheme; one window with a toolbar holding the address
// field ("AXTextField", "Address", "AXValue" settable) and a web area ("AXWebArea") showing a page with a
// text field of its own. Return in the address field opens its text as the page: the web area's
// "AXTitle" and "AXURL" and the window's title become that text, the old page's elements go, a new page
// field comes up inside the web area and takes the focus. Writing "AXValue" alone opens nothing.
struct Browser {
  App app;
  Node window;
  Node address;
  Node webArea;
  Node pageField;  // the first page's; each page makes its own (the web area's text field)
};

struct Calc;
struct CalcDocument;
struct CalcLayout;
struct CalcVariants;

class World {
 public:
  // Installs itself as the accessibility backend, window server, workspace, launch services and file
  // manager. Starts with one display
  // (1440 x 900 points at scale 2), a few processes that are no applications (launchd, ...), and the
  // windows a real list holds: the menu bar (layer 24, owned by the window server), status items of
  // SystemUIServer and Control Center (layer 25), Notification Center's window (ordered out), the Dock
  // (layer 20), Finder's desktop icons (kDesktopIconLevel) and the Dock's wallpaper (kDesktopWindowLevel);
  // both desktop elements. SystemUIServer, Control Center and Notification Center are accessory apps.
  // Every app gets a helper window of its own (1 x 1 point at the screen's origin, at the back of the
  // normal layer, untitled, no accessibility element).
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  App app(std::string name, std::string bundleId, AppOptions options = {});
  Editor editor(std::string name, std::string bundleId, Bounds bounds = {80, 80, 640, 480});
  // `chromium`: a Chromium-family browser, whose web areas show nothing until it is asked to (web_content.h).
  Browser browser(std::string name, std::string bundleId, bool chromium = false, Bounds bounds = {120, 90, 900, 640});
  // LibreOffice Calc showing `document` (calc.h).
  Calc calc(const CalcDocument& document);
  Calc calc(const CalcDocument& document, const CalcLayout& layout, const CalcVariants& variants);
  std::optional<App> findApp(pid_t pid);
  Node systemWide();  // faults and `set("AXFocusedApplication", ...)` stage the system-wide element
  // A live process that is no application. No pid of the world is ever this process's own.
  pid_t addProcess();
  pid_t windowServerPid() const;

  // Workspace and focus.
  std::optional<pid_t> frontmost() const;  // NSWorkspace frontmostApplication
  void deactivateAll();                    // set-up: no application in front
  void failListAllPids(bool fail);
  KeyFocus keyFocus() const;
  std::optional<pid_t> focusedApplication() const;  // the system-wide one, as the model has it
  void setFrontLags(FrontLags lags);
  // While a Chromium-family app is the focused application, the system-wide "AXFocusedApplication"
  // answers -25212 (the default) or, with false, the app.
  void setFocusedApplicationFailsForChromium(bool fails);
  void setFocusLossCode(int code);
  void setNoticeTiming(NoticeTiming timing);
  std::vector<FocusChange> focusChanges() const;
  // Called under the world's lock for each move of the keyboard focus, in order; must not block.
  void onFocusChange(std::function<void(const FocusChange&)> hook);

  // Launch services and the disk. An application made by app() has its bundle installed too.
  void install(InstalledApp app);
  // A document with its text, or a folder; the folders above either are made as needed.
  void addFile(const std::string& path, std::string contents = {});
  void addFolder(const std::string& path);
  std::vector<Launch> launches() const;

  // Permissions.
  void setTrusted(bool trusted);  // AXIsProcessTrusted; false: -25211 everywhere
  // Screen Recording; without it the window list leaves out "kCGWindowName" and the screenshot tool
  // captures the wallpaper.
  void setScreenRecording(bool granted);
  // Full Keyboard Access (keyboard navigation of every control), on unless told. Off: buttons, check
  // boxes, radio buttons, pop-up and menu buttons take no keyboard focus; an "AXFocused" write on one
  // answers success and changes nothing.
  void setFullKeyboardAccess(bool on);

  // Window server.
  std::uint32_t addSystemWindow(SystemWindow window);
  void removeWindow(std::uint32_t number);
  std::uint32_t addDisplay(Display display);
  void removeDisplay(std::uint32_t id);  // unplugged
  void setDisplayScale(std::uint32_t id, double scale);
  std::uint32_t menuBarWindow() const;
  std::uint32_t wallpaperWindow() const;
  // Front to back, every window the server knows (as option 0 lists them).
  std::vector<std::uint32_t> windowOrder() const;
  // Rewrites what CGWindowListCopyWindowInfo answers, for staging (an absent list, malformed entries).
  using ListStaging = std::function<void(int option, std::optional<platform::WindowInfoList>& list)>;
  void stageWindowList(ListStaging staging);

  // The journal (journal.h). A world records from its start; `record` empties it and starts or stops it,
  // and the record of posted events with it (QuartzEvents::posted; stopping forgets it too).
  void record(bool on);
  std::vector<JournalEntry> journal() const;
  std::vector<Request> requests() const;
  std::vector<Request> requests(Match match) const;
  std::vector<Notice> notices() const;
  void clearRequests();

  void beforeRequest(int nth, Match match, Work action);
  void afterRequest(int nth, Match match, Work action);
  // A hung request's app finishes it once its fault goes.
  void removeFault(FaultId id);
  // What a request to an element of a process that has ended (or never existed) gets.
  enum class EndedProcess {
    timesOut,        // no answer: -25204 after the caller's whole time-out (the default)
    invalidElement,  // -25202 at once
  };
  void answerEndedProcesses(EndedProcess answer);
  // Observers created and not yet released, oldest first.
  std::vector<LiveObserver> liveObservers() const;
  // The notification names of the workspace observers not yet removed, oldest first.
  std::vector<std::string> workspaceObservers() const;

  // The world's own randomness (names, tokens), the same for every run of a seed.
  void seed(std::uint64_t seed);
  std::string randomUUID();

  // Scheduled changes: run on the world's own thread at exact (virtual) times, without the lock, in the
  // order asked for when due at one instant.
  using ScheduleId = std::uint64_t;
  ScheduleId at(double uptime, Work change);
  ScheduleId after(double seconds, Work change);
  ScheduleId every(double period, Work change);  // first after one period
  void cancel(ScheduleId id);

  struct State;
  State& state() { return *state_; }

  // The screenshot tool (screenshot_tool.h), installed with the world.
  ScreenshotTool& screenshots();
  // Event objects and what was posted (events.h), and the keyboard layouts (keyboard_layouts.h),
  // installed with the world.
  QuartzEvents& events();
  KeyboardLayouts& keyboard();
  // The event-source state tables (hid_state.h) and the event taps (taps.h), installed with the world.
  HIDState& hid();
  EventTaps& taps();
  LiveTaps liveTaps() const;
  // The seller's hardware event: it moves the HID state at once, then passes the session taps and goes
  // where the window server sends it, through that application's taps, to its main thread.
  void input(const EventRecord& event);
  // The same, while no tap can see it (as when they are switched off): the HID state moves and the event
  // goes where the window server sends it, past every tap.
  void inputUnseen(const EventRecord& event);
  std::vector<EventPassage> eventPassages() const;
  // The seller at the keyboard and the pointer, as a script (seller.h).
  Seller& seller();
  // The pasteboards and the applications that copy onto them (pasteboard.h), installed with the world.
  Pasteboards& pasteboards();
  // Where the real pointer is: moved by the seller's hardware and by pointer events posted at the HID
  // event tap, never by events posted to a process (tooltips.cpp).
  platform::Point pointer() const;
  // The screens, the activation policy, Reduce Motion and the overlay panels (overlay.h).
  Overlay& overlay();

 private:
  friend class Node;
  friend class App;
  std::unique_ptr<State> state_;
  std::unique_ptr<ScreenshotTool> screenshots_;
  std::unique_ptr<HIDState> hid_;
  std::unique_ptr<EventTaps> taps_;
  std::unique_ptr<QuartzEvents> events_;
  std::unique_ptr<KeyboardLayouts> keyboard_;
  std::unique_ptr<Seller> seller_;
  std::unique_ptr<Pasteboards> pasteboards_;
  std::unique_ptr<Overlay> overlay_;
};

}  // namespace tolka::sim
