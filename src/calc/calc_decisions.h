// The small decisions the background work on Calc rests on. Every read or key a decision needs comes in
// as a closure from the caller; a closure that fails (throws) makes the decision fail at once. Only
// recordCalcFocus touches the platform: it writes a line to standard error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolka {

// How keys or a click get to a requested cell.
enum class CalcCursorAction { useCurrentCell, moveThroughNameBox, unavailable };
// Calc's edit state as its formula toolbar shows it.
enum class CalcEntry { sheet, text, formula, unknown };
// Where Calc's keyboard focus sits: a cell, the Name Box, another section of the window, anything else.
enum class CalcFocusPlace { sheet, box, section, unknown };
// How keyboard focus was obtained.
enum class CalcFocusRoute { direct, f6, titleBar, bareTitleBar };

struct CalcCursorRequest {
  std::string address = {};                       // the requested cell
  std::optional<std::string> nameBox = {};        // the Name Box's text now
  bool forKey = false;                            // keys go to the cell (else a click or typing into it)
  CalcEntry entry = CalcEntry::unknown;           // the toolbar's state
  std::optional<bool> editorMatches = {};         // the open cell editor is the requested cell's; none: not known
  std::optional<std::string> editedAddress = {};  // the cell of this window we typed into without committing
  bool justTypedHere = false;                     // that cell is the very element requested
};

CalcCursorAction resolveCalcCursor(const CalcCursorRequest& request);

// One to three capital letters and a row number without a leading zero, of at most seven digits.
bool isCalcAddress(const std::optional<std::string>& text);

// Whether the cell cursor sits on `address`; `focusedSheetCell` gives the title of the sheet cell that
// holds keyboard focus, and is asked only when the Name Box shows a range name.
bool calcCursorReached(const std::string& address, const std::optional<std::string>& nameBox,
                       const std::function<std::optional<std::string>()>& focusedSheetCell);

// Whether a key chord commits or cancels an in-place cell edit.
bool endsCalcEdit(std::string_view key, const std::vector<std::string>& modifiers);

// The edit state from the roles of the formula toolbar's buttons, in order; the editor's text is read
// only when they say a cell is edited.
CalcEntry calcEntryFromToolbar(const std::vector<std::string>& buttons,
                               const std::function<std::optional<std::string>()>& editorText);

// Brings keyboard focus back to the sheet after the Name Box was used: Escape out of the box, and after
// F6 the previous section out of another one. Answers whether focus ended on the sheet.
bool restoreCalcFocus(bool afterF6, const std::function<CalcFocusPlace()>& place, const std::function<void()>& escape,
                      const std::function<void()>& previousSection);

// Whether a cell editor group's title names the cell (its last word).
bool calcOwnsEditor(const std::optional<std::string>& group, const std::string& address);
// Whether a focused element is the requested cell; any cell when none is requested.
bool calcOwnsCell(const std::optional<std::string>& role, const std::string& title,
                  const std::optional<std::string>& requested);

// Tries focusing directly, then by F6, then through the title bar, recording the route taken (the title
// bar's before it is tried).
bool acquireCalcFocus(const std::function<bool()>& direct, const std::function<bool()>& f6,
                      const std::function<bool()>& titleBar, const std::function<void(CalcFocusRoute)>& record);

std::string_view calcFocusRouteName(CalcFocusRoute route);
std::optional<CalcFocusRoute> calcFocusRouteNamed(std::string_view name);
// Writes "calc-focus <route>" as one line to standard error.
void recordCalcFocus(CalcFocusRoute route);

// Whether a document names a text document, which never is a spreadsheet.
bool namesTextDocument(const std::optional<std::string>& document);

// A one-entry memory of the last window judged to be a Calc window or not.
template <typename W>
class CalcWindowLookup {
 public:
  struct Judged {
    W window;
    std::optional<std::string> document;
    bool isCalc = false;
  };

  // Answers from the memory when it holds this window with this document, else judges anew: a text
  // document is never Calc, anything else is what `inspect` says. A failed inspection leaves the memory.
  bool isCalc(const W& window, const std::optional<std::string>& document, const std::function<bool()>& inspect) {
    if (last && last->window == window && last->document == document) return last->isCalc;
    const bool answer = !namesTextDocument(document) && inspect();
    last = Judged{window, document, answer};
    return answer;
  }

  std::optional<Judged> last;
};

}  // namespace tolka
