// The one object that performs tool calls, and owns what outlives one call. Every tool that acts on a
// window runs in the action frame, which brackets it with the focus guard and the window bookkeeping.
// Tools not built yet are refused: a call never gets a made-up success.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accessibility/snapshots/snapshot_store.h"
#include "accessibility/waits.h"
#include "accessibility/windows.h"
#include "base/json.h"
#include "base/tool_runner.h"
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

// One type_text call's text and target (driver_text_entry.cpp).
struct TextEntry;

class Driver final : public ToolRunner {
 public:
  // Takes a validated tool call and returns its tool result; throws TolkaError on failure.
  Json call(const std::string& tool, const Json& arguments) override;

  // The action frame around one acting call; `tool` is what the frame runs for it, Driver.act when
  // `call` runs it.
  Json actionFrame(pid_t pid, const std::string& name, const Json& arguments, const std::function<Json()>& tool);

  // The bookkeeping that spans tool calls, then the tool's own method.
  Json act(const std::string& name, const Json& arguments, pid_t pid);

  // The new, on-screen, titled windows of `pid` that are not in `before`, each with up to 8 button
  // labels; throws any accessibility failure.
  Json openedWindows(pid_t pid, const std::set<std::uint32_t>& before);

  // Whether the windows in `madeFullScreen` were taken out of full screen and the call's target window
  // came onto the screen; never throws.
  bool leaveOwnFullScreen(pid_t pid, const Json& arguments);

  // Pointing targets shared by the pointing tools (driver_pointing.cpp). A screen point and its window
  // from a row token or from screenshot pixels; throws TolkaError.
  Spot target(pid_t pid, const Json& arguments, const std::string& token = "element_token",
              const std::string& x = "x", const std::string& y = "y");
  // The element under the target and its window; shows the cursor there with `cue`, when given.
  std::pair<platform::Element, WindowInfo> hit(pid_t pid, const Json& arguments,
                                               std::optional<AgentCursor::Cue> cue);
  // Moves the agent cursor onto the element; never throws.
  static void showCursor(const platform::Element& element, const WindowInfo& window, AgentCursor::Cue cue);
  // A click that needs no mouse: its reply, or none when the caller is to click with the mouse.
  std::optional<std::string> clickWithoutMouse(const platform::Element& element, const std::string& role, pid_t pid,
                                               const WindowInfo& window);
  // The address field of a browser window, or none (driver_text_entry.cpp).
  static std::optional<platform::Element> addressField(pid_t pid, const WindowInfo& window);

  // State that outlives one call; the tools' own methods read and write it.
  Snapshots snapshots;
  std::optional<CellEdit> cellEdit;
  std::optional<std::uint32_t> nameBoxEdit;
  // One-shot: taken by the next call that reaches `act`.
  std::optional<std::uint32_t> nameBoxChosen;
  std::vector<platform::Element> madeFullScreen;

 private:
  // A tool result or an error.
  struct Outcome;

  // The frame's body: never throws, whatever the tool does lands in `outcome`.
  void frameBody(pid_t pid, const std::string& name, const Json& arguments, const std::function<Json()>& tool,
                 const Heard& heard, Outcome& outcome);
  void pruneMadeFullScreen();
  // The Name Box route of type_text: a result when the text went into the box chosen by a click.
  std::optional<Json> typeIntoChosenNameBox(const Json& arguments, pid_t pid, std::uint32_t chosen);

  // Each tool's own method. Those whose work is not built yet refuse (driver_stand_ins.cpp).
  Json pressKey(pid_t pid, const Json& arguments);
  Json click(pid_t pid, const Json& arguments, bool twice);
  Json clickOnce(pid_t pid, const Json& arguments, bool twice);
  Json rightClick(pid_t pid, const Json& arguments);
  Json invokeMenu(pid_t pid, const Json& arguments);
  Json typeText(pid_t pid, const Json& arguments);
  // "typed." when the text went in through accessibility; none: use keys.
  std::optional<std::string> typeWithoutKeys(pid_t pid, const platform::Element& field, const std::string& text);
  // The routes of type_text after the address field (driver_text_entry.cpp).
  std::string typeIntoWindow(const TextEntry& entry);
  std::string typeKeys(const TextEntry& entry, const platform::Element& field, bool cursorShown);
  Json setValue(pid_t pid, const Json& arguments);
  Json scroll(pid_t pid, const Json& arguments);
  Json drag(pid_t pid, const Json& arguments);
  Json hover(pid_t pid, const Json& arguments);
  bool typeInNameBox(const std::string& text, const platform::Element& box, pid_t pid, const WindowInfo& target);
  bool typeInCalcCell(const std::string& text, const platform::Element& cell, pid_t pid, const WindowInfo& window);
  void reclaimSheetKeys(pid_t pid, const WindowInfo& window);
  std::optional<platform::Element> recoverBareCalcKey(const platform::Element& app, const WindowInfo& window);
  static std::optional<platform::Element> nameBox(const platform::Element& window);
  // Calc's cell cursor moved onto (or confirmed at) the cell of the element, and Calc's sheet tab
  // switched: their replies, or none where the route does not apply.
  std::optional<std::string> moveCellCursor(const platform::Element& element, pid_t pid, const WindowInfo& window,
                                            bool unlessThere);
  std::optional<std::string> switchSheetTab(const platform::Element& element, pid_t pid, const WindowInfo& window);
  // A mouse click on the row or pixels of the call: "clicked." or "double-clicked.".
  Json mouseClickOn(pid_t pid, const Json& arguments, const WindowInfo& window,
                    const std::optional<platform::Element>& element, bool twice);
  // The general pasteboard's plain text; none when it holds none.
  static std::optional<std::string> pasteboardText();
  // The refusal of a tool, or a step of one, that is not built yet.
  [[noreturn]] static void notAvailable(const std::string& tool);
};

}  // namespace tolka
