// The simulated applications' element trees and what writes and actions do, as macOS documents them.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/workspace.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::AXValueBox;
using platform::AXValueType;

// The shared app has two overlapping windows. Back opens first, so Front starts as the main,
// focused and frontmost window of the two. The constructor never activates the app, so tests start
// with it not frontmost. Back covers x 50 to 550 and y 60 to 360, Front x 100 to 700 and y 100 to
// 500; the hit test relies on the strip that only Back covers.
class SimElements : public SimFixture {
 protected:
  SimElements() {
    back_ = te_.window("Back", {50, 60, 500, 300});
    front_ = te_.window("Front", {100, 100, 600, 400});
    ok_ = front_.button("OK");
    text_ = front_.textArea("hello");
    bar_ = te_.menuBar();
    file_ = bar_.menuBarItem("File");
    file_.menuItem("New", "N");
  }
  // A value that holds no string gives the empty string, so an expected title must not be empty if
  // the check is to prove that the attribute was read.
  std::string title(const Element& e) {
    AXAny value;
    read(e, "AXTitle", &value);
    const auto* s = value.get<std::string>();
    return s ? *s : "";
  }
  // Where a window stands in the one front-to-back order of the window server.
  std::ptrdiff_t rank(const Node& window) {
    // Rank 0 is the frontmost window, so a smaller rank means further forward. A window that is
    // not in the order gets the length of the list, which places it behind all listed ones.
    const auto order = world_.windowOrder();
    return std::find(order.begin(), order.end(), window.number()) - order.begin();
  }
  // Gives nullopt both for a failed read and for a value that is not a boolean. A comparison with
  // false therefore also proves that the attribute exists and has the right type.
  std::optional<bool> flag(const Element& e, const std::string& name) {
    AXAny value;
    if (read(e, name, &value) != platform::kAXErrorSuccess) return std::nullopt;
    const bool* b = value.get<bool>();
    return b ? std::optional<bool>(*b) : std::nullopt;
  }

  // Built by its initialiser before the constructor body runs, which is what lets the body open
  // windows on it.
  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node back_, front_, ok_, text_, bar_, file_;
};

TEST_F(SimElements, TheApplicationElementListsItsWindowsMenuBarAndFocus) {
  const Element app = te_.element();
  AXAny role;
  read(app, "AXRole", &role);
  EXPECT_EQ(*role.get<std::string>(), "AXApplication");
  EXPECT_EQ(title(app), "TextEdit");
  const auto windows = readElements(app, "AXWindows");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], front_.element());  // front to back
  EXPECT_EQ(windows[1], back_.element());
  EXPECT_EQ(readElement(app, "AXFocusedWindow"), front_.element());
  EXPECT_EQ(readElement(app, "AXMainWindow"), front_.element());
  // With no control focused, the focus falls back to the window itself and is not reported as
  // missing.
  EXPECT_EQ(readElement(app, "AXFocusedUIElement"), front_.element());  // no control has focus yet
  EXPECT_EQ(readElement(app, "AXMenuBar"), bar_.element());
  const auto children = readElements(app, "AXChildren");
  // Two windows and then the menu bar.
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[2], bar_.element());
  EXPECT_EQ(flag(app, "AXFrontmost"), false);
  EXPECT_EQ(flag(app, "AXHidden"), false);
  EXPECT_EQ(read(app, "AXPosition"), platform::kAXErrorAttributeUnsupported);

  // An app without windows still supports the focus attributes, so they answer that there is no
  // value, unlike AXPosition above, which an application does not have at all.
  App empty = world_.app("Empty", "com.example.empty");
  EXPECT_EQ(read(empty.element(), "AXFocusedWindow"), platform::kAXErrorNoValue);
  EXPECT_EQ(read(empty.element(), "AXFocusedUIElement"), platform::kAXErrorNoValue);
  EXPECT_TRUE(readElements(empty.element(), "AXWindows").empty());
}

TEST_F(SimElements, ParentsWindowsAndTopLevelElementsFollowTheTree) {
  // Opening the sheet also moves the keyboard focus into it, which the end of the test relies on.
  // The sheet and its button share the title Save, so the checks compare elements and not titles.
  Node sheet = front_.sheet("Save");
  Node save = sheet.button("Save");
  EXPECT_EQ(readElement(front_.element(), "AXParent"), te_.element());
  EXPECT_EQ(readElement(sheet.element(), "AXParent"), front_.element());
  EXPECT_EQ(readElement(save.element(), "AXWindow"), front_.element());  // never the sheet
  // The two attributes part only below a sheet: AXTopLevelUIElement stops at the sheet, while
  // AXWindow goes on up to the window that carries it.
  EXPECT_EQ(readElement(save.element(), "AXTopLevelUIElement"), sheet.element());
  EXPECT_EQ(readElement(ok_.element(), "AXWindow"), front_.element());
  // A menu bar item hangs from the application through the menu bar, so there is no window above
  // it to name.
  EXPECT_EQ(read(file_.element(), "AXWindow"), platform::kAXErrorAttributeUnsupported);
  AXAny role;
  read(sheet.element(), "AXRole", &role);
  EXPECT_EQ(*role.get<std::string>(), "AXSheet");
  // Keyboard focus went into the sheet; the sheet is listed among the app's windows.
  EXPECT_EQ(readElement(te_.element(), "AXFocusedUIElement"), sheet.element());
  const auto windows = readElements(te_.element(), "AXWindows");
  EXPECT_NE(std::find(windows.begin(), windows.end(), sheet.element()), windows.end());
}

// While the key window shows a sheet, the app names as its focused window the window, or (as AppKit,
// where the sheet is the key window) the sheet; the window stays main either way.
TEST_F(SimElements, AnAppNamesTheWindowOrItsSheetAsFocused) {
  Node sheet = front_.sheet("Save");
  EXPECT_EQ(readElement(te_.element(), "AXFocusedWindow"), front_.element());
  // The variant is switched while the sheet is already open, and the next read follows it.
  te_.setVariants({.focusedSheet = FocusedSheet::sheet});
  EXPECT_EQ(readElement(te_.element(), "AXFocusedWindow"), sheet.element());
  EXPECT_EQ(readElement(te_.element(), "AXMainWindow"), front_.element());
  // The variant stays set, yet with the sheet gone the window is named again.
  sheet.destroy();
  EXPECT_EQ(readElement(te_.element(), "AXFocusedWindow"), front_.element());
}

TEST_F(SimElements, ChildrenInNavigationOrderIsOfferedOnlyWhereSet) {
  EXPECT_EQ(read(front_.element(), "AXChildrenInNavigationOrder"), platform::kAXErrorAttributeUnsupported);
  // Only the text area is listed, so the navigation order can be told from AXChildren, which keeps
  // both the button and the text area.
  front_.setNavigationOrder({text_});
  const auto nav = readElements(front_.element(), "AXChildrenInNavigationOrder");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0], text_.element());
  EXPECT_EQ(readElements(front_.element(), "AXChildren").size(), 2u);
  // Setting an empty order is not the same as never setting one: before the first call the
  // attribute was unsupported, now it reads as an empty list.
  front_.setNavigationOrder({});
  EXPECT_TRUE(readElements(front_.element(), "AXChildrenInNavigationOrder").empty());
}

TEST_F(SimElements, SettableFlagsAndActionsFollowTheRole) {
  // One row for each question about settability. Code 0 is success, and the settable flag is
  // compared only in those rows, since a failed call gives no answer worth comparing.
  struct Case {
    Node node;
    std::string attribute;
    AXError code;
    bool settable;
  };
  Node label = front_.staticText("Name");
  const std::vector<Case> cases = {
      {front_, "AXPosition", 0, true},
      {front_, "AXMain", 0, true},
      {front_, "AXMinimized", 0, true},
      {front_, "AXTitle", 0, false},
      {text_, "AXValue", 0, true},
      {text_, "AXSelectedTextRange", 0, true},
      {label, "AXValue", 0, false},
      {ok_, "AXTitle", 0, false},
      {te_.node(), "AXFrontmost", 0, true},
      {te_.node(), "AXHidden", 0, true},
      {ok_, "AXBogus", platform::kAXErrorAttributeUnsupported, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that reports success without
    // writing its result fails the check.
    bool settable = !c.settable;
    EXPECT_EQ(ax().isAttributeSettable(c.node.element(), c.attribute, settable), c.code) << c.attribute;
    if (c.code == 0) {
      EXPECT_EQ(settable, c.settable) << c.node.role() << " " << c.attribute;
    }
  }
  AXAny actions;
  ax().copyActionNames(ok_.element(), actions);
  ASSERT_EQ(actions.get<AXAny::Array>()->size(), 1u);
  EXPECT_EQ(*(*actions.get<AXAny::Array>())[0].get<std::string>(), "AXPress");
  ax().copyActionNames(front_.element(), actions);
  EXPECT_EQ(*(*actions.get<AXAny::Array>())[0].get<std::string>(), "AXRaise");
  // Writing what is not settable changes nothing; what it answers differs between applications.
  const std::vector<std::pair<UnsettableWrite, AXError>> answers = {
      {UnsettableWrite::ignored, platform::kAXErrorSuccess},
      {UnsettableWrite::failure, platform::kAXErrorFailure},
      {UnsettableWrite::unsupported, platform::kAXErrorAttributeUnsupported},
      {UnsettableWrite::illegalArgument, platform::kAXErrorIllegalArgument},
  };
  // The same label is written under each variant. The answer alone does not tell a caller whether
  // a write took effect: the ignored variant reports success and the text is still Name.
  for (const auto& [variant, code] : answers) {
    te_.setVariants({.unsettableWrite = variant});
    EXPECT_EQ(ax().setAttributeValue(label.element(), "AXValue", std::string("x")), code);
    EXPECT_EQ(*label.value().get<std::string>(), "Name");
  }
  // A value of the wrong type is refused.
  EXPECT_EQ(ax().setAttributeValue(text_.element(), "AXValue", 5), platform::kAXErrorIllegalArgument);
  EXPECT_EQ(*text_.value().get<std::string>(), "hello");
}

TEST_F(SimElements, FrontmostActivatesTheAppForTheWorkspaceAndTheSystemWideElement) {
  // Notes is activated first so that TextEdit starts behind it in both the workspace and the
  // window order. The two ASSERT lines fix that start; without them the later checks could pass
  // with nothing having changed.
  App notes = world_.app("Notes", "com.apple.Notes");
  Node note = notes.window("Note", {0, 0, 300, 300});
  notes.activate();
  ASSERT_EQ(world_.frontmost(), notes.pid());
  ASSERT_LT(rank(note), rank(front_));
  ASSERT_EQ(ax().setAttributeValue(te_.element(), "AXFrontmost", true), platform::kAXErrorSuccess);
  // The window server acts first; the workspace and the system-wide element learn of it later.
  platform::sleepFor(FrontLags{}.keyFocus + 0.001);
  EXPECT_EQ(world_.keyFocus().owner, te_.pid());
  EXPECT_LT(rank(front_), rank(note));  // its key window came forward
  EXPECT_EQ(world_.frontmost(), notes.pid());
  platform::sleepFor(FrontLags{}.workspace - FrontLags{}.keyFocus);
  EXPECT_EQ(world_.frontmost(), te_.pid());
  EXPECT_EQ(platform::workspace().frontmostApplication()->processIdentifier, te_.pid());
  EXPECT_TRUE(platform::workspace().runningApplication(te_.pid())->isActive);
  EXPECT_FALSE(platform::workspace().runningApplication(notes.pid())->isActive);
  EXPECT_EQ(readElement(ax().createSystemWide(), "AXFocusedApplication"), te_.element());
  // Writing false changes nothing.
  EXPECT_EQ(ax().setAttributeValue(te_.element(), "AXFrontmost", false), platform::kAXErrorSuccess);
  EXPECT_EQ(world_.frontmost(), te_.pid());
}

TEST_F(SimElements, FocusMainAndMinimizedWritesMoveFocusWithinTheApp) {
  ASSERT_EQ(ax().setAttributeValue(text_.element(), "AXFocused", true), platform::kAXErrorSuccess);
  EXPECT_EQ(readElement(te_.element(), "AXFocusedUIElement"), text_.element());
  EXPECT_EQ(flag(text_.element(), "AXFocused"), true);
  EXPECT_EQ(flag(ok_.element(), "AXFocused"), false);
  // Only true can be written; false leaves focus where it is.
  EXPECT_EQ(ax().setAttributeValue(text_.element(), "AXFocused", false), platform::kAXErrorSuccess);
  EXPECT_EQ(flag(text_.element(), "AXFocused"), true);

  // Becoming main also makes the window the focused one, but the order on screen is a separate
  // matter and stays as it was; only the later return from the Dock raises the window.
  ASSERT_EQ(ax().setAttributeValue(back_.element(), "AXMain", true), platform::kAXErrorSuccess);
  EXPECT_EQ(readElement(te_.element(), "AXMainWindow"), back_.element());
  EXPECT_EQ(readElement(te_.element(), "AXFocusedWindow"), back_.element());
  EXPECT_EQ(flag(front_.element(), "AXMain"), false);
  EXPECT_LT(rank(front_), rank(back_));  // not raised by becoming main

  // Back is the main window at this point, so minimizing it forces the app to choose another.
  // Front takes over and brings back its own last focus, the text area focused at the start of the
  // test.
  ASSERT_EQ(ax().setAttributeValue(back_.element(), "AXMinimized", true), platform::kAXErrorSuccess);
  EXPECT_FALSE(back_.isOnScreen());
  EXPECT_EQ(flag(back_.element(), "AXMinimized"), true);
  EXPECT_EQ(readElement(te_.element(), "AXMainWindow"), front_.element());  // the next window took over
  // The focused window keeps its last focused control.
  EXPECT_EQ(readElement(te_.element(), "AXFocusedUIElement"), text_.element());
  // Restoring undoes more than the minimizing: the window is on screen again, in front of the
  // other, and main.
  ASSERT_EQ(ax().setAttributeValue(back_.element(), "AXMinimized", false), platform::kAXErrorSuccess);
  EXPECT_TRUE(back_.isOnScreen());
  EXPECT_LT(rank(back_), rank(front_));  // raised
  EXPECT_EQ(readElement(te_.element(), "AXMainWindow"), back_.element());
}

TEST_F(SimElements, WritesAndActionsPostTheirNotifications) {
  // Notifications reach the observer through the main run loop, so nothing is heard until
  // drainMain runs. The order of the list is then the order of posting.
  serveMainRunLoop();
  std::vector<std::string> heard;
  platform::Observer observer;
  // The callback holds a reference to the list, so the list has to outlive the observer, which is
  // released at the end of the test.
  ASSERT_EQ(ax().observerCreate(
                te_.pid(), [&](const Element&, const std::string& n) { heard.push_back(n); }, observer),
            platform::kAXErrorSuccess);
  for (const char* name : {"AXValueChanged", "AXFocusedUIElementChanged", "AXMainWindowChanged",
                           "AXFocusedWindowChanged", "AXWindowMiniaturized", "AXSelectedTextChanged"}) {
    // Registered on the application element only, yet it hears changes of the text area and of the
    // window below it.
    ax().observerAddNotification(observer, te_.element(), name);
  }
  platform::RunLoop::main().addSource(observer.source);
  ax().setAttributeValue(text_.element(), "AXValue", std::string("bye"));
  ax().setAttributeValue(text_.element(), "AXFocused", true);
  ax().setAttributeValue(text_.element(), "AXSelectedTextRange",
                         AXValueBox{AXValueType::cfRange, platform::CFRange{0, 2}, true});
  ax().setAttributeValue(front_.element(), "AXMinimized", true);
  drainMain();
  // The first three writes post one notification each. Minimizing posts the other four: the
  // window's own, then main window, focused window and focused element, as Back takes over from
  // Front. That is why the focused element change appears twice.
  const std::vector<std::string> expected = {
      "AXValueChanged",      "AXFocusedUIElementChanged", "AXSelectedTextChanged",    "AXWindowMiniaturized",
      "AXMainWindowChanged", "AXFocusedWindowChanged",    "AXFocusedUIElementChanged"};
  EXPECT_EQ(heard, expected);
  ax().observerRelease(observer);
}

TEST_F(SimElements, PressRunsTheReactionAndRaiseReordersTheWindowServer) {
  Node check = front_.checkbox("Wrap");
  int pressed = 0;
  // The reaction runs before performAction returns, so the counter and the new dialog can be
  // checked right after the press with no wait.
  ok_.onPress([&] {
    ++pressed;
    te_.dialog("Done", {200, 200, 200, 100});
  });
  ASSERT_EQ(ax().performAction(ok_.element(), "AXPress"), platform::kAXErrorSuccess);
  EXPECT_EQ(pressed, 1);
  // The dialog takes the focus without becoming main, so from here the focused window and the main
  // window differ.
  const Node done = *te_.focusedWindow();
  EXPECT_EQ(done.title(), "Done");
  EXPECT_EQ(te_.mainWindow()->title(), "Front");  // a dialog never becomes main
  // No reaction was set on the checkbox; its value changes through the press itself.
  ASSERT_EQ(ax().performAction(check.element(), "AXPress"), platform::kAXErrorSuccess);
  EXPECT_EQ(*check.value().get<std::int64_t>(), 1);
  // Raising has to carry Back past the dialog, which holds the focus, and not only past Front.
  ASSERT_EQ(ax().performAction(back_.element(), "AXRaise"), platform::kAXErrorSuccess);
  EXPECT_LT(rank(back_), rank(done));
  EXPECT_EQ(ax().performAction(ok_.element(), "AXRaise"), platform::kAXErrorActionUnsupported);
}

TEST_F(SimElements, TextIsCountedInUtf16Units) {
  // The accented letter is one unit, the emoji a surrogate pair of two and the x one: 1 + 2 + 1 =
  // 4, though a reader sees three characters.
  Node field = front_.textField("é😀x");
  AXAny count;
  read(field.element(), "AXNumberOfCharacters", &count);
  EXPECT_EQ(*count.get<std::int64_t>(), 4);
  // Location 1 is just after the accented letter, and length 2 covers both halves of the pair. A
  // length of 1 would cut the emoji in two.
  ax().setAttributeValue(field.element(), "AXSelectedTextRange",
                         AXValueBox{AXValueType::cfRange, platform::CFRange{1, 2}, true});
  AXAny selected;
  read(field.element(), "AXSelectedText", &selected);
  EXPECT_EQ(*selected.get<std::string>(), "😀");
  // Writing the value puts the caret at its end.
  ax().setAttributeValue(field.element(), "AXValue", std::string("ab"));
  // The text ab is two units long, so the caret is location 2 with length 0, and nothing of the
  // earlier selection is left.
  AXAny range;
  read(field.element(), "AXSelectedTextRange", &range);
  EXPECT_TRUE(platform::cfEqual(range, AXValueBox{AXValueType::cfRange, platform::CFRange{2, 0}, true}));
}

TEST_F(SimElements, FramesAreGlobalAndHitTestingFollowsTheZOrder) {
  AXAny position;
  read(front_.element(), "AXPosition", &position);
  EXPECT_TRUE(platform::cfEqual(position, AXValueBox{AXValueType::cgPoint, platform::Point{100, 100}, true}));
  // The bounds are relative to the window: its origin (100, 100) plus (10, 40) gives (110, 140) on
  // the screen.
  Node placed = front_.button("Placed", Bounds{10, 40, 80, 20});
  read(placed.element(), "AXPosition", &position);
  EXPECT_TRUE(platform::cfEqual(position, AXValueBox{AXValueType::cgPoint, platform::Point{110, 140}, true}));
  // The arguments are the new origin and not a distance, so the button follows to (700 + 10, 300 +
  // 40) = (710, 340).
  front_.move(700, 300);
  read(placed.element(), "AXPosition", &position);
  EXPECT_TRUE(platform::cfEqual(position, AXValueBox{AXValueType::cgPoint, platform::Point{710, 340}, true}));

  Element hit;
  // The point lies 5 points inside the moved button on both axes. The system-wide element searches
  // all apps and returns the innermost element, not the window.
  ASSERT_EQ(ax().copyElementAtPosition(ax().createSystemWide(), 715, 345, hit), platform::kAXErrorSuccess);
  EXPECT_EQ(hit, placed.element());
  // Where only the back window is, the app's hit test finds it; another app's test finds nothing.
  ASSERT_EQ(ax().copyElementAtPosition(te_.element(), 60, 65, hit), platform::kAXErrorSuccess);
  EXPECT_EQ(hit, back_.element());
  App other = world_.app("Other", "com.example.other");
  EXPECT_EQ(ax().copyElementAtPosition(other.element(), 60, 65, hit), platform::kAXErrorNoValue);
}

TEST_F(SimElements, WindowNumbersMatchTheWindowServer) {
  Node sheet = front_.sheet("Save");
  std::uint32_t number = 0;
  ASSERT_EQ(ax().getWindow(front_.element(), number), platform::kAXErrorSuccess);
  EXPECT_EQ(number, front_.number());
  // Takes the list of all windows and looks for one entry that has both the number and the title,
  // so a matching number on some other window does not count.
  const auto list = *platform::windowServer().copyWindowInfo(platform::kCGWindowListOptionAll, 0);
  bool found = false;
  for (const auto& entry : list)
    found = found || (entry["kCGWindowNumber"] == number && entry["kCGWindowName"] == "Front");
  EXPECT_TRUE(found);
  ASSERT_EQ(ax().getWindow(sheet.element(), number), platform::kAXErrorSuccess);
  EXPECT_EQ(number, sheet.number());
  // Only windows and sheets have a number; a control inside a window fails and does not answer
  // with that of its window.
  EXPECT_EQ(ax().getWindow(ok_.element(), number), platform::kAXErrorFailure);
  EXPECT_EQ(ax().getWindow(te_.element(), number), platform::kAXErrorFailure);
  // A staged 0 still comes with a success code, so callers have to check the number as well as the
  // code.
  front_.stageWindowNumber(0);
  ASSERT_EQ(ax().getWindow(front_.element(), number), platform::kAXErrorSuccess);
  EXPECT_EQ(number, 0u);
  // The fault is limited to getWindow on this one node, and it answers with the same code as an
  // element that is no window.
  back_.inject(Fault::error(platform::kAXErrorFailure, Call::getWindow));
  EXPECT_EQ(ax().getWindow(back_.element(), number), platform::kAXErrorFailure);
}

TEST_F(SimElements, StagedAnswersReplaceTheModelsOwn) {
  App other = world_.app("Other", "com.example.other");
  Node foreign = other.window("Foreign", {0, 0, 10, 10});
  // A staged list is returned as given, even with a window of another app in it.
  te_.node().set("AXWindows", AXAny::Array{back_.element(), foreign.element()});
  const auto windows = readElements(te_.element(), "AXWindows");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1], foreign.element());
  front_.set("AXTitle", 42);
  AXAny title;
  read(front_.element(), "AXTitle", &title);
  EXPECT_EQ(*title.get<std::int64_t>(), 42);
  // Three states of an attribute: set replaces the model's answer, even with a value of another
  // type, unset gives the model's answer back, and remove makes the attribute unsupported.
  front_.unset("AXTitle");
  // The local variable above hides the fixture's method of the same name, hence the explicit this.
  EXPECT_EQ(this->title(front_.element()), "Front");
  front_.remove("AXTitle");
  EXPECT_EQ(read(front_.element(), "AXTitle"), platform::kAXErrorAttributeUnsupported);
}

}  // namespace
}  // namespace tolka::sim
