/*
 * Checks how an open menu is found, tied to a window and later judged still current, on a
 * simulated application with one window, a text field and a pop-up button. A table of menu
 * fixtures takes the same path for each case: openMenu, then OpenMenuBinding::capture, then
 * isCurrent before and after a change. Separate tests cover the ancestor search, the menu items
 * and the checks on the menu's window. The last group slows or hangs the application to see which
 * deadline ends a lookup and whether axDeadline is put back afterwards.
 */
#include "accessibility/menus.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "accessibility/waits.h"
#include "base/sentences.h"

namespace tolka {
namespace {

using platform::AXAny;
using platform::Element;

using sim::Fault;
using sim::Node;

class Menus : public SimDesktop {
 public:
  Menus() {
    te = world().app("TextEdit", "com.apple.TextEdit");
    window = te.window("Untitled", {100, 100, 600, 400});
    field = window.textField("hello");
    popUp = window.popUpButton("Small", {"Small", "Large"});
    field.focus();
  }

  WindowInfo info(const Node& w) { return chooseWindow(te.pid(), w.number()); }
  Element app() { return appElement(te.pid()); }

  // The fixture cases reach these.
  sim::App te;
  Node window;
  Node field;
  Node popUp;
};

// What the three answers come to for one menu fixture.
struct MenuCase {
  const char* name;
  // Builds the fixture and answers the menu it is about.
  std::function<Node(Menus&)> stage;
  bool hintPopUp = false;       // capture is given the pop-up as the control hint
  bool found = false;           // openMenu(app, no control) finds the menu
  bool bound = false;           // capture gives a binding
  bool controlIsOwner = false;  // ... whose control is the menu's owner (its parent)
  // A change after the capture, and whether the binding is still current after it.
  std::function<void(Menus&, const Node& menu)> after;
  bool currentAfter = false;
};

class MenuFixtures : public Menus, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuFixtures, OpenMenuCaptureAndIsCurrentAgree) {
  const MenuCase& c = GetParam();
  const Node menu = c.stage(*this);
  const Element application = app();
  const WindowInfo w = info(window);
  const auto open = openMenu(application, std::nullopt);
  // A menu can be found and still not be bound: it may be open for another window.
  EXPECT_EQ(open.has_value(), c.found);
  if (c.found && open) {
    EXPECT_EQ(*open, menu.element());
  }

  const auto hint = c.hintPopUp ? std::optional(popUp.element()) : std::nullopt;
  const auto binding = OpenMenuBinding::capture(menu.element(), application, w, hint);
  ASSERT_EQ(binding.has_value(), c.bound);
  // Cases without a binding leave the change empty, and calling an empty std::function throws.
  if (!binding) return;
  EXPECT_EQ(binding->menu(), menu.element());
  EXPECT_EQ(binding->control().has_value(), c.controlIsOwner);
  if (binding->control()) {
    EXPECT_EQ(*binding->control(), menu.parent()->element());
  }
  // The binding must be current before the change; otherwise a false after it would say nothing
  // about the change.
  EXPECT_TRUE(binding->isCurrent(application, w));
  c.after(*this, menu);
  EXPECT_EQ(binding->isCurrent(application, w), c.currentAfter);
}

// After the stage function come the pop-up hint, found, bound and control flags, then the change
// and whether the binding survives it. Each case ends with false: the change ends the binding, or
// there was no binding to test.
INSTANTIATE_TEST_SUITE_P(
    Menus, MenuFixtures,
    ::testing::Values(MenuCase{"ContextMenuWithItsWindow",
                               [](Menus& m) {
                                 // A context menu is bound through its window alone, so no control
                                 // is expected.
                                 m.field.contextMenu().menuItem("Copy");
                                 m.field.showMenu();
                                 return m.field.contextMenu();
                               },
                               false, true, true, false, [](Menus& m, const Node&) { m.te.closeMenus(); }, false},
                      // A context menu that reports no window cannot be tied to one.
                      MenuCase{"ContextMenuWithoutWindow",
                               [](Menus& m) {
                                 m.field.contextMenu();
                                 m.field.showMenu();
                                 Node menu = m.field.contextMenu();
                                 menu.remove("AXWindow");
                                 return menu;
                               },
                               false,
                               true,
                               false,
                               false,
                               {},
                               false},
                      // Shown for another window of the app: not current for this one.
                      MenuCase{"ContextMenuOfAnotherWindow",
                               [](Menus& m) {
                                 Node other = m.te.window("Other", {300, 300, 300, 200});
                                 other.contextMenu();
                                 other.showMenu();
                                 return other.contextMenu();
                               },
                               false,
                               true,
                               false,
                               false,
                               {},
                               false},
                      MenuCase{"ExpandedPopUpWithFocusOnIt",
                               [](Menus& m) {
                                 // Hint and focus are the same as in the collapsed case after this
                                 // one; the menu being shown makes the difference between found
                                 // and not found.
                                 m.popUp.hostMenu(sim::MenuHosting::keptExpanded);
                                 m.popUp.showMenu();
                                 m.te.node().set("AXFocusedUIElement", m.popUp.element());
                                 return m.popUp.menu();
                               },
                               true, true, true, true,
                               [](Menus& m, const Node&) {
                                 m.te.closeMenus();
                                 m.te.node().unset("AXFocusedUIElement");
                               },
                               false},
                      MenuCase{"CollapsedPopUpWithFocusOnIt",
                               [](Menus& m) {
                                 m.te.node().set("AXFocusedUIElement", m.popUp.element());
                                 return m.popUp.menu();
                               },
                               true,
                               false,
                               false,
                               false,
                               {},
                               false},
                      // Focus on an item of the open menu; the owner is found through the menu's parent.
                      MenuCase{"FocusInsideAPopUpMenu",
                               [](Menus& m) {
                                 m.popUp.showMenu();
                                 // Index 1 is the item Large. Capture gets no hint in this case,
                                 // so it has to find the control from the menu itself.
                                 m.te.node().set("AXFocusedUIElement", m.popUp.menu().children()[1].element());
                                 return m.popUp.menu();
                               },
                               false, true, true, true,
                               // Someone else takes the pop-up's menu: the control now owns another menu element.
                               [](Menus& m, const Node&) {
                                 Node replacement = m.window.add("AXMenu");
                                 // The pop-up stays in place and only its child list changes; a
                                 // binding that looked at the control alone would still pass.
                                 m.popUp.set("AXChildren", AXAny::Array{replacement.element()});
                               },
                               false},
                      // A menu button that reports no "AXExpanded" is shown only while focus is inside its menu.
                      MenuCase{"FocusLeavesAMenuShownOnlyByFocus",
                               [](Menus& m) {
                                 Node button = m.window.menuButton("Actions", {"Rename"});
                                 button.remove("AXExpanded");
                                 button.showMenu();
                                 return button.menu();
                               },
                               false, true, true, true,
                               [](Menus& m, const Node&) { m.te.node().set("AXFocusedUIElement", m.field.element()); },
                               false},
                      MenuCase{"FocusOnAnItemOutsideAnyMenu",
                               [](Menus& m) {
                                 // The item is added to the window directly, with no menu above
                                 // it, so focus on it must not open the way to the pop-up's closed
                                 // menu.
                                 Node item = m.window.add("AXMenuItem");
                                 m.te.node().set("AXFocusedUIElement", item.element());
                                 return m.popUp.menu();
                               },
                               false,
                               false,
                               false,
                               false,
                               {},
                               false},
                      // A menu-bar menu serves the app's focused window, until another window is focused.
                      MenuCase{"OpenMenuBarMenu",
                               [](Menus& m) {
                                 Node file = m.te.menuBar().menuBarItem("File");
                                 file.menuItem("Save", "S");
                                 file.showMenu();
                                 return file.menu();
                               },
                               false, true, true, true,
                               [](Menus& m, const Node&) { m.te.window("Other", {300, 300, 300, 200}); }, false},
                      MenuCase{"OpenMenuBarMenuOfAnotherFocusedWindow",
                               [](Menus& m) {
                                 // Here the other window comes first and has the focus, so the
                                 // File menu serves it. It is still found, but a binding for the
                                 // first window is refused.
                                 m.te.window("Other", {300, 300, 300, 200});
                                 Node file = m.te.menuBar().menuBarItem("File");
                                 file.menuItem("Save", "S");
                                 file.showMenu();
                                 return file.menu();
                               },
                               false,
                               true,
                               false,
                               false,
                               {},
                               false}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST_F(Menus, OpenMenuTakesTheControlsExpandedSubmenuWhateverHasFocus) {
  popUp.showMenu();
  // Focus goes back to the field, so only the expanded control leads to the menu; without a
  // control nothing is found.
  te.node().set("AXFocusedUIElement", field.element());
  EXPECT_EQ(openMenu(app(), popUp.element()), popUp.menu().element());
  EXPECT_FALSE(openMenu(app(), std::nullopt).has_value());
  // An application-child menu wins over any control.
  Node context = field.contextMenu();
  te.node().set("AXChildren", AXAny::Array{window.element(), context.element()});
  EXPECT_EQ(openMenu(app(), popUp.element()), context.element());
}

TEST_F(Menus, HasAXAncestorGivesUpSixtyElementsUpAndOnALoop) {
  std::vector<Node> chain{window};
  for (int i = 0; i < 61; ++i) chain.push_back(chain.back().group());
  const Element deepest = chain.back().element();
  EXPECT_TRUE(hasAXAncestor(deepest, deepest));
  // The start counts as the first of the sixty elements, so the last one looked at is 59 levels
  // up, at index 62 - 1 - 59 = 2. Index 1 is a real ancestor too, but the search has ended before
  // it.
  EXPECT_TRUE(hasAXAncestor(deepest, chain[chain.size() - 1 - 59].element())) << "59 levels up";
  EXPECT_FALSE(hasAXAncestor(deepest, chain[chain.size() - 1 - 60].element())) << "60 levels up";

  Node a = window.group();
  Node b = a.group();
  // Now a and b are each other's parent, so the walk from b never reaches the window.
  a.set("AXParent", b.element());
  world().clearRequests();
  EXPECT_FALSE(hasAXAncestor(b.element(), window.element()));
  // One read gives b's parent and one gives a's; meeting b again ends the search long before sixty
  // elements.
  EXPECT_EQ(world().requests({sim::Call::copyAttributeValue, "AXParent"}).size(), 2u) << "stops at the loop";
}

TEST_F(Menus, MenuItemsKeepTitledItemsOfTheRoleInOrder) {
  Node menu = popUp.menu();
  menu.separator();
  menu.menuItem("Huge");
  menu.add("AXMenuItem");                                  // untitled
  menu.add("AXMenuItem").set("AXTitle", std::int64_t{7});  // not a text
  menu.add("AXStaticText").set("AXTitle", "Note");
  std::vector<std::string> titles;
  for (const MenuItem& item : menuItems(menu.element(), "AXMenuItem")) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Small", "Large", "Huge"}));
  // Huge is the third item kept but the fourth child, because the separator takes index 2; a
  // result matched by position would give the wrong element.
  EXPECT_EQ(menuItems(menu.element(), "AXMenuItem")[2].element, menu.children()[3].element());
}

TEST_F(Menus, TheMenuWindowIsTheFocusedWindowElseTheMainOne) {
  Node dialog = te.dialog("Find", {150, 150, 200, 100});  // focused, never main
  EXPECT_EQ(outcome([&] { requireMenuWindow(app(), info(window)); }), kMenuWindow)
      << "the focused window decides even when the window is the main one";
  EXPECT_EQ(outcome([&] { requireMenuWindow(app(), info(dialog)); }), "ok");
  // Without a focused window the main one is used, and once that is gone too no window matches and
  // the check refuses.
  te.node().remove("AXFocusedWindow");
  EXPECT_EQ(outcome([&] { requireMenuWindow(app(), info(window)); }), "ok");
  te.node().remove("AXMainWindow");
  EXPECT_EQ(outcome([&] { requireMenuWindow(app(), info(window)); }), kMenuWindow);
}

TEST_F(Menus, RequireClosedMenuBarRefusesWhileAMenuIsOpen) {
  EXPECT_EQ(outcome([&] { requireClosedMenuBar(app(), info(window)); }), "ok");
  field.contextMenu().menuItem("Copy");
  field.showMenu();
  EXPECT_EQ(outcome([&] { requireClosedMenuBar(app(), info(window)); }), kMenuOpen);
  te.closeMenus();
  te.window("Other", {300, 300, 300, 200});  // now the focused window
  EXPECT_EQ(outcome([&] { requireClosedMenuBar(app(), info(window)); }), kMenuWindow);
  // The check sets a deadline for its own time and has to clear it after success and after either
  // refusal.
  EXPECT_FALSE(axDeadline.has_value());
}

// The lookup's own 3 seconds running out is the menu's slowness; an earlier enclosing deadline
// running out ends the enclosing wait.
class MenuDeadlines : public Menus {
 protected:
  // A lookup that keeps asking a slow application: 0.4 s a request.
  int slowLookup() {
    te.setLatency(0.4);
    return withMenuLookup([&] {
      // Only an exception leaves this loop; the return after it gives the lambda its result type.
      for (;;) openMenu(appElement(te.pid()), popUp.element());
      return 1;
    });
  }
};

TEST_F(MenuDeadlines, TheLookupsOwnDeadlineGivesTheMenuMessage) {
  const double start = now();
  EXPECT_EQ(outcome([&] { slowLookup(); }), kMenuTimeout);
  // At 0.4 a request, seven answers take 2.8 and the eighth gets only the 0.2 that is left, so the
  // lookup ends at 3 and not when a request completes.
  EXPECT_NEAR(now(), start + 3, 1e-6);
  EXPECT_FALSE(axDeadline.has_value());
  {
    // Five seconds outlast the lookup's three, so the lookup's own message comes out and the outer
    // end is put back.
    const NarrowedDeadline outer(now() + 5);
    const double end = outer.end();
    EXPECT_EQ(outcome([&] { slowLookup(); }), kMenuTimeout);
    EXPECT_EQ(axDeadline, end);
  }
}

TEST_F(MenuDeadlines, AnEarlierEnclosingDeadlinePassesThrough) {
  // One second runs out before the lookup's three. The exception must come through as it is, so
  // that the enclosing wait can tell its own end from a slow menu.
  const NarrowedDeadline outer(now() + 1);
  EXPECT_EQ(outcome([&] { slowLookup(); }), "AXDeadlineReached");
  EXPECT_NEAR(now(), outer.end(), 1e-6);
  EXPECT_EQ(axDeadline, outer.end());
  te.setLatency(0);
  // The outer deadline is practically used up by now, but a lookup that asks nothing still returns
  // its value.
  EXPECT_EQ(withMenuLookup([] { return 42; }), 42);
}

TEST_F(MenuDeadlines, AWaitPollingAMenuCheckEndsAtItsOwnTime) {
  te.hang();
  const double start = now();
  // The wait's 0.5 comes before the check's 3 and before the one-second time-out, so the hung
  // request ends at 0.5. waitUntil takes that as the condition not being met and returns false.
  const bool seen = waitUntil(0.5, [&] {
    requireClosedMenuBar(appElement(te.pid()), WindowInfo{window.element(), window.number(), {}, true, 1});
    return true;
  });
  EXPECT_FALSE(seen);
  EXPECT_NEAR(now(), start + 0.5, 1e-6);
  EXPECT_FALSE(axDeadline.has_value());
}

TEST_F(MenuDeadlines, RequireClosedMenuBarGivesTheMenuMessageForItsOwnDeadline) {
  // An answer after 0.9 fits into the one-second time-out, so no request fails by itself. Three
  // take 2.7 and the fourth is cut off at 3, which gives kMenuTimeout and not kNoAnswer.
  te.setLatency(0.9);
  const double start = now();
  EXPECT_EQ(outcome([&] {
              requireClosedMenuBar(appElement(te.pid()), WindowInfo{window.element(), window.number(), {}, true, 1});
            }),
            kMenuTimeout);
  EXPECT_NEAR(now(), start + 3, 1e-6);
  EXPECT_FALSE(axDeadline.has_value());
}

}  // namespace
}  // namespace tolka
