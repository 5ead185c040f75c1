// Calc's cell cursor with Calc in the background: keys may go to the cell that holds the cursor, or the
// cursor moves through the Name Box and is confirmed where it arrived; text typed into a cell after
// that; and the two marks kept between calls, the cell edit we opened and the windows whose focus we
// left outside the sheet.
#include <array>

#include "accessibility/ax_calls.h"
#include "accessibility/waits.h"
#include "accessibility/windows.h"
#include "actions/driver.h"
#include "actions/driver_calc.h"
#include "actions/text_state.h"
#include "base/sentences.h"
#include "calc/calc_window.h"
#include "calc/sheet_reader.h"
#include "input/background_focus.h"
#include "input/key_chords.h"
#include "input/key_delivery.h"
#include "input/typing.h"

namespace tolka {

using platform::Element;

namespace {

constexpr double kArrivalSeconds = 1.0;
constexpr double kLeaveSeconds = 0.3;
constexpr int kToolbarClimb = 8;
constexpr int kSectionClimb = 10;
constexpr std::array<std::string_view, 3> kSectionRoles = {"AXToolbar", "AXMenuBar", "AXSplitGroup"};

// A cell row of a Calc window with a Name Box: its address, table and box.
struct CalcCell {
  std::string address;
  Element table;
  NameBoxParts parts;
};

std::optional<CalcCell> calcCellOf(const Element& cell, const WindowInfo& window) {
  const std::optional<std::string> address = axString(cell, "AXTitle");
  if (!isCalcAddress(address)) return std::nullopt;
  const std::optional<Element> table = axElement(cell, "AXParent");
  if (!table || axString(*table, "AXRole") != "AXTable") return std::nullopt;
  const std::optional<Element> box = nameBox(window.element);
  if (!box) return std::nullopt;
  return CalcCell{*address, *table, NameBoxParts{*box, nameBoxField(*box)}};
}

TolkaError notMoved(const std::string& address) {
  return TolkaError{"the cell cursor did not move to " + address +
                    ". Type the address into the Name Box and press return."};
}

// One cursor move's window, Name Box and requested cell.
struct CursorSpot {
  Element app;
  const NameBoxParts& parts;
  const WindowInfo& window;
  const Element& table;
  const std::string& address;
};

// The section of the window an element lies in, within ten steps up.
bool inSection(Element at) {
  for (int looked = 1;; ++looked) {
    if (among(kSectionRoles, axString(at, "AXRole").value_or(""))) return true;
    if (looked == kSectionClimb) return false;
    const std::optional<Element> parent = axElement(at, "AXParent");
    if (!parent) return false;
    at = *parent;
  }
}

// Where the window's keyboard focus sits; a section is told apart only after F6 was sent.
CalcFocusPlace placeOf(const CursorSpot& spot, bool sentF6) {
  if (Driver::nameBoxHasFocus(spot.app, spot.parts)) return CalcFocusPlace::box;
  if (calcKeyTarget(spot.app, spot.window, spot.table, spot.address, CellMatch::any)) return CalcFocusPlace::sheet;
  if (!sentF6 || !same(focusedWindow(spot.app), spot.window.element)) return CalcFocusPlace::unknown;
  const std::optional<Element> focused = axElement(spot.app, "AXFocusedUIElement");
  if (!focused) return CalcFocusPlace::unknown;
  const std::optional<Element> window = axElement(*focused, "AXWindow");
  if (window && *window != spot.window.element) return CalcFocusPlace::unknown;
  return inSection(*focused) ? CalcFocusPlace::section : CalcFocusPlace::unknown;
}

// Leaves the place focus is in when it is `place`: Escape out of the box, Shift+F6 out of a section.
void leave(const CursorSpot& spot, pid_t pid, CalcFocusPlace place, bool& sentF6) {
  const std::optional<Element> focused = axElement(spot.app, "AXFocusedUIElement");
  if (!focused || placeOf(spot, sentF6) != place) return;
  const bool box = place == CalcFocusPlace::box;
  postChord(pid, spot.window, *focused, box ? chord("escape", {}) : chord("f6", {"shift"}));
  waitUntil(kLeaveSeconds, [&] { return placeOf(spot, sentF6) != place; });
  // Only once the section is left: until then the wait must still tell the section apart.
  if (!box) sentF6 = false;
}

// Gives the sheet its focus back, out of a section too when F6 was sent; whether focus ended there.
bool restoreFocus(const CursorSpot& spot, pid_t pid, bool& sentF6) {
  const bool afterF6 = sentF6;
  return restoreCalcFocus(
      afterF6, [&] { return placeOf(spot, sentF6); }, [&] { leave(spot, pid, CalcFocusPlace::box, sentF6); },
      [&] { leave(spot, pid, CalcFocusPlace::section, sentF6); });
}

// Whether the cell cursor has reached the cell, with the cell or its editor holding focus.
bool arrived(const CursorSpot& spot, pid_t pid) {
  const std::optional<Element> found = calcKeyTarget(spot.app, spot.window, spot.table, spot.address, CellMatch::exact);
  if (!found) return false;
  const std::optional<std::string> shown = nameBoxText(spot.parts.box, spot.parts.field);
  return calcCursorReached(spot.address, shown, [&]() -> std::optional<std::string> {
    if (!same(axElement(*found, "AXParent"), spot.table)) return std::nullopt;
    const CalcEntry entry = Driver::calcEntry(spot.parts.box, spot.table, spot.address, pid, spot.window).first;
    if (entry != CalcEntry::sheet) return std::nullopt;
    return axString(*found, "AXTitle");
  });
}

std::optional<Element> toolbarOver(Element at) {
  for (int looked = 1;; ++looked) {
    if (axString(at, "AXRole") == "AXToolbar") return at;
    if (looked == kToolbarClimb) return std::nullopt;
    const std::optional<Element> parent = axElement(at, "AXParent");
    if (!parent) return std::nullopt;
    at = *parent;
  }
}

// The Name Box phase of a cursor move: its reply, or throws after giving the sheet its focus back.
std::string moveThroughNameBox(Driver& driver, const NameBoxParts& parts, const Element& table,
                               const std::string& address, pid_t pid, const WindowInfo& window) {
  const CursorSpot spot{appElement(pid), parts, window, table, address};
  bool sentF6 = false;
  try {
    const auto undoF6 = [&] {
      if (sentF6 && restoreFocus(spot, pid, sentF6)) sentF6 = false;
    };
    if (!acquireNameBox(
            parts, pid, window, [&] { sentF6 = true; }, undoF6))
      throw TolkaError{kNameBoxNoFocus};
    const auto requireBoxFocus = [&] {
      checkKeyWindow(window, spot.app);
      if (!Driver::nameBoxHasFocus(spot.app, parts)) throw TolkaError{kNameBoxLostFocus};
    };
    requireBoxFocus();
    postChord(pid, window, parts.box, chord("a", {"cmd"}));
    typeAheadKeys(pid, window, address, requireBoxFocus);
    requireBoxFocus();
    postChord(pid, window, parts.box, chord("return", {}));
    if (!waitUntil(kArrivalSeconds, [&] { return arrived(spot, pid); })) throw notMoved(address);
  } catch (...) {
    const bool back = orNone([&] { return restoreFocus(spot, pid, sentF6); }).value_or(false);
    if (back) {
      driver.interruptedCalcFocus.erase(window.element);
    } else {
      driver.interruptedCalcFocus.insert_or_assign(window.element, CalcInterruption{table, address});
    }
    throw;
  }
  sheetReader().takeLostKeys(window.element);
  driver.interruptedCalcFocus.erase(window.element);
  return "moved the cell cursor to " + address + ".";
}

}  // namespace

std::pair<CalcEntry, std::optional<bool>> Driver::calcEntry(const Element& box, const Element& table,
                                                            const std::string& address, pid_t pid,
                                                            const WindowInfo& window) {
  const std::optional<Element> toolbar = toolbarOver(box);
  if (!toolbar) return {CalcEntry::unknown, std::nullopt};
  std::vector<std::string> buttons;
  for (const Element& child : axChildren(*toolbar)) {
    const std::optional<std::string> role = axString(child, "AXRole");
    if (role == "AXButton" || role == "AXMenuButton") buttons.push_back(*role);
  }
  std::optional<bool> editorMatches;
  const Element app = appElement(pid);
  const auto editorText = [&]() -> std::optional<std::string> {
    const std::optional<Element> editor = axElement(app, "AXFocusedUIElement");
    if (!editor || axString(*editor, "AXRole") != "AXTextArea") return std::nullopt;
    editorMatches = false;
    if (!same(axElement(*editor, "AXWindow"), window.element)) return std::nullopt;
    const std::optional<Element> group = axElement(*editor, "AXParent");
    if (!group || axString(*group, "AXRole") != "AXGroup") return std::nullopt;
    const std::optional<Element> tableParent = axElement(table, "AXParent");
    if (!tableParent || !same(axElement(*group, "AXParent"), *tableParent)) return std::nullopt;
    editorMatches = calcOwnsEditor(axString(*group, "AXTitle"), address);
    return axString(*editor, "AXValue");
  };
  const CalcEntry mode = calcEntryFromToolbar(buttons, editorText);
  return {mode, editorMatches};
}

std::optional<std::string> moveCellCursor(Driver& driver, const Element& cell, pid_t pid, const WindowInfo& window,
                                          CursorMove move) {
  if (!isLibreOffice(pid) || frontPID() == pid) return std::nullopt;
  const std::optional<CalcCell> target = calcCellOf(cell, window);
  if (!target) return std::nullopt;
  const auto& [address, table, parts] = *target;
  CalcCursorRequest request{.address = address, .forKey = move == CursorMove::unlessThere};
  if (driver.cellEdit && driver.cellEdit->window == window.id) {
    request.editedAddress = driver.cellEdit->address;
    request.justTypedHere = driver.cellEdit->row == cell;
  }
  request.nameBox = nameBoxText(parts.box, parts.field);
  std::tie(request.entry, request.editorMatches) = Driver::calcEntry(parts.box, table, address, pid, window);
  switch (resolveCalcCursor(request)) {
    case CalcCursorAction::unavailable:
      throw TolkaError{kCalcUnverified};
    case CalcCursorAction::useCurrentCell:
      if (calcKeyTarget(appElement(pid), window, table, address, CellMatch::exact)) {
        makeKey(pid, window, KeyFocus::given);
        return "the key is addressed to " + address + ".";
      }
      if (request.entry != CalcEntry::sheet) throw TolkaError{kCalcEditorUnconfirmed};
      break;
    case CalcCursorAction::moveThroughNameBox:
      break;
  }
  return moveThroughNameBox(driver, parts, table, address, pid, window);
}

namespace {

// Where focus was given to a cell row as to any row: the cursor must come there too.
void confirmCursor(const CalcCell& target, pid_t pid, const WindowInfo& window) {
  const CursorSpot spot{appElement(pid), target.parts, window, target.table, target.address};
  if (!waitUntil(kArrivalSeconds, [&] { return arrived(spot, pid); })) throw notMoved(target.address);
}

// Types into the cell that holds the cursor, and notes the edit left open.
void typeIntoCell(Driver& driver, const std::string& text, const Element& cell, pid_t pid, const WindowInfo& window) {
  const std::optional<std::string> title = axString(cell, "AXTitle");
  const std::optional<Element> table = axElement(cell, "AXParent");
  if (!title || !table) throw TolkaError{kStale};
  const Element app = appElement(pid);
  bool confirmed = false;
  // Once typing began, Calc's editor holds focus.
  typeAheadKeys(pid, window, text, [&] {
    if (confirmed) return;
    checkKeyWindow(window, app);
    if (!calcKeyTarget(app, window, *table, *title, CellMatch::exact)) throw TolkaError{kCalcCellLost};
    confirmed = true;
  });
  if (!text.empty() && !hasBreakOrTab(text)) driver.cellEdit = CellEdit{cell, window.id, *title};
}

}  // namespace

void requireCellCursor(const Element& cell, pid_t pid, const WindowInfo& window) {
  if (!isLibreOffice(pid)) return;
  if (const std::optional<CalcCell> target = calcCellOf(cell, window)) confirmCursor(*target, pid, window);
}

bool typeInCalcCell(Driver& driver, const std::string& text, const Element& cell, pid_t pid, const WindowInfo& window) {
  if (!moveCellCursor(driver, cell, pid, window, CursorMove::always)) return false;
  typeIntoCell(driver, text, cell, pid, window);
  return true;
}

bool typeInFocusedCell(Driver& driver, const std::string& text, const Element& cell, pid_t pid,
                       const WindowInfo& window) {
  if (!isLibreOffice(pid)) return false;
  const std::optional<CalcCell> target = calcCellOf(cell, window);
  if (!target) return false;
  confirmCursor(*target, pid, window);
  typeIntoCell(driver, text, cell, pid, window);
  return true;
}

std::optional<Element> recoverBareCalcKey(Driver& driver, const Element& app, const WindowInfo& window) {
  const auto found = driver.interruptedCalcFocus.find(window.element);
  if (found == driver.interruptedCalcFocus.end()) return std::nullopt;
  std::optional<Element> target =
      calcKeyTarget(app, window, found->second.table, found->second.address, CellMatch::any);
  if (!target) throw TolkaError{kCalcNotBack};
  driver.interruptedCalcFocus.erase(found);
  return target;
}

void didPressCalcKey(Driver& driver, const std::string& key, const std::vector<std::string>& modifiers,
                     const WindowInfo& window) {
  if (driver.cellEdit && driver.cellEdit->window == window.id && endsCalcEdit(key, modifiers)) driver.cellEdit.reset();
}

}  // namespace tolka
