/*
 * Covers the decisions taken before and after acting on a Calc cell: whether to type where the
 * cursor is or move through the name box, what kind of entry is open, how focus is gained and
 * given back, and whether a window is Calc at all. The functions take plain values and callbacks,
 * so the tests run without an application. Callbacks append to a string, set a flag or count,
 * which lets a test check which questions were asked, and in what order, as well as the answer.
 * Where a callback throws, the exception has to reach the caller.
 */
#include "calc/calc_decisions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "calc/stderr_catcher.h"

namespace tolka {
namespace {

using Action = CalcCursorAction;

// The kind of entry decides first. With an unknown entry nothing is done. During a formula the
// only way on is a key into the cell being edited; no formula row answers with a move. During text
// a key goes into its own cell and other requests move. On the sheet a click moves, while a key
// stays if the box already shows the address.
TEST(CalcCursorActionTest, ResolvesByEntryNameBoxAndEditing) {
  struct Case {
    const char* name;
    CalcCursorRequest request;
    Action expected;
  };
  // Fields left out of a row keep their defaults: a click, no name box text, and an editor whose
  // match is not known. For B2 with text open and A1 in the box, a key still uses the current cell
  // when the editor matches, so the editor outweighs the box. Having typed here counts only while
  // the match is unknown, and only together with the same edited address. A box that is empty or
  // holds a line break is unreadable, which rules out a move as well.
  const Case cases[] = {
      {"unknown entry",
       {.address = "B2", .nameBox = "B2", .forKey = true, .entry = CalcEntry::unknown, .editorMatches = true},
       Action::unavailable},
      {"formula, key, editor is this cell",
       {.address = "B2", .nameBox = "B2", .forKey = true, .entry = CalcEntry::formula, .editorMatches = true},
       Action::useCurrentCell},
      {"formula, key, not editing, box shows it",
       {.address = "B2", .nameBox = "B2", .forKey = true, .entry = CalcEntry::formula, .editorMatches = false},
       Action::unavailable},
      {"formula, click, editing",
       {.address = "B2", .nameBox = "B2", .entry = CalcEntry::formula, .editorMatches = true},
       Action::unavailable},
      {"text, key, editing",
       {.address = "B2", .nameBox = "A1", .forKey = true, .entry = CalcEntry::text, .editorMatches = true},
       Action::useCurrentCell},
      {"text, click, editing, box fine",
       {.address = "B2", .nameBox = "A1", .entry = CalcEntry::text, .editorMatches = true},
       Action::moveThroughNameBox},
      {"sheet, click, box shows it",
       {.address = "B2", .nameBox = "B2", .entry = CalcEntry::sheet},
       Action::moveThroughNameBox},
      {"sheet, key, box shows it",
       {.address = "B2", .nameBox = "B2", .forKey = true, .entry = CalcEntry::sheet},
       Action::useCurrentCell},
      {"sheet, key, box shows another",
       {.address = "B2", .nameBox = "C3", .forKey = true, .entry = CalcEntry::sheet},
       Action::moveThroughNameBox},
      {"no box text", {.address = "B2", .entry = CalcEntry::sheet}, Action::unavailable},
      {"empty box text", {.address = "B2", .nameBox = "", .entry = CalcEntry::sheet}, Action::unavailable},
      {"box with a line separator",
       {.address = "B2", .nameBox = "B\u20282", .entry = CalcEntry::sheet},
       Action::unavailable},
      {"box with a next line",
       {.address = "B2", .nameBox = "B2\u0085", .entry = CalcEntry::sheet},
       Action::unavailable},
      {"box with a carriage return",
       {.address = "B2", .nameBox = "B2\r", .forKey = true, .entry = CalcEntry::sheet},
       Action::unavailable},
      {"typed here earlier, editor not known",
       {.address = "B2",
        .nameBox = "A1",
        .forKey = true,
        .entry = CalcEntry::text,
        .editedAddress = "B2",
        .justTypedHere = true},
       Action::useCurrentCell},
      {"typed into that address, not this element",
       {.address = "B2", .nameBox = "A1", .forKey = true, .entry = CalcEntry::text, .editedAddress = "B2"},
       Action::moveThroughNameBox},
      {"typed into another cell",
       {.address = "B2",
        .nameBox = "A1",
        .forKey = true,
        .entry = CalcEntry::formula,
        .editedAddress = "C3",
        .justTypedHere = true},
       Action::unavailable},
      {"editor known not to match outweighs typing here",
       {.address = "B2",
        .nameBox = "A1",
        .forKey = true,
        .entry = CalcEntry::formula,
        .editorMatches = false,
        .editedAddress = "B2",
        .justTypedHere = true},
       Action::unavailable},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveCalcCursor(c.request), c.expected) << c.name;
}

TEST(CalcCursorActionTest, AddressesAreWhatCalcShowsInItsNameBox) {
  // One to three ASCII capitals, then up to seven digits without a leading zero. Only the shape is
  // checked: ABC1234567 passes although its row is beyond 1048576.
  for (const char* yes : {"A1", "XFD1048576", "ABC1234567", "Z9"}) EXPECT_TRUE(isCalcAddress(std::string(yes))) << yes;
  // In the last two rows the A is a full-width letter and an A with a combining accent, neither of
  // which counts as a plain capital.
  for (const char* no : {"A01", "A0", "a1", "ABCD1", "A12345678", "A1 ", "A1\n", "", "A1:B2", "\uFF211", "A\u03011"}) {
    EXPECT_FALSE(isCalcAddress(std::string(no))) << no;
  }
  EXPECT_FALSE(isCalcAddress(std::nullopt));
}

// A box that shows an address settles the matter by itself, whether it is the wanted one or
// another. A defined name such as Totals hides the address, so only then is the focused cell
// asked. "A1:C3" and "1st" are not names and mean not reached, even with B2 focused.
TEST(CalcCursorActionTest, ReachedAsksTheFocusedCellOnlyForARangeName) {
  struct Case {
    const char* name;
    std::optional<std::string> nameBox;
    std::optional<std::string> focused;
    // Whether the callback for the focused cell must have run.
    bool asked;
    bool expected;
  };
  const Case cases[] = {
      {"no box text", std::nullopt, "B2", false, false},
      {"the address", "B2", std::nullopt, false, true},
      {"another address", "C3", "B2", false, false},
      {"a range name, focus on the cell", "Umsätze", "B2", true, true},
      {"a range name with marks and digits", "Cafe\u0301_2.q", "B2", true, true},
      {"a range name, focus elsewhere", "Totals", "C3", true, false},
      {"a range name, no focused cell", "_Totals", std::nullopt, true, false},
      {"starts with a digit", "1st", "B2", false, false},
      {"a range of cells", "A1:C3", "B2", false, false},
  };
  for (const Case& c : cases) {
    bool asked = false;
    const bool reached = calcCursorReached("B2", c.nameBox, [&] {
      asked = true;
      return c.focused;
    });
    EXPECT_EQ(reached, c.expected) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
  // A failed look at the focused cell must not pass for "not reached".
  EXPECT_THROW(calcCursorReached("B2", "Totals", []() -> std::optional<std::string> { throw std::runtime_error("x"); }),
               std::runtime_error);
}

TEST(CalcCursorActionTest, EndsEditOnCommitKeysWithShiftAtMost) {
  struct Case {
    const char* key;
    std::vector<std::string> modifiers;
    bool expected;
  };
  // Key and modifier names are compared without regard to case, and a repeated shift is harmless.
  // Any other modifier rules the key out, even beside shift.
  const Case cases[] = {
      {"return", {}, true},        {"Ret", {}, true},
      {"ENTER", {}, true},         {"kpenter", {}, true},
      {"TAB", {"SHIFT"}, true},    {"esc", {"shift", "Shift"}, true},
      {"Escape", {}, true},        {"tab", {"shift", "cmd"}, false},
      {"return", {"ctrl"}, false}, {"a", {}, false},
      {"down", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(endsCalcEdit(c.key, c.modifiers), c.expected) << c.key;
}

TEST(CalcEntryTest, ReadsTheToolbarAndTheEditorOnlyWhileEditing) {
  // The two toolbars differ only in the middle button, which is a menu button on the sheet and a
  // plain one while editing. Any other row of roles is unknown.
  const std::vector<std::string> sheet = {"AXButton", "AXMenuButton", "AXButton"};
  const std::vector<std::string> editing = {"AXButton", "AXButton", "AXButton"};
  struct Case {
    const char* name;
    std::vector<std::string> buttons;
    std::optional<std::string> text;
    bool read;
    CalcEntry expected;
  };
  // Rows that must not read the editor carry "=1", which would give formula if it were read. An
  // editor that cannot be read counts as a formula, the entry that allows least. An equals sign
  // with a combining mark is one character other than "=", hence text.
  const Case cases[] = {
      {"sheet", sheet, "=1", false, CalcEntry::sheet},
      {"editor unreadable", editing, std::nullopt, true, CalcEntry::formula},
      {"empty", editing, "", true, CalcEntry::text},
      {"equals", editing, "=SUM(A1:A3)", true, CalcEntry::formula},
      {"plus", editing, "+4", true, CalcEntry::formula},
      {"minus", editing, "-4", true, CalcEntry::formula},
      {"text", editing, "Rent", true, CalcEntry::text},
      {"text starting like a formula but one character", editing, "=\u0301", true, CalcEntry::text},
      {"four buttons", {"AXButton", "AXButton", "AXButton", "AXButton"}, "=1", false, CalcEntry::unknown},
      {"other order", {"AXMenuButton", "AXButton", "AXButton"}, "=1", false, CalcEntry::unknown},
      {"none", {}, "=1", false, CalcEntry::unknown},
  };
  for (const Case& c : cases) {
    bool read = false;
    EXPECT_EQ(calcEntryFromToolbar(c.buttons,
                                   [&] {
                                     read = true;
                                     return c.text;
                                   }),
              c.expected)
        << c.name;
    EXPECT_EQ(read, c.read) << c.name;
  }
}

TEST(CalcFocusPlaceTest, RestoreLeavesTheBoxThenTheSectionAfterF6) {
  using P = CalcFocusPlace;
  struct Case {
    const char* name;
    bool afterF6;
    std::vector<P> places;  // what `place` answers, call by call
    std::string keys;       // e = escape, s = previous section
    bool expected;
  };
  // Fourth row, step by step: the place is box, so escape is pressed; then section, which after F6
  // allows one step back; then sheet, which gives true. That makes three questions and the keys
  // "es". Without F6 a section ends the attempt, and a step back that lands on a section again is
  // not repeated.
  const Case cases[] = {
      {"already on the sheet", false, {P::sheet}, "", true},
      {"box, then sheet", false, {P::box, P::sheet}, "e", true},
      {"box, then a section without F6", false, {P::box, P::section}, "e", false},
      {"box, then a section after F6", true, {P::box, P::section, P::sheet}, "es", true},
      {"section after F6, still a section", true, {P::section, P::section}, "s", false},
      {"unknown", true, {P::unknown}, "", false},
  };
  for (const Case& c : cases) {
    std::size_t asked = 0;
    std::string keys;
    // One question too many makes at() throw, and one too few fails the count below, so the number
    // of questions is exact.
    const bool back = restoreCalcFocus(
        c.afterF6, [&] { return c.places.at(asked++); }, [&] { keys += 'e'; }, [&] { keys += 's'; });
    EXPECT_EQ(back, c.expected) << c.name;
    EXPECT_EQ(asked, c.places.size()) << c.name;
    EXPECT_EQ(keys, c.keys) << c.name;
  }
  EXPECT_THROW(restoreCalcFocus(
                   false, [] { return P::box; }, [] { throw std::runtime_error("x"); }, [] {}),
               std::runtime_error);
}

TEST(CalcFocusPlaceTest, EditorAndCellOwnership) {
  // The address must be the whole last word of the title: B77 does not match B7, nor does B7
  // followed by a sheet name. White space after it is ignored.
  EXPECT_TRUE(calcOwnsEditor("Sheet1 B7", "B7"));
  EXPECT_TRUE(calcOwnsEditor("B7", "B7"));
  EXPECT_TRUE(calcOwnsEditor("Umsätze\u00A0 B7 \n", "B7"));
  EXPECT_FALSE(calcOwnsEditor("Sheet1 B77", "B7"));
  EXPECT_FALSE(calcOwnsEditor("B7 Sheet1", "B7"));
  EXPECT_FALSE(calcOwnsEditor(" \t", "B7"));
  EXPECT_FALSE(calcOwnsEditor(std::nullopt, "B7"));

  // The role must be a text field. A missing third value does not count against the cell, but a
  // different address does.
  EXPECT_TRUE(calcOwnsCell("AXTextField", "B7", std::nullopt));
  EXPECT_TRUE(calcOwnsCell("AXTextField", "B7", "B7"));
  EXPECT_FALSE(calcOwnsCell("AXTextField", "B7", "C7"));
  EXPECT_FALSE(calcOwnsCell("AXTextArea", "B7", "B7"));
  EXPECT_FALSE(calcOwnsCell(std::nullopt, "B7", std::nullopt));
}

TEST(CalcFocusRouteTest, AcquireTriesRoutesInOrderAndRecordsTheOneTaken) {
  struct Case {
    const char* name;
    bool direct, f6, titleBar;
    std::string tried;
    std::vector<CalcFocusRoute> recorded;
    bool expected;
  };
  // Each letter in tried is one route attempted: d, f, t. Later routes run only after the earlier
  // ones fail.
  const Case cases[] = {
      {"direct", true, true, true, "d", {CalcFocusRoute::direct}, true},
      {"f6", false, true, true, "df", {CalcFocusRoute::f6}, true},
      {"title bar works", false, false, true, "dft", {CalcFocusRoute::titleBar}, true},
      {"title bar fails, still recorded", false, false, false, "dft", {CalcFocusRoute::titleBar}, false},
  };
  for (const Case& c : cases) {
    std::string tried;
    std::vector<CalcFocusRoute> recorded;
    // Each lambda uses the comma operator: it adds its letter first and then returns the row's
    // answer.
    const bool got =
        acquireCalcFocus([&] { return tried += 'd', c.direct; }, [&] { return tried += 'f', c.f6; },
                         [&] { return tried += 't', c.titleBar; }, [&](CalcFocusRoute r) { recorded.push_back(r); });
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(tried, c.tried) << c.name;
    EXPECT_EQ(recorded, c.recorded) << c.name;
  }
  std::vector<CalcFocusRoute> recorded;
  auto record = [&](CalcFocusRoute r) { recorded.push_back(r); };
  // The return type is spelled out because a lambda that only throws would otherwise return void.
  auto fails = []() -> bool { throw std::runtime_error("x"); };
  EXPECT_THROW(acquireCalcFocus([] { return false; }, fails, [] { return true; }, record), std::runtime_error);
  EXPECT_TRUE(recorded.empty());
  // The title bar is recorded before its outcome is known, so the record survives the exception.
  // When f6 throws, as above, nothing has been recorded yet.
  EXPECT_THROW(acquireCalcFocus([] { return false; }, [] { return false; }, fails, record), std::runtime_error);
  EXPECT_EQ(recorded, std::vector<CalcFocusRoute>{CalcFocusRoute::titleBar});
}

TEST(CalcFocusRouteTest, RawValuesAndTheStandardErrorLine) {
  const std::pair<CalcFocusRoute, const char*> names[] = {{CalcFocusRoute::direct, "direct"},
                                                          {CalcFocusRoute::f6, "f6"},
                                                          {CalcFocusRoute::titleBar, "title-bar"},
                                                          {CalcFocusRoute::bareTitleBar, "bare-title-bar"}};
  for (const auto& [route, name] : names) {
    EXPECT_EQ(calcFocusRouteName(route), name);
    EXPECT_EQ(calcFocusRouteNamed(name), route);
    // A new catcher for each route, so that writes holds the output of this route alone.
    StderrCatcher stderrLines;
    recordCalcFocus(route);
    // Fatal, because the next line reads the first element. The line has to go out as a single
    // write to descriptor 2, newline included.
    ASSERT_EQ(stderrLines.writes.size(), 1u);
    EXPECT_EQ(stderrLines.writes[0], (std::pair<int, std::string>{2, std::string("calc-focus ") + name + "\n"}));
  }
  // Names match by exact spelling and case: the enumerator's own spelling, titleBar, is refused.
  for (const char* other : {"titleBar", "F6", "", "direct "}) EXPECT_FALSE(calcFocusRouteNamed(other)) << other;
}

// The remembered judgement holds for the same window with the same document, so the second call
// leaves the count at 1. A document named as text is refused before any inspection, whatever the
// case of its extension.
TEST(CalcWindowLookupTest, RemembersOneJudgementAndSkipsTextDocuments) {
  CalcWindowLookup<int> lookup;
  int inspected = 0;
  auto inspect = [&] {
    ++inspected;
    return true;
  };
  EXPECT_TRUE(lookup.isCalc(1, "/Users/s/Budget.ods", inspect));
  EXPECT_TRUE(lookup.isCalc(1, "/Users/s/Budget.ods", inspect));
  EXPECT_EQ(inspected, 1);
  EXPECT_FALSE(lookup.isCalc(1, "file:///Users/s/Letter.ODT", inspect));  // a text document, not inspected
  EXPECT_EQ(inspected, 1);
  EXPECT_TRUE(lookup.isCalc(1, std::nullopt, inspect));  // no document: inspected anew
  EXPECT_EQ(inspected, 2);
  EXPECT_TRUE(lookup.isCalc(2, std::nullopt, inspect));  // another window
  EXPECT_EQ(inspected, 3);

  auto fails = []() -> bool { throw std::runtime_error("x"); };
  EXPECT_THROW(lookup.isCalc(3, "Notes.ods", fails), std::runtime_error);
  // Fatal, since last is dereferenced next. Window 2 had no document, so a judgement made without
  // one is stored too.
  ASSERT_TRUE(lookup.last);
  EXPECT_EQ(lookup.last->window, 2);  // the failed judgement left the memory as it was

  // The extension is taken from the last part of the path, ignoring case and a closing slash.
  for (const char* text :
       {"a.odt", "a.ott", "a.FODT", "a.doc", "a.docx", "a.docm", "a.dot", "a.dotx", "r.Rtf", "/x/y/Report.docx/"}) {
    EXPECT_TRUE(namesTextDocument(std::string(text))) << text;
  }
  // Only the final extension counts, and it must match whole: a.odt.ods and a.odtx are refused, as
  // are a bare "odt" without a dot and an .odt on a folder.
  for (const char* text : {"a.ods", "odt", "a.odt.ods", "Untitled 1", "a.odtx", "/x.odt/Budget"}) {
    EXPECT_FALSE(namesTextDocument(std::string(text))) << text;
  }
  EXPECT_FALSE(namesTextDocument(std::nullopt));
}

}  // namespace
}  // namespace tolka
