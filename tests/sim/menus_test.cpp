// Menus of the simulated Mac: menu-bar menus, pop-up menus, submenus and context menus open and close
// as on macOS, each open menu a window of its app at the pop-up menu layer; and scroll content that
// reports which of its rows are in view.
#include <algorithm>

#include "base/json.h"
#include "platform/events.h"
#include "platform/window_server.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

class SimMenus : public SimFixture {
 protected:
  SimMenus() {
    // Like most AppKit apps, it keeps its menu elements from one opening to the next.
    te_.setVariants({.menus = MenuIdentity::kept});
    serveMainRunLoop();
    heard_ = std::make_shared<std::vector<std::pair<Element, std::string>>>();
    EXPECT_EQ(ax().observerCreate(
                  te_.pid(),
                  [heard = heard_](const Element& e, const std::string& n) {
                    heard->push_back({e, n});
                  },
                  observer_),
              platform::kAXErrorSuccess);
    for (const char* name : {"AXMenuOpened", "AXMenuClosed", "AXValueChanged", "AXMenuItemSelected"}) {
      EXPECT_EQ(ax().observerAddNotification(observer_, te_.element(), name), platform::kAXErrorSuccess);
    }
    platform::RunLoop::main().addSource(observer_.source);
  }
  ~SimMenus() override {
    platform::mainSync([this] { platform::RunLoop::main().removeSource(observer_.source); });
    ax().observerRelease(observer_);
  }

  // The notifications delivered so far, as "name" or "name:title-or-role" of their element.
  std::vector<std::string> heard() {
    drainMain();
    std::vector<std::string> out;
    platform::mainSync([&] {
      for (const auto& [element, name] : *heard_) out.push_back(name + ":" + label(element));
      heard_->clear();
    });
    return out;
  }
  std::string label(const Element& element) {
    AXAny title;
    if (read(element, "AXTitle", &title) == platform::kAXErrorSuccess && !title.get<std::string>()->empty()) {
      return *title.get<std::string>();
    }
    AXAny role;
    read(element, "AXRole", &role);
    return *role.get<std::string>();
  }
  // The on-screen windows of TextEdit at the pop-up menu layer.
  std::vector<platform::WindowInfoList> menuWindows() {
    std::vector<platform::WindowInfoList> found;
    const auto list = platform::windowServer().copyWindowInfo(1, 0);
    for (const auto& entry : *list) {
      if (entry.at("kCGWindowOwnerPID") == te_.pid() && entry.at("kCGWindowLayer") == 101) found.push_back(entry);
    }
    return found;
  }
  static bool is(const std::optional<AXAny>& value, const AXAny& expected) {
    return value && platform::cfEqual(*value, expected);
  }
  AXError perform(const Node& node, const std::string& action) { return ax().performAction(node.element(), action); }
  bool expanded(const Node& node) { return *node.get("AXExpanded")->get<bool>(); }
  bool isAppChild(const Node& node) {
    const auto children = readElements(te_.element(), "AXChildren");
    return std::find(children.begin(), children.end(), node.element()) != children.end();
  }

  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node window_ = te_.window("Untitled", {100, 100, 600, 400});
  Node field_ = window_.textField("hello");
  std::shared_ptr<std::vector<std::pair<Element, std::string>>> heard_;
  platform::Observer observer_;
};

TEST_F(SimMenus, APopUpOpensAsAWindowOfItsAppAndPickingAnItemClosesItAndSetsItsValue) {
  Node popUp = window_.popUpButton("Small", {"Small", "Large"}, Bounds{20, 60, 120, 24});
  popUp.hostMenu(MenuHosting::keptExpanded);
  field_.focus();
  const Node menu = popUp.menu();
  ASSERT_EQ(menu.children().size(), 2u);
  EXPECT_FALSE(expanded(popUp));
  EXPECT_TRUE(menuWindows().empty());
  EXPECT_FALSE(menu.get("AXPosition").has_value()) << "a closed menu is not drawn";

  // Menu tracking: the menu is open, and the press gets no answer while it is.
  EXPECT_EQ(perform(popUp, "AXPress"), platform::kAXErrorCannotComplete);
  EXPECT_TRUE(expanded(popUp));
  const auto windows = menuWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].at("kCGWindowNumber"), static_cast<std::int64_t>(menu.number()));
  // Below the pop-up: (100 + 20, 100 + 60 + 24).
  const auto bounds = windows[0].at("kCGWindowBounds");
  EXPECT_EQ(bounds.at("X"), 120);
  EXPECT_EQ(bounds.at("Y"), 184);
  EXPECT_EQ(readElement(te_.element(), "AXFocusedUIElement"), menu.element()) << "an open menu tracks the keyboard";
  EXPECT_EQ(readElement(menu.element(), "AXWindow"), window_.element());
  EXPECT_EQ(heard(), (std::vector<std::string>{"AXMenuOpened:AXMenu"}));
  // Over the open menu, the hit test finds its second item (menu top 184, 4 points of margin, 22 a row).
  Element hit;
  ASSERT_EQ(ax().copyElementAtPosition(te_.element(), 150, 184 + 4 + 22 + 5, hit), platform::kAXErrorSuccess);
  EXPECT_EQ(hit, menu.children()[1].element());

  ASSERT_EQ(perform(menu.children()[1], "AXPress"), platform::kAXErrorSuccess);
  EXPECT_FALSE(expanded(popUp));
  EXPECT_TRUE(menuWindows().empty());
  EXPECT_TRUE(is(popUp.value(), "Large"));
  EXPECT_EQ(readElement(te_.element(), "AXFocusedUIElement"), field_.element()) << "focus comes back";
  EXPECT_EQ(heard(), (std::vector<std::string>{"AXMenuClosed:AXMenu", "AXValueChanged:AXPopUpButton",
                                               "AXMenuItemSelected:Large"}));
}

// Choices where macOS leaves it open: a context menu is a child of the application only
// while it is open, its "AXParent" is the application, and it reports the window it was opened over as
// its "AXWindow"; a menu-bar item reports "AXExpanded", and menu-bar menus report no "AXWindow".
TEST_F(SimMenus, AContextMenuIsAnApplicationChildWithItsWindowWhileOpen) {
  Node menu = field_.contextMenu();
  menu.menuItem("Copy");
  menu.menuItem("Paste");
  const auto own = field_.get("AXChildren");  // a context menu is no child of its element
  EXPECT_TRUE(own->get<AXAny::Array>()->empty());
  EXPECT_FALSE(isAppChild(menu));

  EXPECT_EQ(perform(field_, "AXShowMenu"), platform::kAXErrorCannotComplete) << "menu tracking";
  EXPECT_EQ(readElements(te_.element(), "AXChildren").back(), menu.element());
  EXPECT_EQ(readElement(menu.element(), "AXParent"), te_.element());
  EXPECT_EQ(readElement(menu.element(), "AXWindow"), window_.element());
  EXPECT_EQ(menuWindows().size(), 1u);

  ASSERT_EQ(perform(menu, "AXCancel"), platform::kAXErrorSuccess);
  EXPECT_FALSE(isAppChild(menu));
  EXPECT_TRUE(menuWindows().empty());
  EXPECT_EQ(heard(), (std::vector<std::string>{"AXMenuOpened:AXMenu", "AXMenuClosed:AXMenu"}));
}

// How a pop-up hangs its menu, where applications differ: as its child for good with "AXExpanded"; as a
// child made at each opening and gone at its closing; or as a child from the first opening on, without
// "AXExpanded".
TEST_F(SimMenus, APopUpHostsItsMenuAsItsAppDoes) {
  struct Case {
    MenuHosting hosting;
    bool childBefore;
    bool childAfter;
    bool sameMenuAgain;
    bool reportsExpanded;
  };
  for (const Case& c : {Case{MenuHosting::keptExpanded, true, true, true, true},
                        Case{MenuHosting::eachOpening, false, false, false, true},
                        Case{MenuHosting::fromFirstOpening, false, true, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.hosting));
    Node popUp = window_.popUpButton("Small", {"Small", "Large"});
    popUp.hostMenu(c.hosting);
    auto child = [&] { return popUp.children().empty() ? std::nullopt : std::optional(popUp.children().front()); };
    EXPECT_EQ(child().has_value(), c.childBefore);
    EXPECT_EQ(popUp.get("AXExpanded").has_value(), c.reportsExpanded);
    popUp.showMenu();
    const std::optional<Node> opened = child();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->children().size(), 2u);
    if (c.reportsExpanded) {
      EXPECT_TRUE(expanded(popUp));
    }
    te_.closeMenus();
    EXPECT_EQ(child().has_value(), c.childAfter);
    EXPECT_EQ(opened->destroyed(), !c.sameMenuAgain);
    popUp.showMenu();
    EXPECT_EQ(child() == opened, c.sameMenuAgain);
    te_.closeMenus();
  }
}

// An app takes an item out of one menu and adds it to another: the same element, read under its new
// menu, and picking it picks there.
TEST_F(SimMenus, AnItemMovedIntoAnotherMenuIsTheSameElementThere) {
  Node sizes = window_.popUpButton("Small", {"Small", "Large"});
  Node colours = window_.popUpButton("Red", {"Red", "Blue"});
  sizes.hostMenu(MenuHosting::keptExpanded);
  colours.hostMenu(MenuHosting::keptExpanded);
  Node large = sizes.menu().children().at(1);
  large.moveInto(colours.menu());
  EXPECT_EQ(readElements(sizes.menu().element(), "AXChildren"),
            std::vector<Element>{sizes.menu().children().at(0).element()});
  EXPECT_EQ(readElements(colours.menu().element(), "AXChildren").back(), large.element());
  EXPECT_EQ(readElement(large.element(), "AXParent"), colours.menu().element());
  ASSERT_EQ(perform(large, "AXPress"), platform::kAXErrorSuccess);
  EXPECT_TRUE(is(colours.value(), "Large"));
  EXPECT_TRUE(is(sizes.value(), "Small"));
}

TEST_F(SimMenus, AnAppThatFillsItsMenusLateShowsThemEmptyFirst) {
  te_.setVariants({.menus = MenuIdentity::kept, .menuFillDelay = 0.2});
  Node menu = field_.contextMenu();
  menu.menuItem("Copy");
  field_.showMenu();
  EXPECT_TRUE(readElements(menu.element(), "AXChildren").empty());
  platform::sleepFor(0.2);
  EXPECT_EQ(readElements(menu.element(), "AXChildren").size(), 1u);
}

// The right button going down on an element (or one inside it) shows its context menu, over its window;
// "AXPick" picks an item that offers it as "AXPress" does.
TEST_F(SimMenus, TheRightButtonShowsAContextMenuAndAXPickPicks) {
  Node group = window_.group("Tile", Bounds{20, 60, 200, 80});
  group.staticText("Invoice", Bounds{30, 70, 100, 20});
  Node menu = group.contextMenu();
  Node open = menu.menuItem("Open");
  open.setActions({"AXPick", "AXCancel"});
  int picked = 0;
  open.onPress([&] { ++picked; });
  EventRecord down;
  down.type = platform::kCGEventRightMouseDown;
  down.location = {100 + 30 + 5, 100 + 70 + 5};
  world_.input(down);
  platform::sleepFor(0.01);
  EXPECT_EQ(te_.openMenus(), std::vector<Node>{menu});
  EXPECT_EQ(readElement(menu.element(), "AXWindow"), window_.element());
  EXPECT_EQ(perform(open, "AXPick"), platform::kAXErrorSuccess);
  platform::sleepFor(0.01);
  EXPECT_TRUE(te_.openMenus().empty());
  EXPECT_EQ(picked, 1);
}

TEST_F(SimMenus, AMenuBarItemReportsExpandedAndItsMenuHasNoWindow) {
  te_.setVariants({.menuBarPress = MenuBarPress::answersAtOnce, .menus = MenuIdentity::kept});
  Node file = te_.menuBar().menuBarItem("File");
  Node save = file.menuItem("Save", "S");
  file.separator();
  EXPECT_FALSE(expanded(file));
  EXPECT_EQ(read(file.menu().element(), "AXWindow"), platform::kAXErrorAttributeUnsupported);
  EXPECT_TRUE(is(save.get("AXMenuItemCmdChar"), "S"));
  EXPECT_TRUE(is(save.get("AXMenuItemCmdModifiers"), 0));
  const Node separator = file.menu().children()[1];
  EXPECT_EQ(separator.title(), "");
  EXPECT_TRUE(is(separator.get("AXEnabled"), false));

  ASSERT_EQ(perform(file, "AXPress"), platform::kAXErrorSuccess);
  EXPECT_TRUE(expanded(file));
  EXPECT_EQ(menuWindows().size(), 1u);
  EXPECT_TRUE(save.get("AXPosition").has_value()) << "items of an open menu are drawn";
  ASSERT_EQ(perform(save, "AXCancel"), platform::kAXErrorSuccess);
  EXPECT_FALSE(expanded(file));
  EXPECT_TRUE(te_.openMenus().empty());
}

TEST_F(SimMenus, ASubmenuOpensWithinItsMenuAndAnotherMenuClosesTheOpenOnes) {
  Node format = te_.menuBar().menuBarItem("Format");
  Node font = format.menuItem("Font");
  Node bold = font.submenu().menuItem("Bold", "B");
  Node edit = te_.menuBar().menuBarItem("Edit");
  edit.menuItem("Copy", "C");

  format.showMenu();
  font.showMenu();  // the seller rests the pointer on the item
  const auto open = te_.openMenus();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0], format.menu());
  EXPECT_EQ(open[1], font.menu());
  EXPECT_EQ(menuWindows().size(), 2u);
  EXPECT_EQ(readElement(te_.element(), "AXFocusedUIElement"), font.menu().element());

  // The seller moves on to the Edit menu: both close, the innermost first.
  edit.showMenu();
  EXPECT_EQ(te_.openMenus(), std::vector<Node>{edit.menu()});
  EXPECT_EQ(heard(), (std::vector<std::string>{"AXMenuOpened:AXMenu", "AXMenuOpened:AXMenu", "AXMenuClosed:AXMenu",
                                               "AXMenuClosed:AXMenu", "AXMenuOpened:AXMenu"}));
  te_.closeMenus();
  EXPECT_TRUE(menuWindows().empty());
  EXPECT_FALSE(bold.get("AXPosition").has_value());
}

TEST_F(SimMenus, ScrollContentReportsTheRowsInView) {
  Node area = window_.scrollArea(Bounds{0, 28, 400, 840});
  window_.resize(600, 880);
  Node table = area.add("AXTable");
  Node list = area.add("AXList");
  for (int i = 0; i < 250; ++i) {
    table.add("AXRow");
    list.add("AXStaticText");
  }
  auto visible = [&](const Node& node, const std::string& name) { return readElements(node.element(), name); };
  const auto rows = table.children();
  auto shown = visible(table, "AXVisibleRows");
  ASSERT_EQ(shown.size(), 30u);
  EXPECT_EQ(shown.front(), rows[0].element());
  EXPECT_EQ(visible(list, "AXVisibleChildren").size(), 30u);
  EXPECT_EQ(read(table.element(), "AXVisibleChildren"), platform::kAXErrorAttributeUnsupported);

  area.scrollTo(280);
  shown = visible(table, "AXVisibleRows");
  ASSERT_EQ(shown.size(), 30u);
  EXPECT_EQ(shown.front(), rows[10].element());
}

}  // namespace
}  // namespace tolka::sim
