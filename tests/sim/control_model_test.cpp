// The controls of the simulated applications behave as macOS documents them, seen through the seam:
// where a control differs from the convenient reading, and what each family of controls offers.
#include <algorithm>
#include <functional>
#include <memory>

#include "platform/workspace.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::kAXErrorSuccess;

// Each test starts with a running TextEdit application that has one window, and with an observer
// that records the names of the notifications it hears. Tests act through the ax() calls a client
// would use, then check three things: the answer, the state read back and the notifications.
class SimControls : public SimFixture {
 protected:
  SimControls() {
    serveMainRunLoop();
    // The list has to exist before the observer is created, because the callback copies this
    // pointer. The callback owns its share of the list and doesn't reach through the fixture to
    // get at it.
    heard_ = std::make_shared<std::vector<std::string>>();
    EXPECT_EQ(
        ax().observerCreate(
            te_.pid(), [heard = heard_](const Element&, const std::string& n) { heard->push_back(n); }, observer_),
        kAXErrorSuccess);
    // Only these four names are registered, so an empty heard() says nothing about other
    // notifications. A test that expects another name has to add it here first.
    for (const char* name : {"AXValueChanged", "AXMenuItemSelected", "AXMenuOpened", "AXSelectedRowsChanged"}) {
      EXPECT_EQ(ax().observerAddNotification(observer_, te_.element(), name), kAXErrorSuccess);
    }
    // Callbacks are delivered through this run loop source, so nothing is heard until it is added.
    platform::RunLoop::main().addSource(observer_.source);
  }
  ~SimControls() override {
    // The source leaves the main run loop before the observer is released. Waiting for the main
    // thread also means that no callback is halfway through when the release happens.
    platform::mainSync([this] { platform::RunLoop::main().removeSource(observer_.source); });
    ax().observerRelease(observer_);
  }

  // The notifications delivered since the last call.
  std::vector<std::string> heard() {
    // Draining first lets callbacks that are already waiting run. The swap then happens on the
    // main thread, where the callback appends, so the list needs no lock. The swap leaves the list
    // empty, so a bare heard() call serves to discard what earlier steps caused.
    drainMain();
    std::vector<std::string> out;
    platform::mainSync([&] { out.swap(*heard_); });
    return out;
  }
  AXError press(const Node& node, const std::string& action = "AXPress") {
    return ax().performAction(node.element(), action);
  }
  AXError write(const Node& node, const std::string& name, const AXAny& value) {
    return ax().setAttributeValue(node.element(), name, value);
  }
  // A failed read records a test failure but doesn't stop the test: the caller gets an empty value
  // and its own comparison still runs.
  AXAny value(const Element& element, const std::string& name = "AXValue") {
    AXAny out;
    EXPECT_EQ(read(element, name, &out), kAXErrorSuccess) << name;
    return out;
  }
  AXAny value(const Node& node, const std::string& name = "AXValue") { return value(node.element(), name); }
  // The query goes through the system-wide element, so the point is in screen coordinates measured
  // from the top left, and whichever application is hit there can answer.
  Element hitAt(double x, double y) {
    Element hit;
    EXPECT_EQ(ax().copyElementAtPosition(ax().createSystemWide(), static_cast<float>(x), static_cast<float>(y), hit),
              kAXErrorSuccess);
    return hit;
  }
  static bool is(const AXAny& value, const AXAny& expected) { return platform::cfEqual(value, expected); }
  // Answers 0 when no Dock is running. The caller dereferences the application found for this pid
  // without a check, so it relies on the simulated world having a Dock.
  static pid_t dockPid() {
    for (const auto& app : platform::workspace().runningApplications()) {
      if (app.bundleIdentifier == "com.apple.dock") return app.processIdentifier;
    }
    return 0;
  }

  // Must stay declared before window_, whose initializer calls it. Both are ready before the
  // constructor body asks for the pid and the element.
  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node window_ = te_.window("Untitled", {100, 100, 600, 400});
  std::shared_ptr<std::vector<std::string>> heard_;
  platform::Observer observer_;
};

// Each row: where a convenient model and macOS part, the platform's behaviour as an assistive client
// sees it.
TEST_F(SimControls, ControlsBehaveAsOnTheMacWhereAConvenientModelWouldNot) {
  // The check is a stored function so that it runs inside the loop below, after the state left by
  // the previous row has been cleared.
  struct Row {
    const char* name;
    std::function<void()> check;
  };
  const std::vector<Row> rows = {
      {"a disabled control ignores a press and answers success",
       [&] {
         int pressed = 0;
         Node ok = window_.button("OK");
         // The handler is attached while the button is still enabled, so a count of 0 shows that
         // the disabled state stopped the press, not that a handler was missing.
         ok.onPress([&] { ++pressed; });
         Node wrap = window_.checkbox("Wrap");
         ok.setEnabled(false);
         wrap.setEnabled(false);
         EXPECT_EQ(press(ok), kAXErrorSuccess);
         EXPECT_EQ(press(wrap), kAXErrorSuccess);
         EXPECT_EQ(pressed, 0);
         EXPECT_TRUE(is(value(wrap), 0));
         EXPECT_TRUE(heard().empty());
       }},
      {"a disabled menu item or a separator is never picked: the menu stays open",
       [&] {
         // Menus are kept here so that the item nodes taken before opening are still the ones on
         // show afterwards. With menus made anew on each opening, the presses would go to elements
         // that are gone.
         te_.setVariants({.menus = MenuIdentity::kept});
         Node popUp = window_.popUpButton("Small", {"Small", "Large"});
         popUp.menu().separator();
         Node large = popUp.menu().children()[1];
         const Node separator = popUp.menu().children()[2];
         large.setEnabled(false);
         popUp.showMenu();
         // Discards the notifications of the opening itself, so the empty check at the end covers
         // the two presses alone.
         heard();
         EXPECT_EQ(press(large), kAXErrorSuccess);
         EXPECT_EQ(press(separator), kAXErrorSuccess);
         EXPECT_EQ(te_.openMenus().size(), 1u);
         EXPECT_TRUE(is(value(popUp), "Small"));
         EXPECT_TRUE(heard().empty());
       }},
      {"a press on an item with a submenu does not open the submenu",
       [&] {
         te_.setVariants({.menus = MenuIdentity::kept});
         Node format = te_.menuBar().menuBarItem("Format");
         Node font = format.menuItem("Font");
         font.submenu().menuItem("Bold");
         format.showMenu();
         heard();
         EXPECT_EQ(press(font), kAXErrorSuccess);
         // Comparing the whole list, not just its size, shows that Format's menu is still open and
         // that Font's submenu did not join it.
         EXPECT_EQ(te_.openMenus(), std::vector<Node>{format.menu()});
         EXPECT_TRUE(heard().empty());
       }},
      {"a slider steps on increment and decrement and keeps writes within its bounds",
       [&] {
         // The arguments are value, minimum, maximum and step. The value goes from 5 up to 7, back
         // to 5, and the write of 50 is cut to 10. Each of the three requests changes the value,
         // hence three notifications.
         Node slider = window_.slider(5, 0, 10, 2);
         EXPECT_EQ(press(slider, "AXIncrement"), kAXErrorSuccess);
         EXPECT_TRUE(is(value(slider), 7.0));
         EXPECT_EQ(press(slider, "AXDecrement"), kAXErrorSuccess);
         EXPECT_TRUE(is(value(slider), 5.0));
         EXPECT_EQ(write(slider, "AXValue", 50), kAXErrorSuccess);
         EXPECT_TRUE(is(value(slider), 10.0));
         EXPECT_EQ(heard(), (std::vector<std::string>{"AXValueChanged", "AXValueChanged", "AXValueChanged"}));
       }},
      {"a stepper steps up to its maximum and no further, and keeps writes within its bounds",
       [&] {
         // The first increment takes 9 to 10; the second finds the maximum and changes nothing, so
         // it posts nothing. The write of -3.5 is raised to 0. Three requests therefore give two
         // notifications.
         Node stepper = window_.stepper(9, 0, 10);
         EXPECT_EQ(press(stepper, "AXIncrement"), kAXErrorSuccess);
         EXPECT_EQ(press(stepper, "AXIncrement"), kAXErrorSuccess);
         EXPECT_TRUE(is(value(stepper), 10.0));
         EXPECT_EQ(write(stepper, "AXValue", -3.5), kAXErrorSuccess);
         EXPECT_TRUE(is(value(stepper), 0.0));
         EXPECT_EQ(heard(), (std::vector<std::string>{"AXValueChanged", "AXValueChanged"}));
       }},
      {"a secure text field never shows its text",
       [&] {
         Node password = window_.secureField("hunter2");
         EXPECT_TRUE(is(value(password), ""));
         // The length is hidden as well: seven characters are stored and the count reads 0.
         EXPECT_TRUE(is(value(password, "AXNumberOfCharacters"), 0));
         EXPECT_TRUE(is(value(password, "AXRoleDescription"), "secure text field"));
         EXPECT_EQ(write(password, "AXValue", "swordfish"), kAXErrorSuccess);
         // This reads the simulated control directly, not through the accessibility call, which is
         // the only way here to see that the write took effect.
         EXPECT_TRUE(is(password.value(), "swordfish")) << "the field holds what was written";
         EXPECT_TRUE(is(value(password), ""));
         EXPECT_TRUE(is(value(password, "AXSelectedText"), ""));
       }},
      {"a window without an element of its own takes the system-wide hit: the Dock, a status item",
       [&] {
         // The window covers y from 600 to 900, so the point (100, 850) lies in both it and the
         // Dock. The Dock's application element answers while nothing more specific is there, and
         // the list answers once it is added.
         te_.window("Tall", {0, 600, 800, 300});  // reaches under the Dock (830 to 900)
         const App dock = *world_.findApp(dockPid());
         EXPECT_EQ(hitAt(100, 850), dock.element());
         Node list = dock.node().add("AXList", {}, Bounds{0, 830, 1440, 70});
         EXPECT_EQ(hitAt(100, 850), list.element());
         App clock = world_.app("Control Center", "com.apple.controlcenter");
         world_.addSystemWindow({clock.pid(), "Control Center", "Item-0", 25, {1300, 0, 40, 24}, false});
         EXPECT_EQ(hitAt(1310, 10), clock.element());
         // This window belongs to a process that was not set up as an application, so there is no
         // element to answer with. The point (10, 610) is also inside the Tall window, yet the
         // query reports no value and does not fall through to it.
         world_.addSystemWindow({world_.addProcess(), "helper", "", 30, {0, 600, 50, 50}, false});
         Element hit;
         EXPECT_EQ(ax().copyElementAtPosition(ax().createSystemWide(), 10, 610, hit), platform::kAXErrorNoValue);
       }},
      {"table rows are recycled as the table scrolls: the same element shows another row",
       [&] {
         Node area = window_.scrollArea(Bounds{0, 28, 600, 280});
         TableData data{{"Name"}, {}};
         for (int i = 0; i < 100; ++i) data.rows.push_back({"row " + std::to_string(i)});
         Node table = area.table(data);
         const Element first = readElements(table.element(), "AXRows").front();
         // Scrolling by 280 points brings row 10 to the top, which makes a row 28 points high.
         area.scrollTo(280);
         const auto rowsNow = readElements(table.element(), "AXRows");
         // The first listed element is the same one, but it now stands for row 10. A client has to
         // read AXIndex, since neither the element nor its place in the list identifies the row.
         EXPECT_EQ(rowsNow.front(), first);
         EXPECT_TRUE(is(value(first, "AXIndex"), 10));
         const Element cell = readElements(first, "AXChildren").front();
         EXPECT_TRUE(is(value(readElements(cell, "AXChildren").front()), "row 10"));
         EXPECT_EQ(readElements(table.element(), "AXVisibleRows").front(), first);
       }},
      {"rows of a table that keeps its row elements stay with their rows",
       [&] {
         Node area = window_.scrollArea(Bounds{0, 28, 600, 280});
         TableData data{{"Name"}, {}};
         data.rowIdentity = RowIdentity::kept;
         for (int i = 0; i < 100; ++i) data.rows.push_back({"row " + std::to_string(i)});
         Node table = area.table(data);
         const Element first = readElements(table.element(), "AXRows").front();
         area.scrollTo(280);
         // The element still answers for row 0 although that row has scrolled out of view; the
         // first visible row is a different element with index 10.
         EXPECT_TRUE(is(value(first, "AXIndex"), 0));
         EXPECT_TRUE(is(value(readElements(table.element(), "AXVisibleRows").front(), "AXIndex"), 10));
       }},
      {"menus are made anew on each opening: the elements of an earlier opening are gone",
       [&] {
         Node popUp = window_.popUpButton("Small", {"Small", "Large"});
         // Menu tracking holds the answer until the menu closes.
         ASSERT_EQ(press(popUp, "AXShowMenu"), platform::kAXErrorCannotComplete);
         // The press was answered with an error, yet the menu is open and can be read. A client
         // can't take that answer to mean that nothing happened.
         const Element menu = readElements(popUp.element(), "AXChildren").front();
         const Element item = readElements(menu, "AXChildren").front();
         te_.closeMenus();
         ASSERT_EQ(press(popUp, "AXShowMenu"), platform::kAXErrorCannotComplete);
         const Element again = readElements(popUp.element(), "AXChildren").front();
         EXPECT_NE(again, menu);
         // The item was taken from the first opening, so it is invalid even though the second menu
         // shows an item with the same title.
         EXPECT_EQ(read(item, "AXTitle"), platform::kAXErrorInvalidUIElement);
         EXPECT_EQ(ax().performAction(readElements(again, "AXChildren")[1], "AXPress"), kAXErrorSuccess);
         EXPECT_TRUE(is(value(popUp), "Large"));
       }},
      {"menus kept from one opening to the next keep their elements",
       [&] {
         te_.setVariants({.menus = MenuIdentity::kept});
         Node popUp = window_.popUpButton("Small", {"Small", "Large"});
         popUp.hostMenu(MenuHosting::keptExpanded);
         popUp.showMenu();
         // The item is held across the closing and reopening, and must still answer afterwards.
         const Element item = readElements(readElements(popUp.element(), "AXChildren").front(), "AXChildren").front();
         te_.closeMenus();
         popUp.showMenu();
         EXPECT_TRUE(is(value(item, "AXTitle"), "Small"));
       }},
      {"a write to an attribute that cannot be written answers success and changes nothing",
       [&] {
         Node label = window_.staticText("Name");
         EXPECT_EQ(write(label, "AXValue", "Other"), kAXErrorSuccess);
         // Success alone does not prove a write; only reading the value back shows that it was
         // ignored.
         EXPECT_TRUE(is(value(label), "Name"));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the window's controls, open menus and variants between rows. Windows and applications
    // that a row adds are not removed, so later rows run with them present. The heard() call comes
    // last to drop whatever the clearing itself posted.
    for (Node child : window_.children()) child.destroy();
    te_.closeMenus();
    te_.setVariants({});
    heard();
    row.check();
  }
}

TEST_F(SimControls, SlidersSteppersRadioAndTabGroupsOfferWhatAClientReads) {
  Node slider = window_.slider(0.5, 0, 1, 0.25);
  EXPECT_TRUE(is(value(slider, "AXRoleDescription"), "slider"));
  EXPECT_TRUE(is(value(slider, "AXMinValue"), 0.0));
  EXPECT_TRUE(is(value(slider, "AXMaxValue"), 1.0));
  AXAny actions;
  ASSERT_EQ(ax().copyActionNames(slider.element(), actions), kAXErrorSuccess);
  // The arrays are compared in order, so the sequence of the actions counts too.
  EXPECT_TRUE(is(actions, AXAny::Array{"AXIncrement", "AXDecrement"}));
  bool settable = false;
  ASSERT_EQ(ax().isAttributeSettable(slider.element(), "AXValue", settable), kAXErrorSuccess);
  EXPECT_TRUE(settable);

  Node stepper = window_.stepper(3, 1, 5);
  EXPECT_TRUE(is(value(stepper, "AXRole"), "AXIncrementor"));
  EXPECT_TRUE(is(value(stepper, "AXRoleDescription"), "stepper"));
  const auto arrows = readElements(stepper.element(), "AXChildren");
  ASSERT_EQ(arrows.size(), 2u);
  EXPECT_TRUE(is(value(arrows[0], "AXSubrole"), "AXIncrementArrow"));
  EXPECT_TRUE(is(value(arrows[1], "AXSubrole"), "AXDecrementArrow"));
  // Pressing an arrow acts on the stepper that contains it: from 3, one step down gives 2.
  ASSERT_EQ(ax().performAction(arrows[1], "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(is(value(stepper), 2.0));

  Node radios = window_.radioGroup({"Left", "Right"}, 0);
  const auto buttons = readElements(radios.element(), "AXChildren");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_TRUE(is(value(buttons[0], "AXRole"), "AXRadioButton"));
  EXPECT_TRUE(is(value(buttons[0]), 1));
  // Choosing one button clears the other, so both values are checked after a single press.
  ASSERT_EQ(ax().performAction(buttons[1], "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(is(value(buttons[0]), 0));
  EXPECT_TRUE(is(value(buttons[1]), 1));

  // The last argument is the index of the selected tab, so Advanced starts at 1 and General at 0
  // until General is pressed.
  Node tabs = window_.tabGroup({"General", "Advanced"}, 1);
  EXPECT_TRUE(is(value(tabs, "AXRoleDescription"), "tab group"));
  const auto listed = readElements(tabs.element(), "AXTabs");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(is(value(listed[0], "AXSubrole"), "AXTabButton"));
  EXPECT_TRUE(is(value(listed[0], "AXTitle"), "General"));
  EXPECT_TRUE(is(value(listed[1]), 1));
  ASSERT_EQ(ax().performAction(listed[0], "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(is(value(listed[0]), 1));
  EXPECT_TRUE(is(value(listed[1]), 0));
}

TEST_F(SimControls, SearchFieldsAndComboBoxesOfferWhatAClientReads) {
  Node search = window_.searchField("", "Search");
  EXPECT_TRUE(is(value(search, "AXRole"), "AXTextField"));
  EXPECT_TRUE(is(value(search, "AXSubrole"), "AXSearchField"));
  EXPECT_TRUE(is(value(search, "AXRoleDescription"), "search text field"));
  EXPECT_TRUE(is(value(search, "AXPlaceholderValue"), "Search"));
  EXPECT_EQ(write(search, "AXValue", "shoes"), kAXErrorSuccess);
  EXPECT_TRUE(is(value(search, "AXNumberOfCharacters"), 5));
  EXPECT_TRUE(is(value(window_.secureField("x"), "AXSubrole"), "AXSecureTextField"));

  // The combo box's text lives in its inner text area, which is where keyboard focus goes.
  Node combo = window_.comboBox("A1", {"Sheet1", "Sheet2"});
  const auto inner = readElements(combo.element(), "AXChildren");
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_TRUE(is(value(inner[0], "AXRole"), "AXTextArea"));
  EXPECT_TRUE(is(value(inner[0]), "A1"));
  EXPECT_TRUE(is(value(combo), "A1"));
  EXPECT_TRUE(is(value(combo, "AXExpanded"), false));
  // Writing to the combo box changes the text of its inner area, so a client may address either
  // element and read the same text.
  EXPECT_EQ(write(combo, "AXValue", "B2"), kAXErrorSuccess);
  EXPECT_TRUE(is(value(inner[0]), "B2"));
  ASSERT_EQ(ax().setAttributeValue(inner[0], "AXFocused", true), kAXErrorSuccess);
  EXPECT_EQ(readElement(te_.element(), "AXFocusedUIElement"), inner[0]);

  // The menu opens at once; menu tracking holds the answer until it closes.
  ASSERT_EQ(press(combo, "AXShowMenu"), platform::kAXErrorCannotComplete);
  EXPECT_TRUE(is(value(combo, "AXExpanded"), true));
  // Drops the notifications from the earlier write and from the opening, leaving only those of the
  // pick.
  heard();
  const Element item = readElements(combo.menu().element(), "AXChildren")[1];
  ASSERT_EQ(ax().performAction(item, "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(is(value(combo), "Sheet2"));
  EXPECT_TRUE(is(value(combo, "AXExpanded"), false));
  // One pick gives two value changes, and both come before the selection notification. The
  // callback ignores the element, so this list doesn't show which element posted each.
  EXPECT_EQ(heard(), (std::vector<std::string>{"AXValueChanged", "AXValueChanged", "AXMenuItemSelected"}));
}

TEST_F(SimControls, TablesAndOutlinesOfferRowsColumnsCellsAndSelection) {
  // At 28 points a row, 80 points hold two full rows and part of a third, and the partly shown row
  // counts as visible.
  Node area = window_.scrollArea(Bounds{0, 28, 600, 80});
  TableData data{{"Name", "Size"}, {{"a.txt", "1 KB"}, {"b.txt", "2 KB"}, {"c.txt", "3 KB"}, {"d.txt", "4 KB"}}};
  data.textFieldColumn = 0;
  Node table = area.table(data);
  EXPECT_TRUE(is(value(table, "AXRoleDescription"), "table"));
  const auto rows = readElements(table.element(), "AXRows");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(is(value(rows[1], "AXSubrole"), "AXTableRow"));
  EXPECT_TRUE(is(value(rows[1], "AXIndex"), 1));
  EXPECT_EQ(readElements(table.element(), "AXVisibleRows").size(), 3u);  // 80 points show three rows
  const auto columns = readElements(table.element(), "AXColumns");
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_TRUE(is(value(columns[1], "AXTitle"), "Size"));

  // Cells stand side by side; the first holds a text field, the second a static text.
  const auto cells = readElements(rows[1], "AXChildren");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_TRUE(is(value(cells[0], "AXRole"), "AXCell"));
  const Element field = readElements(cells[0], "AXChildren").front();
  EXPECT_TRUE(is(value(field, "AXRole"), "AXTextField"));
  EXPECT_TRUE(is(value(field), "b.txt"));
  const Element text = readElements(cells[1], "AXChildren").front();
  EXPECT_TRUE(is(value(text, "AXRole"), "AXStaticText"));
  AXAny at;
  read(text, "AXPosition", &at);
  const auto point = std::get<platform::Point>(at.get<platform::AXValueBox>()->payload);
  // The position is the text's top left corner on the screen; two points further in lands inside
  // the text and not on its edge.
  EXPECT_EQ(hitAt(point.x + 2, point.y + 2), text);

  // Selecting a row alone, then two rows at once.
  EXPECT_EQ(ax().setAttributeValue(rows[2], "AXSelected", true), kAXErrorSuccess);
  EXPECT_EQ(readElements(table.element(), "AXSelectedRows"), std::vector<Element>{rows[2]});
  // The write replaces the selection and does not add to it: row 2 is dropped as rows 0 and 1 come
  // in. That is one notification for the whole write, so two in total with the earlier selection.
  EXPECT_EQ(write(table, "AXSelectedRows", AXAny::Array{rows[0], rows[1]}), kAXErrorSuccess);
  EXPECT_EQ(readElements(table.element(), "AXSelectedRows"), (std::vector<Element>{rows[0], rows[1]}));
  EXPECT_TRUE(is(value(rows[2], "AXSelected"), false));
  EXPECT_EQ(heard(), (std::vector<std::string>{"AXSelectedRowsChanged", "AXSelectedRowsChanged"}));

  // The flag turns the table into an outline, and the last list gives each row's depth: Documents
  // at 0, Letters at 1 beneath it. Letters has no rows under it and reads as not disclosing.
  Node outline = window_.table({{"Folder"}, {{"Documents"}, {"Letters"}}, true, {0, 1}});
  EXPECT_TRUE(is(value(outline, "AXRole"), "AXOutline"));
  const auto outlineRows = readElements(outline.element(), "AXRows");
  ASSERT_EQ(outlineRows.size(), 2u);
  EXPECT_TRUE(is(value(outlineRows[1], "AXSubrole"), "AXOutlineRow"));
  EXPECT_TRUE(is(value(outlineRows[1], "AXDisclosureLevel"), 1));
  EXPECT_TRUE(is(value(outlineRows[1], "AXDisclosing"), false));
}

}  // namespace
}  // namespace tolka::sim
