// The one object that performs tool calls, and owns what outlives one call.
//
// Life of a call: the line server checks a call against the catalogue and hands it to `call`, which
// finds the tool's row in the tool table. A tool that acts on a window runs inside the action frame
// (the focus guard, the keyboard lent, the windows it brought up, the settle after it), and `act` first
// does the bookkeeping that spans calls; the others run at once. The row's handler, in its family's
// file, reads the tool's arguments once into a struct of its own and does the work, down through the
// input and accessibility layers to the platform.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "accessibility/snapshots/snapshot_store.h"
#include "accessibility/waits.h"
#include "accessibility/windows.h"
#include "actions/choices.h"
#include "actions/clipboard_snapshots.h"
#include "actions/tool_call.h"
#include "base/json_fwd.h"
#include "base/tolka_error.h"
#include "base/tool_runner.h"
#include "calc/calc_decisions.h"
#include "cursor/agent_cursor.h"
#include "input/mouse_gestures.h"
#include "platform/ax.h"

namespace tolka {

// The Calc cell whose in-place editor holds typed text not yet committed.
struct CellEdit {
  platform::Element row;
  std::uint32_t window = 0;
  std::string address;
};

// Calc's Name Box: the combo box, and the element that takes its text.
struct NameBoxParts {
  platform::Element box;
  platform::Element field;
};

// Where a Calc window's keyboard focus was left outside the sheet: the cell the cursor was to reach.
struct CalcInterruption {
  platform::Element table;
  std::string address;
};

// One type_text call's text and target (driver_text_entry.cpp).
struct TextEntry;
// press_key's arguments (driver_keys.cpp).
struct PressKeyArguments;
// click's and double_click's arguments (driver_pointing.cpp).
struct ClickArguments;
// A click, or a double click.
enum class Clicks { once, twice };
// scroll's arguments (driver_scroll.cpp).
struct ScrollArguments;

// Whether the agent cursor still has to show where text goes, or already shows it.
enum class CursorShown { notYet, already };

// Whether Calc's cell cursor moves through the Name Box even when it already sits on the cell (a click),
// or only when it does not (a key, which may go to the current cell).
enum class CursorMove { always, unlessThere };

class Driver final : public ToolRunner {
 public:
  // How a tool runs: without an application, on one, or on one inside the action frame (it acts).
  enum class Runs { anywhere, onApp, inFrame };
  struct ToolRow {
    std::string_view name;
    Runs runs;
    Json (Driver::*handler)(const ToolCall& call);
  };
  // The tool table: every tool of the catalogue, in its order.
  static std::span<const ToolRow> tools();

  // Takes a validated tool call and returns its tool result; throws TolkaError on failure.
  Json call(const std::string& tool, const Json& arguments) override;

  // The action frame around one acting call; `tool` is what the frame runs for it, `act` when `call`
  // runs it.
  Json actionFrame(pid_t pid, const std::string& name, const Json& arguments, const std::function<Json()>& tool);

  // The bookkeeping that spans acting calls, then the tool's handler.
  Json act(const std::string& name, const Json& arguments, pid_t pid);

  // The new, on-screen, titled windows of `pid` that are not in `before`, each with up to 8 button
  // labels; throws any accessibility failure.
  Json openedWindows(pid_t pid, const std::set<std::uint32_t>& before);

  // Whether the windows in `madeFullScreen` were taken out of full screen and the call's target window
  // came onto the screen; never throws.
  bool leaveOwnFullScreen(pid_t pid, const Aim& aim);

  // Pointing targets shared by the pointing tools (driver_pointing.cpp). A screen point and its window
  // from a row token or from screenshot pixels; throws TolkaError.
  Spot target(pid_t pid, const Aim& aim);
  // The element under the target and its window; shows the cursor there with `cue`, when given.
  std::pair<platform::Element, WindowInfo> hit(pid_t pid, const Aim& aim, std::optional<AgentCursor::Cue> cue);
  // Moves the agent cursor onto the element; never throws.
  static void showCursor(const platform::Element& element, const WindowInfo& window, AgentCursor::Cue cue);
  // A click that needs no mouse: its reply, or none when the caller is to click with the mouse.
  std::optional<std::string> clickWithoutMouse(const platform::Element& element, const std::string& role, pid_t pid,
                                               const WindowInfo& window);
  // Runs the menu-bar command whose titles `path` gives, in the window `windowId` when given, without
  // opening a menu on the screen; sets no deadline of its own (driver_menus.cpp).
  Json runMenuPath(pid_t pid, const std::vector<std::string>& path, std::optional<std::uint32_t> windowId);
  // Replaces the element's whole text by the value and reads it back: its tool result, or throws
  // (driver_values.cpp).
  Json writeText(pid_t pid, const WindowInfo& window, const platform::Element& element,
                 const std::optional<std::string>& role, const std::string& value);
  // The address field of a browser window, or none (driver_text_entry.cpp).
  static std::optional<platform::Element> addressField(pid_t pid, const WindowInfo& window);
  // Makes a pop-up button, menu button or combo box show the choice `value`, or throws; runs under the
  // caller's menu deadline (choices.cpp).
  void setChoice(pid_t pid, const WindowInfo& window, const platform::Element& control, const std::string& value);

  // Menu-command shortcuts (menu_shortcuts.cpp). A menu item and the titles down to it, joined by " > ".
  struct FoundItem {
    platform::Element element;
    std::string path;
  };
  // The menu path of the item the chord named and that was pressed, in a window of `aimedAt` (any
  // window of the application when absent); none: post the keys. Throws the refusal when the app would
  // run it in another window.
  static std::optional<std::string> menuForShortcut(pid_t pid, const std::string& key,
                                                    const std::vector<std::string>& modifiers,
                                                    const std::optional<std::vector<WindowInfo>>& aimedAt);
  // The enabled menu-bar item whose shortcut is the key with the modifier mask (shift 1, option 2,
  // control 4; command implied), searched for 1.5 s at most.
  static std::optional<FoundItem> shortcutItem(const platform::Element& app, const std::string& key, std::int64_t mask);
  // The window the application would run a menu command in, when it is none of `unlessOneOf`.
  static std::optional<platform::Element> menuCommandWindow(const platform::Element& app,
                                                            const std::vector<platform::Element>& unlessOneOf);

  // State that outlives one call; the tools' own methods read and write it.
  Snapshots snapshots;
  ClipboardSnapshots clipboard;
  // What each control's menu showed when it was last opened with a choice.
  ElementChoices keptChoices;
  std::optional<CellEdit> cellEdit;
  std::optional<std::uint32_t> nameBoxEdit;
  // Calc windows whose keyboard focus a failed cursor move left outside the sheet.
  std::unordered_map<platform::Element, CalcInterruption, platform::ElementHash> interruptedCalcFocus;
  // One-shot: taken by the next call that reaches `act`.
  std::optional<std::uint32_t> nameBoxChosen;
  std::vector<platform::Element> madeFullScreen;

  // Calc's Name Box and the element that takes its text, when the row is the box or one of its parts.
  static std::optional<NameBoxParts> nameBoxParts(const platform::Element& row, pid_t pid, const WindowInfo& window);
  // Whether the application's keyboard focus is on Calc's Name Box.
  static bool nameBoxHasFocus(const platform::Element& app, const NameBoxParts& parts);
  // Calc's edit state from its formula toolbar, and whether the open cell editor is the address's.
  static std::pair<CalcEntry, std::optional<bool>> calcEntry(const platform::Element& box,
                                                             const platform::Element& table, const std::string& address,
                                                             pid_t pid, const WindowInfo& window);

 private:
  // A tool result or an error.
  struct Outcome;

  // The frame's body: never throws, whatever the tool does lands in `outcome`.
  void frameBody(pid_t pid, const std::string& name, const Json& arguments, const std::function<Json()>& tool,
                 const Heard& heard, Outcome& outcome);
  void pruneMadeFullScreen();
  static const ToolRow& toolRow(std::string_view name);

  // The handlers of the tool table, each in its family's file.
  Json listApps(const ToolCall& call);
  Json listWindows(const ToolCall& call);
  Json getWindowState(const ToolCall& call);
  Json launchApp(const ToolCall& call);
  Json click(const ToolCall& call);
  Json doubleClick(const ToolCall& call);
  Json hover(const ToolCall& call);
  Json drag(const ToolCall& call);
  Json typeText(const ToolCall& call);
  Json pressKey(const ToolCall& call);
  Json clipboardRead(const ToolCall& call);
  Json clipboardWrite(const ToolCall& call);
  Json clipboardSave(const ToolCall& call);
  Json clipboardRestore(const ToolCall& call);
  Json rightClick(const ToolCall& call);
  Json invokeMenu(const ToolCall& call);
  Json scroll(const ToolCall& call);
  Json setValue(const ToolCall& call);

  // right_click's gesture: "AXShowMenu" on the row where it offers it, else a right click.
  void openContextMenu(pid_t pid, const Aim& aim, const std::optional<platform::Element>& row,
                       const WindowInfo& window);

  // hover's work before its settle (driver_hover.cpp): the application forward, the real pointer at the
  // target and at rest there, the texts that came up.
  Json pointAndRest(pid_t pid, const Json& arguments);
  // scroll's routes after a framed scroll area: the frameless area's scroll bar moved by accessibility
  // (false when that route does not apply or the bar refused), and a wheel event at the target or the
  // window's middle.
  bool scrollBar(const platform::Element& area, const WindowInfo& window, const ScrollArguments& arguments);
  Json wheelAtTarget(pid_t pid, const WindowInfo& window, const ScrollArguments& arguments);
  // The routes of press_key (driver_keys.cpp): cmd+l into a browser's address field, its reply or none;
  // where the keys for a row or for the window land (none: wherever the app's focus is); a chord for a
  // row or window gone stale run as a menu command, its reply.
  std::optional<std::string> focusAddressField(pid_t pid, const PressKeyArguments& arguments, const WindowInfo& window);
  std::optional<platform::Element> rowKeyTarget(pid_t pid, const platform::Element& row, const WindowInfo& window);
  std::optional<platform::Element> bareKeyTarget(pid_t pid, const WindowInfo& window);
  std::string pressForStaleWindow(pid_t pid, const PressKeyArguments& arguments, const TolkaError& stale);

  // The steps of the tools.
  Json clickWith(pid_t pid, const ClickArguments& arguments, Clicks clicks);
  Json clickOnce(pid_t pid, const ClickArguments& arguments, Clicks clicks);
  // The Name Box route of type_text: a result when the text went into the box chosen by a click.
  std::optional<Json> typeIntoChosenNameBox(pid_t pid, const Aim& aim, const std::string& text, std::uint32_t chosen);
  // "typed." when the text went in through accessibility; none: use keys.
  std::optional<std::string> typeWithoutKeys(pid_t pid, const platform::Element& field, const std::string& text);
  // The routes of type_text after the address field (driver_text_entry.cpp).
  std::string typeIntoWindow(const TextEntry& entry);
  std::string typeKeys(const TextEntry& entry, const platform::Element& field, CursorShown cursor);
  // Calc's Name Box (driver_calc_name_box.cpp). Types the text and a Return into the box the row belongs
  // to; false when it is no Name Box.
  bool typeInNameBox(const std::string& text, const platform::Element& row, pid_t pid, const WindowInfo& window);
  // Gives the box keyboard focus with Calc in the background, trying each route in turn.
  bool acquireNameBox(const NameBoxParts& parts, pid_t pid, const WindowInfo& window,
                      const std::function<void()>& sentF6, const std::function<void()>& undoF6);
  // Gives the sheet its keys back after a paging read took them.
  void reclaimSheetKeys(pid_t pid, const WindowInfo& window);
  // Calc's cell cursor and cells (driver_calc_cursor.cpp). Types into the cell after moving the cursor
  // there; false when the cursor route does not apply.
  bool typeInCalcCell(const std::string& text, const platform::Element& cell, pid_t pid, const WindowInfo& window);
  // After a key went out: a key that ends Calc's cell edit in the window ends `cellEdit`.
  void didPressCalcKey(const std::string& key, const std::vector<std::string>& modifiers, const WindowInfo& window);
  // Before a key without a row: none when the window's focus was never left outside the sheet, else the
  // cell or editor it is back on; throws while it is not back.
  std::optional<platform::Element> recoverBareCalcKey(const platform::Element& app, const WindowInfo& window);
  // Calc's cell cursor moved onto (or confirmed at) the cell of the element, and Calc's sheet tab
  // switched: their replies, or none where the route does not apply.
  std::optional<std::string> moveCellCursor(const platform::Element& element, pid_t pid, const WindowInfo& window,
                                            CursorMove move);
  // The Name Box phase of a cursor move: its reply, or throws after giving the sheet its focus back.
  std::string moveThroughNameBox(const NameBoxParts& parts, const platform::Element& table, const std::string& address,
                                 pid_t pid, const WindowInfo& window);
  std::optional<std::string> switchSheetTab(const platform::Element& element, pid_t pid, const WindowInfo& window);
  // A mouse click on the row or pixels of the call: "clicked." or "double-clicked.".
  Json mouseClickOn(pid_t pid, const Aim& aim, const WindowInfo& window,
                    const std::optional<platform::Element>& element, Clicks clicks);
  // set_value's steps (driver_values.cpp): the choice under the menu deadline, and the text branch,
  // which gives a failed write a last look for an app that updates late.
  Json choose(pid_t pid, const WindowInfo& window, const platform::Element& control, const std::string& value);
  Json setText(pid_t pid, const WindowInfo& window, const platform::Element& element,
               const std::optional<std::string>& role, const std::string& value);
};

}  // namespace tolka
