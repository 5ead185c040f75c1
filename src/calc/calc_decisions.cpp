/*
 * Decides where Calc's cell cursor and keyboard focus stand and which step comes next. The toolbar
 * and editor text give a CalcEntry, which resolveCalcCursor weighs against the Name Box;
 * calcCursorReached judges whether the cursor arrived. Steps that act on the application are
 * callbacks from the caller, so this code fixes only their order and when they run. Nothing that
 * changes is kept between calls.
 */
#include "calc/calc_decisions.h"

#include <algorithm>
#include <array>

#include "platform/process.h"
#include "platform/text.h"

namespace tolka {

namespace {

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool holdsLineBreak(std::string_view text) {
  bool found = false;
  platform::forEachCharacter(text, [&](std::string_view character) {
    // Returning false stops the walk, so found keeps the break that ended it and is not
    // overwritten by the next character.
    found = isLineBreak(platform::firstCodePoint(character).value_or(0));
    return !found;
  });
  return found;
}

std::string firstCharacter(std::string_view text) {
  std::string first;
  platform::forEachCharacter(text, [&](std::string_view character) {
    first = character;
    return false;
  });
  return first;
}

// A pattern that did not compile and a search that fails both count as no match.
bool searches(const std::optional<platform::Regex>& regex, const std::string& text) {
  return regex && regex->search(text).value_or(false);
}

bool isRangeName(const std::string& text) {
  // \z accepts only the very end, where $ could also match before a final line break. "Total_2"
  // fits; "A1:B2" and "2020" do not. "B12" fits too, so calcCursorReached tests for an address
  // first.
  static const std::optional<platform::Regex> name = platform::Regex::compile("^[\\p{L}_][\\p{L}\\p{M}\\p{N}_.]*\\z");
  return searches(name, text);
}

}  // namespace

CalcCursorAction resolveCalcCursor(const CalcCursorRequest& r) {
  if (r.entry == CalcEntry::unknown) return CalcCursorAction::unavailable;
  // What the editor shows outranks the memory of typing: an editorMatches of false stays false
  // even when justTypedHere is set and the addresses agree.
  const bool editing = r.editorMatches.value_or(r.justTypedHere && r.editedAddress == r.address);
  if (r.entry == CalcEntry::text || r.entry == CalcEntry::formula) {
    if (r.forKey && editing) return CalcCursorAction::useCurrentCell;
    // Formula entry stops here, while text entry goes on to the Name Box checks.
    if (r.entry == CalcEntry::formula) return CalcCursorAction::unavailable;
  }
  if (!r.nameBox || r.nameBox->empty() || holdsLineBreak(*r.nameBox)) return CalcCursorAction::unavailable;
  if (!r.forKey) return CalcCursorAction::moveThroughNameBox;
  // Only a key may skip the move: with B2 wanted and B2 in the Name Box, a key uses the current
  // cell, but any other request still moves.
  return *r.nameBox == r.address ? CalcCursorAction::useCurrentCell : CalcCursorAction::moveThroughNameBox;
}

bool isCalcAddress(const std::optional<std::string>& text) {
  static const std::optional<platform::Regex> address = platform::Regex::compile("^[A-Z]{1,3}[1-9][0-9]{0,6}\\z");
  return text && searches(address, *text);
}

bool calcCursorReached(const std::string& address, const std::optional<std::string>& nameBox,
                       const std::function<std::optional<std::string>()>& focusedSheetCell) {
  if (!nameBox) return false;
  if (*nameBox == address) return true;
  // With B2 wanted, "C7" is another cell and fails at once. "Total" may be a name given to B2, so
  // only then is the focused cell asked for.
  if (isCalcAddress(nameBox) || !isRangeName(*nameBox)) return false;
  return focusedSheetCell() == address;
}

bool endsCalcEdit(std::string_view key, const std::vector<std::string>& modifiers) {
  for (const std::string& modifier : modifiers) {
    // Shift is tolerated, so shift+tab ends an edit and ctrl+return does not.
    if (platform::lowercase(modifier) != "shift") return false;
  }
  static constexpr std::array<std::string_view, 7> kEnding = {"return", "ret",    "enter", "kpenter",
                                                              "tab",    "escape", "esc"};
  const std::string lowered = platform::lowercase(key);
  return std::find(kEnding.begin(), kEnding.end(), lowered) != kEnding.end();
}

CalcEntry calcEntryFromToolbar(const std::vector<std::string>& buttons,
                               const std::function<std::optional<std::string>()>& editorText) {
  static const std::vector<std::string> kSheet = {"AXButton", "AXMenuButton", "AXButton"};
  static const std::vector<std::string> kEditing = {"AXButton", "AXButton", "AXButton"};
  if (buttons == kSheet) return CalcEntry::sheet;
  if (buttons != kEditing) return CalcEntry::unknown;
  const std::optional<std::string> text = editorText();
  // An editor that cannot be read is taken for a formula, the entry resolveCalcCursor treats more
  // strictly. By the first character, "-5" is a formula too, while "5" and empty text are plain
  // text.
  if (!text) return CalcEntry::formula;
  const std::string first = firstCharacter(*text);
  return first == "=" || first == "+" || first == "-" ? CalcEntry::formula : CalcEntry::text;
}

bool restoreCalcFocus(bool afterF6, const std::function<CalcFocusPlace()>& place, const std::function<void()>& escape,
                      const std::function<void()>& previousSection) {
  CalcFocusPlace p = place();
  if (p == CalcFocusPlace::box) {
    escape();
    // The place is read again after each step, because escape may lead to a section, which the
    // next test then handles.
    p = place();
  }
  if (p == CalcFocusPlace::section && afterF6) {
    previousSection();
    p = place();
  }
  return p == CalcFocusPlace::sheet;
}

bool calcOwnsEditor(const std::optional<std::string>& group, const std::string& address) {
  if (!group) return false;
  const std::vector<std::string> words = platform::splitWords(*group);
  // Only the last word counts and it must match exactly: "Cell B2" owns B2, "B2 cell" does not.
  return !words.empty() && words.back() == address;
}

bool calcOwnsCell(const std::optional<std::string>& role, const std::string& title,
                  const std::optional<std::string>& requested) {
  if (role != "AXTextField") return false;
  return !requested || title == *requested;
}

bool acquireCalcFocus(const std::function<bool()>& direct, const std::function<bool()>& f6,
                      const std::function<bool()>& titleBar, const std::function<void(CalcFocusRoute)>& record) {
  if (direct()) {
    record(CalcFocusRoute::direct);
    return true;
  }
  if (f6()) {
    record(CalcFocusRoute::f6);
    return true;
  }
  // Recorded before the attempt, so this route is noted even when it fails; the other two are
  // noted only on success.
  record(CalcFocusRoute::titleBar);
  return titleBar();
}

std::string_view calcFocusRouteName(CalcFocusRoute route) {
  switch (route) {
    case CalcFocusRoute::direct:
      return "direct";
    case CalcFocusRoute::f6:
      return "f6";
    case CalcFocusRoute::titleBar:
      return "title-bar";
    case CalcFocusRoute::bareTitleBar:
      return "bare-title-bar";
  }
  return "direct";
}

std::optional<CalcFocusRoute> calcFocusRouteNamed(std::string_view name) {
  for (CalcFocusRoute route :
       {CalcFocusRoute::direct, CalcFocusRoute::f6, CalcFocusRoute::titleBar, CalcFocusRoute::bareTitleBar}) {
    if (calcFocusRouteName(route) == name) return route;
  }
  return std::nullopt;
}

void recordCalcFocus(CalcFocusRoute route) {
  const std::string line = "calc-focus " + std::string(calcFocusRouteName(route)) + "\n";
  int error = 0;
  // Descriptor 2 is standard error. The outcome is ignored, so a failed write does not disturb the
  // focus work.
  static_cast<void>(platform::process().write(2, line.data(), line.size(), error));
}

bool namesTextDocument(const std::optional<std::string>& document) {
  if (!document) return false;
  std::string_view path = *document;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension: ".rtf" is refused, while "Letter.DOCX"
  // and "notes.rtf/" are accepted.
  if (dot == std::string_view::npos || dot == 0) return false;
  static constexpr std::array<std::string_view, 9> kText = {"odt",  "ott", "fodt", "doc", "docx",
                                                            "docm", "dot", "dotx", "rtf"};
  const std::string extension = platform::lowercase(name.substr(dot + 1));
  return std::find(kText.begin(), kText.end(), extension) != kText.end();
}

}  // namespace tolka
