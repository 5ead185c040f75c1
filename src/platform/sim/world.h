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
//   turn; focus notices, type 21), after its menus' key equivalents. No tap sees keys while a secure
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
// - Menus: a menu-bar item, a pop-up button and a menu button own their menu as their "AXMenu" child,
//   there also while closed (its items then have no frame); all three report "AXExpanded", true exactly
//   while that menu is open (menu-bar items too). A menu item's submenu is its "AXMenu" child. Menu-bar
//   menus report no "AXWindow". A separator is an untitled ("") disabled menu item.
// - A context menu's "AXParent" is the application element, which lists it among its "AXChildren"
//   (after the menu bar) only while it is open; from its first opening on it reports the window it was
//   opened over as its "AXWindow".
// - "AXPress" or "AXShowMenu" opens a pop-up or menu button's menu, "AXPress" a menu-bar item's,
//   "AXShowMenu" a combo box's menu and an element's context menu; a press on an item with a submenu does
//   nothing (the seller's pointer opens it: `showMenu`). One chain of menus per app
//   is open: opening a menu closes the others, except those it is a submenu of. An open menu is a window
//   of its app at the pop-up menu layer (101) without a title, 200 points wide, below its control (beside
//   its item, at the middle of a context menu's element); while one is open the app's
//   "AXFocusedUIElement" is the innermost open menu. "AXMenuOpened"/"AXMenuClosed" name the menu; the
//   innermost closes first. Unless the app keeps its menus (`MenuIdentity::kept`), each opening makes
//   new elements for the menu, its items and their submenus; those of the earlier opening are gone.
// - "AXCancel" on any menu, menu item or menu-bar item closes the app's open menus. "AXPress" on an item
//   without a submenu picks it, also in a closed menu: the open menus close, a pop-up button shows the
//   item's title as its value ("AXValueChanged"), "AXMenuItemSelected" names the item, and its reaction
//   runs. A disabled item (a separator too) is never picked: the press answers success, nothing happens.
// - Text fields and areas type a key event's own string at the caret (else what its key types on the
//   layout); Backspace deletes a character; Tab in a field (and a combo box's inner area) moves the
//   focus to the window's next control that takes keys (Shift: the one before), in an area it types a
//   tab; Return in an area types a line break, in a field does what the field's FieldVariants say
//   (nothing by default). Command and control chords type nothing: they run the menu item whose
//   shortcut they are, else the field's standard binding (command-A selects all, command-Z undoes the
//   latest run of typing); copying and pasting are not modelled. A write of "AXSelectedText" replaces
//   the selection (FieldVariants stages the fields that refuse it or ignore it).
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
#include "platform/sim/faults.h"
#include "platform/sim/journal.h"
#include "platform/window_server.h"

namespace tolka::sim {

using platform::AXAny;
using platform::AXError;
using platform::Element;
using platform::ElementKey;
using platform::Work;

// A rectangle in global points, top-left origin.
struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  platform::Rect rect() const { return {{x, y}, {width, height}}; }
};

inline constexpr std::uint64_t kSystemWideId = ~std::uint64_t{0};

// How long a window takes to go into full screen, or out of it.
inline constexpr double kFullScreenAnimation = 0.7;

// Window levels of the desktop elements: the wallpaper, and the desktop icons 20 above it.
inline constexpr int kDesktopWindowLevel = -2147483624;
inline constexpr int kDesktopIconLevel = kDesktopWindowLevel + 20;

class World;
class App;
class ScreenshotTool;
class QuartzEvents;
class KeyboardLayouts;
class HIDState;
class EventTaps;
class Seller;
struct LiveTaps;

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
  honoured,    // after `activationDelay`, the window becomes the app's key and main window
  windowOnly,  // as honoured, with the focus on the window itself: no control inside it has it
};
// What a left click addressed to a window of the app does beyond the click, while the app is inactive.
enum class AddressedClick {
  makesKey,      // the window becomes the app's key and main window
  ordersFront,   // that, and the window comes to the front of the window server's order
  activatesApp,  // that, and the app asks the window server to activate it
};
// What a press ("AXPress") on one of the app's menu-bar items does to the request, beyond opening its menu.
enum class MenuBarPress {
  tracksMenu,     // the app tracks the menu: the press is answered when its menus close, as a pop-up's is
  answersAtOnce,  // the press is answered at once; the menu stays open
};
struct AppVariants {
  UnsettableWrite unsettableWrite = UnsettableWrite::ignored;
  MenuBarPress menuBarPress = MenuBarPress::tracksMenu;
  MenuIdentity menus = MenuIdentity::rebuiltEachOpen;
  SyntheticActivation activation = SyntheticActivation::ignored;
  double activationDelay = 0.05;
  AddressedClick addressedClick = AddressedClick::makesKey;
};

// What a text field (or area) does where applications differ; set per field with Node::setField. The
// defaults are the standard AppKit field.
struct FieldVariants {
  // Return in a single-line field (a text area takes it as a line break).
  enum class Return {
    nothing,
    pressesDefault,  // presses the window's default button (Node::defaultButton)
    closesWindow,
    opensWindow,  // another window of the app, titled "Opened", comes up in front with the focus
    opensAddress,  // the window's web area opens the field's text as its page (World::browser)
  };
  // A write of "AXSelectedText" (listed as settable in every case).
  enum class SelectedTextWrite {
    inserts,  // replaces the selection; the caret ends after it
    refused,  // -25200; nothing changes
    ignored,  // success; nothing changes
  };
  // Typed keys.
  enum class Keys {
    typed,    // at the caret
    ignored,  // the field keeps the focus; nothing changes
    filtered,  // typed with a to z as capitals (a field for codes): it changes, not to what was typed
    // The first key opens an editor of the app's own, a text field holding the field's text, that
    // takes the focus, that key and the rest; Return there puts its text in the field, closes it and
    // gives the focus back. `separateEditor` opens it beside the field, in the window (focus leaves
    // the field); `heldUntilReturn` inside the field, as its child (a table cell's field editor: the
    // focus sits on a child of the field, the field's value changes only at Return).
    separateEditor,
    heldUntilReturn,
  };
  Return onReturn = Return::nothing;
  SelectedTextWrite selectedTextWrite = SelectedTextWrite::inserts;
  Keys keys = Keys::typed;
};

// Whether a table's row elements stay with their rows.
enum class RowIdentity {
  recycled,  // as many row elements as the scroll area shows; scrolling shows other rows in them
  kept,      // one element per row, for good
};
// A table or outline: its columns and rows of cell texts.
struct TableData {
  std::vector<std::string> columns = {};
  std::vector<std::vector<std::string>> rows = {};
  bool outline = false;
  std::vector<int> levels = {};                     // outlines: each row's disclosure level (default 0)
  std::optional<std::size_t> textFieldColumn = {};  // the cells of this column hold a text field
  RowIdentity rowIdentity = RowIdentity::recycled;
};

// An accessibility element of the world (window, control, menu, the application element itself).
// A cheap value; stays valid (as a destroyed element) after the element goes away.
class Node {
 public:
  Node() = default;

  ElementKey key() const { return key_; }
  pid_t pid() const { return key_.pid; }
  // A fresh handle, as a read of the platform would give.
  Element element() const;
  World& world() const { return *world_; }

  // Building: each adds a child and answers it. `frame` is relative to the enclosing window; without one
  // the child is laid out in rows inside its parent.
  Node add(std::string role, std::string subrole = {}, std::optional<Bounds> frame = {});
  Node button(std::string title, std::optional<Bounds> frame = {});
  Node checkbox(std::string title, bool checked = false, std::optional<Bounds> frame = {});
  Node textField(std::string value, std::string placeholder = {}, std::optional<Bounds> frame = {});
  Node textArea(std::string value, std::optional<Bounds> frame = {});
  Node staticText(std::string value, std::optional<Bounds> frame = {});
  Node link(std::string title, std::optional<Bounds> frame = {});
  Node image(std::string description, std::optional<Bounds> frame = {});
  Node group(std::string title = {}, std::optional<Bounds> frame = {});
  Node toolbar();
  Node scrollArea(std::optional<Bounds> frame = {});
  Node webArea(std::string title, std::optional<Bounds> frame = {});
  // Standard controls with their macOS attributes and actions. Sliders and steppers ("AXIncrementor",
  // with its two arrow buttons) step by `step` and keep their value between `min` and `max`. A secure
  // field never shows its text. A combo box holds its text in an inner text area, which takes the focus
  // given to the box and the keys (the box's value follows it), and lists `items` in its menu. Radio and
  // tab groups select the button at `selected`.
  Node slider(double value, double min, double max, double step = 1, std::optional<Bounds> frame = {});
  Node stepper(double value, double min, double max, double step = 1, std::optional<Bounds> frame = {});
  Node searchField(std::string value, std::string placeholder = {}, std::optional<Bounds> frame = {});
  Node secureField(std::string value, std::optional<Bounds> frame = {});
  Node comboBox(std::string value, const std::vector<std::string>& items, std::optional<Bounds> frame = {});
  Node radioGroup(const std::vector<std::string>& titles, std::size_t selected, std::optional<Bounds> frame = {});
  Node tabGroup(const std::vector<std::string>& titles, std::size_t selected, std::optional<Bounds> frame = {});
  // A custom text view ("AXTextField", with the subrole "AXSecureTextField" when `secure`): it takes keys
  // and focus, and answers none of "AXValue", "AXSelectedTextRange", "AXNumberOfCharacters" and
  // "AXSelectedText" (-25205); value() still shows what it holds.
  Node customTextView(bool secure, std::optional<Bounds> frame = {});
  // On a window: a button that is its "AXDefaultButton" (what Return presses in a field that asks so).
  Node defaultButton(std::string title, std::optional<Bounds> frame = {});
  // On a text field or area: how it differs from the standard one.
  void setField(FieldVariants variants);
  // A table or outline ("AXRows", "AXColumns", "AXSelectedRows", "AXVisibleRows"; rows of cells, each
  // holding a static text or a text field). Placed in a scroll area it shows the rows in view.
  Node table(TableData data, std::optional<Bounds> frame = {});
  // On a window: a sheet attached to it (it becomes the window's keyboard focus).
  Node sheet(std::string title, std::optional<Bounds> frame = {});
  // Menus. On the menu bar: an item with its (closed) menu. A pop-up button showing `value`, a menu
  // button, each with a (closed) menu of `items`. On a menu, or on an element with a menu of its own:
  // an item, a separator (an untitled disabled item). `cmdChar`/`modifiers` as "AXMenuItemCmdChar"/
  // "AXMenuItemCmdModifiers" (0: Command only).
  Node menuBarItem(std::string title);
  Node popUpButton(std::string value, const std::vector<std::string>& items, std::optional<Bounds> frame = {});
  Node menuButton(std::string title, const std::vector<std::string>& items, std::optional<Bounds> frame = {});
  Node menuItem(std::string title, std::string cmdChar = {}, int modifiers = 0);
  Node separator();
  // The element's own menu: a menu bar item's, a pop-up or menu button's, a menu item's submenu.
  Node menu() const;
  // On a menu item: its submenu (made on first use).
  Node submenu();
  // The element's context menu (made on first use; the element gains "AXShowMenu").
  Node contextMenu();
  // The seller opens the element's own menu, else its context menu.
  void showMenu();
  // Scroll areas: the content moves up by `y` points.
  void scrollTo(double y);

  // Attributes. `set` stores a value that answers reads of `name` instead of the model's own (also for
  // "AXWindows", "AXChildren" and the like, to stage odd answers); it posts nothing. `unset` removes what
  // `set` stored; `remove` makes the attribute unsupported (-25205).
  void set(const std::string& name, AXAny value);
  void unset(const std::string& name);
  void remove(const std::string& name);
  void setSettable(const std::string& name, bool settable);
  void setActions(std::vector<std::string> actions);
  // "AXChildrenInNavigationOrder", offered from now on.
  void setNavigationOrder(const std::vector<Node>& children);
  // The current answer of a read, as the app would give it now (no latency, not logged): none on an
  // error code.
  std::optional<AXAny> get(const std::string& name) const;
  std::string role() const;
  std::string title() const;
  AXAny value() const;

  // Changes the app makes itself, with the notifications the platform posts.
  void setTitle(std::string title);  // "AXTitleChanged"
  void setValue(AXAny value);        // "AXValueChanged"
  void setEnabled(bool enabled);     // "AXEnabled": a disabled control ignores what would operate it
  void focus();                      // keyboard focus moves here ("AXFocusedUIElementChanged")
  void post(const std::string& notification);
  void destroy();  // with its subtree; "AXUIElementDestroyed"
  bool destroyed() const;
  // What AXPress (or the seller's press) does, run without the world's lock; on a row, what the table
  // does on a single click.
  void onPress(Work reaction);
  // What a double click on the element does (a row opening its document), run without the world's lock.
  void onDoubleClick(Work reaction);
  // Windows: the app runs this window as a modal loop. Made by a request's reaction, that request gets
  // its answer only when the window closes (its caller sees -25204 at its time-out meanwhile); the app
  // still serves later requests.
  void runModal();
  std::vector<Node> children() const;
  std::optional<Node> parent() const;

  // Windows and sheets.
  std::uint32_t number() const;  // the window server's number
  // What _AXUIElementGetWindow answers for this element from now on: success with `number` (0 too).
  void stageWindowNumber(std::uint32_t number);
  bool isOnScreen() const;
  bool isFocused() const;  // the app's focused (key) window, or its keyboard-focus control
  bool isMain() const;
  void minimize(bool minimized = true);
  void raise();
  void move(double x, double y);
  void resize(double width, double height);
  void moveToSpace(int space);  // 1 is the current desktop
  // Standard windows: into full screen or back, at once (set-up). Its app comes to the front, and the
  // display shows the window's own space.
  void setFullScreen(bool on);
  bool isFullScreen() const;
  // On a standard window: the button in its title bar ("AXFullScreenButton") that toggles full screen.
  Node fullScreenButton();
  void close();                 // destroys the window and drops its window-server record

  FaultId inject(Fault fault);
  // Request hooks on this element: run `action` before or after its n-th request matching `match`
  // (counted from now), once.
  void beforeRequest(int nth, Match match, Work action);
  void afterRequest(int nth, Match match, Work action);

  friend bool operator==(const Node& a, const Node& b) { return a.key_ == b.key_; }

 private:
  friend class World;
  friend class App;
  Node(World* world, ElementKey key) : world_(world), key_(key) {}
  World* world_ = nullptr;
  ElementKey key_;
};

struct WindowOptions {
  std::string subrole = "AXStandardWindow";  // "AXDialog", "AXFloatingWindow", ...
  int layer = 0;
  bool focus = true;  // becomes the app's focused window (and main, for standard windows)
  bool minimized = false;

  WindowOptions& withSubrole(std::string s) {
    subrole = std::move(s);
    return *this;
  }
  WindowOptions& withLayer(int l) {
    layer = l;
    return *this;
  }
  WindowOptions& unfocused() {
    focus = false;
    return *this;
  }
  WindowOptions& asMinimized() {
    minimized = true;
    return *this;
  }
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
  double keyFocus = 0;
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
  std::optional<std::string> path = {};         // default "/Applications/<name>.app"
  std::optional<std::string> displayName = {};  // the bundle's localized name; default `name`
  bool displayNameUnreadable = false;           // its localized name cannot be read
  std::vector<std::string> opens = {};    // extensions of the documents it is the default application for
  std::vector<std::string> helpers = {};  // names of applications inside its bundle
  std::vector<std::string> urlSchemes = {};  // the URL schemes its Info.plist declares ("https": a browser)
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
  std::vector<Node> windows() const;              // front to back, as "AXWindows"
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

struct Display {
  std::uint32_t id = 0;
  Bounds bounds;
  double scale = 2;  // pixels per point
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
  std::optional<App> findApp(pid_t pid);
  Node systemWide();   // faults and `set("AXFocusedApplication", ...)` stage the system-wide element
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

  // Window server.
  std::uint32_t addSystemWindow(SystemWindow window);
  void removeWindow(std::uint32_t number);
  std::uint32_t addDisplay(Display display);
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
};

}  // namespace tolka::sim
