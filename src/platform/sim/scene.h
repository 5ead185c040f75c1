// The scene builder's handle: an element of the simulated Mac (window, control, menu, the application
// element itself), the controls a scene is built from, and the variants a text field or table shows. See
// world.h for the world that holds them and for how the model behaves.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax.h"
#include "platform/dispatch.h"
#include "platform/geometry.h"
#include "platform/sim/faults.h"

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

// How long the pointer rests on an element with a tooltip before its help tag shows.
inline constexpr double kHelpTagDelay = 1.0;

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
class Overlay;
struct LiveTaps;

// What a text field (or area) does where applications differ; set per field with Node::setField. The
// defaults are the standard AppKit field.
struct FieldVariants {
  // Return in a single-line field (a text area takes it as a line break).
  enum class Return {
    nothing,
    pressesDefault,  // presses the window's default button (Node::defaultButton)
    closesWindow,
    opensWindow,   // another window of the app, titled "Opened", comes up in front with the focus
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
    typed,     // at the caret
    ignored,   // the field keeps the focus; nothing changes
    filtered,  // typed with a to z as capitals (a field for codes): it changes, not to what was typed
    // The first key opens an editor of the app's own, a text field holding the field's text, that
    // takes the focus, that key and the rest; Return there puts its text in the field, closes it and
    // gives the focus back. `separateEditor` opens it beside the field, in the window (focus leaves
    // the field); `heldUntilReturn` inside the field, as its child (a table cell's field editor: the
    // focus sits on a child of the field, the field's value changes only at Return).
    separateEditor,
    heldUntilReturn,
  };
  // Select All (the Edit menu's item, command-A where the app has it).
  enum class SelectAll {
    all,
    ignored,    // nothing changes
    paragraph,  // the paragraph around the caret only, as some editors of blocks do
  };
  // A number formatter: what the field shows for a number written as its whole value ("AXValue"); other
  // texts, and what is typed or inserted, stay as they come (the formatter acts when editing ends).
  enum class Format {
    none,
    withUnit,  // its shortest form and a unit: "1234.5 kr"
    grouped,   // two decimals, thousands grouped: "1,234.50"
  };
  Return onReturn = Return::nothing;
  SelectedTextWrite selectedTextWrite = SelectedTextWrite::inserts;
  Keys keys = Keys::typed;
  SelectAll selectAll = SelectAll::all;
  Format format = Format::none;
};

// What a menu item without a reaction of its own asks of the focused control of its app's key window
// (Node::sends): the standard actions of an Edit menu, which text controls take.
enum class EditAction { none, undo, cut, copy, paste, selectAll };

// How a combo box's text takes the keyboard focus, where applications differ; set with Node::setCombo.
struct ComboVariants {
  // Focus given to the box (a focus write, or Tab) selects its whole text, as an AppKit field does when it
  // becomes first responder, so typing replaces it. Otherwise the caret stays where it was (at the end of
  // the text unless moved) and typing goes in there.
  bool focusSelectsText = true;
};

// How a pop-up or menu button's menu hangs from it, where applications differ (a context menu is always
// the application's child, there only while open).
enum class MenuHosting {
  keptExpanded,      // its child for good; the control's "AXExpanded" is true only while the menu is open
  eachOpening,       // a child made at each opening and destroyed at its closing
  fromFirstOpening,  // a child made at the first opening that stays after closing; no "AXExpanded"
};

// What a pop-up button shows and takes, where applications differ; set per button with Node::setPopUp.
// Whatever it shows, the chosen item of its menu carries a check mark ("AXMenuItemMarkChar").
struct PopUpVariants {
  // How "AXValue" shows the choice.
  enum class Value {
    text,     // the chosen item's title
    element,  // the chosen item itself
    absent,   // not at all: only the mark tells
  };
  // What a key does while the button holds the keyboard focus with its menu closed.
  enum class Keys {
    ignored,
    typeSelect,  // letters typed within a second of each other choose the first item whose title begins so
    opensMenu,
  };
  Value value = Value::text;
  bool valueSettable = false;  // "AXValue" takes an item's title (another text: -25201)
  Keys keys = Keys::ignored;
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
  // given to the box and the keys (the box's value follows it; ComboVariants: whether the focus selects
  // the text), and lists `items` in its menu. Radio and tab groups select the button at `selected`.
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
  // On a combo box: how its text takes the focus (ComboVariants{} unless told).
  void setCombo(ComboVariants variants);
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
  // On a menu item: the standard action it sends to the focused control when picked or its shortcut runs.
  void sends(EditAction action);
  // On a pop-up, menu button or combo box: how its menu hangs from it (unless told, MenuHosting::eachOpening,
  // and for a combo box keptExpanded).
  void hostMenu(MenuHosting hosting);
  // On a pop-up button: what it shows and takes (PopUpVariants{} unless told).
  void setPopUp(PopUpVariants variants);
  // The element's own menu: a menu bar item's, a pop-up or menu button's, a menu item's submenu.
  Node menu() const;
  // On a menu item: its submenu (made on first use).
  Node submenu();
  // The element's context menu (made on first use; the element gains "AXShowMenu").
  Node contextMenu();
  // The seller opens the element's own menu, else its context menu.
  void showMenu();
  // The element's tooltip ("AXHelp"): a help tag shows it once the real pointer rests on the element
  // (tooltips.cpp).
  void tooltip(std::string text);
  // Scroll areas: the content moves up by `y` points.
  void scrollTo(double y);
  // On a scroll area: a scroll bar, vertical or horizontal ("AXOrientation"), with its value and range.
  Node scrollBar(bool vertical, double value, double min = 0, double max = 1);
  // Scroll areas: the pixel wheel deltas received, in order (x: wheel 2, y: wheel 1), and how far the
  // content is scrolled down now.
  std::vector<platform::Point> wheelsReceived() const;
  double scrolled() const;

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
  // On a menu item: the app moves it into another of its menus, as an item is taken from one menu and
  // added to another; it stays the same element, under its new menu.
  void moveInto(const Node& menu);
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
  void close();  // destroys the window and drops its window-server record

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

}  // namespace tolka::sim
