// Calc's Name Box with Calc in the background: finding it from a row, giving it keyboard focus by one of
// three routes, typing into it with a focus check before every character, and giving the sheet back
// its keys after a paging read took them.

#include "accessibility/ax_calls.h"
#include "accessibility/waits.h"
#include "actions/driver.h"
#include "actions/driver_calc.h"
#include "base/sentences.h"
#include "calc/calc_window.h"
#include "calc/sheet_address.h"
#include "calc/sheet_reader.h"
#include "input/background_focus.h"
#include "input/key_chords.h"
#include "input/key_delivery.h"
#include "input/typing.h"
#include "platform/text.h"

namespace tolka {

using platform::Element;

namespace {

constexpr double kFocusSeconds = 0.4;
constexpr double kUndoF6Seconds = 0.3;
constexpr double kBoxLeftSeconds = 1.0;

// The focus write on the box's field, then the wait for the box to hold focus.
bool focusField(const Element& app, const NameBoxParts& parts) {
  if (!axSet(parts.field, "AXFocused", platform::AXAny(true))) return false;
  return waitUntil(kFocusSeconds, [&] { return Driver::nameBoxHasFocus(app, parts); });
}

// F6 from the focused cell of a window made key: Calc moves focus on to the Name Box, or somewhere the
// focus write can go on from.
bool f6Route(const Element& app, const NameBoxParts& parts, pid_t pid, const WindowInfo& window,
             const std::function<void()>& sentF6) {
  const std::optional<Element> cell = axElement(app, "AXFocusedUIElement");
  if (!cell) return false;
  const std::optional<Element> parent = axElement(*cell, "AXParent");
  if (!parent || axString(*parent, "AXRole") != "AXTable") return false;
  if (!same(axElement(*cell, "AXWindow"), window.element)) return false;
  sentF6();
  postChord(pid, window, *cell, chord("f6", {}));
  std::optional<Element> focused;
  const auto moved = [&] {
    focused = axElement(app, "AXFocusedUIElement");
    return focused && *focused != *cell;
  };
  if (!waitUntil(kFocusSeconds, moved)) return false;
  if (!focused || *focused == *cell || !same(axElement(*focused, "AXWindow"), window.element)) return false;
  return Driver::nameBoxHasFocus(app, parts) || focusField(app, parts);
}

// The last character of a text is a line break.
bool endsInBreak(const std::string& text) {
  std::string last;
  platform::forEachCharacter(text, [&](std::string_view character) {
    last = character;
    return true;
  });
  return isNewline(last);
}

// A cell ("B7") or a range of cells ("B7:D9") as the Name Box shows them; a range name is neither.
bool namesCells(std::string_view shown) {
  const std::size_t colon = shown.find(':');
  if (colon == std::string_view::npos) return SheetAddress::parse(shown).has_value();
  return SheetAddress::parse(shown.substr(0, colon)) && SheetAddress::parse(shown.substr(colon + 1));
}

}  // namespace

bool Driver::nameBoxHasFocus(const Element& app, const NameBoxParts& parts) {
  const std::optional<Element> focused = axElement(app, "AXFocusedUIElement");
  if (!focused) return false;
  return *focused == parts.field || *focused == parts.box || same(axElement(*focused, "AXParent"), parts.box);
}

std::optional<NameBoxParts> Driver::nameBoxParts(const Element& row, pid_t pid, const WindowInfo& window) {
  if (!isLibreOffice(pid)) return std::nullopt;
  const std::optional<Element> box = nameBox(window.element);
  if (!box) return std::nullopt;
  const std::optional<Element> parent = axElement(*box, "AXParent");
  if (!parent) return std::nullopt;
  const bool belongs = row == *box || same(axElement(row, "AXParent"), *box) || row == *parent ||
                       same(axElement(*parent, "AXParent"), row);
  if (!belongs) return std::nullopt;
  return NameBoxParts{*box, nameBoxField(*box)};
}

bool acquireNameBox(const NameBoxParts& parts, pid_t pid, const WindowInfo& window, const std::function<void()>& sentF6,
                    const std::function<void()>& undoF6) {
  const Element app = appElement(pid);
  bool madeKey = false;
  const auto direct = [&] {
    try {
      makeKey(pid, window, KeyFocus::given);
    } catch (const TolkaError& error) {
      if (error.kind != TolkaError::Kind::addressedInput) throw;
      return false;
    }
    madeKey = true;
    return focusField(app, parts);
  };
  const auto f6 = [&] { return madeKey && f6Route(app, parts, pid, window, sentF6); };
  const auto titleBar = [&] {
    undoF6();
    clickTitleBar(pid, window);
    makeKey(pid, window, KeyFocus::given);
    return focusField(app, parts);
  };
  return acquireCalcFocus(direct, f6, titleBar, recordCalcFocus);
}

bool typeInNameBox(Driver& driver, const std::string& text, const Element& row, pid_t pid, const WindowInfo& window) {
  const std::optional<NameBoxParts> parts = Driver::nameBoxParts(row, pid, window);
  if (!parts) return false;
  const Element app = appElement(pid);
  bool sentF6 = false;
  const auto undoF6 = [&] {
    if (!sentF6) return;
    const std::optional<Element> focused = axElement(app, "AXFocusedUIElement");
    if (!focused) return;
    postChord(pid, window, *focused, chord("f6", {"shift"}));
    sentF6 = !waitUntil(kUndoF6Seconds, [&] { return !same(axElement(app, "AXFocusedUIElement"), *focused); });
  };
  if (!acquireNameBox(
          *parts, pid, window, [&] { sentF6 = true; }, undoF6))
    throw TolkaError{kNameBoxNoFocus};
  bool lineSent = false;
  const auto requireBoxFocus = [&] {
    checkKeyWindow(window, app);
    // Once a line break went out, Calc moves focus back to the sheet.
    if (!lineSent && !Driver::nameBoxHasFocus(app, *parts)) throw TolkaError{kNameBoxLostFocus};
  };
  requireBoxFocus();
  postChord(pid, window, parts->box, chord("a", {"cmd"}));
  const bool ownBreak = endsInBreak(text);
  platform::forEachCharacter(ownBreak ? text : text + "\n", [&](std::string_view character) {
    typeAheadKeys(pid, window, std::string(character), requireBoxFocus);
    if (isNewline(character)) lineSent = true;
    return true;
  });
  waitUntil(kBoxLeftSeconds, [&] { return !Driver::nameBoxHasFocus(app, *parts); });
  sheetReader().takeLostKeys(window.element);
  driver.cellEdit.reset();
  driver.nameBoxEdit = ownBreak ? std::nullopt : std::optional(window.id);
  return true;
}

void reclaimSheetKeys(Driver& driver, pid_t pid, const WindowInfo& window) {
  if (!sheetReader().takeLostKeys(window.element)) return;
  const std::optional<Element> box = nameBox(window.element);
  if (!box) return;
  const std::optional<std::string> shown = nameBoxText(*box, nameBoxField(*box));
  // A cell or a range of cells; typing it again with a Return puts focus back on the sheet where the
  // cursor is. A range name would move the cursor.
  if (!shown || !namesCells(*shown)) return;
  typeInNameBox(driver, *shown, *box, pid, window);
  driver.nameBoxEdit.reset();
}

}  // namespace tolka
