// The one object that performs tool calls, and owns what outlives one call.
//
// Life of a call: the line server checks a call against the catalogue and hands it to `call`, which
// finds the tool's row in the tool table. A tool that acts on a window runs inside the action frame
// (the focus guard, the keyboard lent, the windows it brought up, the settle after it), and `act` first
// does the bookkeeping that spans calls; the others run at once. The row's handler, in its family's
// file, reads the tool's arguments once into a struct of its own and does the work, down through the
// input and accessibility layers to the platform. The members below follow the tool table, one block per
// tool family, each naming its file; the steps a family takes alone are local to that file.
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

class Driver final : public ToolRunner {
 public:
  // The tool table and the action frame: driver.cpp, action_frame.cpp.
  // How a tool runs: without an application, on one, or on one inside the action frame (it acts).
  enum class Runs { anywhere, onApp, inFrame };
  // Whether an acting tool ends the Calc edit marks of earlier calls, or goes on into the edit.
  enum class CalcEditMarks { ended, kept };
  struct ToolRow {
    std::string_view name;
    Runs runs;
    Json (Driver::*handler)(const ToolCall& call);
    CalcEditMarks calcEditMarks = CalcEditMarks::ended;
    // Seconds the frame settles after the tool; a Return the tool sent makes it 2 s at least.
    double settle = 1.0;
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

  // State that outlives one call; the tools' own steps read and write it.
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

 private:
  static const ToolRow& toolRow(std::string_view name);

  // list_apps, list_windows, get_window_state, launch_app: driver_apps.cpp.
  Json listApps(const ToolCall& call);
  Json listWindows(const ToolCall& call);
  Json getWindowState(const ToolCall& call);
  Json launchApp(const ToolCall& call);

  // click, double_click: driver_pointing.cpp.
  Json click(const ToolCall& call);
  Json doubleClick(const ToolCall& call);

 public:
  // Pointing targets shared by the pointing tools. A screen point and its window from a row token or
  // from screenshot pixels; throws TolkaError.
  Spot target(pid_t pid, const Aim& aim);
  // The element under the target and its window; shows the cursor there with `cue`, when given.
  std::pair<platform::Element, WindowInfo> hit(pid_t pid, const Aim& aim, std::optional<AgentCursor::Cue> cue);
  // Moves the agent cursor onto the element; never throws.
  static void showCursor(const platform::Element& element, const WindowInfo& window, AgentCursor::Cue cue);
  // A click that needs no mouse: its reply, or none when the caller is to click with the mouse.
  std::optional<std::string> clickWithoutMouse(const platform::Element& element, const std::string& role, pid_t pid,
                                               const WindowInfo& window);

 private:
  // right_click, invoke_menu: driver_menus.cpp.
  Json rightClick(const ToolCall& call);
  Json invokeMenu(const ToolCall& call);

 public:
  // Runs the menu-bar command whose titles `path` gives, in the window `windowId` when given, without
  // opening a menu on the screen; sets no deadline of its own.
  Json runMenuPath(pid_t pid, const std::vector<std::string>& path, std::optional<std::uint32_t> windowId);

 private:
  // type_text: driver_text_entry.cpp.
  Json typeText(const ToolCall& call);

 public:
  // The address field of a browser window, or none.
  static std::optional<platform::Element> addressField(pid_t pid, const WindowInfo& window);

 private:
  // set_value: driver_values.cpp, and its choices in choices.cpp.
  Json setValue(const ToolCall& call);

 public:
  // Replaces the element's whole text by the value and reads it back: its tool result, or throws.
  Json writeText(pid_t pid, const WindowInfo& window, const platform::Element& element,
                 const std::optional<std::string>& role, const std::string& value);
  // Makes a pop-up button, menu button or combo box show the choice `value`, or throws; runs under the
  // caller's menu deadline (choices.cpp).
  void setChoice(pid_t pid, const WindowInfo& window, const platform::Element& control, const std::string& value);

 private:
  // press_key: driver_keys.cpp, and its menu-command shortcuts in menu_shortcuts.cpp.
  Json pressKey(const ToolCall& call);

 public:
  // A menu item and the titles down to it, joined by " > ".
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

 private:
  // scroll: driver_scroll.cpp.
  Json scroll(const ToolCall& call);

  // clipboard_read, clipboard_write, clipboard_save, clipboard_restore: driver_clipboard.cpp.
  Json clipboardRead(const ToolCall& call);
  Json clipboardWrite(const ToolCall& call);
  Json clipboardSave(const ToolCall& call);
  Json clipboardRestore(const ToolCall& call);

  // drag: driver_drag.cpp.
  Json drag(const ToolCall& call);

  // hover: driver_hover.cpp.
  Json hover(const ToolCall& call);

 public:
  // Calc's Name Box and cell cursor, which click, type_text, set_value and press_key go through:
  // driver_calc_name_box.cpp, driver_calc_cursor.cpp; their steps that change the state above are in
  // driver_calc.h.
  // Calc's Name Box and the element that takes its text, when the row is the box or one of its parts.
  static std::optional<NameBoxParts> nameBoxParts(const platform::Element& row, pid_t pid, const WindowInfo& window);
  // Whether the application's keyboard focus is on Calc's Name Box.
  static bool nameBoxHasFocus(const platform::Element& app, const NameBoxParts& parts);
  // Calc's edit state from its formula toolbar, and whether the open cell editor is the address's.
  static std::pair<CalcEntry, std::optional<bool>> calcEntry(const platform::Element& box,
                                                             const platform::Element& table, const std::string& address,
                                                             pid_t pid, const WindowInfo& window);
};

}  // namespace tolka
