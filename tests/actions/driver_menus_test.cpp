// The right_click and invoke_menu tools on a file browser in the background, while the seller works in
// their editor: a row's context menu listed or chosen from and closed again, and menu-bar commands run
// by their titles without a menu on the screen.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "actions/menu_work.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"
#include "input/guard/guard_desk.h"
#include "platform/events.h"

namespace tolka {
namespace {

using sim::Bounds;
using sim::Call;
using sim::Fault;
using sim::Match;
using sim::Node;
using Strings = std::vector<std::string>;

class MenuToolDesk : public GuardDesk {
 public:
  MenuToolDesk() {
    files = world().app("Finder", "com.apple.finder");
    window = files.window("Documents", {660, 480, 700, 380});
    row = window.staticText("Invoice.pdf", Bounds{20, 40, 200, 20});
    items(row.contextMenu(), {"Open", "Print"});
    // A row whose app offers no "AXShowMenu" for its context menu.
    plain = window.button("Notes.txt", Bounds{20, 80, 200, 20});
    items(plain.contextMenu(), {"Open", "Print"});
    plain.setActions({"AXPress"});
    Node bar = files.menuBar();
    Node file = bar.menuBarItem("File").menu();
    items(file, {"Save", "Export\u2026", "Close"});
    items(file.menuItem("Recent").submenu(), {"Budget.ods"});
    Node edit = bar.menuBarItem("Edit").menu();
    items(edit, {"Copy", "Paste"});
    other = files.window("Archive", {700, 120, 400, 300}, sim::WindowOptions().unfocused());
    otherText = other.staticText("Old.pdf", Bounds{20, 40, 200, 20});
    otherText.contextMenu().menuItem("Open");
    editor.activate();
  }

  void items(Node menu, const Strings& titles) {
    for (const std::string& title : titles) {
      Node item = title == "-" ? menu.separator() : menu.menuItem(title);
      item.onPress([this, title] { ran.push_back(title); });
    }
  }

  std::string token(const std::string& text) {
    const Json look = driver.call("get_window_state", {{"pid", files.pid()}, {"window_id", window.number()}});
    for (const auto& [line, number] : looks::numbersOf(look)) {
      if (line.find(text) != std::string::npos) {
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + std::to_string(number);
      }
    }
    ADD_FAILURE() << "no row holds " << text;
    return {};
  }

  // The call's text, or the message it failed with; the structured items of a listing. Every call leaves
  // the menus as it found them and puts the deadline back.
  std::string call(const std::string& tool, Json arguments) {
    arguments["pid"] = files.pid();
    const std::vector<Node> before = files.openMenus();
    from = world().events().posted().size();
    std::string answer;
    try {
      const Json result = driver.call(tool, arguments);
      answer = result.at("content").at(0).at("text").get<std::string>();
      structured = result.value("structuredContent", Json());
    } catch (const TolkaError& error) {
      answer = error.message;
    }
    settle();
    // The tool that opens a menu closes it again; invoke_menu opens none (what its press does to the
    // app's menus is the app's).
    if (tool == "right_click" && !answer.ends_with(kMenuNotClosed)) {
      EXPECT_EQ(files.openMenus(), before) << answer;
    }
    EXPECT_EQ(axDeadline, std::nullopt);
    return answer;
  }
  // Right buttons that went to the browser.
  int rightClicks() {
    int count = 0;
    const auto& posted = world().events().posted();
    for (std::size_t i = from; i < posted.size(); ++i) {
      if (posted[i].pid == files.pid() && posted[i].event.type == platform::kCGEventRightMouseDown) ++count;
    }
    return count;
  }
  Strings actions(const std::string& name) {
    Strings found;
    for (const sim::Request& r : world().requests(Match(Call::performAction, name))) found.push_back(r.name);
    return found;
  }

  Driver driver;
  sim::App files;
  Node window;
  Node row;
  Node plain;
  Node other;
  Node otherText;
  Strings ran;
  Json structured;
  std::size_t from = 0;
};

struct RightClick {
  const char* name;
  std::string rowText;
  Json extra;
  std::function<void(MenuToolDesk&)> stage;
  std::string answer;
  Strings ran = {};
  int rightClicks = 0;
};

void PrintTo(const RightClick& r, std::ostream* os) { *os << r.name; }

class RightClicks : public MenuToolDesk, public ::testing::WithParamInterface<RightClick> {};

TEST_P(RightClicks, ListOrChooseAndLeaveNoMenu) {
  const RightClick& r = GetParam();
  Json arguments = r.extra;
  arguments["element_token"] = token(r.rowText);
  if (r.stage) r.stage(*this);
  EXPECT_EQ(call("right_click", arguments), r.answer);
  EXPECT_EQ(ran, r.ran);
  EXPECT_EQ(rightClicks(), r.rightClicks);
  EXPECT_EQ(GuardDesk::text(editorText), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RightClicks,
    ::testing::Values(
        RightClick{"ListsByShowMenu", "Invoice.pdf", Json::object(), nullptr, "Open\nPrint"},
        RightClick{"ChoosesTrimmed",
                   "Invoice.pdf",
                   {{"choose", "\u00a0print\u2028\n"}},
                   nullptr,
                   "chose \"Print\".",
                   {"Print"}},
        RightClick{"ChoosesByBeginning", "Invoice.pdf", {{"choose", "PR"}}, nullptr, "chose \"Print\".", {"Print"}},
        RightClick{"BlankChoiceLists", "Invoice.pdf", {{"choose", " \n "}}, nullptr, "Open\nPrint"},
        RightClick{"RightClicksWithoutShowMenu", "Notes.txt", Json::object(), nullptr, "Open\nPrint", {}, 1},
        RightClick{"RightClicksWhenShowMenuIsRefused",
                   "Invoice.pdf",
                   Json::object(),
                   [](MenuToolDesk& d) {
                     d.row.inject(
                         Fault::error(platform::kAXErrorActionUnsupported, Match(Call::performAction, "AXShowMenu")));
                   },
                   "Open\nPrint",
                   {},
                   1},
        RightClick{"NoNamedItems", "Invoice.pdf", Json::object(),
                   [](MenuToolDesk& d) {
                     for (Node item : d.row.contextMenu().children()) item.destroy();
                     d.row.contextMenu().separator();
                   },
                   "the menu had no named items."},
        RightClick{"MenuAlreadyOpen", "Invoice.pdf", Json::object(), [](MenuToolDesk& d) { d.otherText.showMenu(); },
                   kMenuAlreadyOpen}),
    [](const ::testing::TestParamInfo<RightClick>& info) { return std::string(info.param.name); });

// The seller types "o" and Return in their editor while right_click's menu is up in Finder, which is in the
// background. Where the seller's keys still go to the app in front, the editor gets them and the listing
// stands. Where the open menu takes them, as by default, "o" highlights Open and Return runs it, with the
// editor given nothing; the agent is told that focus and ownership changed and the menu may be open, not
// that the seller ran Open.
TEST_F(MenuToolDesk, TheSellerTypingWhileRightClicksMenuIsUp) {
  struct Case {
    sim::OpenMenuInput input;
    std::string answer;
    std::string editor;
    Strings ran;
  };
  for (const Case& c : {Case{sim::OpenMenuInput::queued, "Open\nPrint", "o\n", {}},
                        Case{sim::OpenMenuInput::takesHardware,
                             std::string(kFocusChanged) + " " + kMenuNotClosed + " " + kOwnershipChanged,
                             "",
                             {"Open"}}}) {
    SCOPED_TRACE(static_cast<int>(c.input));
    files.setVariants({.openMenuInput = c.input});
    const std::string rowToken = token("Invoice.pdf");
    world().afterRequest(1, Match(Call::performAction, "AXShowMenu"), [this] { seller().type("o\n"); });
    EXPECT_EQ(call("right_click", {{"element_token", rowToken}}), c.answer);
    performed();
    settle();
    EXPECT_EQ(GuardDesk::text(editorText), c.editor);
    EXPECT_EQ(ran, c.ran);
    EXPECT_TRUE(files.openMenus().empty());
    editorText.setValue(std::string());
    ran.clear();
    sellerBack();
  }
}

TEST_F(MenuToolDesk, RightClickAnswersTheItemsAsStructuredContent) {
  EXPECT_EQ(call("right_click", {{"element_token", token("Invoice.pdf")}}), "Open\nPrint");
  EXPECT_EQ(structured.at("items"), Json({"Open", "Print"}));
  row.contextMenu().children().at(0).destroy();
  row.contextMenu().children().at(0).destroy();
  EXPECT_EQ(call("right_click", {{"element_token", token("Invoice.pdf")}}), "the menu had no named items.");
  EXPECT_EQ(structured.at("items"), Json::array());
}

// An app may accept the press of a disabled item and ignore it: such an item is not pressed, and neither
// tool reports it as run. An item whose state cannot be read is pressed.
TEST_F(MenuToolDesk, ADisabledItemIsNeitherRunNorChosen) {
  files.setVariants({.menus = sim::MenuIdentity::kept});
  Node paste = files.menuBar().children().at(1).menu().children().at(1);
  Node print = row.contextMenu().children().at(1);
  const auto presses = [&] {
    Strings found = actions("AXPress");
    for (const std::string& pick : actions("AXPick")) found.push_back(pick);
    return found;
  };
  paste.setEnabled(false);
  print.setEnabled(false);
  EXPECT_EQ(call("invoke_menu", {{"path", {"Edit", "Paste"}}}),
            "the app could not run \"Paste\". Check whether it is enabled.");
  EXPECT_EQ(call("right_click", {{"element_token", token("Invoice.pdf")}, {"choose", "print"}}),
            "the app could not choose \"Print\". Look again for an enabled item.");
  EXPECT_EQ(presses(), Strings{});

  paste.setEnabled(true);
  print.setEnabled(true);
  for (Node item : {paste, print}) {
    item.inject(Fault::error(platform::kAXErrorFailure, Match(Call::copyAttributeValue, "AXEnabled")));
  }
  EXPECT_EQ(call("invoke_menu", {{"path", {"Edit", "Paste"}}}), "ran Edit > Paste.");
  EXPECT_EQ(call("right_click", {{"element_token", token("Invoice.pdf")}, {"choose", "print"}}), "chose \"Print\".");
  EXPECT_EQ(ran, (Strings{"Paste", "Print"}));
  EXPECT_EQ(GuardDesk::text(editorText), "");
}

struct Command {
  const char* name;
  Json path;
  std::function<void(MenuToolDesk&, Json& arguments)> stage;
  std::string answer;
  Strings ran = {};
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

class Commands : public MenuToolDesk, public ::testing::WithParamInterface<Command> {};

TEST_P(Commands, RunByTheirTitlesWithoutAMenuOnTheScreen) {
  const Command& c = GetParam();
  Json arguments = {{"path", c.path}};
  if (c.stage) c.stage(*this, arguments);
  const std::size_t shown = world().requests(Match(Call::performAction, "AXShowMenu")).size();
  EXPECT_EQ(call("invoke_menu", arguments), c.answer);
  EXPECT_EQ(ran, c.ran);
  EXPECT_EQ(world().requests(Match(Call::performAction, "AXShowMenu")).size(), shown);
  EXPECT_EQ(actions("AXCancel"), Strings{}) << "no menu was opened to close";
}

void withWindow(MenuToolDesk& d, Json& arguments) { arguments["window_id"] = d.window.number(); }

INSTANTIATE_TEST_SUITE_P(
    Paths, Commands,
    ::testing::Values(
        Command{"Runs", {"File", "Save"}, nullptr, "ran File > Save.", {"Save"}},
        Command{
            "IgnoresCaseAndEllipsis", {" file ", "export..."}, nullptr, "ran  file  > export....", {"Export\u2026"}},
        Command{"RunsInASubmenu",
                {"File", "Recent", "budget.ods"},
                nullptr,
                "ran File > Recent > budget.ods.",
                {"Budget.ods"}},
        Command{"OneEntryIsNoPath", {"Save"}, nullptr, "give a menu path with a command, such as File > Print."},
        Command{"AnEllipsisIsNoEntry",
                {"File", " \u2026 "},
                nullptr,
                "give a menu path with a command, such as File > Print."},
        Command{"NotAList", "File", nullptr, "give a menu path with a command, such as File > Print."},
        Command{"UnknownEntry",
                {"File", "Print"},
                nullptr,
                "could not identify \"Print\" in that menu. Look up its menu path again."},
        Command{"AmbiguousEntry",
                {"File", "save"},
                [](MenuToolDesk& d, Json&) { d.items(d.files.menuBar().children().at(0).menu(), {"Save\u2026"}); },
                "could not identify \"save\" in that menu. Look up its menu path again."},
        Command{"InnerEntryWithoutSubmenu",
                {"File", "Save", "Now"},
                nullptr,
                "\"Save\" has no submenu there. Look up the path again."},
        Command{"LastEntryWithSubmenu",
                {"File", "Recent"},
                nullptr,
                "that item opens a submenu. Include the command inside it."},
        Command{"PicksWhereTheItemOffersAXPick",
                {"File", "Close"},
                [](MenuToolDesk& d, Json&) {
                  Node close = d.files.menuBar().children().at(0).menu().children().at(2);
                  close.setActions({"AXPick", "AXPress", "AXCancel"});
                  close.inject(Fault::ignored(Match(Call::performAction, "AXPress")));
                },
                "ran File > Close.",
                {"Close"}},
        Command{"RefusedPress",
                {"Edit", "Paste"},
                [](MenuToolDesk& d, Json&) {
                  d.files.menuBar().children().at(1).menu().children().at(1).inject(
                      Fault::error(platform::kAXErrorActionUnsupported, Match(Call::performAction)));
                },
                "the app could not run \"Paste\". Check whether it is enabled."},
        Command{"WithItsWindow", {"Edit", "Copy"}, withWindow, "ran Edit > Copy.", {"Copy"}},
        Command{"WithItsWindowAndItsOwnMenuOpen",
                {"Edit", "Copy"},
                [](MenuToolDesk& d, Json& arguments) {
                  withWindow(d, arguments);
                  d.row.showMenu();
                },
                "ran Edit > Copy.",
                {"Copy"}},
        Command{"AnotherWindowsMenuOpen",
                {"Edit", "Copy"},
                [](MenuToolDesk& d, Json& arguments) {
                  withWindow(d, arguments);
                  d.otherText.showMenu();
                },
                kMenuWindowOwner},
        Command{"WithoutAWindowOpenMenusAreNotLookedAt",
                {"Edit", "Copy"},
                [](MenuToolDesk& d, Json&) { d.otherText.showMenu(); },
                "ran Edit > Copy.",
                {"Copy"}},
        Command{"FocusedWindowIsAnother",
                {"Edit", "Copy"},
                [](MenuToolDesk& d, Json& arguments) {
                  arguments["window_id"] = d.other.number();
                  // The window is made key, then the app moves its focus back before the press.
                  d.files.setVariants({.activation = sim::SyntheticActivation::honoured});
                  d.world().beforeRequest(1, Match(Call::copyAttributeValue, "AXMenuBar"), [&d] { d.window.focus(); });
                },
                kMenuWindow}),
    [](const ::testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

TEST_F(MenuToolDesk, AnAppWithoutAMenuBarSaysSo) {
  sim::App bare = world().app("Helper", "com.example.helper");
  bare.window("Panel", {100, 100, 300, 200});
  editor.activate();
  wait(3);
  EXPECT_EQ(outcome([&] {
              driver.call("invoke_menu", {{"pid", bare.pid()}, {"path", {"File", "Save"}}});
            }),
            "this app has no menu bar.");
}

// An app that turns slow (every request 0.4 s) once the tool works its menus runs out of the menu's
// 3 s, and the deadline is put back afterwards (checked by `call`). right_click's menu is up by then,
// and its closing, with 0.7 s for requests of 0.4 s, cannot be confirmed: the agent is told to dismiss it.
TEST_F(MenuToolDesk, ASlowAppRunsOutOfTheMenuTime) {
  const std::string rowToken = token("Invoice.pdf");
  world().beforeRequest(1, Match(Call::performAction, "AXShowMenu"), [this] { files.setLatency(0.4); });
  const double start = now();
  EXPECT_EQ(call("right_click", {{"element_token", rowToken}}),
            std::string("the menu lookup stopped. ") + kMenuNotClosed);
  const std::vector<sim::Request> polls = world().requests(Match(Call::copyAttributeValue, "AXChildren"));
  EXPECT_LE(polls.back().time, start + 3.0 + kMenuCleanupSeconds) << "no menu request after the closing's time";
  files.setLatency(0);
  files.closeMenus();
  sellerBack();
  world().beforeRequest(1, Match(Call::copyAttributeValue, "AXMenuBar"), [this] { files.setLatency(0.4); });
  EXPECT_EQ(call("invoke_menu", {{"path", {"File", "Recent", "Budget.ods"}}}), kMenuTimeout);
  EXPECT_EQ(ran, Strings{});
}

// The seller types in their editor while each tool works the browser's menus: every key lands there.
// Where the open menu takes the seller's keys instead, TheSellerTypingWhileRightClicksMenuIsUp shows what
// the agent is told.
TEST_F(MenuToolDesk, TheSellerTypingLosesNothing) {
  files.setVariants({.openMenuInput = sim::OpenMenuInput::queued});
  const std::vector<std::pair<std::string, Json>> calls = {
      {"right_click", {{"element_token", token("Invoice.pdf")}}},
      {"invoke_menu", {{"path", {"File", "Save"}}}},
  };
  const Strings answers = {"Open\nPrint", "ran File > Save."};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].first);
    editorText.setValue(std::string());
    // The seller starts once the tool's focus change has passed (that waits for a pause in their input).
    world().seller().at(now() + 0.2).type("menus stay out of my way");
    EXPECT_EQ(call(calls[i].first, calls[i].second), answers[i]);
    performed();
    EXPECT_EQ(GuardDesk::text(editorText), "menus stay out of my way");
    sellerBack();
  }
  EXPECT_EQ(ran, Strings{"Save"});
}

}  // namespace
}  // namespace tolka
