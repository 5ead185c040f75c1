// The tools that are built, driven through the real binary on its built-in demo desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/sentences.h"
#include "e2e/server_process.h"

namespace {

using tolka::Json;
using tolka::kAppGone;
using tolka::kTyped;

// Starts the server binary afresh for each test and checks its tools both by their JSON answers
// and by what a later look at the desktop shows. The usual path is to find an application's pid,
// read a window with get_window_state, turn a row of that outline into an element token, pass the
// token to an acting tool and read the window again. GoogleTest builds a new fixture per test, so
// no edit, click or clipboard write carries over to the next one. expectCleanExit closes the
// server's input, so it has to come after a test's last call.
class DemoDesktopBinary : public tolka::e2e::ToolCallTest {
 protected:
  // Asks the server anew on each call, so it also sees an application launched during the test.
  // ADD_FAILURE does not stop the test: when the name is not listed, the caller goes on with pid 0
  // and the test still counts as failed.
  int pidOf(const std::string& name) {
    const Json apps = call("list_apps", Json::object());
    for (const Json& app : apps.at("structuredContent").at("apps")) {
      if (app.at("name") == name) return app.at("pid").get<int>();
    }
    ADD_FAILURE() << name << " is not running";
    return 0;
  }
  // Gives the first window whose title matches exactly. Unlike pidOf it records no failure when
  // there is none, so a caller must assert the result before it dereferences it.
  std::optional<long> windowTitled(int pid, const std::string& title) {
    const Json windows = call("list_windows", {{"pid", pid}});
    for (const Json& window : windows.at("structuredContent").at("windows")) {
      if (window.at("title") == title) return window.at("window_id").get<long>();
    }
    return std::nullopt;
  }
  // The seller's own application is the only one in front.
  void expectNotesInFront() {
    const Json apps = call("list_apps", Json::object());
    for (const Json& app : apps.at("structuredContent").at("apps")) {
      // Comparing two truth values checks both directions at once: Notes has to be active, and any
      // other application in the list has to be inactive.
      EXPECT_EQ(app.at("active"), app.at("name") == "Notes") << app.at("name");
    }
  }
  // Returns a copy, so the outline may outlive the answer it came from. An answer without
  // structuredContent makes `at` throw, which GoogleTest reports as a failure of the test.
  static std::string tree(const Json& look) {
    return look.at("structuredContent").at("tree_markdown").get<std::string>();
  }
  // The token of the first row whose line holds `text`.
  static std::string token(const Json& look, const std::string& text) {
    std::istringstream lines(tree(look));
    // Matches an indented row such as `  - [12] AXButton "Bold"` and captures the 12. Rows without
    // a number in brackets do not match.
    const std::regex numbered(R"(^ *- \[(\d+)\] (.*)$)");
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      // Both conditions must hold on the same line, so a line that holds the text but has no
      // number is passed over. The first hit wins: the text has to be specific enough to tell the
      // wanted row from earlier ones, which is why callers often include the role and the quotes.
      if (std::regex_match(line, match, numbered) && line.find(text) != std::string::npos) {
        // The token joins the look's snapshot id and the row number with a colon: row 12 of a
        // snapshot called `s1` gives `s1:12`. A row number therefore has a meaning only together
        // with the look it was read from.
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + match[1].str();
      }
    }
    ADD_FAILURE() << "no row holds " << text << " in\n" << tree(look);
    return "";
  }
  // Reads the first content item, where the tools put their sentence for both successes and
  // refusals. It does not look at isError, so a test can compare a refusal's wording with it too.
  static std::string text(const Json& result) { return result.at("content").at(0).at("text").get<std::string>(); }
  // The token of the numbered row nearest above the line that holds `text` (a cell above its label).
  static std::string tokenAbove(const Json& look, const std::string& text) {
    std::istringstream lines(tree(look));
    const std::regex numbered(R"(^ *- \[(\d+)\] .*$)");
    // Carries the last row number seen from line to line, since the label usually stands on a
    // later line than the cell that is to be dragged.
    std::string number;
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      // The number is updated before the text is searched for, so a numbered line that itself
      // holds the text yields its own number and not that of the row before it.
      if (std::regex_match(line, match, numbered)) number = match[1].str();
      // Text that appears before the first numbered row has nothing above it to name, so the
      // search goes on to a later occurrence.
      if (line.find(text) != std::string::npos && !number.empty()) {
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + number;
      }
    }
    ADD_FAILURE() << "no row above " << text << " in\n" << tree(look);
    return "";
  }
};

TEST_F(DemoDesktopBinary, ListsTheAppsAndAnAppsWindowsFrontToBack) {
  const Json apps = call("list_apps", Json::object());
  // `value` accepts an answer that leaves isError out, as a success may. The refusal further down
  // is read with `at`, which insists that the key is there.
  ASSERT_FALSE(apps.value("isError", false)) << apps.dump();
  EXPECT_EQ(apps.at("content").at(0).at("text"), "Finder\nTextEdit\nChromium\nLibreOffice\nNotes");
  // Filled in by the loop and asserted after it, because the next request dereferences it.
  std::optional<int> textEdit;
  for (const Json& app : apps.at("structuredContent").at("apps")) {
    EXPECT_EQ(app.at("running"), true);
    EXPECT_EQ(app.at("active"), app.at("name") == "Notes") << "the seller's own app is in front";
    if (app.at("name") == "TextEdit") {
      EXPECT_EQ(app.at("bundle_id"), "com.apple.TextEdit");
      textEdit = app.at("pid").get<int>();
    }
  }
  // An ASSERT and not an EXPECT: going on would dereference an empty optional.
  ASSERT_TRUE(textEdit);

  const Json windows = call("list_windows", {{"pid", *textEdit}});
  ASSERT_FALSE(windows.value("isError", false)) << windows.dump();
  EXPECT_EQ(windows.at("content").at(0).at("text"), "");
  const Json& list = windows.at("structuredContent").at("windows");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0).at("title"), "Untitled");
  EXPECT_EQ(list.at(0).at("is_on_screen"), true);
  EXPECT_GT(list.at(0).at("window_id").get<long>(), 0);
  EXPECT_GT(list.at(0).at("z_index").get<long>(), 0);
  // Only the presence of the key is checked here, not its value.
  EXPECT_TRUE(list.at(0).contains("is_focused"));

  // A pid that no demo application is expected to have. The refusal arrives as an ordinary result
  // with isError set; a JSON-RPC error without a result would make `call` throw instead.
  const Json gone = call("list_windows", {{"pid", 99999}});
  EXPECT_EQ(gone.at("isError"), true);
  EXPECT_EQ(gone.at("content").at(0).at("text"), kAppGone);

  expectCleanExit();
}

TEST_F(DemoDesktopBinary, LaunchesPreviewWithTheInvoiceBehindTheSeller) {
  const Json opened =
      call("launch_app", {{"name", "Preview"}, {"urls", {"file:///Users/seller/Documents/Invoice.pdf"}}});
  ASSERT_FALSE(opened.value("isError", false)) << opened.dump();
  EXPECT_EQ(opened.at("content").at(0).at("text"), "opened Preview.");
  // Uses the pid from the launch answer itself, which shows that the answer is enough to go on
  // with and that no search through list_apps is needed.
  const Json windows = call("list_windows", {{"pid", opened.at("structuredContent").at("pid")}});
  ASSERT_FALSE(windows.value("isError", false)) << windows.dump();
  EXPECT_EQ(windows.at("structuredContent").at("windows").at(0).at("title"), "Invoice.pdf");
  const Json apps = call("list_apps", Json::object());
  // The five applications keep their earlier order and the launched one is added at the end.
  EXPECT_EQ(apps.at("content").at(0).at("text"), "Finder\nTextEdit\nChromium\nLibreOffice\nNotes\nPreview");
  for (const Json& app : apps.at("structuredContent").at("apps")) {
    EXPECT_EQ(app.at("active"), app.at("name") == "Notes") << "the seller's own app stays in front";
  }
  expectCleanExit();
}

TEST_F(DemoDesktopBinary, ClicksAndTypesInBackgroundWindowsWhileNotesStaysInFront) {
  const int textEdit = pidOf("TextEdit");
  // Both tokens below come from this one look. The text area's is used after the click on Bold has
  // already changed the window, so the test also relies on a token outliving such a change.
  const Json look = call("get_window_state", {{"pid", textEdit}});
  const Json bold = call("click", {{"pid", textEdit}, {"element_token", token(look, R"(AXButton "Bold")")}});
  EXPECT_FALSE(bold.value("isError", false)) << bold.dump();
  expectNotesInFront();
  // The text has letters outside ASCII, so finding it again in the next look also checks that
  // UTF-8 passes unharmed through the request, the application and the outline.
  const Json typed =
      call("type_text", {{"pid", textEdit}, {"element_token", token(look, "AXTextArea")}, {"text", "héllo wörld"}});
  EXPECT_EQ(text(typed), kTyped) << typed.dump();
  const Json after = call("get_window_state", {{"pid", textEdit}});
  EXPECT_NE(tree(after).find("héllo wörld"), std::string::npos) << tree(after);
  // The window's title shows the edit: it is plain `Untitled` on a fresh desktop and gains the
  // suffix once the document has been changed.
  EXPECT_NE(tree(after).find("Untitled — Edited"), std::string::npos) << "Bold was pressed:\n" << tree(after);
  expectNotesInFront();

  const int chromium = pidOf("Chromium");
  // This look serves twice: its outline gives the token of the name field, and its window and
  // snapshot ids say which picture the click's coordinates belong to.
  const Json page = call("get_window_state", {{"pid", chromium}, {"include_screenshot", true}});
  const Json name =
      call("type_text", {{"pid", chromium}, {"element_token", token(page, "Full name")}, {"text", "Ada"}});
  EXPECT_EQ(text(name), kTyped) << name.dump();
  expectNotesInFront();
  // The Submit button's middle, in the pixels of the window's screenshot (two per point).
  const Json submit = call("click", {{"pid", chromium},
                                     {"window_id", page.at("structuredContent").at("window_id")},
                                     {"snapshot_id", page.at("structuredContent").at("snapshot_id")},
                                     {"x", 180},
                                     {"y", 2 * (400 + 14)}});
  EXPECT_FALSE(submit.value("isError", false)) << submit.dump();
  const Json placed = call("get_window_state", {{"pid", chromium}});
  // The name has to be there still after the order is placed, so the click must not have reset the
  // field that was typed into before it.
  EXPECT_NE(tree(placed).find("Ada"), std::string::npos) << tree(placed);
  EXPECT_NE(tree(placed).find("Thank you, your order is placed."), std::string::npos) << tree(placed);
  expectNotesInFront();
  expectCleanExit();
}

TEST_F(DemoDesktopBinary, ALookAtTheBudgetListsItsSheetsCells) {
  const Json look = call("get_window_state", {{"pid", pidOf("LibreOffice")}});
  ASSERT_FALSE(look.value("isError", false)) << look.dump();
  // The outline is kept once and searched many times below, so that the checks speak of the same
  // look.
  const std::string rows = tree(look);
  for (const char* shown : {"Budget.ods - LibreOffice Calc", "AXTable \"Budget\"", "Name Box", "Rent", "Jan", "1200"}) {
    EXPECT_NE(rows.find(shown), std::string::npos) << shown << " in\n" << rows;
  }
  // The view shows A1:J24; the reader paged in the rest of the used area, up to N32, with their values.
  for (const char* beyond :
       {"AXTextField \"N1\" (Total)", "AXTextField \"A31\" (Misc)", "AXTextField \"N2\" (14400)"}) {
    EXPECT_NE(rows.find(beyond), std::string::npos) << beyond << " in\n" << rows;
  }
  EXPECT_NE(rows.find("AXStaticText \"(255 of these cells are out of view; their rows work the same)\""),
            std::string::npos)
      << rows;
  // The default max_elements ends the outline inside the sheet, and its last row says so.
  EXPECT_EQ(rows.substr(rows.rfind('\n') + 1), std::string("- AXStaticText \"(") + tolka::kLookOverBudget + ")\"")
      << rows;
  // Collects each scroll bar's text from its role to the end of its line, one per line, so that
  // two looks can be compared by their bars alone. On a last line without a line feed the length
  // is computed from npos, and substr cuts it to what is left.
  const auto bars = [](const std::string& outline) {
    std::string found;
    for (std::size_t at = outline.find("AXScrollBar"); at != std::string::npos;
         at = outline.find("AXScrollBar", at + 1)) {
      found += outline.substr(at, outline.find('\n', at) - at) + "\n";
    }
    return found;
  };
  // Expects exactly two bars, both at 0. Cells beyond the view were read during this look, so a
  // view left scrolled would show here as another number.
  EXPECT_EQ(bars(rows), "AXScrollBar (0)\nAXScrollBar (0)\n") << "both bars back at the origin:\n" << rows;
  // A second look has to find the bars as the first one left them, so that repeated looks do not
  // move the view step by step.
  const Json again = call("get_window_state", {{"pid", pidOf("LibreOffice")}});
  EXPECT_EQ(bars(tree(again)), bars(rows));
  expectNotesInFront();
  expectCleanExit();
}

TEST_F(DemoDesktopBinary, ClicksASheetTabOfTheBudgetWhileNotesStaysInFront) {
  const int calc = pidOf("LibreOffice");
  const Json look = call("get_window_state", {{"pid", calc}});
  // A sheet tab appears in the outline as a radio button, and the click on it is answered with a
  // sentence of its own rather than the plain `clicked.`.
  const Json switched = call("click", {{"pid", calc}, {"element_token", token(look, R"(AXRadioButton "Income")")}});
  EXPECT_EQ(text(switched), "switched to the sheet.") << switched.dump();
  // Looks again, because the earlier outline still describes the sheet that was shown before the
  // click.
  const std::string rows = tree(call("get_window_state", {{"pid", calc}}));
  EXPECT_NE(rows.find(R"(AXTable "Income")"), std::string::npos) << rows;
  // Checks the tab as well as the table, so the tab's selected state and the sheet on view have to
  // agree.
  EXPECT_NE(rows.find(R"(AXRadioButton "Income" (1, selected))"), std::string::npos) << rows;
  expectNotesInFront();
  expectCleanExit();
}

TEST_F(DemoDesktopBinary, TypesIntoABudgetCellWhileNotesStaysInFront) {
  const int calc = pidOf("LibreOffice");
  const Json look = call("get_window_state", {{"pid", calc}});
  // The quotes around C3 keep the search from stopping at a cell such as C30. The text ends in a
  // line feed, and the expected answer is kSentText, not the kTyped that a text area gives.
  const Json typed =
      call("type_text", {{"pid", calc}, {"element_token", token(look, R"(AXTextField "C3")")}, {"text", "777\n"}});
  EXPECT_EQ(text(typed), tolka::kSentText) << typed.dump();
  expectNotesInFront();
  const std::string after = tree(call("get_window_state", {{"pid", calc}}));
  // The answer only says that the text was sent; this look shows that the cell took it, without
  // the line feed.
  EXPECT_NE(after.find(R"(AXTextField "C3" (777))"), std::string::npos) << after;
  expectNotesInFront();
  // The cursor went there through the Name Box, focused directly.
  expectCleanExit("calc-focus direct\n");
}

// Hover brings LibreOffice to the front, and the menu shows the Income sheet: a cell typed into then is
// focused as any row, and its text goes there only where Calc's cell cursor follows.
TEST_F(DemoDesktopBinary, TypesIntoACellOfCalcInFrontOnlyWhereItsCursorIs) {
  const int calc = pidOf("LibreOffice");
  const Json first = call("get_window_state", {{"pid", calc}});
  // Hover is used for its side effect on the order of the applications, so this test does not
  // check afterwards that Notes is in front.
  const Json hovered = call("hover", {{"pid", calc}, {"element_token", token(first, R"(AXButton "Function Wizard")")}});
  ASSERT_FALSE(hovered.value("isError", false)) << hovered.dump();
  const Json next = call("invoke_menu", {{"pid", calc}, {"path", {"Sheet", "Navigate", "To Next Sheet"}}});
  // `rfind` with position 0 tests for a prefix. The steps after this need the menu command to have
  // run, hence the ASSERT.
  ASSERT_EQ(text(next).rfind("ran ", 0), 0U) << next.dump();
  // The first look describes the sheet shown before the menu command, so the cell's token is taken
  // from a new one.
  const Json look = call("get_window_state", {{"pid", calc}});
  ASSERT_NE(tree(look).find(R"(AXTable "Income")"), std::string::npos) << tree(look);
  const Json typed =
      call("type_text", {{"pid", calc}, {"element_token", token(look, R"(AXTextField "H4")")}, {"text", "3427\n"}});
  // Two outcomes are allowed: the text was sent, or the tool declined because the cell cursor did
  // not follow. The checks below hold the sheet to whichever answer was given.
  const bool sent = text(typed) == tolka::kSentText;
  if (!sent) {
    EXPECT_EQ(text(typed), "the cell cursor did not move to H4. Type the address into the Name Box and press return.")
        << typed.dump();
  }
  const std::string after = tree(call("get_window_state", {{"pid", calc}}));
  // A1 must keep its heading in both cases. Text that went to the wrong cell while the cursor
  // stayed at the sheet's start would overwrite it.
  EXPECT_NE(after.find(R"(AXTextField "A1" (Source))"), std::string::npos) << after;
  // Compares two truth values: H4 shows 3427 exactly when the answer said that the text was sent.
  // A false success and a false refusal both fail here.
  EXPECT_EQ(after.find(R"(AXTextField "H4" (3427))") != std::string::npos, sent) << after;
  // With no argument standard error has to be empty, so the `calc-focus direct` line that the
  // background tests expect must not appear here.
  expectCleanExit();
}

TEST_F(DemoDesktopBinary, ATotalOutOfViewFollowsAnEditOfTheBudget) {
  const int calc = pidOf("LibreOffice");
  const Json look = call("get_window_state", {{"pid", calc}});
  // Pins the total before the edit, so that the later check shows a change and not a value that
  // was there from the start.
  ASSERT_NE(tree(look).find(R"(AXTextField "N4" (1854))"), std::string::npos) << tree(look);
  // The search text includes the old value 94, so finding the row also confirms the amount that
  // the new total is worked out from.
  const Json typed = call(
      "type_text", {{"pid", calc}, {"element_token", token(look, R"(AXTextField "B4" (94))")}, {"text", "1000\n"}});
  EXPECT_EQ(text(typed), tolka::kSentText) << typed.dump();
  const std::string after = tree(call("get_window_state", {{"pid", calc}}));
  EXPECT_NE(after.find(R"(AXTextField "B4" (1000))"), std::string::npos) << after;
  // Replacing 94 by 1000 in B4 moves the total from 1854 to 1854 - 94 + 1000 = 2760. Column N lies
  // to the right of the visible A to J, so a value remembered from the first look would still say
  // 1854.
  EXPECT_NE(after.find(R"(AXTextField "N4" (2760))"), std::string::npos) << "N lies out of view:\n" << after;
  expectNotesInFront();
  // Standard error is compared as a whole, so the line has to appear exactly once and nothing may
  // stand beside it.
  expectCleanExit("calc-focus direct\n");
}

TEST_F(DemoDesktopBinary, WorksTextEditsMenusWhileNotesStaysInFront) {
  const int textEdit = pidOf("TextEdit");
  // The path is given as a list of titles from the menu bar down, and the answer repeats it joined
  // by ` > `.
  const Json bold = call("invoke_menu", {{"pid", textEdit}, {"path", {"Format", "Font", "Bold"}}});
  EXPECT_EQ(text(bold), "ran Format > Font > Bold.") << bold.dump();
  expectNotesInFront();
  // Taken after Bold has run, and used for both right-clicks below.
  const Json look = call("get_window_state", {{"pid", textEdit}});
  EXPECT_NE(tree(look).find("Untitled — Edited"), std::string::npos) << "Bold ran:\n" << tree(look);

  // A right-click is refused while a menu is open in the app: each one after the other shows that none
  // was left open.
  for (int i = 0; i < 2; ++i) {
    const Json items = call("right_click", {{"pid", textEdit}, {"element_token", token(look, "AXTextArea")}});
    EXPECT_EQ(text(items), "Cut\nCopy\nPaste") << items.dump();
    // The items are given twice, as lines of text and as a list, and both forms have to agree in
    // wording and order.
    EXPECT_EQ(items.at("structuredContent").at("items"), Json({"Cut", "Copy", "Paste"})) << items.dump();
    expectNotesInFront();
  }
  // A last menu command after the right-clicks shows that the menu bar still works once the
  // context menus have come and gone.
  const Json again = call("invoke_menu", {{"pid", textEdit}, {"path", {"Edit", "Select All"}}});
  EXPECT_EQ(text(again), "ran Edit > Select All.") << again.dump();
  expectNotesInFront();
  expectCleanExit();
}

TEST_F(DemoDesktopBinary, PutsTheSellersCopyBackAfterUsingTheClipboardWhileNotesStaysInFront) {
  const Json saved = call("clipboard_save", Json::object());
  EXPECT_EQ(text(saved), "saved the clipboard.") << saved.dump();
  // Kept as Json so that it can be passed back unchanged as if_change_count. It is converted to a
  // number only where arithmetic is needed.
  const Json sellers = saved.at("structuredContent").at("change_count");

  // One less than the saved count stands for a clipboard that has changed since. If the save
  // reported 7, this write claims 6 and has to be refused.
  const Json stale = call("clipboard_write", {{"text", "Order 1042"}, {"if_change_count", sellers.get<long>() - 1}});
  EXPECT_EQ(stale.at("isError"), true) << stale.dump();
  EXPECT_EQ(text(stale),
            "the clipboard changed since it was saved, so nothing was written over the newer copy. Try again.");
  // The whole structured answer is compared, so the seller's text must be untouched by the refused
  // write and no further key may come with it.
  EXPECT_EQ(call("clipboard_read", Json::object()).at("structuredContent"), Json({{"text", "bread"}}));

  const Json written = call("clipboard_write", {{"text", "Order 1042"}, {"if_change_count", sellers}});
  EXPECT_EQ(text(written), "copied.") << written.dump();
  const Json count = written.at("structuredContent").at("change_count");
  // A write raises the count by exactly one. From a saved count of 7 the write leads to 8, and the
  // restore below to 9.
  EXPECT_EQ(count, sellers.get<long>() + 1);
  EXPECT_EQ(call("clipboard_read", Json::object()).at("structuredContent"), Json({{"text", "Order 1042"}}));

  // The token names the saved contents, while the count is the one from the write and not from the
  // save: the restore goes ahead because nothing has changed the clipboard since the server's own
  // write.
  const Json restored =
      call("clipboard_restore", {{"token", saved.at("structuredContent").at("token")}, {"if_change_count", count}});
  EXPECT_EQ(text(restored), "restored the clipboard.") << restored.dump();
  // Putting the old contents back is itself a change, so the count goes up once more and does not
  // return to the saved one.
  EXPECT_EQ(restored.at("structuredContent"), Json({{"restored", true}, {"change_count", count.get<long>() + 1}}));
  EXPECT_EQ(call("clipboard_read", Json::object()).at("structuredContent"), Json({{"text", "bread"}}));
  expectCleanExit();
}

// Command-A goes to TextEdit as keys, where Select All takes it: the next text replaces all there was.
TEST_F(DemoDesktopBinary, PressesCommandAInTextEditWhileNotesStaysInFront) {
  const int textEdit = pidOf("TextEdit");
  const Json look = call("get_window_state", {{"pid", textEdit}});
  // One token serves for both texts; the area is not looked up again in between.
  const std::string area = token(look, "AXTextArea");
  EXPECT_EQ(text(call("type_text", {{"pid", textEdit}, {"element_token", area}, {"text", "Dear Sir"}})), kTyped);
  // Names no element, so the keys go to the application and not to a chosen row.
  const Json all = call("press_key", {{"pid", textEdit}, {"key", "a"}, {"modifiers", {"cmd"}}});
  EXPECT_EQ(text(all), "pressed.") << all.dump();
  expectNotesInFront();
  EXPECT_EQ(text(call("type_text", {{"pid", textEdit}, {"element_token", area}, {"text", "Hello"}})), kTyped);
  const Json after = call("get_window_state", {{"pid", textEdit}});
  EXPECT_NE(tree(after).find("Hello"), std::string::npos) << tree(after);
  // Both checks are needed. Had Command-A selected nothing, the area would hold the two texts side
  // by side, and the search for the new one alone would still succeed.
  EXPECT_EQ(tree(after).find("Dear Sir"), std::string::npos) << "Select All chose the old text:\n" << tree(after);
  expectNotesInFront();
  expectCleanExit();
}

// A click on TextEdit's Format menu leaves the menu up. A key meant for the text then either reaches the
// text or is refused, never taken by the menu; Escape closes the menu, and the next key reaches the text.
TEST_F(DemoDesktopBinary, AMenuTheClickOpenedTakesNoKeyMeantForTheText) {
  const int textEdit = pidOf("TextEdit");
  const Json look = call("get_window_state", {{"pid", textEdit}});
  // Read before the menu opens, so the token names the text area and can be used while the menu is
  // up.
  const std::string area = token(look, "AXTextArea");
  const Json opened = call("click", {{"pid", textEdit}, {"element_token", token(look, R"(AXMenuBarItem "Format")")}});
  EXPECT_EQ(text(opened), tolka::kOpenedMenu) << opened.dump();
  // Refused although the request names the text area, because with the menu open the key could end
  // up there.
  const Json refused = call("press_key", {{"pid", textEdit}, {"element_token", area}, {"key", "x"}});
  EXPECT_EQ(text(refused), tolka::kMenuTakesKeys) << refused.dump();
  // Escape is let through with the same token, since closing the menu is the way out of the
  // refusal above.
  const Json closed = call("press_key", {{"pid", textEdit}, {"element_token", area}, {"key", "escape"}});
  EXPECT_EQ(text(closed), "closed the menu.") << closed.dump();
  const Json pressed = call("press_key", {{"pid", textEdit}, {"element_token", area}, {"key", "y"}});
  EXPECT_EQ(text(pressed), "pressed.") << pressed.dump();
  const Json after = call("get_window_state", {{"pid", textEdit}});
  EXPECT_EQ(tree(after).find("open menu"), std::string::npos) << tree(after);
  // The closing quote makes the match exact: had the refused x reached the text after all, the
  // area would read `xy` and this would fail.
  EXPECT_NE(tree(after).find(R"(AXTextArea "y")"), std::string::npos) << "only the key after Escape:\n" << tree(after);
  expectNotesInFront();
  expectCleanExit();
}

TEST_F(DemoDesktopBinary, ScrollsFindersLongListWhileNotesStaysInFront) {
  const int finder = pidOf("Finder");
  const Json look = call("get_window_state", {{"pid", finder}});
  // Shows that the later invoice is out of the outline at the start, so that finding it afterwards
  // has to come from the scroll.
  EXPECT_EQ(tree(look).find("Invoice 1030.pdf"), std::string::npos) << tree(look);
  // The cell that holds the invoice's name is the numbered row.
  std::string cell;
  std::istringstream lines(tree(look));
  const std::regex numbered(R"(^ *- \[(\d+)\] AXCell.*$)");
  // Stops at the line with the invoice's name, leaving the number of the last cell above it.
  // Unlike tokenAbove it counts only AXCell rows, so another numbered row in between does not take
  // the cell's place.
  for (std::string line; std::getline(lines, line) && line.find("Invoice 1003.pdf") == std::string::npos;) {
    std::smatch match;
    if (std::regex_match(line, match, numbered)) cell = match[1].str();
  }
  ASSERT_FALSE(cell.empty()) << tree(look);
  const std::string row = look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + cell;
  const Json scrolled = call("scroll", {{"pid", finder}, {"element_token", row}, {"direction", "down"}, {"amount", 3}});
  EXPECT_EQ(text(scrolled), "scrolled.") << scrolled.dump();
  expectNotesInFront();
  const Json later = call("get_window_state", {{"pid", finder}});
  EXPECT_NE(tree(later).find("Invoice 1030.pdf"), std::string::npos) << tree(later);
  // The early invoice has to be gone as well: the list moved, and did not merely grow in the
  // outline.
  EXPECT_EQ(tree(later).find("Invoice 1003.pdf"), std::string::npos) << tree(later);
  expectCleanExit();
}

// The one tool that brings its app forward: Finder comes to the front and shows the button's tooltip.
TEST_F(DemoDesktopBinary, HoversFindersBackButtonAndReadsItsTooltip) {
  const int finder = pidOf("Finder");
  const Json look = call("get_window_state", {{"pid", finder}});
  const Json hovered = call("hover", {{"pid", finder}, {"element_token", token(look, R"(AXButton "Back")")}});
  // The whole sentence is compared, so the tooltip has to arrive in the same answer as the hover.
  EXPECT_EQ(text(hovered),
            "pointed at it: the app is in front and the pointer rests there. tooltip: See folders you viewed "
            "previously")
      << hovered.dump();
  const Json apps = call("list_apps", Json::object());
  for (const Json& app : apps.at("structuredContent").at("apps")) {
    // The counterpart of expectNotesInFront, with Finder as the one active application.
    EXPECT_EQ(app.at("active"), app.at("name") == "Finder") << app.at("name");
  }
  expectCleanExit();
}

// A fresh look after each call shows the value the control holds.
TEST_F(DemoDesktopBinary, SetsValuesWhileNotesStaysInFront) {
  const int chromium = pidOf("Chromium");
  const Json page = call("get_window_state", {{"pid", chromium}});
  // The values in this test come as a number, a truth value and a string, and set_value has to
  // take each of them for the control it is given to.
  const Json quantity = call(
      "set_value", {{"pid", chromium}, {"element_token", token(page, R"(AXIncrementor "Quantity")")}, {"value", 3}});
  EXPECT_EQ(text(quantity), "set.") << quantity.dump();
  expectNotesInFront();
  const Json order = call("get_window_state", {{"pid", chromium}});
  EXPECT_NE(tree(order).find(R"(AXIncrementor "Quantity" (3))"), std::string::npos) << tree(order);

  const int finder = pidOf("Finder");
  // The panel is a second window of Finder, so its id has to be found by title and passed along
  // with each look at it.
  const std::optional<long> panel = windowTitled(finder, "View Options");
  ASSERT_TRUE(panel);
  const Json options = call("get_window_state", {{"pid", finder}, {"window_id", *panel}});
  const Json info =
      call("set_value",
           {{"pid", finder}, {"element_token", token(options, R"(AXCheckBox "Show item info")")}, {"value", true}});
  EXPECT_EQ(text(info), "set.") << info.dump();
  // Here the number is sent as the string "96"; the slider has to end at 96 all the same.
  const Json size = call(
      "set_value", {{"pid", finder}, {"element_token", token(options, R"(AXSlider "Icon size")")}, {"value", "96"}});
  EXPECT_EQ(text(size), "set.") << size.dump();
  expectNotesInFront();
  const Json after = call("get_window_state", {{"pid", finder}, {"window_id", *panel}});
  EXPECT_NE(tree(after).find(R"(AXCheckBox "Show item info" (on))"), std::string::npos) << tree(after);
  EXPECT_NE(tree(after).find(R"(AXSlider "Icon size" (96))"), std::string::npos) << tree(after);
  expectCleanExit();
}

// A control that does not hold what was written is read back: the page's check box takes no value and is
// pressed; Finder's slider and the page's quantity keep their bounds, and the answer names what they hold.
TEST_F(DemoDesktopBinary, SetValueAnswersWithWhatTheControlHolds) {
  const int chromium = pidOf("Chromium");
  const Json page = call("get_window_state", {{"pid", chromium}});
  const Json gift = call(
      "set_value", {{"pid", chromium}, {"element_token", token(page, R"(AXCheckBox "Gift wrap")")}, {"value", true}});
  EXPECT_EQ(text(gift), "set.") << gift.dump();
  // 25 lies above the field's upper bound, so the control settles at 20. The call is still
  // answered as a success, with a sentence that names the value held.
  const Json quantity = call(
      "set_value", {{"pid", chromium}, {"element_token", token(page, R"(AXIncrementor "Quantity")")}, {"value", 25}});
  EXPECT_EQ(text(quantity), "set to 20, the nearest value this control takes.") << quantity.dump();
  const Json order = call("get_window_state", {{"pid", chromium}});
  // Looks at the page itself, so the answers above are checked against the controls and not only
  // against their own wording.
  EXPECT_NE(tree(order).find(R"(AXCheckBox "Gift wrap" (on))"), std::string::npos) << tree(order);
  EXPECT_NE(tree(order).find(R"(AXIncrementor "Quantity" (20))"), std::string::npos) << tree(order);

  const int finder = pidOf("Finder");
  const std::optional<long> panel = windowTitled(finder, "View Options");
  ASSERT_TRUE(panel);
  const Json options = call("get_window_state", {{"pid", finder}, {"window_id", *panel}});
  // The slider stops at 128 when 200 is asked for, and the answer has to name 128.
  const Json size = call(
      "set_value", {{"pid", finder}, {"element_token", token(options, R"(AXSlider "Icon size")")}, {"value", 200}});
  EXPECT_EQ(text(size), "set to 128, the nearest value this control takes.") << size.dump();
  const Json after = call("get_window_state", {{"pid", finder}, {"window_id", *panel}});
  EXPECT_NE(tree(after).find(R"(AXSlider "Icon size" (128))"), std::string::npos) << tree(after);
  expectNotesInFront();
  expectCleanExit();
}

TEST_F(DemoDesktopBinary, ChoosesTheCountryOnTheOrderFormWhileNotesStaysInFront) {
  const int chromium = pidOf("Chromium");
  const Json page = call("get_window_state", {{"pid", chromium}});
  // The pop-up button is found by the country it shows now. The new one is given in lower case,
  // while the page shows `Norway`, so the choice is matched without regard to case.
  const Json set =
      call("set_value",
           {{"pid", chromium}, {"element_token", token(page, R"(AXPopUpButton "Sweden")")}, {"value", "norway"}});
  EXPECT_EQ(text(set), "set.") << set.dump();
  expectNotesInFront();
  const Json again = call("get_window_state", {{"pid", chromium}});
  EXPECT_NE(tree(again).find(R"(AXPopUpButton "Norway")"), std::string::npos) << tree(again);
  expectNotesInFront();
  expectCleanExit();
}

TEST_F(DemoDesktopBinary, DragsAFinderRowUpTheListWhileNotesStaysInFront) {
  const int finder = pidOf("Finder");
  const Json look = call("get_window_state", {{"pid", finder}});
  // The name stands on a line below its cell, and the cell is the row that can be dragged, so both
  // ends are found with tokenAbove.
  const Json dragged = call(
      "drag",
      {{"pid", finder}, {"from_token", tokenAbove(look, "Invoice.pdf")}, {"to_token", tokenAbove(look, "Budget.ods")}});
  EXPECT_EQ(text(dragged), "dragged.") << dragged.dump();
  expectNotesInFront();
  const std::string after = tree(call("get_window_state", {{"pid", finder}}));
  // Offsets in the outline stand for places in the list. The two comparisons together give the
  // order Invoice.pdf, Budget.ods, Letter.rtf.
  EXPECT_LT(after.find("Invoice.pdf"), after.find("Budget.ods")) << after;
  EXPECT_LT(after.find("Budget.ods"), after.find("Letter.rtf")) << after;
  expectCleanExit();
}

// Finder's four documents, in the order its list shows them; one that went into the folder is not listed.
std::vector<std::string> documents(const std::string& outline) {
  // The offset comes first in the pair, so that sorting the pairs sorts by place in the list and
  // not by name.
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const char* name : {"Archive", "Budget.ods", "Letter.rtf", "Invoice.pdf"}) {
    // The quotes are part of the search, so a name counts only as a whole label and not as a piece
    // of a longer one.
    const std::size_t at = outline.find('"' + std::string(name) + '"');
    if (at != std::string::npos) found.emplace_back(at, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& [at, name] : found) names.push_back(name);
  return names;
}

// One document dragged by its cell onto another's, on a fresh desktop each.
class FinderDragBinary : public DemoDesktopBinary,
                         public testing::WithParamInterface<std::pair<std::string, std::string>> {};

// The dragged row takes the place of the row it is dropped on, or goes into the folder.
TEST_P(FinderDragBinary, DraggingADocumentOntoAnotherMovesItThere) {
  const auto& [from, to] = GetParam();
  const int finder = pidOf("Finder");
  const Json look = call("get_window_state", {{"pid", finder}});
  const std::vector<std::string> before = documents(tree(look));
  // The expected order is worked out from this one, so a different start would make the rest of
  // the test meaningless.
  ASSERT_EQ(before, (std::vector<std::string>{"Archive", "Budget.ods", "Letter.rtf", "Invoice.pdf"})) << tree(look);
  const Json dragged =
      call("drag", {{"pid", finder}, {"from_token", tokenAbove(look, from)}, {"to_token", tokenAbove(look, to)}});
  EXPECT_EQ(text(dragged), "dragged.") << dragged.dump();
  std::vector<std::string> expected = before;
  std::erase(expected, from);
  // A document dropped on the folder leaves the list, so three names remain and nothing is put
  // back.
  if (to != "Archive") {
    // The index is taken from the list before the removal. Budget.ods onto Invoice.pdf: index 3,
    // inserted into Archive, Letter.rtf, Invoice.pdf, so it lands last. Invoice.pdf onto
    // Budget.ods: index 1, so it lands right after Archive. The largest index is 3, which is the
    // end of the shortened list and still a valid place to insert.
    expected.insert(expected.begin() + (std::find(before.begin(), before.end(), to) - before.begin()), from);
  }
  const std::string after = tree(call("get_window_state", {{"pid", finder}}));
  EXPECT_EQ(documents(after), expected) << after;
  expectNotesInFront();
  expectCleanExit();
}

// Four names give 4 * 3 = 12 pairs. Both directions of a pair are included, since dragging up and
// dragging down shift the other rows differently.
std::vector<std::pair<std::string, std::string>> orderedPairs() {
  const std::vector<std::string> names = {"Archive", "Budget.ods", "Letter.rtf", "Invoice.pdf"};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& from : names) {
    for (const std::string& to : names) {
      if (from != to) pairs.emplace_back(from, to);
    }
  }
  return pairs;
}

INSTANTIATE_TEST_SUITE_P(EveryOrderedPair, FinderDragBinary, testing::ValuesIn(orderedPairs()),
                         [](const testing::TestParamInfo<std::pair<std::string, std::string>>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the dots are taken out: Budget.ods and Archive give
                           // `BudgetodsOntoArchive`.
                           std::string name = info.param.first + "Onto" + info.param.second;
                           std::erase(name, '.');
                           return name;
                         });

// A click on Submit by its pixels in the window's picture, the first thing the agent does on a fresh desktop.
class SubmitPixelClickBinary : public DemoDesktopBinary, public testing::WithParamInterface<int> {};

TEST_P(SubmitPixelClickBinary, ThePageThanksForTheOrder) {
  const int chromium = pidOf("Chromium");
  // No other action comes before the click, so the ids and the picture describe the desktop as it
  // started.
  const Json page = call("get_window_state", {{"pid", chromium}, {"include_screenshot", true}});
  ASSERT_FALSE(page.value("isError", false)) << page.dump();
  // The Submit button's middle as drawn, two pixels per point.
  const Json submit = call("click", {{"pid", chromium},
                                     {"window_id", page.at("structuredContent").at("window_id")},
                                     {"snapshot_id", page.at("structuredContent").at("snapshot_id")},
                                     {"x", 180},
                                     {"y", 828}});
  // Stricter than a missing isError: the exact sentence is expected, and the look after it has to
  // show that the page reacted.
  EXPECT_EQ(text(submit), "clicked.") << submit.dump();
  const std::string after = tree(call("get_window_state", {{"pid", chromium}}));
  EXPECT_NE(after.find("Thank you, your order is placed."), std::string::npos) << after;
  expectNotesInFront();
  expectCleanExit();
}

// Range leaves out its end, so this gives 1, 2 and 3: three runs, each with a fixture and a server
// of its own.
INSTANTIATE_TEST_SUITE_P(ThreeFreshDesktops, SubmitPixelClickBinary, testing::Range(1, 4));

}  // namespace
