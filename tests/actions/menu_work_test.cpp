// Working a menu of a file browser in the background while the seller works in their editor: the menu
// that the caller's gesture opens is checked, listed or picked from, and always closed again; every
// scenario ends with the menus that were open before it, or says that it could not confirm the closing.
#include "actions/menu_work.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/sentences.h"
#include "input/guard/guard_desk.h"

namespace tolka {
namespace {

using sim::Bounds;
using sim::Call;
using sim::Fault;
using sim::Match;
using sim::Node;

// A std::string, so that scenarios can append it to a literal with + and expectClosedAsBefore can
// test an answer for this ending.
const std::string kNotClosed = kMenuNotClosed;

// The fixture stages one app with two windows that can each open a menu, so a scenario can put a
// menu of the wrong window in the way. A scenario describes its task as a MenuWork and passes it
// to run(), which turns the outcome into one string and checks the closing rule.
class MenuDesk : public GuardDesk {
 public:
  MenuDesk() {
    files = world().app("Finder", "com.apple.finder");
    // setVariants takes its settings as one value, so the scenarios that add a fill delay name the
    // menu identity again beside it.
    files.setVariants({.menus = sim::MenuIdentity::kept});
    window = files.window("Documents", {660, 480, 700, 380});
    popUp = window.popUpButton("Small", {"Small", "Large"}, Bounds{20, 40, 120, 24});
    row = window.staticText("Invoice.pdf", Bounds{20, 80, 200, 20});
    other = files.window("Archive", {700, 120, 400, 300}, sim::WindowOptions().unfocused());
    otherText = other.staticText("Old.pdf", Bounds{20, 40, 200, 20});
    // The title is the one many scenarios choose, so a refusal of this menu cannot be put down to
    // a missing item. It has no press handler: a pick that landed here would leave picked empty.
    otherText.contextMenu().menuItem("Open");
    // Comes after the windows are made, so that the editor, and not the file browser, is the
    // active app when the work begins.
    editor.activate();
  }

  // The row's context menu with these items ("-" a separator).
  void contextItems(const std::vector<std::string>& titles) {
    Node menu = row.contextMenu();
    for (const std::string& title : titles) {
      Node item = title == "-" ? menu.separator() : menu.menuItem(title);
      // The title is captured by copy because the handler runs long after the loop. Separators get
      // a handler too, so a press on one would show up in picked as "-".
      item.onPress([this, title] { picked.push_back(title); });
    }
  }
  // The index counts separators as well as named items, and the item must exist already, so
  // contextItems comes first.
  Node contextItem(std::size_t index) { return row.contextMenu().children().at(index); }

  // Without a choice the work lists the menu; with one it picks. The window is looked up here,
  // while the scenario is staged, so run() starts with a window already chosen.
  MenuWork contextWork(std::optional<std::string> choice = std::nullopt) {
    return {.pid = files.pid(),
            .app = files.element(),
            .window = chooseWindow(files.pid(), window.number()),
            .control = row.element(),
            .choice = std::move(choice),
            .isContextMenu = true,
            .open = [this] { row.showMenu(); }};
  }
  // Control, isContextMenu and open must change together, or the work would open one control's
  // menu and look for another's. Pid, app and window stay those of contextWork.
  MenuWork popUpWork(std::optional<std::string> choice) {
    MenuWork work = contextWork(std::move(choice));
    work.control = popUp.element();
    work.isContextMenu = false;
    work.open = [this] { popUp.showMenu(); };
    return work;
  }

  // Ids are kept in the order the app reports them, and the vectors are compared as they are, so
  // the same menus in another order would also count as a difference.
  std::vector<std::uint64_t> openMenus() const {
    std::vector<std::uint64_t> ids;
    for (const Node& menu : files.openMenus()) ids.push_back(menu.key().id);
    return ids;
  }

  // Runs the work inside a guard and the menu deadline, as a tool does: "chose X", "listed A,B", or the
  // message it failed with. Every run is held to the closing rule.
  std::string run(const MenuWork& work) {
    // Taken after staging and before the guard or the work, so a menu that a scenario opened
    // beforehand counts as one that must stay open.
    const std::vector<std::uint64_t> before = openMenus();
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(files.pid());
    std::string answer;
    try {
      // The deadline wraps the whole of withMenu, so the gesture, the wait for the menu and the
      // pick all share it.
      const MenuResult result = withMenuLookup([&] { return withMenu(work); });
      // An empty menu gives "listed " with the trailing space, which is what the scenarios without
      // titles expect.
      answer = result.selected ? "chose " + *result.selected : "listed " + joined(result.titles, ",");
    } catch (const TolkaError& error) {
      // Only a TolkaError becomes an answer; any other exception leaves run() and fails the test.
      answer = error.message;
    }
    ended = now();
    const std::string stopped = stopping(guard);
    // Once the client has left, the result of stopping the guard is not judged, because the
    // disconnect tests come through here too.
    if (!connection()->gone()) {
      EXPECT_EQ(stopped, "ok");
    }
    settle();
    expectClosedAsBefore(before, answer);
    // The deadline is shared state outside the fixture. It is checked after failed runs as well,
    // so it must be put back when the work throws, not only when it returns.
    EXPECT_EQ(axDeadline, std::nullopt) << "the deadline is put back";
    return answer;
  }
  void expectClosedAsBefore(const std::vector<std::uint64_t>& before, const std::string& answer) {
    // The ending is tested and not the whole answer, since an earlier failure may stand in front:
    // "the menu lookup stopped. " followed by kNotClosed. Such an answer admits that a menu may
    // remain, so there is nothing to compare.
    if (answer.ends_with(kNotClosed)) return;
    EXPECT_EQ(openMenus(), before) << "the menus open after the call are those open before it: " << answer;
  }
  // Reads the request log of the whole test, so after two runs the list holds the actions of both,
  // in order. Use a different item for each run to tell them apart.
  std::vector<std::string> actionsOn(const Node& node) {
    std::vector<std::string> names;
    for (const sim::Request& r : world().requests(Match(Call::performAction))) {
      if (r.element == node.key()) names.push_back(r.name);
    }
    return names;
  }
  // Counts for the whole test and for any element, so a test with several steps has to compare the
  // count before and after a step.
  std::vector<sim::Request> cancels() { return world().requests(Match(Call::performAction, "AXCancel")); }

  sim::App files;
  Node window;
  Node popUp;
  Node row;
  Node other;
  Node otherText;
  // Filled only by the handlers that contextItems sets. Pop-up items have none, so a pop-up
  // scenario expects this empty even when its answer is "chose Large".
  std::vector<std::string> picked;
  double ended = 0;
};

// The defaults suit a scenario where no item is pressed and no cancel is needed. A successful pick
// closes the menu by itself, so the "chose" scenarios keep cancels at 0, while a listing needs 1.
struct MenuScenario {
  const char* name;
  // Runs in the test body on a fresh fixture, before run() notes the open menus. It may open
  // menus, set faults or replace open and seen in the work.
  std::function<MenuWork(MenuDesk&)> stage;
  std::string answer;
  std::vector<std::string> picked = {};
  int cancels = 0;  // "AXCancel" requests the closing made
};

// GoogleTest finds this by its name and argument type; without it a failure would print the struct
// as raw bytes.
void PrintTo(const MenuScenario& s, std::ostream* os) { *os << s.name; }

class MenuScenarios : public MenuDesk, public ::testing::WithParamInterface<MenuScenario> {};

TEST_P(MenuScenarios, EndWithTheMenusOpenBeforeOrSaySo) {
  const MenuScenario& s = GetParam();
  const MenuWork work = s.stage(*this);
  EXPECT_EQ(run(work), s.answer);
  EXPECT_EQ(picked, s.picked);
  // The count is exact: a second cancel for the same menu fails the scenario just as a missing one
  // does.
  EXPECT_EQ(static_cast<int>(cancels().size()), s.cancels);
  EXPECT_EQ(GuardDesk::text(editorText), "") << "nothing reached the seller's editor";
}

// The separator and the item with an empty title are there to be left out of the answer. The
// cancel scenarios reuse this, since a listing leaves the menu open for the closing to deal with.
MenuWork listing(MenuDesk& d) {
  d.contextItems({"Open", "Save As\u2026", "Save", "-", ""});
  return d.contextWork();
}

MenuWork choosing(MenuDesk& d, std::vector<std::string> items, std::string choice) {
  d.contextItems(items);
  return d.contextWork(choice);
}

// The gesture runs first and the error follows, so whatever menu it opened is already up. The
// scenarios expect three results: with no menu the error is passed on, with the pop-up's own menu
// the work carries on and picks, and with a context menu, which the app does not tie to the row,
// the work refuses and leaves it open.
MenuWork failingOpen(MenuDesk&, MenuWork work, std::function<void()> gesture) {
  // The gesture is captured by copy, because the lambda is called after this function has
  // returned.
  work.open = [gesture] {
    gesture();
    throw TolkaError{"the gesture was refused."};
  };
  return work;
}

// The scenario names become test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Menus, MenuScenarios,
    ::testing::Values(
        MenuScenario{"ListsNamedItemsOnly", listing, "listed Open,Save As\u2026,Save", {}, 1},
        MenuScenario{"ListsAnEmptyMenu",
                     [](MenuDesk& d) {
                       // A menu with nothing but a separator: it opens and has a child, yet yields
                       // no title.
                       d.contextItems({"-"});
                       return d.contextWork();
                     },
                     "listed ",
                     {},
                     1},
        MenuScenario{"ExactMatchWinsOverPrefixes",
                     [](MenuDesk& d) {
                       // "save" equals "Save" apart from case and is also a prefix of the first
                       // item. The equal title must win although it comes second.
                       return choosing(d, {"Save As\u2026", "Save"}, "save");
                     },
                     "chose Save",
                     {"Save"}},
        MenuScenario{"TwoPrefixesAreAmbiguous",
                     [](MenuDesk& d) {
                       // Now no title equals "save" and both begin with it, so the work names both
                       // candidates and presses neither.
                       return choosing(d, {"Save As\u2026", "Save All"}, "save");
                     },
                     "choose one of the menu items: Save As\u2026, Save All.",
                     {},
                     1},
        MenuScenario{"OnePrefixPicks",
                     [](MenuDesk& d) {
                       return choosing(d, {"Save As\u2026", "Save All"}, "save al");
                     },
                     "chose Save All",
                     {"Save All"}},
        MenuScenario{"DuplicatesAreAmbiguous",
                     [](MenuDesk& d) {
                       return choosing(d, {"Copy", "Copy"}, "copy");
                     },
                     "choose one of the menu items: Copy, Copy.",
                     {},
                     1},
        MenuScenario{"LetterCaseAloneIsAmbiguous",
                     [](MenuDesk& d) {
                       // The choice matches both titles once case is ignored and neither letter
                       // for letter, so nothing singles one out.
                       return choosing(d, {"Copy", "COPY"}, "copy");
                     },
                     "choose one of the menu items: Copy, COPY.",
                     {},
                     1},
        MenuScenario{"NoPrefixRuleForAPopUp",
                     [](MenuDesk& d) { return d.popUpWork("sma"); },
                     "choose one of the menu items: Small, Large.",
                     {},
                     1},
        MenuScenario{"APopUpPicksCaseInsensitively", [](MenuDesk& d) { return d.popUpWork("LARGE"); }, "chose Large"},
        MenuScenario{"AlreadyOpenIsRefusedAndLeftOpen",
                     [](MenuDesk& d) {
                       d.contextItems({"Open"});
                       // Opened while staging, so it is in the list run() takes first. The work
                       // must refuse without any cancel, as that would close a menu it did not
                       // open.
                       d.otherText.showMenu();
                       return d.contextWork("open");
                     },
                     kMenuAlreadyOpen},
        MenuScenario{"AppearsLate",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open"}, "open");
                       // The gesture returns with no menu up; the menu follows 0.1 s later, so the
                       // work has to wait instead of looking once.
                       work.open = [&d] { d.world().after(0.1, [&d] { d.row.showMenu(); }); };
                       return work;
                     },
                     "chose Open",
                     {"Open"}},
        MenuScenario{"FillsLateWhileAChoiceWaits",
                     [](MenuDesk& d) {
                       // The menu opens empty and gets its items 0.2 s later. An unmatched choice
                       // in an empty menu must be waited on, not reported as missing.
                       d.files.setVariants({.menus = sim::MenuIdentity::kept, .menuFillDelay = 0.2});
                       return choosing(d, {"Open", "Print"}, "print");
                     },
                     "chose Print",
                     {"Print"}},
        MenuScenario{"FillsLateListedEmpty",
                     [](MenuDesk& d) {
                       // The same delay with no choice: the work does not wait for items, so the
                       // answer is an empty list and the menu is closed.
                       d.files.setVariants({.menus = sim::MenuIdentity::kept, .menuFillDelay = 0.2});
                       d.contextItems({"Open"});
                       return d.contextWork();
                     },
                     "listed ",
                     {},
                     1},
        MenuScenario{"ReplacedWhileEmpty",
                     [](MenuDesk& d) {
                       d.files.setVariants({.menus = sim::MenuIdentity::rebuiltEachOpen, .menuFillDelay = 0.2});
                       MenuWork work = choosing(d, {"Open", "Print"}, "print");
                       work.open = [&d] {
                         d.row.showMenu();
                         // At 0.1 s the first menu is still empty, as filling takes 0.2 s, so the
                         // swap falls inside the wait. The second menu is a new one and must not
                         // be taken for the first, but it still has to be closed, hence the one
                         // cancel.
                         d.world().after(0.1, [&d] {
                           d.files.closeMenus();
                           d.row.showMenu();
                         });
                       };
                       return work;
                     },
                     kStale,
                     {},
                     1},
        MenuScenario{"NeverAppears",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open"}, "open");
                       // The gesture succeeds and nothing opens. The wait runs out, and no cancel
                       // is sent because there is no menu to close.
                       work.open = [] {};
                       return work;
                     },
                     kMenuTimeout},
        MenuScenario{"FailedGestureWithNoMenu",
                     [](MenuDesk& d) { return failingOpen(d, choosing(d, {"Open"}, "open"), [] {}); },
                     "the gesture was refused."},
        MenuScenario{"FailedGestureWithTheControlsMenu",
                     [](MenuDesk& d) { return failingOpen(d, d.popUpWork("large"), [&d] { d.popUp.showMenu(); }); },
                     "chose Large"},
        MenuScenario{
            "FailedGestureWithAMenuNotTheControls",
            [](MenuDesk& d) { return failingOpen(d, choosing(d, {"Open"}, "open"), [&d] { d.row.showMenu(); }); },
            "the app did not identify this control as the owner of its new menu. " + kNotClosed},
        MenuScenario{"AnotherWindowsMenu",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open"}, "open");
                       // This menu also offers "Open", so only the window check can stop the pick.
                       // The menu is left open and the answer says so.
                       work.open = [&d] { d.otherText.showMenu(); };
                       return work;
                     },
                     "the menu that appeared belongs to another window. " + kNotClosed},
        MenuScenario{"ClosesBetweenListingAndPick",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open", "Print"}, "print");
                       // The work calls seen with the items it has read, before it presses one,
                       // which makes it the place to change the menu under it. Here nothing is
                       // left open, so no cancel follows.
                       work.seen = [&d](const std::vector<MenuItem>&) { d.files.closeMenus(); };
                       return work;
                     },
                     kStale},
        MenuScenario{"ReplacedBetweenListingAndPick",
                     [](MenuDesk& d) {
                       d.files.setVariants({.menus = sim::MenuIdentity::rebuiltEachOpen});
                       MenuWork work = choosing(d, {"Open", "Print"}, "print");
                       // The new menu shows the same titles as the one that was read, so matching
                       // by title again would pick from it. The work must notice that the menu is
                       // another one, then close it.
                       work.seen = [&d](const std::vector<MenuItem>&) {
                         d.files.closeMenus();
                         d.row.showMenu();
                       };
                       return work;
                     },
                     kStale,
                     {},
                     1},
        MenuScenario{"LosesTheChosenItem",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open", "Print"}, "print");
                       // Index 1 is "Print", the chosen item. The menu itself stays open without
                       // it and still needs its cancel.
                       work.seen = [&d](const std::vector<MenuItem>&) { d.contextItem(1).destroy(); };
                       return work;
                     },
                     kStale,
                     {},
                     1},
        MenuScenario{"TheChosenItemMovedToAnotherMenu",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open", "Print"}, "print");
                       work.seen = [&d](const std::vector<MenuItem>&) {
                         // The item still exists and could be pressed, so checking that it is
                         // alive is not enough: it must still belong to the menu that was opened.
                         d.contextItem(1).moveInto(d.otherText.contextMenu());
                       };
                       return work;
                     },
                     kStale,
                     {},
                     1},
        MenuScenario{"PicksWithAXPickWhereOffered",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open"}, "open");
                       d.contextItem(0).setActions({"AXPick", "AXPress", "AXCancel"});
                       return work;
                     },
                     "chose Open",
                     {"Open"}},
        MenuScenario{"ADisabledItemIsAcceptedAndIgnored",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open"}, "open");
                       // The message quotes the item's title, "Open", and not the choice as given,
                       // "open".
                       d.contextItem(0).setEnabled(false);
                       return work;
                     },
                     "the app could not choose \"Open\". Look again for an enabled item.",
                     {},
                     1},
        MenuScenario{"AnItemThatRefusesSoftly",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open"}, "open");
                       // An unsupported action is reported like a disabled item, whereas the plain
                       // failure in the next scenario is passed on with its error code. In both
                       // the menu is still up and gets one cancel.
                       d.contextItem(0).inject(
                           Fault::error(platform::kAXErrorActionUnsupported, Match(Call::performAction)));
                       return work;
                     },
                     "the app could not choose \"Open\". Look again for an enabled item.",
                     {},
                     1},
        MenuScenario{"AnItemThatFails",
                     [](MenuDesk& d) {
                       MenuWork work = choosing(d, {"Open"}, "open");
                       d.contextItem(0).inject(Fault::error(platform::kAXErrorFailure, Match(Call::performAction)));
                       return work;
                     },
                     "the app could not complete the Accessibility request (AXError -25200). Look again before "
                     "retrying.",
                     {},
                     1},
        MenuScenario{"CancelTakesEffectLate",
                     [](MenuDesk& d) {
                       // The cancel takes effect 0.2 s after it was asked for. The closing has to
                       // wait for that and not send another.
                       d.files.inject(Fault::deferred(0.2, Match(Call::performAction, "AXCancel")));
                       return listing(d);
                     },
                     "listed Open,Save As\u2026,Save",
                     {},
                     1},
        MenuScenario{"CancelIgnored",
                     [](MenuDesk& d) {
                       // The listing succeeded, but a menu that stays open outweighs it: the
                       // titles are dropped and the answer is the warning alone.
                       d.files.inject(Fault::ignored(Match(Call::performAction, "AXCancel")));
                       return listing(d);
                     },
                     kNotClosed,
                     {},
                     1},
        MenuScenario{"DeadlineInTheWorkAndCancelIgnored",
                     [](MenuDesk& d) {
                       // Items due after 10 s come later than the lookup's deadline, so the wait
                       // is cut off. The cancel is still sent after that, and the answer joins
                       // both failures.
                       d.files.setVariants({.menus = sim::MenuIdentity::kept, .menuFillDelay = 10});
                       d.files.inject(Fault::ignored(Match(Call::performAction, "AXCancel")));
                       return choosing(d, {"Open"}, "open");
                     },
                     "the menu lookup stopped. " + kNotClosed,
                     {},
                     1},
        // How the control hosts its menu.
        MenuScenario{"MenuMadeAtEachOpening",
                     [](MenuDesk& d) {
                       d.popUp.hostMenu(sim::MenuHosting::eachOpening);
                       return d.popUpWork(std::nullopt);
                     },
                     "listed Small,Large",
                     {},
                     1},
        MenuScenario{"MenuKeptAndExpanded",
                     [](MenuDesk& d) {
                       d.popUp.hostMenu(sim::MenuHosting::keptExpanded);
                       return d.popUpWork(std::nullopt);
                     },
                     "listed Small,Large",
                     {},
                     1},
        MenuScenario{"MenuKeptAndRebuiltOnEachOpening",
                     [](MenuDesk& d) {
                       // The kept pop-up menu is also rebuilt at opening, so a menu remembered
                       // from before the gesture would not be the one to read.
                       d.files.setVariants({.menus = sim::MenuIdentity::rebuiltEachOpen});
                       d.popUp.hostMenu(sim::MenuHosting::keptExpanded);
                       return d.popUpWork(std::nullopt);
                     },
                     "listed Small,Large",
                     {},
                     1},
        MenuScenario{"MenuMadeAtFirstOpeningStaysWithoutExpanded",
                     [](MenuDesk& d) {
                       // After its first opening this menu stays in place with nothing to mark it
                       // as expanded, so the work cannot confirm that it closed. It answers with
                       // the warning even though a choice was given.
                       d.popUp.hostMenu(sim::MenuHosting::fromFirstOpening);
                       return d.popUpWork("large");
                     },
                     kNotClosed,
                     {},
                     1}),
    [](const ::testing::TestParamInfo<MenuScenario>& info) { return std::string(info.param.name); });

TEST_F(MenuDesk, PicksWithAXPickWhereTheItemOffersItElseWithAXPress) {
  contextItems({"Open", "Print"});
  contextItem(0).setActions({"AXPick", "AXPress", "AXCancel"});
  EXPECT_EQ(run(contextWork("open")), "chose Open");
  // The list is compared whole, so an AXPress sent after the AXPick would fail here.
  EXPECT_EQ(actionsOn(contextItem(0)), std::vector<std::string>{"AXPick"});
  EXPECT_EQ(run(contextWork("print")), "chose Print");
  EXPECT_EQ(actionsOn(contextItem(1)), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(picked, (std::vector<std::string>{"Open", "Print"}));
}

// A disabled item is not pressed; one whose state cannot be read (an error, a value that is no Boolean)
// is pressed as it stands.
TEST_F(MenuDesk, ADisabledItemIsNotPressedAndAnUnreadableOneIs) {
  contextItems({"Open", "Print", "Save"});
  contextItem(0).setEnabled(false);
  EXPECT_EQ(run(contextWork("open")), "the app could not choose \"Open\". Look again for an enabled item.");
  EXPECT_EQ(actionsOn(contextItem(0)), std::vector<std::string>{});
  // The fault covers only reads of AXEnabled; the press itself works, so "Print" shows what the
  // work does when it cannot learn the state.
  contextItem(1).inject(Fault::error(platform::kAXErrorFailure, Match(Call::copyAttributeValue, "AXEnabled")));
  EXPECT_EQ(run(contextWork("print")), "chose Print");
  // The string "no" must not be read as false: a value of the wrong type counts as unknown.
  contextItem(2).set("AXEnabled", platform::AXAny(std::string("no")));
  EXPECT_EQ(run(contextWork("save")), "chose Save");
  EXPECT_EQ(picked, (std::vector<std::string>{"Print", "Save"}));
}

// Escape's closing: only a menu bound to the window, and only when it goes.
TEST_F(MenuDesk, CancelOpenMenuClosesOnlyAMenuOfTheWindow) {
  const WindowInfo target = chooseWindow(files.pid(), window.number());
  contextItems({"Open"});
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(files.pid());
  // Folds the three outcomes into one string: a menu closed, none open, or the message of the
  // error. Each call makes a fresh attempt on the same window.
  const auto cancel = [&] {
    bool closed = false;
    const std::string answer = outcome([&] { closed = cancelOpenMenu(files.pid(), target); });
    return answer == "ok" ? std::string(closed ? "closed" : "none open") : answer;
  };
  EXPECT_EQ(cancel(), "none open");
  EXPECT_TRUE(cancels().empty());

  otherText.showMenu();
  EXPECT_EQ(cancel(), kMenuWindowOwner);
  EXPECT_EQ(files.openMenus().size(), 1u) << "another window's menu is left alone";
  // The refused cancel left this menu open, so the test closes it itself before the next step.
  files.closeMenus();

  for (Node opener : {row, popUp}) {
    opener.showMenu();
    EXPECT_EQ(cancel(), "closed");
    EXPECT_TRUE(files.openMenus().empty());
  }

  // The menu closes, and another window's opens, after it was bound to the window: stale, and no cancel.
  const std::size_t cancelled = cancels().size();
  row.showMenu();
  // The change comes after the third read of the app's children, by when the menu is bound to the
  // window. The number follows from how many such reads cancelOpenMenu makes, so it has to change
  // with them, as do the counts further down.
  files.node().afterRequest(3, Match(Call::copyAttributeValue, "AXChildren"), [this] {
    files.closeMenus();
    otherText.showMenu();
  });
  EXPECT_EQ(cancel(), kStale);
  EXPECT_EQ(cancels().size(), cancelled);
  files.closeMenus();

  // A menu that goes away once bound counts as closed, with no cancel: closed by the app, or gone with
  // its control.
  row.showMenu();
  files.node().afterRequest(2, Match(Call::copyAttributeValue, "AXChildren"), [this] { files.closeMenus(); });
  EXPECT_EQ(cancel(), "closed");
  Node gone = window.popUpButton("Gone", {"Gone", "Here"});
  gone.showMenu();
  // The node is captured by value, and the lambda is mutable because destroying changes that copy.
  files.node().afterRequest(3, Match(Call::copyAttributeValue, "AXChildren"), [gone]() mutable { gone.destroy(); });
  EXPECT_EQ(cancel(), "closed");
  EXPECT_EQ(cancels().size(), cancelled);
  EXPECT_TRUE(files.openMenus().empty());

  // The id is kept so that this fault can be removed again; the later steps need cancels that
  // work.
  const sim::FaultId ignored = files.inject(Fault::ignored(Match(Call::performAction, "AXCancel")));
  row.showMenu();
  const double start = now();
  EXPECT_EQ(cancel(), kMenuStillOpen);
  // An ignored cancel is given up after about 0.25 s, far sooner than the lookup's own limit.
  EXPECT_NEAR(now() - start, 0.25, 0.05);
  world().removeFault(ignored);
  files.closeMenus();

  // An app too slow to finish within 3 s: the cancel ends with the menu time-out at its 3 s.
  row.showMenu();
  // Set after the menu is open. At 0.7 s a request, four take 2.8 s and five take 3.5 s, so an end
  // within 0.1 s of the limit means that the deadline cuts into a request.
  files.setLatency(0.7);
  const double slow = now();
  EXPECT_EQ(cancel(), kMenuTimeout);
  EXPECT_NEAR(now() - slow, kMenuLookupSeconds, 0.1);
  files.setLatency(0);
  files.closeMenus();
  EXPECT_EQ(stopping(guard), "ok");
  EXPECT_EQ(axDeadline, std::nullopt);
}

// A client that goes away at any step of the work: the menu is still closed, within the closing's own
// time, and the call ends with the disconnect.
class MenuDisconnects : public MenuDesk, public ::testing::WithParamInterface<int> {};

TEST_P(MenuDisconnects, StillCloseTheMenu) {
  // The short fill delay makes the work poll for its items, so some of the disconnects fall in
  // that wait.
  files.setVariants({.menus = sim::MenuIdentity::kept, .menuFillDelay = 0.1});
  contextItems({"Open", "Print"});
  MenuWork work = contextWork("print");
  std::optional<double> gone;
  work.open = [&] {
    row.showMenu();
    // Counting starts once the menu is open, and the empty Match accepts any request. The
    // parameter is thus the number of the request before which the client leaves.
    world().beforeRequest(GetParam(), Match(), [&] {
      gone = now();
      connection()->leave();
    });
  };
  const std::string answer = run(work);
  // If the work makes fewer requests than the parameter, the client never leaves and the run
  // proves nothing, so the test fails instead of passing.
  ASSERT_TRUE(gone) << "the work made fewer requests";
  EXPECT_TRUE(files.openMenus().empty());
  if (answer == "chose Print") return;  // it went away after the last check before the pick
  EXPECT_EQ(answer, kDisconnected);
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(cancels().empty());
  // The time allowed runs from the moment the client left, not from the opening of the menu, and
  // the cancel must have finished within it.
  for (const sim::Request& cancel : cancels()) EXPECT_LE(cancel.end, *gone + kMenuCleanupSeconds);
}

// Range leaves out its end, so the client leaves before requests 1 to 11. Work that comes to need
// fewer requests calls for a smaller end.
INSTANTIATE_TEST_SUITE_P(EachRequest, MenuDisconnects, ::testing::Range(1, 12));

}  // namespace
}  // namespace tolka
