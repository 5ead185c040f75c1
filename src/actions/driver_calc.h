// The Calc steps that several tool families take, with Calc in the background: the Name Box typed
// into, the cell cursor moved, a sheet tab switched, and the marks the Driver keeps between calls.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/windows.h"
#include "actions/driver.h"
#include "platform/ax.h"

namespace tolka {

// Whether Calc's cell cursor moves through the Name Box even when it already sits on the cell (a click),
// or only when it does not (a key, which may go to the current cell).
enum class CursorMove { always, unlessThere };

// driver_calc_name_box.cpp. Types the text and a Return into the box the row belongs to; false when it
// is no Name Box.
bool typeInNameBox(Driver& driver, const std::string& text, const platform::Element& row, pid_t pid,
                   const WindowInfo& window);
// Gives the box keyboard focus with Calc in the background, trying each route in turn.
bool acquireNameBox(const NameBoxParts& parts, pid_t pid, const WindowInfo& window, const std::function<void()>& sentF6,
                    const std::function<void()>& undoF6);
// Gives the sheet its keys back after a paging read took them.
void reclaimSheetKeys(Driver& driver, pid_t pid, const WindowInfo& window);

// driver_calc_cursor.cpp. Types into the cell after moving the cursor there; false when the cursor route
// does not apply.
bool typeInCalcCell(Driver& driver, const std::string& text, const platform::Element& cell, pid_t pid,
                    const WindowInfo& window);
// After a key went out: a key that ends Calc's cell edit in the window ends `cellEdit`.
void didPressCalcKey(Driver& driver, const std::string& key, const std::vector<std::string>& modifiers,
                     const WindowInfo& window);
// Before a key without a row: none when the window's focus was never left outside the sheet, else the
// cell or editor it is back on; throws while it is not back.
std::optional<platform::Element> recoverBareCalcKey(Driver& driver, const platform::Element& app,
                                                    const WindowInfo& window);
// Calc's cell cursor moved onto (or confirmed at) the cell of the element: its reply, or none where the
// route does not apply.
std::optional<std::string> moveCellCursor(Driver& driver, const platform::Element& element, pid_t pid,
                                          const WindowInfo& window, CursorMove move);
// With Calc in front a cell row is focused as any row, and Calc may leave its cell cursor elsewhere: throws
// unless the cursor comes to the cell with it or its editor holding focus. Rows that are no Calc cell pass.
void requireCellCursor(const platform::Element& cell, pid_t pid, const WindowInfo& window);
// With Calc in front, a cell row given focus as any row: types into it once the cursor is confirmed there
// (throws when it is not); false for rows that are no Calc cell.
bool typeInFocusedCell(Driver& driver, const std::string& text, const platform::Element& cell, pid_t pid,
                       const WindowInfo& window);

// driver_calc_tabs.cpp. Calc's sheet tab switched: its reply, or none where the route does not apply.
std::optional<std::string> switchSheetTab(Driver& driver, const platform::Element& element, pid_t pid,
                                          const WindowInfo& window);

}  // namespace tolka
