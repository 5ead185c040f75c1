// Calc in the background while the seller works in their editor: which windows count as Calc, where
// the Name Box is and when a row belongs to it, which cell holds keyboard focus; the Name Box given
// focus by each of its routes and typed into; the cell cursor moved and confirmed; the marks kept
// between calls, as the next key shows them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "actions/calc_desk.h"
#include "base/json.h"
#include "base/sentences.h"
#include "calc/calc_window.h"
#include "platform/workspace.h"

namespace tolka {
namespace {

using sim::CalcRoute;
using sim::CalcVariants;
using sim::Call;
using sim::Node;
using Strings = std::vector<std::string>;

pid_t frontmost() { return platform::workspace().frontmostApplication()->processIdentifier; }

class DriverCalc : public CalcDesk {};

// ---------------------------------------------------------------------------------------------------
// Which windows are Calc's, and where their Name Box is.

TEST_F(DriverCalc, AWriterDocumentIsNoCalcWindowAndIsNeverSearched) {
  const Node writer = calc.writerWindow("/Users/seller/Documents/Letter.odt");
  const WindowInfo writerWindow = info(writer);
  const WindowInfo calcWindow = info(calc.window.window);
  // Only the window itself is asked, for its document.
  const auto readOnly = [&](const Node& window) {
    Strings names;
    for (const sim::Request& request : world().requests()) {
      EXPECT_EQ(request.element, window.key()) << request.name;
      if (!request.name.empty()) names.push_back(request.name);
    }
    return names;
  };
  world().clearRequests();
  EXPECT_FALSE(isCalcWindow(pid(), writerWindow));
  EXPECT_EQ(readOnly(writer), Strings{"AXDocument"});
  EXPECT_TRUE(isCalcWindow(pid(), calcWindow));
  // The same window and document again: answered from memory.
  world().clearRequests();
  EXPECT_TRUE(isCalcWindow(pid(), calcWindow));
  EXPECT_EQ(readOnly(calc.window.window), Strings{"AXDocument"});
}

TEST_F(DriverCalc, TheNameBoxIsFoundByItsIdentifierOrItsParentsTitle) {
  Node group = calc.window.nameBox.parent().value();
  struct Case {
    const char* name;
    std::function<void()> stage;
    bool found;
  };
  const Case cases[] = {
      {"identifier, parent untitled", [&] { group.set("AXTitle", ""); }, true},
      {"parent titled, no identifier",
       [&] {
         group.unset("AXTitle");
         calc.window.nameBox.remove("AXIdentifier");
       },
       true},
      {"neither", [&] { group.set("AXTitle", "Name"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.stage();
    const auto expected = c.found ? std::optional(calc.window.nameBox.element()) : std::nullopt;
    EXPECT_EQ(nameBox(calc.window.window.element()), expected);
  }
}

// The search takes 2000 elements at most; groups laid out before the toolbar push the Name Box back.
TEST_F(DriverCalc, ANameBoxBeyondTwoThousandElementsIsNotFound) {
  for (const auto& [padding, found] : {std::pair{std::size_t{1989}, true}, std::pair{std::size_t{1990}, false}}) {
    SCOPED_TRACE(padding);
    const sim::CalcWindow crowded = calc.open(budget(), {.columns = 4, .rows = 4, .paddingGroups = padding});
    EXPECT_EQ(nameBox(crowded.window.element()).has_value(), found);
    EXPECT_EQ(isCalcWindow(pid(), info(crowded.window)), found);
  }
}

TEST_F(DriverCalc, ARowBelongsToTheNameBoxUpToItsGrandparent) {
  const Node box = calc.window.nameBox;
  const Node group = box.parent().value();
  struct Case {
    const char* name;
    Node row;
    bool belongs;
  };
  const Case cases[] = {{"text area", calc.window.field, true},
                        {"box", box, true},
                        {"parent", group, true},
                        {"grandparent", calc.window.toolbar, true},
                        {"great-grandparent", calc.window.window, false},
                        {"a cell", calc.cell(calc.window.window, "B2").value(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<NameBoxParts> parts = Driver::nameBoxParts(c.row.element(), pid(), info(calc.window.window));
    ASSERT_EQ(parts.has_value(), c.belongs);
    if (!parts) continue;
    EXPECT_EQ(parts->box, box.element());
    EXPECT_EQ(parts->field, calc.window.field.element());
  }
  // Another application's window with the same tree is not LibreOffice's.
  EXPECT_FALSE(Driver::nameBoxParts(box.element(), mail.pid(), info(calc.window.window)));
}

TEST_F(DriverCalc, TheKeyTargetIsTheFocusedCellOrTheEditorOfTheAddress) {
  Node view = calc.window.table.parent().value();
  Node otherTable = view.add("AXTable");
  Node otherCell = otherTable.textField("");
  otherCell.set("AXTitle", "B2");
  Node editor = view.group("Budget C3").textArea("");
  Node toolbar = calc.window.toolbar;
  Node strayEditor = toolbar.group("Budget C3").textArea("");
  const WindowInfo window = info(calc.window.window);
  struct Case {
    const char* name;
    std::function<void()> focus;
    std::string address;
    CellMatch exact;
    std::optional<Node> target;
  };
  Node b2 = calc.cell(calc.window.window, "B2").value();
  const Case cases[] = {
      {"the cell, exact", [&] { b2.focus(); }, "B2", CellMatch::exact, b2},
      {"another cell, exact", [&] { b2.focus(); }, "C3", CellMatch::exact, std::nullopt},
      {"any cell", [&] { b2.focus(); }, "C3", CellMatch::any, b2},
      {"another table's cell", [&] { otherCell.focus(); }, "B2", CellMatch::any, std::nullopt},
      {"the address's editor", [&] { editor.focus(); }, "C3", CellMatch::exact, editor},
      {"another address's editor", [&] { editor.focus(); }, "C4", CellMatch::any, std::nullopt},
      {"an editor that is no sibling of the table", [&] { strayEditor.focus(); }, "C3", CellMatch::any, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.focus();
    const std::optional<platform::Element> found =
        calcKeyTarget(appElement(pid()), window, calc.window.table.element(), c.address, c.exact);
    EXPECT_EQ(found, c.target ? std::optional(c.target->element()) : std::nullopt);
  }
}

// ---------------------------------------------------------------------------------------------------
// The Name Box and the cell cursor over Calc's focus behaviours: a click on cell B7 moves the cursor
// through the Name Box, or text typed into the Name Box row; then a bare Return shows what was kept.

struct Route {
  const char* name;
  CalcVariants variants;
  bool activationIgnored = false;  // another Calc window is key, and a synthetic activation does not change that
  bool typeIntoBox = false;        // type_text "C4" into the Name Box row, else a click on B7
  std::string reply;
  std::string lines;                       // on standard error
  std::string keys;                        // posted to Calc by the tool
  std::string cursor;                      // Calc's cell cursor afterwards
  std::string focus;                       // where Calc's focus is afterwards
  std::string next;                        // a bare Return's reply
  std::string nextKeys;                    // and the keys it posted
  std::string nextLines = {};              // and what it wrote to standard error
  std::string text = "C4";                 // typed into the Name Box
  std::function<void(CalcDesk&)> stage{};  // once the look named the row
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

const std::string kMoved = "moved the cell cursor to B7.";
const std::string kTypedB7 = "cmd+a B 7 return";

// clang-format off
const Route kRoutes[] = {
    {"direct", {}, false, false,
     kMoved, "calc-focus direct\n", kTypedB7, "B7", "B7", kPressed, "return"},
    {"direct ignored, F6 to the Name Box", {.direct = CalcRoute::ignored}, false, false,
     kMoved, "calc-focus f6\n", "f6 " + kTypedB7, "B7", "B7", kPressed, "return"},
    {"direct late, F6 ignored: the late write lands while F6 waits",
     {.direct = CalcRoute::late, .f6 = CalcRoute::ignored}, false, false,
     kMoved, "calc-focus f6\n", "f6 " + kTypedB7, "B7", "B7", kPressed, "return"},
    {"direct ignored, F6 to the toolbar: undone, and the title bar fails too",
     {.direct = CalcRoute::ignored, .f6Landing = sim::F6Landing::toolbar}, false, false,
     kNameBoxNoFocus, "calc-focus title-bar\n", "f6 shift+f6", "A1", "A1", kPressed, "return"},
    {"the same, and the cell never takes focus after the title bar: no bare key",
     {.direct = CalcRoute::ignored, .f6Landing = sim::F6Landing::toolbar, .bareTitleBar = CalcRoute::ignored},
     false, false,
     kNameBoxNoFocus, "calc-focus title-bar\n", "f6 shift+f6", "A1", "AXWindow",
     "Calc did not confirm where that key would land. Look again and choose a cell.", "",
     "calc-focus bare-title-bar\n"},
    {"F6 acts late and lands in the toolbar after the title bar: focus stays out of the sheet",
     {.direct = CalcRoute::ignored, .f6 = CalcRoute::late, .f6Landing = sim::F6Landing::toolbar,
      .titleBar = CalcRoute::ignored}, false, false,
     kNameBoxNoFocus, "calc-focus title-bar\n", "f6", "A1", "AXToolbar", kCalcNotBack, ""},
    {"make-key ignored behind another Calc window: the title bar", {}, true, false,
     kMoved, "calc-focus title-bar\n", kTypedB7, "B7", "B7", kPressed, "return"},
    {"make-key unconfirmed, Calc busy past the wait with this window's cell focused: no F6, the title bar", {},
     false, false,
     kMoved, "calc-focus title-bar\n", kTypedB7, "B7", "B7", kPressed, "return", "calc-focus bare-title-bar\n", "C4",
     [](CalcDesk& d) {
       d.calc.app.setVariants({.activation = sim::SyntheticActivation::honoured, .activationDelay = 0.6});
     }},
    {"the cursor never arrives", {.cursorArrives = false}, false, false,
     "the cell cursor did not move to B7. Type the address into the Name Box and press return.",
     "calc-focus direct\n", kTypedB7, "A1", "A1", kPressed, "return"},
    {"the Name Box typed into", {}, false, true,
     kNameBoxTyped, "calc-focus direct\n", "cmd+a C 4 return", "C4", "C4", kPressed, ""},
    {"the Name Box typed into, direct ignored, F6 to the toolbar: undone before the title bar",
     {.direct = CalcRoute::ignored, .f6Landing = sim::F6Landing::toolbar}, false, true,
     kNameBoxNoFocus, "calc-focus title-bar\n", "f6 shift+f6", "A1", "A1", kPressed, "return"},
    {"the Name Box typed into, a line break and more: the rest goes on to the sheet", {}, false, true,
     kNameBoxTyped, "calc-focus direct\n", "cmd+a C 4 return x return", "C5", "C5", kPressed, "", "", "C4\nx"},
    {"the Return lands late: the cursor is waited for", {.returnLag = 0.5}, false, false,
     kMoved, "calc-focus direct\n", kTypedB7, "B7", "B7", kPressed, "return"},
    {"the Name Box typed into keeps focus after its Return: waited for", {.boxKeepsFocus = 0.5}, false, true,
     kNameBoxTyped, "calc-focus direct\n", "cmd+a C 4 return", "C4", "C4", kPressed, ""},
    {"Shift+F6 out of the toolbar lands late: waited for before the title bar",
     {.direct = CalcRoute::ignored, .f6Landing = sim::F6Landing::toolbar, .shiftF6Lag = 0.2}, false, false,
     kNameBoxNoFocus, "calc-focus title-bar\n", "f6 shift+f6", "A1", "A1", kPressed, "return"},
    {"Shift+F6 lands later than its wait: not sent again once the title bar came between",
     {.direct = CalcRoute::ignored, .f6Landing = sim::F6Landing::toolbar, .shiftF6Lag = 0.5}, false, false,
     kNameBoxNoFocus, "calc-focus title-bar\n", "f6 shift+f6", "A1", "AXSplitGroup", kCalcNotBack, ""},
    {"another Calc window made key after this one: no F6 reaches it", {.direct = CalcRoute::ignored}, false, false,
     kNameBoxNoFocus, "calc-focus title-bar\n", "", "A1", "A1", kPressed, "return", "", "C4",
     [](CalcDesk& d) {
       const sim::CalcWindow other = d.calc.open({"/Users/seller/Documents/Other.ods", {{"Other", {}}}, {}});
       d.calc.window.field.beforeRequest(1, {Call::setAttributeValue, "AXFocused"},
                                         [calc = d.calc, window = other.window] { calc.cell(window, "A1")->focus(); });
     }},
};
// clang-format on

class CalcRoutes : public CalcDesk, public testing::WithParamInterface<Route> {
 public:
  // A tool's reply, and what it wrote to standard error.
  std::pair<std::string, std::string> withLines(const std::function<std::string()>& tool) {
    StderrCatcher stderrLines;
    const std::string reply = tool();
    std::string written;
    for (const auto& [fd, text] : stderrLines.writes) written += (fd == 2 ? "" : "(not stderr) ") + text;
    return {reply, written};
  }
};

TEST_P(CalcRoutes, TheNameBoxAndTheCursorOverEachFocusBehaviour) {
  const Route& r = GetParam();
  calc.setVariants(r.variants);
  if (r.activationIgnored) {
    calc.open({"/Users/seller/Documents/Other.ods", {{"Other", {}}}, {}});
    calc.app.setVariants({.activation = sim::SyntheticActivation::ignored});
  }
  const std::string row = calcToken(r.typeIntoBox ? "AXComboBox" : "\"B7\"");
  if (r.stage) r.stage(*this);
  calcKeys();
  const auto [reply, lines] = withLines([&] {
    return r.typeIntoBox ? call("type_text", {{"element_token", row}, {"text", r.text}})
                         : call("click", {{"element_token", row}});
  });
  EXPECT_EQ(reply, r.reply);
  EXPECT_EQ(lines, r.lines);
  EXPECT_EQ(calcKeys(), r.keys);
  EXPECT_EQ(calc.cursor(calc.window.window), r.cursor);
  EXPECT_EQ(calcFocus(), r.focus);
  EXPECT_EQ(frontmost(), editor.pid());
  const auto [next, nextLines] = withLines([&] { return call("press_key", {{"key", "return"}}); });
  EXPECT_EQ(next, r.next);
  EXPECT_EQ(calcKeys(), r.nextKeys);
  EXPECT_EQ(nextLines, r.nextLines);
}

INSTANTIATE_TEST_SUITE_P(DriverCalc, CalcRoutes, testing::ValuesIn(kRoutes));

// A formula toolbar of nested panels: the toolbar is looked for up to seven elements above the Name Box,
// and a section up to nine above the control F6 landed on.
TEST_F(DriverCalc, NestedToolbarPanelsAreClimbedUpToTheirBounds) {
  for (const auto& [depth, reply] : {std::pair{std::size_t{5}, std::string("moved the cell cursor to B2.")},
                                     std::pair{std::size_t{6}, std::string(kCalcUnverified)}}) {
    SCOPED_TRACE(depth);
    sim::CalcWindow nested = calc.open(budget(), {.columns = 4, .rows = 4, .nameBoxDepth = depth});
    EXPECT_EQ(call("click", {{"element_token", calcToken("\"B2\"", nested.window)}}), reply);
    EXPECT_EQ(calc.cursor(nested.window), depth == 5 ? "B2" : "A1");
    nested.window.close();
  }
  // F6 lands in the toolbar: the title-bar route first undoes it, once the section is found above the focus.
  calc.setVariants({.direct = CalcRoute::ignored, .f6Landing = sim::F6Landing::toolbar});
  for (const auto& [depth, keys] :
       {std::pair{std::size_t{9}, std::string("f6 shift+f6")}, std::pair{std::size_t{10}, std::string("f6")}}) {
    SCOPED_TRACE(depth);
    sim::CalcWindow nested = calc.open(budget(), {.columns = 4, .rows = 4, .toolbarControlDepth = depth});
    const std::string b2 = calcToken("\"B2\"", nested.window);
    calcKeys();
    EXPECT_EQ(call("click", {{"element_token", b2}}), kNameBoxNoFocus);
    EXPECT_EQ(calcKeys(), keys);
    nested.window.close();
  }
}

// A range name in the Name Box after the move: arrived, since the focused cell is the one asked for.
TEST_F(DriverCalc, AMoveOntoANamedCellArrivesThoughTheBoxShowsTheName) {
  const std::string row = calcToken("\"B4\"");
  EXPECT_EQ(call("click", {{"element_token", row}}), "moved the cell cursor to B4.");
  EXPECT_EQ(text(calc.window.field), "Umsätze");
  EXPECT_EQ(calcFocus(), "B4");
}

// ---------------------------------------------------------------------------------------------------
// Typing into a cell and into the Name Box while the seller types in their editor.

struct SellerCase {
  const char* name;
  const char* tool;
  const char* marker;  // of the row
  std::string reply;
  std::string cursor;  // where Calc's cell cursor is afterwards
};

void PrintTo(const SellerCase& c, std::ostream* out) { *out << c.name; }

const SellerCase kSellerCases[] = {
    {"type_text into a cell", "type_text", "\"B7\"", kCellHolds, "B7"},
    {"type_text into the Name Box", "type_text", "AXComboBox", kNameBoxTyped, "C4"},
    {"set_value on the Name Box", "set_value", "AXComboBox", kNameBoxTyped, "C4"},
};

class CalcWhileTheSellerTypes : public CalcDesk, public testing::WithParamInterface<SellerCase> {};

TEST_P(CalcWhileTheSellerTypes, NothingOfTheSellersIsLost) {
  const SellerCase& c = GetParam();
  const std::string row = calcToken(c.marker);
  const bool intoCell = c.cursor == "B7";
  world().seller().at(now() + 0.2).type("hello world");
  const std::string key = std::string(c.tool) == "set_value" ? "value" : "text";
  EXPECT_EQ(call(c.tool, {{"element_token", row}, {key, intoCell ? "42" : "C4"}}), c.reply);
  performed();
  EXPECT_EQ(text(editorText), "hello world");
  EXPECT_EQ(frontmost(), editor.pid());
  EXPECT_EQ(calc.cursor(calc.window.window), c.cursor);
  if (!intoCell) {
    EXPECT_EQ(calc.entry(calc.window.window, "Budget", "B7"), "Total");
    return;
  }
  // The edit stays open until a key ends it; Return, once the seller pauses, commits it.
  EXPECT_EQ(calc.editing(calc.window.window), std::optional<std::string>("42"));
  wait(3);
  EXPECT_EQ(call("press_key", {{"key", "return"}}), kPressed);
  EXPECT_EQ(calc.entry(calc.window.window, "Budget", "B7"), "42");
}

INSTANTIATE_TEST_SUITE_P(DriverCalc, CalcWhileTheSellerTypes, testing::ValuesIn(kSellerCases));

// ---------------------------------------------------------------------------------------------------
// press_key after the Name Box and on cells.

TEST_F(DriverCalc, TheReturnRightAfterTheNameBoxIsNotSentTwice) {
  const std::string box = calcToken("AXComboBox");
  EXPECT_EQ(call("type_text", {{"element_token", box}, {"text", "C4"}}), kNameBoxTyped);
  calcKeys();
  EXPECT_EQ(call("press_key", {{"key", "return"}, {"element_token", box}}), kPressed);
  EXPECT_EQ(calcKeys(), "");
  EXPECT_EQ(calc.cursor(calc.window.window), "C4");
  EXPECT_EQ(call("press_key", {{"key", "return"}}), kPressed);
  EXPECT_EQ(calcKeys(), "return");
  EXPECT_EQ(calc.cursor(calc.window.window), "C5");
  // A text that brings its own line break: its Return is the agent's, and the next one is sent.
  EXPECT_EQ(call("type_text", {{"element_token", box}, {"text", "D2\n"}}), kNameBoxTyped);
  EXPECT_EQ(calcKeys(), "cmd+a D 2 return");
  EXPECT_EQ(call("press_key", {{"key", "return"}, {"element_token", box}}), kPressed);
  EXPECT_EQ(calcKeys(), "return");
}

// With Calc in front, a click on a cell is an ordinary click: the cell takes focus as any text field does, and no
// Name Box is used.
// A Calc whose focus write on a cell moves the cell cursor there too.
TEST_F(DriverCalc, ACellOfCalcInFrontIsClickedAsAnyRow) {
  calc.setVariants({.cellFocusMovesCursor = true});
  const std::string b7 = calcToken("\"B7\"");
  calc.app.activate();
  settle();
  StderrCatcher stderrLines;
  EXPECT_EQ(call("click", {{"element_token", b7}}), kFocusedIt);
  EXPECT_TRUE(stderrLines.writes.empty());
  EXPECT_EQ(calcKeys(), "");
  EXPECT_EQ(calc.cursor(calc.window.window), "B7");
}

// With Calc in front each tool focuses a cell as any row; Calc must show its cell cursor there before a key
// goes out. Where the focus write leaves the cursor (as by default), nothing is typed: keys would land in
// the cursor's cell A1 instead.
struct FrontCase {
  const char* name;
  bool cursorFollowsFocus;  // the focus write on a cell moves Calc's cell cursor there too
  const char* tool;
  const char* cell;
  Json arguments;
  std::string reply;
  std::string holds;                // the cell's entry afterwards
  std::optional<std::string> edit;  // the edit left open
  std::string cursor;               // where Calc's cell cursor is afterwards
  const char* keys;                 // the keys posted to Calc
};

void PrintTo(const FrontCase& c, std::ostream* out) { *out << c.name; }

std::string notMovedTo(const std::string& address) {
  return "the cell cursor did not move to " + address + ". Type the address into the Name Box and press return.";
}

const FrontCase kFrontCases[] = {
    {"click, cursor stays", false, "click", "C3", Json::object(), notMovedTo("C3"), "", std::nullopt, "A1", ""},
    {"type_text, cursor stays", false, "type_text", "C3", {{"text", "3427\n"}}, notMovedTo("C3"), "", std::nullopt,
     "A1", ""},
    {"press_key, cursor stays", false, "press_key", "C3", {{"key", "x"}}, notMovedTo("C3"), "", std::nullopt, "A1",
     ""},
    {"set_value, cursor stays", false, "set_value", "B2", {{"value", "999"}}, notMovedTo("B2"), "1200", std::nullopt,
     "A1", ""},
    {"type_text, cursor follows", true, "type_text", "C3", {{"text", "3427\n"}}, kSentText, "3427", std::nullopt,
     "C4", "3 4 2 7 return"},
    {"press_key, cursor follows", true, "press_key", "C3", {{"key", "x"}}, kPressed, "", "x", "C3", "x"},
    {"press_key in the foreground, cursor stays", false, "press_key", "C3",
     {{"key", "x"}, {"delivery_mode", "foreground"}}, notMovedTo("C3"), "", std::nullopt, "A1", ""},
    {"press_key in the foreground, cursor follows", true, "press_key", "C3",
     {{"key", "x"}, {"delivery_mode", "foreground"}}, kPressedInForeground, "", "x", "C3", "x"},
    // The cell shows its entry until the edit is committed: the text is answered as sent, as behind the seller.
    {"set_value, cursor follows", true, "set_value", "B2", {{"value", "999"}}, kCellHolds, "1200", "999", "B2",
     "9 9 9"},
};

class CalcInFront : public CalcDesk, public testing::WithParamInterface<FrontCase> {};

TEST_P(CalcInFront, KeysGoToACellOnlyWhereCalcShowsItsCursor) {
  const FrontCase& c = GetParam();
  calc.setVariants({.cellFocusMovesCursor = c.cursorFollowsFocus});
  Json arguments = c.arguments;
  arguments["element_token"] = calcToken("\"" + std::string(c.cell) + "\"");
  calc.app.activate();
  settle();
  calcKeys();
  EXPECT_EQ(call(c.tool, arguments), c.reply);
  EXPECT_EQ(calcKeys(), c.keys);
  EXPECT_EQ(calc.entry(calc.window.window, "Budget", "A1"), "Item");
  EXPECT_EQ(calc.entry(calc.window.window, "Budget", c.cell), c.holds);
  EXPECT_EQ(calc.editing(calc.window.window), c.edit);
  EXPECT_EQ(calc.cursor(calc.window.window), c.cursor);
  EXPECT_EQ(frontmost(), pid());
}

INSTANTIATE_TEST_SUITE_P(DriverCalc, CalcInFront, testing::ValuesIn(kFrontCases));

TEST_F(DriverCalc, AKeyForTheCellThatHoldsTheCursorOrItsOpenEditGoesThere) {
  const std::string b7 = calcToken("\"B7\"");
  // The cursor moved there first: the key needs no Name Box.
  EXPECT_EQ(call("click", {{"element_token", b7}}), "moved the cell cursor to B7.");
  calcKeys();
  {
    StderrCatcher stderrLines;
    EXPECT_EQ(call("press_key", {{"key", "x"}, {"element_token", b7}}), kPressed);
    EXPECT_TRUE(stderrLines.writes.empty());
  }
  EXPECT_EQ(calcKeys(), "x");
  EXPECT_EQ(calc.editing(calc.window.window), std::optional<std::string>("x"));
  // Text typed into the cell leaves its editor open; the next key goes into it, Escape ends it.
  const std::string b2 = calcToken("\"B2\"");
  EXPECT_EQ(call("type_text", {{"element_token", b2}, {"text", "12"}}), kCellHolds);
  calcKeys();
  EXPECT_EQ(call("press_key", {{"key", "3"}, {"element_token", b2}}), kPressed);
  EXPECT_EQ(calcKeys(), "3");
  EXPECT_EQ(calc.editing(calc.window.window), std::optional<std::string>("123"));
  EXPECT_EQ(call("press_key", {{"key", "escape"}, {"element_token", b2}}), kPressed);
  EXPECT_EQ(calc.entry(calc.window.window, "Budget", "B2"), "1200");
  // The edit ended with Escape: a key for B2 now moves nothing, since the cursor holds it.
  const std::string c2 = calcToken("\"C2\"");
  calcKeys();
  EXPECT_EQ(call("press_key", {{"key", "tab"}, {"element_token", b2}}), kPressed);
  EXPECT_EQ(calcKeys(), "\t");
  EXPECT_EQ(calc.cursor(calc.window.window), "C2");
  // Focus left the cell for the Name Box, the sheet shown with no edit: the key goes on through the Name Box.
  EXPECT_EQ(call("press_key", {{"key", "f6"}}), kPressed);
  EXPECT_EQ(calcFocus(), "Name Box");
  calcKeys();
  EXPECT_EQ(call("press_key", {{"key", "x"}, {"element_token", c2}}), kPressed);
  EXPECT_EQ(calcKeys(), "cmd+a C 2 return x");
  EXPECT_EQ(calc.editing(calc.window.window), std::optional<std::string>("x"));
}

// A move that went through after one that failed: the failed move's mark goes, so a bare key with Calc's
// editor open reaches it.
TEST_F(DriverCalc, AMoveThatSucceedsClearsTheMarkOfOneThatFailed) {
  calc.setVariants({.direct = CalcRoute::ignored,
                    .f6 = CalcRoute::late,
                    .f6Landing = sim::F6Landing::toolbar,
                    .titleBar = CalcRoute::ignored});
  EXPECT_EQ(call("click", {{"element_token", calcToken("\"B7\"")}}), kNameBoxNoFocus);
  calc.setVariants({});
  EXPECT_EQ(call("type_text", {{"element_token", calcToken("\"C3\"")}, {"text", "4"}}), kCellHolds);
  calcKeys();
  EXPECT_EQ(call("press_key", {{"key", "return"}}), kPressed);
  EXPECT_EQ(calcKeys(), "return");
  EXPECT_EQ(calc.entry(calc.window.window, "Budget", "C3"), "4");
}

// Focus came back to a cell after a move that failed: the first bare key finds it there and clears the mark,
// so the next bare key goes into the edit the first one opened, though that is no editor of the cell the
// failed move was for.
TEST_F(DriverCalc, ABareKeyThatFoundTheInterruptedFocusClearsItsMark) {
  calc.setVariants({.direct = CalcRoute::ignored,
                    .f6 = CalcRoute::late,
                    .f6Landing = sim::F6Landing::toolbar,
                    .titleBar = CalcRoute::ignored});
  EXPECT_EQ(call("click", {{"element_token", calcToken("\"B7\"")}}), kNameBoxNoFocus);
  EXPECT_EQ(calcFocus(), "AXToolbar");
  calc.setVariants({});
  calc.cell(calc.window.window, "A1")->focus();
  calcKeys();
  EXPECT_EQ(call("press_key", {{"key", "x"}}), kPressed);
  EXPECT_EQ(calcKeys(), "x");
  EXPECT_EQ(call("press_key", {{"key", "y"}}), kPressed);
  EXPECT_EQ(calcKeys(), "y");
  EXPECT_EQ(calc.editing(calc.window.window), std::optional<std::string>("xy"));
  EXPECT_EQ(calc.cursor(calc.window.window), "A1");
}

// Calc's refusals of a cell or Name Box that is not where the tool needs it.
struct Refusal {
  const char* name;
  std::function<std::string(CalcDesk&)> act;  // what led up to the refusal, and the refused call's reply
  std::string reply;
  std::string keys;  // posted by the refused call
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class CalcRefusals : public CalcDesk, public testing::WithParamInterface<Refusal> {};

const Refusal kRefusals[] = {
    {"a formula open in another cell: the address cannot be verified",
     [](CalcDesk& d) {
       EXPECT_EQ(d.call("type_text", {{"element_token", d.calcToken("\"E5\"")}, {"text", "=SUM("}}), kCellHolds);
       const std::string f6 = d.calcToken("\"F6\"");
       d.calcKeys();
       return d.call("click", {{"element_token", f6}});
     },
     kCalcUnverified, ""},
    {"a key for the cell whose open edit lost focus",
     [](CalcDesk& d) {
       d.calc.setVariants({.f6Landing = sim::F6Landing::toolbar});
       const std::string b7 = d.calcToken("\"B7\"");
       EXPECT_EQ(d.call("type_text", {{"element_token", b7}, {"text", "12"}}), kCellHolds);
       EXPECT_EQ(d.call("press_key", {{"key", "f6"}, {"element_token", b7}}), kPressed);
       d.calcKeys();
       return d.call("press_key", {{"key", "3"}, {"element_token", b7}});
     },
     kCalcEditorUnconfirmed, ""},
    {"focus leaves the Name Box while the address is typed",
     [](CalcDesk& d) {
       const std::string b7 = d.calcToken("\"B7\"");
       d.calc.window.field.afterRequest(1, {Call::setAttributeValue, "AXFocused"}, [d = &d] {
         d->world().after(0.005, [d] { d->calc.cell(d->calc.window.window, "A1")->focus(); });
       });
       d.calcKeys();
       return d.call("click", {{"element_token", b7}});
     },
     kNameBoxLostFocus, "cmd+a B"},
    {"focus leaves the Name Box while a text is typed into it",
     [](CalcDesk& d) {
       const std::string box = d.calcToken("AXComboBox");
       d.calc.window.field.afterRequest(1, {Call::setAttributeValue, "AXFocused"}, [d = &d] {
         d->world().after(0.005, [d] { d->calc.cell(d->calc.window.window, "A1")->focus(); });
       });
       d.calcKeys();
       return d.call("type_text", {{"element_token", box}, {"text", "C4"}});
     },
     kNameBoxLostFocus, "cmd+a C"},
    // The second read of the cell's title comes once the cursor has arrived.
    {"focus leaves the cell once the cursor is there, before the text",
     [](CalcDesk& d) {
       const std::string b7 = d.calcToken("\"B7\"");
       sim::Node cell = *d.calc.cell(d.calc.window.window, "B7");
       cell.afterRequest(2, {Call::copyAttributeValue, "AXTitle"},
                         [d = &d] { d->calc.cell(d->calc.window.window, "A1")->focus(); });
       d.calcKeys();
       return d.call("type_text", {{"element_token", b7}, {"text", "9"}});
     },
     kCalcCellLost, "cmd+a B 7 return"},
    // The cursor holds B7; the third read of the cell's title comes once focus was confirmed on it.
    {"focus leaves the cell the key was confirmed for, before the key",
     [](CalcDesk& d) {
       const std::string b7 = d.calcToken("\"B7\"");
       EXPECT_EQ(d.call("click", {{"element_token", b7}}), "moved the cell cursor to B7.");
       sim::Node cell = *d.calc.cell(d.calc.window.window, "B7");
       cell.afterRequest(3, {Call::copyAttributeValue, "AXTitle"},
                         [d = &d] { d->calc.cell(d->calc.window.window, "A1")->focus(); });
       d.calcKeys();
       return d.call("press_key", {{"key", "x"}, {"element_token", b7}});
     },
     "Calc did not confirm focus on the sheet or that cell's editor. Look again before sending a key.", ""},
};

TEST_P(CalcRefusals, NothingMoreIsSentAndTheSellerStaysInFront) {
  const Refusal& r = GetParam();
  EXPECT_EQ(r.act(*this), r.reply);
  EXPECT_EQ(calcKeys(), r.keys);
  EXPECT_EQ(frontmost(), editor.pid());
}

INSTANTIATE_TEST_SUITE_P(DriverCalc, CalcRefusals, testing::ValuesIn(kRefusals));

// A look that paged the sheet and could not give its keys back: the next text for the window first types
// the cursor's address into the Name Box, which hands the keys back to the sheet; once only.
TEST_F(DriverCalc, KeysALookLostAreReclaimedThroughTheNameBoxBeforeTheNextText) {
  calc.setVariants({.cells = sim::CellIdentity::invalid});
  // Filled out to the last column in view, so the look pages right and the focused cell is destroyed.
  const sim::CalcWindow wide =
      calc.open({"/Users/seller/Documents/Wide.ods", {{"Wide", {{"A1", "x"}, {"F1", "y"}, {"J1", "z"}}}}, {}},
                {.columns = 6, .rows = 10});
  const std::uint32_t id = info(wide.window).id;
  driver.call("get_window_state", {{"pid", pid()}, {"window_id", id}});
  calcKeys();
  EXPECT_EQ(call("type_text", {{"window_id", id}, {"text", "5"}}), kCellHolds);
  EXPECT_EQ(calcKeys(), "cmd+a A 1 return 5");
  EXPECT_EQ(call("type_text", {{"window_id", id}, {"text", "6"}}), kCellHolds);
  EXPECT_EQ(calcKeys(), "6");
  EXPECT_EQ(calc.editing(wide.window), "56");
}

// The same with a range's name in the Name Box: typed again it would move the cursor to the range, so the
// keys are not reclaimed through it and the text goes where Calc has its cursor.
TEST_F(DriverCalc, KeysALookLostAreNotReclaimedThroughARangeNameInTheNameBox) {
  calc.setVariants({.cells = sim::CellIdentity::invalid});
  const sim::CalcWindow wide = calc.open(
      {"/Users/seller/Documents/Wide.ods", {{"Wide", {{"A1", "x"}, {"F1", "y"}, {"J1", "z"}}}}, {{"Totals", "B1"}}},
      {.columns = 6, .rows = 10});
  const std::uint32_t id = info(wide.window).id;
  EXPECT_EQ(call("press_key", {{"key", "tab"}, {"window_id", id}}), kPressed);
  EXPECT_EQ(text(wide.field), "Totals");
  driver.call("get_window_state", {{"pid", pid()}, {"window_id", id}});
  calcKeys();
  EXPECT_EQ(call("type_text", {{"window_id", id}, {"text", "5"}}), kCellHolds);
  EXPECT_EQ(calcKeys(), "5");
  EXPECT_EQ(calc.cursor(wide.window), "B1");
  EXPECT_EQ(calc.editing(wide.window), "5");
}

// The same for a key without a row: the Name Box hands the keys back first, and the agent's next Return is
// its own, not taken for the Name Box's.
TEST_F(DriverCalc, KeysALookLostAreReclaimedBeforeAKeyWithoutARow) {
  calc.setVariants({.cells = sim::CellIdentity::invalid});
  const sim::CalcWindow wide =
      calc.open({"/Users/seller/Documents/Wide.ods", {{"Wide", {{"A1", "x"}, {"F1", "y"}, {"J1", "z"}}}}, {}},
                {.columns = 6, .rows = 10});
  driver.call("get_window_state", {{"pid", pid()}, {"window_id", info(wide.window).id}});
  calcKeys();
  EXPECT_EQ(call("press_key", {{"key", "tab"}}), kPressed);
  EXPECT_EQ(calcKeys(), "cmd+a A 1 return \t");
  EXPECT_EQ(calc.cursor(wide.window), "B1");
  EXPECT_EQ(call("press_key", {{"key", "return"}}), kPressed);
  EXPECT_EQ(calcKeys(), "return");
  EXPECT_EQ(calc.cursor(wide.window), "B2");
}

}  // namespace
}  // namespace tolka
