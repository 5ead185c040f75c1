/*
 * Walks the accessibility tree of a simulated TextEdit window and compares the rows it yields with
 * expected text. Most tests build controls under the window, call outline(), which drives the
 * branches from lookBranches step by step until nothing is pending, and match the printed result
 * against lines(). Tests of a failing step drive a single Branch by hand instead, to see what it
 * holds after the error. outline() also leaves its branches and menu watcher in the fixture, so
 * rowsFrom() and checks on the watcher make sense only after it has run.
 */
#include "accessibility/snapshots/tree_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/json.h"
#include "base/sentences.h"

namespace tolka {
namespace {

using platform::AXAny;
using platform::Element;

using sim::Bounds;
using sim::Node;

// A name with a number appended (built in steps: GCC 12 at -O3 warns wrongly of overlap on
// "literal" + std::to_string(n)).
std::string numbered(const char* prefix, int n) {
  std::string name = prefix;
  name += std::to_string(n);
  return name;
}

// The window is the first row of the look, so it takes number 0 and the controls a test adds are
// numbered from 1.
class TreeWalk : public SimDesktop {
 protected:
  TreeWalk() {
    te = world().app("TextEdit", "com.apple.TextEdit");
    window = te.window("W", {100, 100, 600, 400});
  }

  // A look without its limits: the window, the menu bar when asked, and every open application-child
  // menu, each walked to its end, printed with numbers given in order of first appearance.
  std::string outline(bool withMenuBar = false) {
    // The application and window are looked up at each call, so changes a test made beforehand,
    // such as a resize, are part of the look.
    const Element app = appElement(te.pid());
    const WindowInfo info = chooseWindow(te.pid(), window.number());
    // A new object for each look: this assignment and the next one let go of what the fixture
    // still held from an earlier look.
    menus = std::make_shared<SnapshotMenus>();
    branches = lookBranches(te.pid(), app, info, menus);
    // The menu bar's branch is dropped before any step is taken, so its elements are not walked
    // and do not add to the requests that a test counts.
    if (!withMenuBar) {
      std::erase_if(branches, [](const Branch& branch) { return branch.source.kind == RowSource::Kind::menuBar; });
    }
    // A step can push children onto pending, so the loop ends only when the whole subtree is used
    // up. One branch is finished before the next begins.
    for (Branch& branch : branches) {
      while (!branch.pending.empty()) branch.step(te.pid(), app, info, menus);
    }
    // Keyed by process and element id, so an element that appears in two rows would keep one
    // number. The map spans all branches: menu rows carry on the window's numbering.
    std::map<std::pair<pid_t, std::uint64_t>, long> numbers;
    std::string text;
    for (const Branch& branch : branches) {
      for (const TreeRow& row : branch.rows) {
        std::optional<long> number;
        if (row.element) {
          const auto key = std::pair(row.element->key().pid, row.element->key().id);
          // The size is taken before the insertion, so the first element gets 0 and the next new
          // one 1. For a key already present, emplace inserts nothing and returns the existing
          // entry with its old number.
          number = numbers.emplace(key, static_cast<long>(numbers.size())).first->second;
        }
        if (!text.empty()) text += '\n';
        text += rowLine(row, number);
      }
    }
    return text;
  }

  // The rows of every branch with this source.
  std::vector<TreeRow> rowsFrom(RowSource::Kind kind) {
    // Gives copies of the rows kept by the last outline(); before any look the result is empty. A
    // copied row's source shares ownership of the menu watcher, so holding one prolongs the
    // watcher's life.
    std::vector<TreeRow> found;
    for (const Branch& branch : branches) {
      for (const TreeRow& row : branch.rows) {
        if (row.source.kind == kind) found.push_back(row);
      }
    }
    return found;
  }

  // The window's branch after two steps: the first gives the window's own row, the second is the one the
  // test makes fail; gives the second's outcome.
  std::string secondStepOutcome(Branch& branch) {
    // Builds its own watcher object rather than calling lookBranches, so only the branch passed in
    // is walked. The caller keeps that branch and can inspect its rows and pending nodes after the
    // failure.
    const Element app = appElement(te.pid());
    const WindowInfo info = chooseWindow(te.pid(), window.number());
    menus = std::make_shared<SnapshotMenus>();
    EXPECT_EQ(branch.step(te.pid(), app, info, menus), 1u);
    return outcome([&] { branch.step(te.pid(), app, info, menus); });
  }

  Branch windowBranch() { return Branch(chooseWindow(te.pid(), window.number()).element, RowSource::ofWindow()); }

  // Puts a line break between entries but none at the end, as outline() does, so the two texts can
  // be compared directly.
  static std::string lines(const std::vector<std::string>& all) {
    std::string text;
    for (const auto& line : all) text += (text.empty() ? "" : "\n") + line;
    return text;
  }

  sim::App te;
  Node window;
  // Shared with the sources of open-menu rows, so resetting this pointer alone need not end the
  // watcher.
  std::shared_ptr<SnapshotMenus> menus;
  std::vector<Branch> branches;
};

TEST_F(TreeWalk, RowTextOfTheCommonControls) {
  // Outer blanks and the empty line go, and the remaining line break is printed as an escape:
  // "Save\nAs" on one row.
  window.button("  Save\n\n  As  ");
  // A disabled control keeps its row but gets no number, so the checkbox after it is [2].
  window.button("Delete").set("AXEnabled", false);
  window.checkbox("Wrap", true);
  window.add("AXSlider").set("AXValue", 0.5);
  window.add("AXSlider").set("AXValue", 2.0);
  // A value of parentheses only leaves no state.
  window.textField("()").set("AXTitle", "T");
  // Without a title the value serves as the name and keeps its parentheses. The next field has a
  // title, so its value moves into the state, where "a (b)" becomes "a b"; the help text loses its
  // parentheses in the same way, but the title does not.
  window.textField("hello (draft)");
  Node named = window.textField("a (b)");
  named.set("AXTitle", "Name (first)");
  named.set("AXHelp", "Your (given) name");
  window.staticText("Say \"hi\" \\ bye");
  // With no title the row falls back on the word "button", and with no actions it gets no number.
  Node subroled = window.add("AXButton", "AXCloseButton");
  subroled.setActions({});
  window.add("AXImage");  // nothing to show
  EXPECT_EQ(outline(), lines({
                           R"r(- [0] AXWindow "W" (focused))r",
                           R"r(  - [1] AXButton "Save\nAs")r",
                           R"r(  - AXButton "Delete" (disabled))r",
                           R"r(  - [2] AXCheckBox "Wrap" (on))r",
                           R"r(  - [3] AXSlider (0.5))r",
                           R"r(  - [4] AXSlider (2))r",
                           R"r(  - [5] AXTextField "T")r",
                           R"r(  - [6] AXTextField "hello (draft)")r",
                           R"r(  - [7] AXTextField "Name (first)" (a b, tip: Your given name))r",
                           R"r(  - AXStaticText "Say \"hi\" \\ bye")r",
                           R"r(  - AXButton "button")r",
                       }));
}

TEST_F(TreeWalk, GroupsAndWhatIsNeverShown) {
  window.group().staticText("alone");  // a group of one: its child takes its place
  // Two children keep an unnamed group's row, since they could not both take its place without
  // losing what holds them together.
  Node pair = window.group();
  pair.staticText("one");
  pair.staticText("two");
  // AXShowMenu alone does not earn a number; the next group also offers AXPress and becomes [1],
  // even though it has no name and no children.
  Node menuOnly = window.group();
  menuOnly.setActions({"AXShowMenu"});
  menuOnly.staticText("x");
  menuOnly.staticText("y");
  Node pressable = window.group();
  pressable.setActions({"AXShowMenu", "AXPress"});
  // Neither the item nor the button under it may appear in the expected text.
  Node item = window.add("AXMenuItem");  // a window's menu item, with whatever is below it
  item.set("AXTitle", "Stray");
  item.button("Under");
  // One group lists a button twice and an element of another process.
  sim::App other = world().app("Notes", "com.apple.Notes");
  Node foreign = other.window("N", {0, 0, 100, 100}).button("Foreign");
  Node twice = window.group("Twice");
  Node ok = twice.button("OK");
  // The repeated button is listed once and the Notes button is left out. Only one child remains,
  // yet the group keeps its row, unlike the unnamed group of one above.
  twice.set("AXChildren", AXAny::Array{ok.element(), foreign.element(), ok.element()});
  EXPECT_EQ(outline(), lines({
                           R"r(- [0] AXWindow "W" (focused))r",
                           R"r(  - AXStaticText "alone")r",
                           R"r(  - AXGroup)r",
                           R"r(    - AXStaticText "one")r",
                           R"r(    - AXStaticText "two")r",
                           R"r(  - AXGroup)r",
                           R"r(    - AXStaticText "x")r",
                           R"r(    - AXStaticText "y")r",
                           R"r(  - [1] AXGroup)r",
                           R"r(  - AXGroup "Twice")r",
                           R"r(    - [2] AXButton "OK")r",
                       }));
}

TEST_F(TreeWalk, ElementsSixtyDeepAreShownButNotWalked) {
  Node at = window;
  std::vector<std::string> expected{R"r(- [0] AXWindow "W" (focused))r"};
  // The nesting runs past the limit so that g61 exists and has a child of its own. Each group has
  // a title, so none is replaced by its only child. A row is indented two spaces per level: g3 by
  // six. Raising kDepthLimit means raising 62 as well.
  for (int depth = 1; depth <= 62; ++depth) {
    at = at.group(numbered("g", depth));
    if (depth <= kDepthLimit)
      expected.push_back(std::string(2 * depth, ' ') + "- AXGroup \"g" + std::to_string(depth) + "\"");
  }
  const Node below = *at.parent();  // at depth 61
  EXPECT_EQ(outline(), lines(expected));
  // Leaving the row out is not enough: no request at all may go to the first element past the
  // limit.
  for (const sim::Request& request : world().requests()) EXPECT_FALSE(request.element == below.key());
}

TEST_F(TreeWalk, AStepThatFailsLosesItsNodeAndAddsNoRow) {
  Node group = window.group("G");
  group.button("Inside");
  // The fault hits while the group is being read, before its row is added. Compare the big table
  // below, whose row is already there when its step fails.
  group.inject(sim::Fault::error(platform::kAXErrorInvalidUIElement, sim::Call::copyActionNames));
  Branch branch = windowBranch();
  EXPECT_EQ(secondStepOutcome(branch), kStale);
  EXPECT_EQ(branch.rows.size(), 1u);
  // The group itself was taken off pending before the failure, so a further step would not try it
  // again.
  EXPECT_TRUE(branch.pending.empty()) << "the group's children were not pushed";
}

TEST_F(TreeWalk, ABigListShowsItsVisibleRowsAfterACountingRow) {
  // The window is made tall enough to hold the 840-point scroll area. The 30 rows expected in view
  // correspond to 28 points a row (840 / 28), which leaves 250 - 30 = 220 for the counting row.
  window.resize(600, 880);
  Node area = window.scrollArea(Bounds{0, 28, 400, 840});
  Node list = area.add("AXList");
  for (int i = 0; i < 250; ++i) list.staticText(numbered("r", i));
  // Exactly 100 children are all listed, in view or not.
  Node hundred = window.add("AXList");
  for (int i = 0; i < 100; ++i) hundred.staticText(numbered("h", i));
  // Starts the count at zero, so that only the requests of the look below are measured.
  world().clearRequests();
  const std::string text = outline();
  std::vector<std::string> expected{R"r(- [0] AXWindow "W" (focused))r", "  - AXScrollArea", "    - AXList",
                                    R"r(      - AXStaticText "(220 more out of view - scroll to see them)")r"};
  for (int i = 0; i < 30; ++i) expected.push_back("      - AXStaticText \"r" + std::to_string(i) + "\"");
  expected.emplace_back("  - AXList");
  for (int i = 0; i < 100; ++i) expected.push_back("    - AXStaticText \"h" + std::to_string(i) + "\"");
  EXPECT_EQ(text, lines(expected));
  // Rows out of view are never read.
  EXPECT_EQ(world().requests({sim::Call::copyMultipleAttributeValues}).size(), 1u + 1 + 1 + 30 + 1 + 100);
}

TEST_F(TreeWalk, ABigWindowTableIsListedAfterTheRestOfTheWindow) {
  // The three tables differ only in cell count and cell role. A table of 41 text fields is put
  // off, while 40 text fields, or 41 cells of role AXRow, are listed in place.
  auto table = [&](const std::string& title, int count, const char* role) {
    Node t = window.add("AXTable");
    t.set("AXTitle", title);
    for (int i = 0; i < count; ++i) t.add(role).set("AXTitle", title + std::to_string(i));
    return t;
  };
  table("Big", 41, "AXTextField");
  table("Forty", 40, "AXTextField");
  table("Rows", 41, "AXRow");
  window.button("After");
  std::vector<std::string> expected{R"r(- [0] AXWindow "W" (focused))r", R"r(  - AXTable "Big")r",
                                    R"r(  - AXTable "Forty")r"};
  // Numbers follow the printed order, not the order of the tree: Forty takes 1 to 40, Rows 41 to
  // 81, the button 82, and the cells of Big, though created first, 83 to 123.
  long n = 1;
  for (int i = 0; i < 40; ++i)
    expected.push_back("    - [" + std::to_string(n++) + "] AXTextField \"Forty" + std::to_string(i) + "\"");
  expected.emplace_back(R"r(  - AXTable "Rows")r");
  for (int i = 0; i < 41; ++i)
    expected.push_back("    - [" + std::to_string(n++) + "] AXRow \"Rows" + std::to_string(i) + "\"");
  expected.push_back("  - [" + std::to_string(n++) + "] AXButton \"After\"");
  expected.emplace_back(R"r(  - AXTable "Big" - its cells, after the rest of the window:)r");
  for (int i = 0; i < 41; ++i)
    expected.push_back("    - [" + std::to_string(n++) + "] AXTextField \"Big" + std::to_string(i) + "\"");
  EXPECT_EQ(outline(), lines(expected));
}

TEST_F(TreeWalk, ABigTableWhoseFirstCellCannotBeReadKeepsItsOwnRow) {
  Node table = window.add("AXTable");
  table.set("AXTitle", "Big");
  // 41 cells, one more than are listed in place without question, so the walk has to read the
  // first cell's role to decide where they go. The fault matches just that single-attribute read.
  for (int i = 0; i < 41; ++i) table.add("AXTextField").set("AXTitle", numbered("c", i));
  table.children().front().inject(
      sim::Fault::error(platform::kAXErrorInvalidUIElement, sim::Match(sim::Call::copyAttributeValue, "AXRole")));
  Branch branch = windowBranch();
  EXPECT_EQ(secondStepOutcome(branch), kStale);
  // The table's row was added before the cell was read, and the failure does not take it back.
  ASSERT_EQ(branch.rows.size(), 2u);
  EXPECT_EQ(branch.rows[1].content, R"r(AXTable "Big")r");
  EXPECT_TRUE(branch.pending.empty()) << "the table's cells were not pushed";
}

TEST_F(TreeWalk, TheMenuBarListsItsClosedMenusAndAnOpenContextMenuHasItsOwnBranch) {
  Node file = te.menuBar().menuBarItem("File");
  file.menuItem("Save", "S");
  // The separator shows up as a disabled item with neither name nor number.
  file.separator();
  file.menuItem("Font").submenu().menuItem("Bold", "B");
  Node field = window.textField("text");
  field.contextMenu().menuItem("Copy");
  field.contextMenu().menuItem("Paste");
  field.showMenu();
  const Node context = field.contextMenu();  // the app makes its menu anew on each opening
  EXPECT_EQ(outline(true), lines({
                               R"r(- [0] AXWindow "W" (focused))r",
                               R"r(  - [1] AXTextField "text")r",
                               R"r(- AXMenuBar)r",
                               R"r(  - [2] AXMenuBarItem "File")r",
                               R"r(    - AXMenu)r",
                               R"r(      - [3] AXMenuItem "Save")r",
                               R"r(      - AXMenuItem (disabled))r",
                               R"r(      - [4] AXMenuItem "Font")r",
                               R"r(        - AXMenu)r",
                               R"r(          - [5] AXMenuItem "Bold")r",
                               R"r(- AXMenu "open menu")r",
                               R"r(  - [6] AXMenuItem "Copy")r",
                               R"r(  - [7] AXMenuItem "Paste")r",
                           }));
  // The bar, File, its menu, Save, the separator, Font, its submenu and Bold: menus that are
  // closed count as rows of the menu bar.
  EXPECT_EQ(rowsFrom(RowSource::Kind::menuBar).size(), 8u);
  const auto open = rowsFrom(RowSource::Kind::openMenu);
  ASSERT_EQ(open.size(), 3u);
  // Row 1 is the Copy item: an item's row carries the binding to its whole menu. A context menu
  // has no control to name, unlike a pop-up button's menu.
  EXPECT_EQ(open[1].source.binding->menu(), context.element());
  EXPECT_FALSE(open[1].source.binding->control().has_value());
  EXPECT_EQ(open[1].source.menus, menus);
}

TEST_F(TreeWalk, AnOpenPopUpMenuIsListedInTheWindowAsAnOpenMenu) {
  Node popUp = window.popUpButton("Small", {"Small", "Large"});
  // The hosting is set before the menu is shown; with it the open menu is found beneath its button
  // in the window's tree.
  popUp.hostMenu(sim::MenuHosting::keptExpanded);
  window.popUpButton("Left", {"Left", "Right"});  // closed
  popUp.showMenu();
  EXPECT_EQ(outline(), lines({
                           R"r(- [0] AXWindow "W" (focused))r",
                           R"r(  - [1] AXPopUpButton "Small")r",
                           R"r(    - AXMenu)r",
                           R"r(      - [2] AXMenuItem "Small")r",
                           R"r(      - [3] AXMenuItem "Large")r",
                           R"r(  - [4] AXPopUpButton "Left")r",
                       }));
  // The rows stand inside the window's outline but have the source of an open menu: the menu
  // itself and its two items.
  const auto open = rowsFrom(RowSource::Kind::openMenu);
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[0].source.binding->control(), popUp.element());
  EXPECT_TRUE(menus->uninterrupted());
  // The seller closes the menu: the watcher has ended, and the binding no longer holds.
  te.closeMenus();
  EXPECT_FALSE(menus->uninterrupted());
  // The window is chosen afresh here, so the binding is checked against the state after the menu
  // has closed.
  EXPECT_FALSE(open[1].source.binding->isCurrent(appElement(te.pid()), chooseWindow(te.pid(), window.number())));
}

TEST_F(TreeWalk, AMenuThatOpensDuringTheWalkDropsTheOpenMenuRows) {
  Node popUp = window.popUpButton("Small", {"Small", "Large"});
  popUp.showMenu();
  // This menu is never shown with showMenu(); the hook below only posts its opened notification,
  // after the first read of AXParent. That is enough to drop the pop-up menu's rows, while the
  // button's own row stays.
  Node context = window.contextMenu();
  // While the open menu is being bound, another menu of the application opens.
  world().afterRequest(1, {sim::Call::copyAttributeValue, "AXParent"},
                       [context]() mutable { context.post("AXMenuOpened"); });
  EXPECT_EQ(outline(), lines({
                           R"r(- [0] AXWindow "W" (focused))r",
                           R"r(  - [1] AXPopUpButton "Small")r",
                       }));
}

TEST_F(TreeWalk, WithoutAWatcherOpenMenusAreLeftOut) {
  Node popUp = window.popUpButton("Small", {"Small", "Large"});
  popUp.showMenu();
  // Refused before the look, which is when a watcher would be set up. The menu is still open, so
  // its absence from the rows comes from the missing watcher.
  te.refuseObservers(platform::kAXErrorFailure);
  EXPECT_EQ(outline(), lines({
                           R"r(- [0] AXWindow "W" (focused))r",
                           R"r(  - [1] AXPopUpButton "Small")r",
                       }));
  EXPECT_FALSE(menus->hasObserver());
}

TEST_F(TreeWalk, TheWatcherStopsWhenItsLastHolderGoes) {
  window.popUpButton("Small", {"Small"}).showMenu();
  // The text is not needed; the call is made for the watcher and branches it leaves in the
  // fixture.
  outline();
  ASSERT_TRUE(menus->hasObserver());
  // Asks the world anew on each call. The source ids have to be noted while the observer lives,
  // because afterwards the list no longer has an entry to take them from.
  auto sources = [&] {
    std::vector<platform::RunLoop::SourceId> ids;
    for (const sim::LiveObserver& observer : world().liveObservers()) ids.push_back(observer.source);
    return ids;
  };
  const auto watching = sources();
  ASSERT_EQ(watching.size(), 1u);
  EXPECT_TRUE(platform::RunLoop::main().hasSource(watching[0]));
  // A kept row still holds the watcher after the look's own reference and the branches are gone.
  std::optional<RowSource> kept = rowsFrom(RowSource::Kind::openMenu).at(0).source;
  menus.reset();
  branches.clear();
  EXPECT_TRUE(platform::RunLoop::main().hasSource(watching[0]));
  // Letting go of the last holder must both take the source off the run loop and release the
  // observer.
  kept.reset();
  EXPECT_FALSE(platform::RunLoop::main().hasSource(watching[0]));
  EXPECT_TRUE(sources().empty());
}

TEST_F(TreeWalk, ChildrenComeInNavigationOrderWhenOffered) {
  Node a = window.button("A");
  Node b = window.button("B");
  Node c = window.button("C");
  // Differs from the order of creation, so the expected text shows that rows and numbers alike
  // follow the navigation order.
  window.setNavigationOrder({c, a, b});
  EXPECT_EQ(outline(), lines({
                           R"r(- [0] AXWindow "W" (focused))r",
                           R"r(  - [1] AXButton "C")r",
                           R"r(  - [2] AXButton "A")r",
                           R"r(  - [3] AXButton "B")r",
                       }));
}

TEST_F(TreeWalk, AWatcherWhoseRegistrationFailsLeavesOpenMenusOutAndIsReleased) {
  window.popUpButton("Small", {"Small", "Large"}).showMenu();
  // Only one registration fails, and later ones would succeed: a single failure is enough to give
  // up the watcher.
  te.inject(sim::Fault::error(platform::kAXErrorFailure, sim::Match{sim::Call::observerAddNotification}).times(1));
  EXPECT_EQ(outline(), lines({
                           R"r(- [0] AXWindow "W" (focused))r",
                           R"r(  - [1] AXPopUpButton "Small")r",
                       }));
  EXPECT_FALSE(menus->hasObserver());
  // Having no observer in menus is not proof of release; the world must not count a live one
  // either.
  EXPECT_TRUE(world().liveObservers().empty());
}

TEST_F(TreeWalk, AListOfExactly101ChildrenIsCutToItsVisibleRows) {
  window.resize(600, 880);
  Node list = window.scrollArea(Bounds{0, 28, 400, 840}).add("AXList");
  // One past the 100 children that are still listed in full. With 30 in view the counting row says
  // 101 - 30 = 71.
  for (int i = 0; i < 101; ++i) list.staticText(numbered("r", i));
  std::vector<std::string> expected{R"r(- [0] AXWindow "W" (focused))r", "  - AXScrollArea", "    - AXList",
                                    R"r(      - AXStaticText "(71 more out of view - scroll to see them)")r"};
  for (int i = 0; i < 30; ++i) expected.push_back("      - AXStaticText \"r" + std::to_string(i) + "\"");
  EXPECT_EQ(outline(), lines(expected));
}

}  // namespace
}  // namespace tolka
