// A click on one of Calc's sheet tabs while the seller works in their editor: the keys that step from
// sheet to sheet, the Navigate menu command where the keys do nothing or cannot reach the window, the
// sheet the window shows afterwards, and the tabs left to the ordinary click routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "base/json.h"
#include "input/guard/guard_desk.h"
#include "platform/sim/calc.h"

namespace tolka {
namespace {

using sim::Call;
using Strings = std::vector<std::string>;

constexpr int kPageUp = 116;
constexpr int kPageDown = 121;
constexpr const char* kNotChanged =
    "the sheet did not change. invoke_menu with the path Sheet > Navigate > To Next Sheet (or To Previous Sheet) "
    "and this window's window_id switches it.";

sim::CalcDocument budget() {
  return {"/Users/seller/Documents/Budget.ods",
          {{"Budget", {{"A1", "Rent"}, {"B1", "1200"}}}, {"Income", {{"A1", "Salary"}}}, {"Notes", {}}},
          {}};
}

class CalcTabsDesk : public GuardDesk {
 public:
  CalcTabsDesk() {
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
    calc = world().calc(budget(), {.x = 620, .y = 520, .columns = 4, .rows = 6}, {});
    editor.activate();
    wait(3);
  }

  Json withPid(Json arguments, pid_t pid) const {
    arguments["pid"] = pid;
    return arguments;
  }
  // The token of the first row of a fresh look at the window whose text holds `text`.
  std::string token(pid_t pid, std::uint32_t window, const std::string& text) {
    const Json look = driver.call("get_window_state", withPid({{"window_id", window}}, pid));
    for (const auto& [line, number] : looks::numbersOf(look)) {
      if (line.find(text) != std::string::npos) {
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + std::to_string(number);
      }
    }
    ADD_FAILURE() << "no row holds " << text;
    return {};
  }
  std::string tab(const std::string& sheet) {
    return token(calc.app.pid(), calc.window.window.number(), "AXRadioButton \"" + sheet + "\"");
  }

  // The click's reply or failure; the world's journal is read from its start on.
  std::string click(const std::string& row, pid_t pid) {
    keysFrom = world().events().posted().size();
    requestsFrom = world().requests().size();
    began = now();
    std::string answer;
    try {
      answer = driver.call("click", withPid({{"element_token", row}}, pid)).at("content").at(0).at("text");
    } catch (const TolkaError& error) {
      answer = error.message;
    }
    ended = now();
    return answer;
  }
  // The sheet keys posted to `pid` since the click began, with the seconds after it began.
  std::vector<std::pair<std::string, double>> sheetKeys(pid_t pid) {
    std::vector<std::pair<std::string, double>> found;
    const std::vector<sim::PostedEvent> posted = world().events().posted();
    for (std::size_t i = keysFrom; i < posted.size(); ++i) {
      const sim::EventRecord& e = posted[i].event;
      const auto code = e.integer(platform::kCGKeyboardEventKeycode);
      if (posted[i].pid != pid || e.type != platform::kCGEventKeyDown) continue;
      if (code != kPageUp && code != kPageDown) continue;
      const bool command = (e.flags & kCommand) != 0;
      found.emplace_back(std::string(command ? "cmd+" : "") + (code == kPageUp ? "pageup" : "pagedown"),
                         posted[i].time - began);
    }
    return found;
  }
  Strings keyNames(pid_t pid) {
    Strings names;
    for (const auto& [name, at] : sheetKeys(pid)) names.push_back(name);
    return names;
  }
  // The menu items Calc was asked to run since the click began, with the seconds after it began.
  std::vector<std::pair<std::string, double>> menuRuns() {
    std::vector<std::pair<std::string, double>> found;
    const std::vector<sim::Request> all = world().requests();
    for (std::size_t i = requestsFrom; i < all.size(); ++i) {
      const sim::Request& r = all[i];
      if (r.call != Call::performAction || r.element.pid != calc.app.pid()) continue;
      if (r.name != "AXPress" && r.name != "AXPick") continue;
      if (orNone([&] { return axString(platform::Element(r.element), "AXRole"); }) != "AXMenuItem") continue;
      const auto title = orNone([&] { return axString(platform::Element(r.element), "AXTitle"); });
      found.emplace_back(title ? *title : std::string("?"), r.time - began);
    }
    return found;
  }
  Strings menuNames() {
    Strings names;
    for (const auto& [name, at] : menuRuns()) names.push_back(name);
    return names;
  }
  Driver driver;
  sim::Calc calc;
  std::size_t keysFrom = 0;
  std::size_t requestsFrom = 0;
  double began = 0;
  double ended = 0;
};

// One click on a tab of the Budget window, which lies behind another Calc document.
struct TabCase {
  const char* name;
  std::size_t start;  // the sheet selected before
  const char* clicked;
  sim::CalcVariants variants;
  bool minimized;
  bool menuIgnored;  // the Navigate commands answer and change nothing
  std::string reply;
  Strings keys;   // sent to Calc
  Strings menus;  // run in Calc
  const char* shownAfter;
  // A look before the click paged the sheet and could not give Calc's focus back.
  bool lookLostKeys = false;
};

void PrintTo(const TabCase& c, std::ostream* out) { *out << c.name; }

class CalcTabSwitch : public CalcTabsDesk, public ::testing::WithParamInterface<TabCase> {};

const Strings kTwoDown = {"cmd+pagedown", "cmd+pagedown"};
const Strings kTwoNext = {"To Next Sheet", "To Next Sheet"};

INSTANTIATE_TEST_SUITE_P(
    Rows, CalcTabSwitch,
    ::testing::Values(
        TabCase{"alreadySelected", 1, "Income", {}, false, false, "it was already selected.", {}, {}, "Income"},
        TabCase{"twoRight", 0, "Notes", {}, false, false, "switched to the sheet.", kTwoDown, {}, "Notes"},
        TabCase{"twoLeft",
                2,
                "Budget",
                {},
                false,
                false,
                "switched to the sheet.",
                {"cmd+pageup", "cmd+pageup"},
                {},
                "Budget"},
        TabCase{"keysIgnored",
                0,
                "Notes",
                {.sheetKeys = false},
                false,
                false,
                "switched to the sheet.",
                kTwoDown,
                kTwoNext,
                "Notes"},
        // Minimised: no key reaches it, and the menu command never runs, as nothing makes the window key; the
        // agent is pointed at invoke_menu, which meets the same.
        TabCase{"offScreen", 0, "Notes", {}, true, false, kNotChanged, {}, {}, "Budget"},
        TabCase{"nothingChanges",
                0,
                "Notes",
                {.sheetKeys = false},
                false,
                true,
                kNotChanged,
                {"cmd+pagedown"},
                {"To Next Sheet"},
                "Budget"},
        TabCase{"nothingChangesOffScreen", 0, "Income", {}, true, true, kNotChanged, {}, {}, "Budget"},
        TabCase{"afterALookThatLostTheKeys",
                0,
                "Notes",
                {.cells = sim::CellIdentity::invalid},
                false,
                false,
                "switched to the sheet.",
                kTwoDown,
                {},
                "Notes",
                true}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

TEST_P(CalcTabSwitch, StepsSheetBySheetByKeysElseByTheMenuInTheClickedWindow) {
  const TabCase& c = GetParam();
  const char* sheets[] = {"Budget", "Income", "Notes"};
  const pid_t pid = calc.app.pid();
  const sim::CalcWindow plan = calc.open({"/Users/seller/Documents/Plan.ods", {{"Plan", {}}, {"Later", {}}}, {}},
                                         {.x = 700, .y = 560, .columns = 4, .rows = 6});
  editor.activate();
  wait(3);
  if (c.start != 0) {
    ASSERT_EQ(click(tab(sheets[c.start]), pid), "switched to the sheet.");
  }
  ASSERT_EQ(calc.sheet(calc.window.window), sheets[c.start]);
  if (c.lookLostKeys) {
    // The cursor out at E1, past the first columns: the look pages from the origin and E1's element goes.
    calc.setVariants(c.variants);
    const std::string box = token(pid, calc.window.window.number(), "AXComboBox");
    driver.call("type_text", withPid({{"element_token", box}, {"text", "E1"}}, pid));
  }
  const std::string row = tab(c.clicked);
  calc.setVariants(c.variants);
  if (c.minimized) calc.window.window.minimize();
  if (c.menuIgnored) calc.app.inject(sim::Fault::ignored(sim::Match(Call::performAction)));
  const auto window = calc.window.window.element();
  driver.interruptedCalcFocus[window] = {calc.window.table.element(), "B1"};

  EXPECT_EQ(click(row, pid), c.reply);
  EXPECT_EQ(keyNames(pid), c.keys);
  EXPECT_EQ(menuNames(), c.menus);
  EXPECT_EQ(calc.sheet(calc.window.window), c.shownAfter);
  EXPECT_EQ(calc.sheet(plan.window), "Plan");
  EXPECT_EQ(driver.interruptedCalcFocus.contains(window), c.reply != "switched to the sheet.");
  EXPECT_EQ(world().frontmost(), editor.pid());

  if (c.lookLostKeys) {
    // The Name Box took the cursor's address and Return before the first sheet key.
    Strings before;
    const std::vector<sim::PostedEvent> posted = world().events().posted();
    for (std::size_t i = keysFrom; i < posted.size(); ++i) {
      const sim::EventRecord& e = posted[i].event;
      if (posted[i].pid != pid || e.type != platform::kCGEventKeyDown) continue;
      const auto code = e.integer(platform::kCGKeyboardEventKeycode);
      if (code == kPageDown) break;
      if (code >= 54 && code <= 63) continue;
      std::u16string typed =
          e.unicode.empty() ? world().keyboard().typed(static_cast<std::uint16_t>(code), 0) : e.unicode;
      const std::string name = code == 36 ? "return" : platform::fromUtf16(typed);
      before.push_back(((e.flags & kCommand) ? "cmd+" : "") + name);
    }
    EXPECT_EQ(before, (Strings{"cmd+a", "E", "1", "return"}));
  }

  if (c.reply == "it was already selected.") {
    const std::vector<sim::PostedEvent> posted = world().events().posted();
    EXPECT_TRUE(std::none_of(posted.begin() + static_cast<std::ptrdiff_t>(keysFrom), posted.end(),
                             [&](const sim::PostedEvent& e) { return e.pid == pid; }));
  }

  // Each step gives the keys 1 s before the menu command, and the menu command 1 s more.
  const auto keys = sheetKeys(pid);
  const auto menus = menuRuns();
  for (std::size_t i = 0; i < menus.size() && i < keys.size(); ++i) {
    EXPECT_NEAR(menus[i].second - keys[i].second, 1.0, 0.05) << i;
  }
  if (c.reply == kNotChanged && !(keys.empty() && menus.empty())) {
    const double stepBegan = keys.empty() ? menus.front().second : keys.front().second;
    EXPECT_NEAR(ended - began - stepBegan, keys.empty() ? 1.0 : 2.0, 0.3);
  }
}

// Radio buttons the switch leaves to the ordinary click routes: they send no sheet key and run no menu.
TEST_F(CalcTabsDesk, OtherRadioButtonsGoByTheOrdinaryClickRoutes) {
  // Mail's own tab strip, whose tabs, like Calc's, take no press and show which one is selected.
  const std::vector<sim::Node> mailTabs =
      mailWindow.tabGroup({"Inbox", "Sent"}, 0, sim::Bounds{20, 200, 240, 60}).children();
  for (sim::Node mailTab : mailTabs) {
    mailTab.setActions({});
    mailTab.set("AXSelected", mailTab.key() == mailTabs[0].key());
  }
  struct Case {
    const char* name;
    std::function<void()> stage;
    pid_t pid;
    std::function<std::string()> row;
    std::string reply;
  };
  const Case cases[] = {
      {"another app's radio button", [] {}, mail.pid(),
       [&] { return token(mail.pid(), mailWindow.number(), "AXRadioButton \"Sent\""); }, "clicked."},
      {"a Calc radio button that is no tab", [&] { calc.window.tabs[2].remove("AXSubrole"); }, calc.app.pid(),
       [&] { return tab("Notes"); }, "clicked."},
      {"a Calc tab that can be pressed", [&] { calc.window.tabs[1].setActions({"AXPress"}); }, calc.app.pid(),
       [&] { return tab("Income"); }, "pressed \"Income\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.stage();
    EXPECT_EQ(click(c.row(), c.pid), c.reply);
    EXPECT_EQ(keyNames(c.pid), Strings{});
    EXPECT_EQ(menuNames(), Strings{});
    sellerBack();
  }
}

// The seller types on while Calc steps through its sheets behind the editor: every character lands in
// the editor, which stays in front.
TEST_F(CalcTabsDesk, TheSellerTypingMeanwhileKeepsEveryCharacterAndTheEditorInFront) {
  const std::string row = tab("Notes");
  world().after(0.01, [this] { world().seller().at(platform::uptime()).type("Dear Anna,"); });
  const std::string reply = click(row, calc.app.pid());
  performed();
  EXPECT_EQ(text(editorText), "Dear Anna,");
  EXPECT_EQ(world().frontmost(), editor.pid());
  EXPECT_EQ(reply, "switched to the sheet.");
  EXPECT_EQ(calc.sheet(calc.window.window), "Notes");
  EXPECT_EQ(calc.entry(calc.window.window, "Budget", "A1"), "Rent");
}

// The seller acting during a step whose keys did nothing: the menu command's refusal by the guard is the
// answer, not a sheet that did not change.
TEST_F(CalcTabsDesk, TheGuardsRefusalOfTheMenuCommandIsPassedOn) {
  calc.setVariants({.sheetKeys = false});
  const std::string row = tab("Income");
  world().after(0.5, [this] { world().seller().at(platform::uptime()).type("Dear Anna,"); });
  EXPECT_EQ(click(row, calc.app.pid()), kRecentInput);
  EXPECT_EQ(calc.sheet(calc.window.window), "Budget");
  EXPECT_EQ(world().frontmost(), editor.pid());
}

}  // namespace
}  // namespace tolka
