// The simulated LibreOffice Calc through the seam: its element tree, its keys by where focus sits, the
// routes to keyboard focus and their timing, the identity of cells scrolled away, the invalid-reference
// dialog, sheet switching and the scroll bars.
#include "platform/sim/calc.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/events.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

// Drives a simulated Calc with posted key and mouse events or accessibility actions, then checks
// it through accessibility attributes and through Calc's own accessors. The fixture opens one
// small budget document, and the table-driven tests open it anew for each case so that edits and
// focus don't carry over. Delays run on a virtual clock: a test posts its input, lets time pass
// with settle() or justAfter(), and only then looks at the result. justAfter() counts from the
// last markTime(), so that call has to come first.
constexpr int kReturn = 36;
constexpr int kTab = 48;
constexpr int kEscape = 53;
constexpr int kF6 = 97;
constexpr int kPageUp = 116;
constexpr int kPageDown = 121;
constexpr int kRight = 124;
constexpr platform::CGEventFlags kShift = platform::kCGEventFlagMaskShift;
constexpr platform::CGEventFlags kCommand = platform::kCGEventFlagMaskCommand;

// A key by its code and the string it carries.
struct K {
  // Typed characters leave the code at 0 and are told apart by their text alone.
  int code = 0;
  std::u16string text;
  platform::CGEventFlags flags = 0;
};
K ret() { return {kReturn, u"\r"}; }
K tab() { return {kTab, u"\t"}; }
K esc() { return {kEscape, u"\x1b"}; }
// U+F709 is the private-use character macOS puts into the event for F6; the arrow keys in the
// cases below carry one of the same kind.
K f6(platform::CGEventFlags flags = 0) { return {kF6, u"\uF709", flags}; }
// The page keys are posted with code and flag only, while command-A needs its letter because code
// 0 is shared with the typed characters.
K cmd(int code, std::u16string text = {}) { return {code, std::move(text), kCommand}; }
// Characters, each its own key.
std::vector<K> chars(std::u16string_view text) {
  // One key goes out per UTF-16 unit, so a character outside the basic plane would be split over
  // two keys.
  std::vector<K> keys;
  for (char16_t c : text) keys.push_back({0, std::u16string(1, c)});
  return keys;
}
// A braced list can't be an operand of +, so this gives it a type and lets a case start with
// keys({...}) + chars(...).
std::vector<K> keys(std::initializer_list<K> list) { return list; }
// The left side is taken by value and extended, so a chain such as keys(...) + chars(...) + ret()
// builds one sequence in order and leaves named operands as they were.
std::vector<K> operator+(std::vector<K> a, const std::vector<K>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<K> operator+(std::vector<K> a, const K& b) {
  a.push_back(b);
  return a;
}

// B4 sums 1200 and 300.5 to 1500.5, a total several tests compare against. L30 lies far outside
// the 4 x 5 view, so going there forces a scroll, and Costs gives the Name Box a range name to
// resolve. Notes stays empty to show a sheet without entries.
CalcDocument budget() {
  return {"/Users/seller/Documents/Budget.ods",
          {{"Budget",
            {{"A1", "Item"},
             {"B1", "Cost"},
             {"A2", "Rent"},
             {"B2", "1200"},
             {"A3", "Food"},
             {"B3", "300.5"},
             {"B4", "=SUM(B2:B3)"},
             {"L30", "far"}}},
           {"Income", {{"A1", "Salary"}, {"B1", "4000"}}},
           {"Notes", {}}},
          {{"Costs", "B2:B3"}, {"Umsätze", "B4"}}};
}

class SimCalc : public SimFixture {
 protected:
  SimCalc() { serveMainRunLoop(); }

  // The default view is A1 to D5. The count of 20 cells, the scroll origins and the click
  // positions in the tests rest on these 4 columns and 5 rows, so a change here shifts them all.
  Calc open(CalcVariants variants = {}, CalcLayout layout = {.columns = 4, .rows = 5}) {
    Calc calc = world_.calc(budget(), layout, variants);
    return calc;
  }
  // Each key goes out as a down and an up event with the same code, text and flags; modifiers
  // travel as flags and get no events of their own. The result is to be checked only after
  // settle() or justAfter() has let the clock run.
  void post(const App& app, const std::vector<K>& keys) {
    for (const K& k : keys) {
      for (bool down : {true, false}) {
        EventRecord e;
        e.type = down ? platform::kCGEventKeyDown : platform::kCGEventKeyUp;
        e.integers[platform::kCGKeyboardEventKeycode] = k.code;
        e.unicode = k.text;
        e.flags = k.flags;
        world_.events().postToPid(app.pid(), QuartzEvents::make(e));
      }
    }
  }
  void postEvent(const App& app, const EventRecord& e) { world_.events().postToPid(app.pid(), QuartzEvents::make(e)); }
  // A left click addressed to `window` at a point inside it.
  void click(const App& app, const Node& window, platform::Point inWindow) {
    // The event carries the point twice, on screen and inside the window. For a window at (100,
    // 50), a click at (200, 8) is posted with the location (300, 58). The window therefore has to
    // report an AXPosition that holds a point.
    const auto frame = *window.get("AXPosition")->get<platform::AXValueBox>();
    const platform::Point origin = std::get<platform::Point>(frame.payload);
    for (auto type : {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp}) {
      EventRecord e;
      e.type = type;
      e.location = {origin.x + inWindow.x, origin.y + inWindow.y};
      e.windowLocation = inWindow;
      e.integers[platform::kCGMouseEventClickState] = 1;
      e.integers[platform::kCGMouseEventNumber] = ++clicks_;
      e.integers[kWindowNumberField] = window.number();
      postEvent(app, e);
    }
  }
  // One second is longer than the longest delay staged in these tests, 0.7 s, so whatever is going
  // to land has landed.
  void settle() { platform::sleepFor(1); }
  // Sleeps until t seconds after the mark, whatever time has already passed, so several checks in
  // a row don't add up their waits: after justAfter(0.49), justAfter(0.51) sleeps only 0.02 s.
  // Calls after one mark must use rising times, as an earlier t would give a negative sleep.
  void justAfter(double t) { platform::sleepFor(t - (now() - mark_)); }
  void markTime() { mark_ = now(); }

  Element focused(const App& app) { return readElement(app.element(), "AXFocusedUIElement"); }
  // A missing or non-string role comes back as an empty string, so a wrong element fails a
  // comparison instead of dereferencing null. titleOf() does the same.
  std::string roleOf(const Element& e) {
    AXAny v;
    read(e, "AXRole", &v);
    return v.get<std::string>() ? *v.get<std::string>() : "";
  }
  std::string titleOf(const Element& e) {
    AXAny v;
    read(e, "AXTitle", &v);
    return v.get<std::string>() ? *v.get<std::string>() : "";
  }
  // A numeric value also comes back empty here, which is why cells that hold numbers are compared
  // with cfEqual instead.
  std::string text(const Node& n) {
    const AXAny value = n.value();
    return value.get<std::string>() ? *value.get<std::string>() : "";
  }
  // Where focus sits, in a word: the Name Box, the editor and its group's title, else role and title.
  std::string describe(const Calc& calc, const Element& e) {
    // The Name Box's field, the cell editor and the formula bar's input line are all text areas,
    // so the role alone can't tell them apart. The field is recognised by identity, the editor by
    // its parent group, and the input line falls through to the last return.
    if (e == calc.window.field.element()) return "Name Box";
    AXAny parent;
    read(e, "AXParent", &parent);
    if (roleOf(e) == "AXTextArea" && parent.get<Element>() && roleOf(*parent.get<Element>()) == "AXGroup") {
      return "editor " + titleOf(*parent.get<Element>());
    }
    // An untitled element leaves a trailing space, so the expected strings for the menu bar and
    // the split group end in one.
    return roleOf(e) + " " + titleOf(e);
  }
  std::vector<std::string> titles(const std::vector<Element>& elements) {
    std::vector<std::string> out;
    for (const Element& e : elements) out.push_back(titleOf(e));
    return out;
  }

  std::int64_t clicks_ = 0;
  double mark_ = 0;
};

TEST_F(SimCalc, ShowsTheElementsSubsystemFiveReliesOn) {
  Calc calc = open();
  const Element window = calc.window.window.element();
  AXAny document;
  ASSERT_EQ(read(window, "AXDocument", &document), platform::kAXErrorSuccess);
  EXPECT_EQ(*document.get<std::string>(), "file:///Users/seller/Documents/Budget.ods");
  EXPECT_EQ(titleOf(window), "Budget.ods - LibreOffice Calc");

  const std::vector<Element> top = readElements(window, "AXChildren");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(roleOf(top[0]), "AXToolbar");
  EXPECT_EQ(roleOf(top[1]), "AXSplitGroup");
  std::vector<std::string> roles;
  for (const Element& e : readElements(top[0], "AXChildren")) roles.push_back(roleOf(e));
  // The order matters to other checks: the Name Box's group is taken as the first child and the
  // input line as the last.
  EXPECT_EQ(roles, (std::vector<std::string>{"AXGroup", "AXButton", "AXMenuButton", "AXButton", "AXTextArea"}));

  const Element group = readElements(top[0], "AXChildren").front();
  EXPECT_EQ(titleOf(group), "Name Box");
  const Element box = readElements(group, "AXChildren").front();
  AXAny identifier;
  read(box, "AXIdentifier", &identifier);
  EXPECT_EQ(roleOf(box), "AXComboBox");
  EXPECT_EQ(*identifier.get<std::string>(), "pos_window");
  // The box is nested as group, combo box and text area. Focus and typed text belong to the
  // innermost of the three, so that is the one the tests address as the field.
  const Element field = readElements(box, "AXChildren").front();
  EXPECT_EQ(roleOf(field), "AXTextArea");
  EXPECT_EQ(text(calc.window.field), "A1");

  // The table: titled with the sheet, the 4 x 5 cells in view, row-major, titled by address.
  EXPECT_EQ(titleOf(calc.window.table.element()), "Budget");
  const std::vector<Element> cells = readElements(calc.window.table.element(), "AXChildren");
  ASSERT_EQ(cells.size(), 20u);
  const std::vector<std::string> addresses = titles(cells);
  // With four columns in view, the fifth element already starts row 2.
  EXPECT_EQ(std::vector<std::string>(addresses.begin(), addresses.begin() + 6),
            (std::vector<std::string>{"A1", "B1", "C1", "D1", "A2", "B2"}));
  EXPECT_EQ(addresses.back(), "D5");
  for (const Element& cell : cells) EXPECT_EQ(roleOf(cell), "AXTextField");
  // Each value keeps its type: text is a string, numbers are doubles, and an empty cell gives an
  // empty string instead of no value. B4 shows its result, 1500.5, and not the formula.
  const std::pair<const char*, AXAny> values[] = {
      {"A1", "Item"}, {"B2", 1200.0}, {"B3", 300.5}, {"B4", 1500.5}, {"C2", ""}};
  for (const auto& [address, value] : values) {
    AXAny read_;
    ASSERT_EQ(read(calc.cell(calc.window.window, address)->element(), "AXValue", &read_), platform::kAXErrorSuccess);
    EXPECT_TRUE(platform::cfEqual(read_, value)) << address;
  }
  AXAny parent;
  read(cells[0], "AXParent", &parent);
  EXPECT_EQ(*parent.get<Element>(), calc.window.table.element());

  // The scroll bars: first column and row in view, stepped by one.
  for (const Node& bar : {calc.window.horizontal, calc.window.vertical}) {
    AXAny actions;
    ax().copyActionNames(bar.element(), actions);
    EXPECT_TRUE(platform::cfEqual(actions, AXAny::Array{"AXIncrement", "AXDecrement"}));
    // Bar values count from zero, so 0 means column A or row 1 comes first in view.
    EXPECT_TRUE(platform::cfEqual(*bar.get("AXValue"), 0));
  }

  // The tabs: radio buttons of the tab subrole that offer no press, the current one selected.
  std::vector<std::string> tabs;
  for (const Node& tab : calc.window.tabs) {
    AXAny subrole, actions, selected;
    read(tab.element(), "AXSubrole", &subrole);
    ax().copyActionNames(tab.element(), actions);
    read(tab.element(), "AXSelected", &selected);
    EXPECT_EQ(roleOf(tab.element()), "AXRadioButton");
    EXPECT_EQ(*subrole.get<std::string>(), "AXTabButton");
    EXPECT_TRUE(actions.get<AXAny::Array>()->empty());
    // The star marks the selected tab, so the one comparison below covers titles, order and
    // selection.
    tabs.push_back(titleOf(tab.element()) + (*selected.get<bool>() ? "*" : ""));
  }
  EXPECT_EQ(tabs, (std::vector<std::string>{"Budget*", "Income", "Notes"}));
  EXPECT_EQ(titleOf(focused(calc.app)), "A1");
}

TEST_F(SimCalc, AWriterWindowAndAWindowWithoutFormulaBarHaveNoNameBox) {
  Calc calc = open();
  const Node writer = calc.writerWindow("/Users/seller/Letter.odt");
  const CalcWindow bare = calc.open({"/Users/seller/Plain.ods", {{"Sheet1", {{"A1", "1"}}}}, {}},
                                    {.columns = 2, .rows = 2, .formulaBar = false});
  AXAny document;
  read(writer.element(), "AXDocument", &document);
  EXPECT_EQ(*document.get<std::string>(), "file:///Users/seller/Letter.odt");
  for (const Node& window : {writer, bare.window}) {
    for (const Element& child : readElements(window.element(), "AXChildren")) EXPECT_NE(roleOf(child), "AXToolbar");
  }
  // Without its formula bar the window still has its table, here 2 x 2 cells.
  EXPECT_EQ(readElements(bare.table.element(), "AXChildren").size(), 4u);
  // The budget, the Writer window and the bare spreadsheet all belong to the same app.
  EXPECT_EQ(calc.app.windows().size(), 3u);
}

// An empty nameBox means the box's text is not checked. The entries are looked up on the sheet
// Budget even when a case ends on another sheet.
struct KeyCase {
  const char* name;
  std::vector<K> keys;
  std::string cursor;
  std::string focus;  // the focused element's role and title
  std::vector<std::pair<std::string, std::string>> entries = {};
  std::string nameBox = "";
  std::string sheet = "Budget";
};

TEST_F(SimCalc, KeysActByWhereFocusSits) {
  // Command-A comes before a typed address so that it replaces what the box holds. The range d5:b2
  // is put in order, giving the cursor B2 and the text B2:D5, and costs matches the name Costs
  // whatever its case. F6 has five stops: cell, Name Box, toolbar, menu bar, split group. A plain
  // edit survives the move to the Name Box, whose Return then both commits abc to A1 and moves to
  // B3. In a formula edit F6 leaves focus in the editor, so the +2 typed after it joins the
  // formula as =1+2.
  const std::vector<KeyCase> cases = {
      {"typing opens the editor, Return commits and moves down",
       chars(u"42") + ret(),
       "A2",
       "AXTextField A2",
       {{"A1", "42"}}},
      {"Tab commits and moves right", chars(u"x") + tab(), "B1", "AXTextField B1", {{"A1", "x"}}},
      {"Shift+Tab moves left", {{kRight, u"\uF703"}, {kTab, u"\t", kShift}}, "A1", "AXTextField A1"},
      {"an arrow commits the edit too", chars(u"y") + K{kRight, u"\uF703"}, "B1", "AXTextField B1", {{"A1", "y"}}},
      {"Escape cancels the edit", chars(u"zz") + esc(), "A1", "AXTextField A1", {{"A1", "Item"}}},
      {"a formula", chars(u"=B2*2") + ret(), "A2", "AXTextField A2", {{"A1", "=B2*2"}}},
      {"while editing, the editor has focus", chars(u"ab"), "A1", "editor Budget A1", {{"A1", "Item"}}},
      {"F6 goes to the Name Box", {f6()}, "A1", "Name Box", {}, "A1"},
      {"an address in the Name Box",
       keys({f6(), cmd(0, u"a")}) + chars(u"c4") + ret(),
       "C4",
       "AXTextField C4",
       {},
       "C4"},
      {"a range in the Name Box",
       keys({f6(), cmd(0, u"a")}) + chars(u"d5:b2") + ret(),
       "B2",
       "AXTextField B2",
       {},
       "B2:D5"},
      {"a range's name in the Name Box",
       keys({f6(), cmd(0, u"a")}) + chars(u"costs") + ret(),
       "B2",
       "AXTextField B2",
       {},
       "Costs"},
      {"a far address scrolls it into view",
       keys({f6(), cmd(0, u"a")}) + chars(u"L30") + ret(),
       "L30",
       "AXTextField L30",
       {},
       "L30"},
      {"Escape leaves the Name Box for the cursor's cell",
       keys({f6()}) + chars(u"B9") + esc(),
       "A1",
       "AXTextField A1",
       {},
       "A1"},
      {"F6 runs on through the sections", {f6(), f6()}, "A1", "AXToolbar Formula Toolbar"},
      {"... to the menu bar", {f6(), f6(), f6()}, "A1", "AXMenuBar "},
      {"... to the split group", {f6(), f6(), f6(), f6()}, "A1", "AXSplitGroup "},
      {"... and round to the cell", {f6(), f6(), f6(), f6(), f6()}, "A1", "AXTextField A1"},
      {"Shift+F6 goes back", {f6(), f6(), f6(kShift)}, "A1", "Name Box"},
      {"Shift+F6 from the cell goes to the split group", {f6(kShift)}, "A1", "AXSplitGroup "},
      {"a section takes no typing", keys({f6(), f6()}) + chars(u"q") + ret(), "A1", "AXToolbar Formula Toolbar"},
      {"command-Page Down switches to the next sheet", {cmd(kPageDown)}, "A1", "AXTextField A1", {}, "A1", "Income"},
      {"command-Page Up back",
       {cmd(kPageDown), cmd(kPageDown), cmd(kPageUp)},
       "A1",
       "AXTextField A1",
       {},
       "A1",
       "Income"},
      {"a plain-text edit stays open in the Name Box and commits at its Return",
       chars(u"abc") + f6() + cmd(0, u"a") + chars(u"B3") + ret(),
       "B3",
       "AXTextField B3",
       {{"A1", "abc"}},
       "B3"},
      {"Escape from the Name Box goes back to an open edit",
       chars(u"ab") + f6() + esc(),
       "A1",
       "editor Budget A1",
       {{"A1", "Item"}}},
      {"a formula edit keeps focus on F6",
       chars(u"=1") + f6() + chars(u"+2") + ret(),
       "A2",
       "AXTextField A2",
       {{"A1", "=1+2"}}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Calc calc = open();
    // Keys posted to an inactive Calc do nothing, so each case activates it before posting.
    calc.app.activate();
    post(calc.app, c.keys);
    settle();
    const Node& w = calc.window.window;
    EXPECT_EQ(calc.cursor(w), c.cursor);
    EXPECT_EQ(calc.sheet(w), c.sheet);
    EXPECT_EQ(describe(calc, focused(calc.app)), c.focus);
    // This compares what was typed, so a formula is expected as its text and not as its result.
    for (const auto& [address, entry] : c.entries) EXPECT_EQ(calc.entry(w, "Budget", address), entry) << address;
    if (!c.nameBox.empty()) {
      EXPECT_EQ(text(calc.window.field), c.nameBox);
    }
    if (c.cursor == "L30") {
      // The view moves just far enough. L30 is column 11 and row 29 counted from zero; with 4
      // columns and 5 rows in view, the first ones become 11 - 3 = 8 and 29 - 4 = 25, which leaves
      // L30 in the bottom right corner.
      EXPECT_EQ(calc.origin(w), (std::pair<std::int64_t, std::int64_t>{8, 25}));
      AXAny value;
      read(calc.cell(w, "L30")->element(), "AXValue", &value);
      EXPECT_EQ(*value.get<std::string>(), "far");
    }
  }
}

TEST_F(SimCalc, KeysReachTheFocusedElementOnlyWhileItsWindowIsKeyAndCalcActive) {
  Calc calc = open();
  // Opening the Writer window takes key status from the Calc window, so the 7 posted to the same
  // app ends up in the letter.
  const Node writer = calc.writerWindow("/Users/seller/Letter.odt");  // key now
  const Node letter = writer.children().front();
  calc.app.activate();
  post(calc.app, chars(u"7"));
  settle();
  EXPECT_EQ(calc.editing(calc.window.window), std::nullopt);
  EXPECT_EQ(text(letter), "7");  // it went to the key window's focus

  // Being the key window is not enough: with the app inactive, the next two keys are dropped even
  // though this window would be their target.
  calc.window.window.focus();  // the Calc window is key again
  world_.deactivateAll();
  post(calc.app, {{0, u"8", 0}, {0, u"\uF709", 0}});  // no activation told the app: nothing happens
  // This event, not a call to activate(), makes the app take keys again.
  EventRecord gain;
  gain.type = 21;
  gain.integers[64] = 0x8000;
  postEvent(calc.app, gain);
  post(calc.app, chars(u"9"));
  settle();
  // Exactly 9, not 89: the earlier key was dropped and not held back for later.
  EXPECT_EQ(calc.editing(calc.window.window), std::optional<std::string>("9"));
  EXPECT_EQ(text(letter), "7");
}

// The routes to keyboard focus, each staged to work, be late or be ignored, and when each lands.
TEST_F(SimCalc, FocusRoutesWorkLateOrNeverOnTheVirtualClock) {
  enum class Route { direct, f6, titleBar, bareTitleBar };
  struct Case {
    const char* name;
    Route route;
    CalcRoute behaviour;
    // Zero means the route has landed by the first check, 0.01 s after the step.
    std::optional<double> lands;  // seconds after the step; none: never
  };
  const Case cases[] = {
      {"direct works", Route::direct, CalcRoute::works, 0},
      {"direct late", Route::direct, CalcRoute::late, 0.6},
      {"direct ignored", Route::direct, CalcRoute::ignored, std::nullopt},
      {"F6 works", Route::f6, CalcRoute::works, 0},
      {"F6 late", Route::f6, CalcRoute::late, 0.6},
      {"F6 ignored", Route::f6, CalcRoute::ignored, std::nullopt},
      {"title bar works", Route::titleBar, CalcRoute::works, 0},
      {"title bar late", Route::titleBar, CalcRoute::late, 0.6},
      {"title bar ignored", Route::titleBar, CalcRoute::ignored, std::nullopt},
      {"bare title bar works", Route::bareTitleBar, CalcRoute::works, 0.1},
      {"bare title bar late", Route::bareTitleBar, CalcRoute::late, 0.6},
      {"bare title bar ignored", Route::bareTitleBar, CalcRoute::ignored, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the route under test gets the case's behaviour; the others keep their defaults.
    CalcVariants variants;
    if (c.route == Route::direct) variants.direct = c.behaviour;
    if (c.route == Route::f6) variants.f6 = c.behaviour;
    if (c.route == Route::titleBar) variants.titleBar = c.behaviour;
    if (c.route == Route::bareTitleBar) variants.bareTitleBar = c.behaviour;
    Calc calc = open(variants);
    // The Writer window is opened last and so takes key status, which gives the title bar clicks
    // something to change.
    const Node other = calc.writerWindow("/Users/seller/Letter.odt");  // the Calc window is not key
    calc.app.activate();
    std::function<bool()> landed;
    markTime();
    switch (c.route) {
      case Route::direct:
        // The call reports success in all three behaviours, even when the request is ignored, so
        // its answer doesn't show that focus has moved. Only looking at the field afterwards does.
        ASSERT_EQ(ax().setAttributeValue(calc.window.field.element(), "AXFocused", true), platform::kAXErrorSuccess);
        landed = [&] { return calc.window.field.isFocused(); };
        break;
      case Route::f6:
        // F6 is handled by the key window, so the Calc window has to become key first, or the key
        // would go to the letter.
        calc.window.window.focus();
        post(calc.app, {f6()});
        landed = [&] { return calc.window.field.isFocused(); };
        break;
      case Route::titleBar:
        click(calc.app, calc.window.window, {200, 8});
        // This route is done when the window has focus, while the bare title bar route below is
        // done only when the cell A1 has it.
        landed = [&] { return calc.window.window.isFocused(); };
        break;
      case Route::bareTitleBar:
        click(calc.app, calc.window.window, {200, 8});
        justAfter(0.001);
        // The window itself gets focus in all three behaviours of this route, so finding it
        // focused says nothing about whether the cell will follow.
        EXPECT_EQ(focused(calc.app), calc.window.window.element());  // on the window itself at first
        landed = [&] { return calc.cell(calc.window.window, "A1")->isFocused(); };
        break;
    }
    // The landing time is pinned from both sides. For 0.6 the checks fall at 0.59, still without
    // focus, and at 0.61, with it. A route that lands at 0 has no earlier moment to check.
    if (c.lands && *c.lands > 0) {
      justAfter(*c.lands - 0.01);
      EXPECT_FALSE(landed()) << "too early";
    }
    // For a route that should not land, focus is checked at 2.01 s, well past the 0.6 s of a late
    // one.
    justAfter(c.lands.value_or(2.0) + 0.01);
    EXPECT_EQ(landed(), c.lands.has_value());
    EXPECT_TRUE(other.element() != calc.window.window.element());
  }
}

// Calc taking its time over the Name Box's Return and over Shift+F6, on the virtual clock.
TEST_F(SimCalc, TheNameBoxsReturnAndShiftF6CanLandLate) {
  struct Case {
    const char* name;
    CalcVariants variants;
    std::string cursorMeanwhile;  // until 0.5 s after the Return
    std::string focusMeanwhile;
  };
  // The two lags differ in what they hold back. returnLag delays the whole effect of the Return,
  // so the cursor is still on A1 at 0.49 s. boxKeepsFocus lets the cursor reach C3 at once and
  // delays only the focus, so cursor and focus can disagree for half a second.
  const Case cases[] = {
      {"the Return lands late", {.returnLag = 0.5}, "A1", "Name Box"},
      {"the box keeps focus after the cursor moved", {.boxKeepsFocus = 0.5}, "C3", "Name Box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calc calc = open(c.variants);
    calc.app.activate();
    // The address is typed before the mark, so the measured time starts at the Return alone.
    post(calc.app, std::vector<K>{f6(), cmd(0, u"a")} + chars(u"C3"));
    markTime();
    post(calc.app, {ret()});
    justAfter(0.49);
    EXPECT_EQ(calc.cursor(calc.window.window), c.cursorMeanwhile);
    EXPECT_EQ(describe(calc, focused(calc.app)), c.focusMeanwhile);
    justAfter(0.51);
    EXPECT_EQ(calc.cursor(calc.window.window), "C3");
    EXPECT_EQ(text(calc.window.field), "C3");
    EXPECT_EQ(describe(calc, focused(calc.app)), "AXTextField C3");
  }
  // A late Shift+F6 out of the toolbar: back to the sheet, or on back from wherever focus went meanwhile.
  for (const bool cellMeanwhile : {false, true}) {
    SCOPED_TRACE(cellMeanwhile ? "focus on the cell meanwhile" : "focus left in the toolbar");
    // F6 is set to land in the toolbar here instead of the Name Box. The late Shift+F6 takes its
    // step from wherever focus sits when it lands, not from where it sat when posted. From the
    // toolbar that step leads to A1, but if A1 got focus at 0.1 s, it goes one section further
    // back, to the split group.
    Calc calc = open({.f6Landing = F6Landing::toolbar, .shiftF6Lag = 0.2});
    calc.app.activate();
    post(calc.app, {f6()});
    settle();
    markTime();
    post(calc.app, {f6(kShift)});
    justAfter(0.1);
    if (cellMeanwhile) calc.cell(calc.window.window, "A1")->focus();
    justAfter(0.19);
    EXPECT_EQ(describe(calc, focused(calc.app)), cellMeanwhile ? "AXTextField A1" : "AXToolbar Formula Toolbar");
    justAfter(0.21);
    EXPECT_EQ(describe(calc, focused(calc.app)), cellMeanwhile ? "AXSplitGroup " : "AXTextField A1");
  }
}

// A formula toolbar of nested panels: the Name Box, and the control F6 lands on, lie deep under it and work
// the same.
TEST_F(SimCalc, TheNameBoxAndTheToolbarsControlsCanLieDeepUnderIt) {
  Calc calc =
      open({.f6Landing = F6Landing::toolbar}, {.columns = 4, .rows = 5, .nameBoxDepth = 5, .toolbarControlDepth = 9});
  // Levels from an element up to the toolbar.
  const auto levels = [&](Element at) {
    // The walk gives -1 when an element has no parent to follow and stops after 20 steps, so a
    // broken or circular chain fails the comparison instead of looping on.
    int up = 0;
    for (; at != calc.window.toolbar.element() && up < 20; ++up) {
      AXAny parent;
      if (read(at, "AXParent", &parent) != platform::kAXErrorSuccess || !parent.get<Element>()) return -1;
      at = *parent.get<Element>();
    }
    return up;
  };
  // The box sits two levels deeper than its depth setting of 5, while the control below sits
  // exactly as deep as its setting of 9.
  EXPECT_EQ(levels(calc.window.nameBox.element()), 7);
  calc.app.activate();
  post(calc.app, {f6()});
  settle();
  const Element control = focused(calc.app);
  EXPECT_EQ(roleOf(control), "AXPopUpButton");
  EXPECT_EQ(levels(control), 9);
  post(calc.app, {f6(kShift)});
  settle();
  // Shift+F6 leaves the toolbar as a whole, so it reaches the cell in one step even from a control
  // nine levels down.
  EXPECT_EQ(describe(calc, focused(calc.app)), "AXTextField A1");
  // Setting focus directly works on the deeply nested field too, and the typed address then moves
  // the cursor as usual.
  ASSERT_EQ(ax().setAttributeValue(calc.window.field.element(), "AXFocused", true), platform::kAXErrorSuccess);
  post(calc.app, std::vector<K>{cmd(0, u"a")} + chars(u"B2") + ret());
  settle();
  EXPECT_EQ(calc.cursor(calc.window.window), "B2");
}

TEST_F(SimCalc, CellsScrolledAwayKeepNewOrNoElementsAsTheIdentityVariantSays) {
  struct Case {
    CellIdentity identity;
    AXError oldAnswers;
    bool sameWhenBack;
  };
  // With invalid, an old element answers with an error. With renewed it still answers, although
  // the cell gets a different element when it comes back. A successful read therefore doesn't show
  // that a kept element is still the one in the table.
  const Case cases[] = {
      {CellIdentity::stable, platform::kAXErrorSuccess, true},
      {CellIdentity::invalid, platform::kAXErrorInvalidUIElement, false},
      {CellIdentity::renewed, platform::kAXErrorSuccess, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.identity));
    // Bars that show each step at once.
    Calc calc = open({.cells = c.identity, .barDelay = 0});
    const Node& w = calc.window.window;
    const Element a1 = calc.cell(w, "A1")->element();
    // Five steps right and one down move the view from A1:D5 to F2:I6, so A1 is out of it both
    // ways.
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(ax().performAction(calc.window.horizontal.element(), "AXIncrement"), platform::kAXErrorSuccess);
    }
    ASSERT_EQ(ax().performAction(calc.window.vertical.element(), "AXIncrement"), platform::kAXErrorSuccess);
    EXPECT_TRUE(platform::cfEqual(*calc.window.horizontal.get("AXValue"), 5));
    EXPECT_TRUE(platform::cfEqual(*calc.window.vertical.get("AXValue"), 1));
    const std::vector<Element> shown = readElements(calc.window.table.element(), "AXChildren");
    EXPECT_EQ(titleOf(shown.front()), "F2");
    EXPECT_EQ(titleOf(shown.back()), "I6");
    AXAny title;
    EXPECT_EQ(read(a1, "AXTitle", &title), c.oldAnswers);
    for (int i = 0; i < 5; ++i) ax().performAction(calc.window.horizontal.element(), "AXDecrement");
    ax().performAction(calc.window.vertical.element(), "AXDecrement");
    ax().performAction(calc.window.vertical.element(), "AXDecrement");  // stays at 0
    EXPECT_TRUE(platform::cfEqual(*calc.window.vertical.get("AXValue"), 0));
    const Element back = readElements(calc.window.table.element(), "AXChildren").front();
    EXPECT_EQ(titleOf(back), "A1");
    // Equality here means the same element, not the same title; the line above has already shown
    // that the cell is A1 again.
    EXPECT_EQ(back == a1, c.sameWhenBack);
  }
}

TEST_F(SimCalc, AKeptCellShowsWhatItsCellHoldsWhenBackInView) {
  Calc calc = world_.calc({"/Users/seller/Link.ods", {{"Sheet1", {{"A1", "=Z1"}, {"Z1", "5"}}}}, {}},
                          {.columns = 4, .rows = 5}, {.cells = CellIdentity::stable});
  calc.app.activate();
  const Element a1 = calc.cell(calc.window.window, "A1")->element();
  // Going to Z1 scrolls A1 out of view, and the 7 is typed while A1's element is hidden. The
  // second line of keys brings A1 back.
  post(calc.app, keys({f6(), cmd(0, u"a")}) + chars(u"Z1") + ret() + chars(u"7") + ret());
  post(calc.app, keys({f6(), cmd(0, u"a")}) + chars(u"A1") + ret());
  settle();
  // Without this check the value could come from a new element, which would say nothing about the
  // kept one. It showed 5 before the edit and has to show 7 now.
  ASSERT_EQ(calc.cell(calc.window.window, "A1")->element(), a1);
  AXAny value;
  read(a1, "AXValue", &value);
  EXPECT_TRUE(platform::cfEqual(value, 7.0));
}

// A total out of view follows an edit of a cell it sums, wherever Calc still keeps its element.
TEST_F(SimCalc, AKeptCellOutOfViewShowsWhatItsCellHoldsNow) {
  struct Case {
    CellIdentity identity;
    AXError answers;
  };
  for (const Case& c :
       {Case{CellIdentity::stable, platform::kAXErrorSuccess}, Case{CellIdentity::renewed, platform::kAXErrorSuccess},
        Case{CellIdentity::invalid, platform::kAXErrorInvalidUIElement}}) {
    SCOPED_TRACE(static_cast<int>(c.identity));
    // Two rows can't hold B2 and B4 at once, so going to B2 is certain to push B4 out. The Return
    // after the edit moves only to B3 and doesn't bring B4 back.
    Calc calc = open({.cells = c.identity}, {.columns = 4, .rows = 2});
    const Node& w = calc.window.window;
    calc.app.activate();
    post(calc.app, keys({f6(), cmd(0, u"a")}) + chars(u"B4") + ret());
    settle();
    const Element b4 = calc.cell(w, "B4")->element();
    // The Name Box scrolls B2 into view, which takes B4 out of it.
    post(calc.app, keys({f6(), cmd(0, u"a")}) + chars(u"B2") + ret() + chars(u"1000") + ret());
    settle();
    ASSERT_EQ(calc.entry(w, "Budget", "B2"), "1000");
    // Calc no longer lists a cell for B4, so the read below can only go through the element taken
    // earlier.
    ASSERT_FALSE(calc.cell(w, "B4")) << "out of view";
    AXAny total;
    ASSERT_EQ(read(b4, "AXValue", &total), c.answers);
    if (c.answers == platform::kAXErrorSuccess) {
      // The new total is 1000 + 300.5, not the 1500.5 the cell held when its element was taken.
      EXPECT_TRUE(platform::cfEqual(total, 1300.5));
    }
  }
}

// A bar shows a step a little after it was taken, or, in a slow Calc, later still.
TEST_F(SimCalc, AScrollBarTakesItsTimeToShowAStep) {
  // The default delay is 0.05 s and the slow one 0.7 s. During it the bar still reads 0 although
  // the steps were accepted, so a reading taken straight after a step can't tell a slow bar from a
  // stuck one.
  for (const auto& [variants, delay] :
       {std::pair{CalcVariants{}, 0.05}, std::pair{CalcVariants{.barDelay = 0.7}, 0.7}}) {
    SCOPED_TRACE(delay);
    Calc calc = open(variants);
    markTime();
    // Steps sent one after the other each count, from where the bar stands when they land.
    for (int i = 0; i < 3; ++i) ax().performAction(calc.window.vertical.element(), "AXIncrement");
    justAfter(delay - 0.01);
    EXPECT_TRUE(platform::cfEqual(*calc.window.vertical.get("AXValue"), 0));
    justAfter(delay + 0.01);
    EXPECT_TRUE(platform::cfEqual(*calc.window.vertical.get("AXValue"), 3));
    // The table moves along with the bar: a value of 3 puts row 4 first.
    EXPECT_EQ(titleOf(readElements(calc.window.table.element(), "AXChildren").front()), "A4");
  }
}

TEST_F(SimCalc, ScrollBarsStartWhereTheViewIsAndMayStickOrBeMissing) {
  // Bars that show each step at once.
  Calc calc = open({.barDelay = 0, .columnsStopAt = 2, .barRefuses = true},
                   {.columns = 4, .rows = 5, .firstColumn = 1, .firstRow = 3});
  // Column 1 and row 3 counted from zero make B4 the first cell in view.
  EXPECT_TRUE(platform::cfEqual(*calc.window.horizontal.get("AXValue"), 1));
  EXPECT_TRUE(platform::cfEqual(*calc.window.vertical.get("AXValue"), 3));
  EXPECT_EQ(titleOf(readElements(calc.window.table.element(), "AXChildren").front()), "B4");
  const Element across = calc.window.horizontal.element();
  EXPECT_EQ(ax().performAction(across, "AXIncrement"), platform::kAXErrorSuccess);
  // The first step goes from column 1 to the limit at 2; with barRefuses set, the next one is
  // answered with an error.
  EXPECT_EQ(ax().performAction(across, "AXIncrement"), platform::kAXErrorCannotComplete);
  // Without barRefuses the same step at the limit reports success and moves nothing. Comparing the
  // value before and after is the only way to notice it.
  calc.setVariants({.barDelay = 0, .columnsStopAt = 2});
  EXPECT_EQ(ax().performAction(across, "AXIncrement"), platform::kAXErrorSuccess);
  EXPECT_TRUE(platform::cfEqual(*calc.window.horizontal.get("AXValue"), 2)) << "stuck at 2";

  const CalcWindow bare =
      calc.open(budget(), {.columns = 4, .rows = 5, .scrollBars = false, .sidebar = Sidebar::barDown});
  const Element view = readElements(readElements(bare.splitGroup.element(), "AXChildren").front(), "AXChildren").back();
  EXPECT_EQ(roleOf(view), "AXTable") << "no scroll bars after the table";
  ASSERT_TRUE(bare.sidebarBar);
  // The sidebar's bar answers the same action and changes its own value, yet the sheet's origin
  // stays at A1. A bar found somewhere in the window is therefore not necessarily the table's.
  EXPECT_EQ(ax().performAction(bare.sidebarBar->element(), "AXIncrement"), platform::kAXErrorSuccess);
  EXPECT_TRUE(platform::cfEqual(*bare.sidebarBar->get("AXValue"), 1));
  EXPECT_EQ(calc.origin(bare.window), (std::pair<std::int64_t, std::int64_t>(0, 0)));
}

TEST_F(SimCalc, ANameBoxTextCalcDoesNotKnowBringsUpTheInvalidReferenceDialog) {
  for (BadReference bad : {BadReference::dialog, BadReference::nothing}) {
    SCOPED_TRACE(static_cast<int>(bad));
    Calc calc = open({.badReference = bad});
    calc.app.activate();
    post(calc.app, std::vector<K>{f6(), cmd(0, u"a")} + chars(u"nonsense") + ret());
    settle();
    EXPECT_EQ(calc.cursor(calc.window.window), "A1");
    const std::vector<Node> windows = calc.app.windows();
    // Without a dialog the only signs of a refused text are that the cursor hasn't moved and focus
    // is still in the box.
    if (bad == BadReference::nothing) {
      EXPECT_EQ(windows.size(), 1u);
      EXPECT_TRUE(calc.window.field.isFocused());
      continue;
    }
    ASSERT_EQ(windows.size(), 2u);
    // The dialog comes first in the window list and is the app's focused window, which is why keys
    // posted to the app no longer reach the Name Box.
    const Node dialog = windows.front();
    EXPECT_EQ(dialog.title(), "LibreOffice Calc");
    EXPECT_EQ(*dialog.get("AXSubrole")->get<std::string>(), "AXDialog");
    EXPECT_EQ(calc.app.focusedWindow(), dialog);
    post(calc.app, chars(u"B2") + ret());  // keys meant for the box go nowhere meanwhile
    settle();
    // The refused text is still there unchanged, so neither B2 nor the Return got through.
    EXPECT_EQ(text(calc.window.field), "nonsense");
    // The button is the dialog's last child. Pressing it destroys the dialog and returns focus to
    // the Name Box, not to a cell.
    const Node ok = dialog.children().back();
    ASSERT_EQ(ax().performAction(ok.element(), "AXPress"), platform::kAXErrorSuccess);
    settle();
    EXPECT_TRUE(dialog.destroyed());
    EXPECT_TRUE(calc.window.field.isFocused());
  }
}

TEST_F(SimCalc, CursorThatDoesNotArriveStaysWhereItWas) {
  // The Return is accepted and focus goes back to the sheet, but to A1 and not to C3, and the box
  // shows A1 again. Focus leaving the box is thus no proof that the cursor arrived; its position
  // has to be read as well.
  Calc calc = open({.cursorArrives = false});
  calc.app.activate();
  post(calc.app, std::vector<K>{f6(), cmd(0, u"a")} + chars(u"C3") + ret());
  settle();
  EXPECT_EQ(calc.cursor(calc.window.window), "A1");
  EXPECT_EQ(text(calc.window.field), "A1");
  EXPECT_EQ(titleOf(focused(calc.app)), "A1");
}

TEST_F(SimCalc, SheetsSwitchByKeysAndByTheNavigateMenu) {
  const std::vector<std::string> none;
  struct Case {
    const char* name;
    CalcVariants variants;
    std::vector<std::string> steps;  // "down", "up", "next", "previous"
    std::string sheet;
  };
  // In the fifth case the ignored key leaves Budget in place, the menu goes on to Income and
  // Notes, and one step back gives Income. Stepping past the first or last sheet does nothing and
  // doesn't wrap round.
  const Case cases[] = {
      {"command-Page Down", {}, {"down"}, "Income"},
      {"to the last and no further", {}, {"down", "down", "down"}, "Notes"},
      {"back from the first goes nowhere", {}, {"up"}, "Budget"},
      {"keys ignored", {.sheetKeys = false}, {"down"}, "Budget"},
      {"keys ignored, the menu still works", {.sheetKeys = false}, {"down", "next", "next", "previous"}, "Income"},
      {"the table describes its sheet", {.sheetName = SheetNameIn::description}, {"down"}, "Income"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calc calc = open(c.variants);
    calc.app.activate();
    Node sheetMenu;
    for (const Node& item : calc.app.menuBar().children()) {
      if (item.title() == "Sheet") sheetMenu = item.menu();
    }
    // The Sheet menu is found by its title, but the submenu is taken by position: it hangs on the
    // first item, with next at index 0 and previous at index 1.
    const Node navigate = sheetMenu.children().front().submenu();
    for (const std::string& step : c.steps) {
      if (step == "down") post(calc.app, {cmd(kPageDown)});
      if (step == "up") post(calc.app, {cmd(kPageUp)});
      if (step == "next") ax().performAction(navigate.children().at(0).element(), "AXPress");
      if (step == "previous") ax().performAction(navigate.children().at(1).element(), "AXPress");
      // Each step settles before the next, so a menu press acts on the sheet the step before it
      // led to.
      settle();
    }
    EXPECT_EQ(calc.sheet(calc.window.window), c.sheet);
    // The sheet's name is in the title or in the description, not in both, so the other one is
    // expected to be empty.
    const bool described = c.variants.sheetName == SheetNameIn::description;
    EXPECT_EQ(titleOf(calc.window.table.element()), described ? "" : c.sheet);
    AXAny description;
    read(calc.window.table.element(), "AXDescription", &description);
    EXPECT_EQ(description.get<std::string>() ? *description.get<std::string>() : "", described ? c.sheet : "");
    std::vector<std::string> selected;
    for (const Node& tab : calc.window.tabs) {
      if (*tab.get("AXSelected")->get<bool>()) selected.push_back(tab.title());
    }
    // Comparing the whole list also catches a tab that stayed selected after the switch.
    EXPECT_EQ(selected, std::vector<std::string>{c.sheet});
    const Element a1 = readElements(calc.window.table.element(), "AXChildren").front();
    AXAny value;
    read(a1, "AXValue", &value);
    // A1 differs on each sheet, so this shows that the cells themselves were swapped and not just
    // the table's name. Notes has no entries and gives an empty string.
    const std::string expected = c.sheet == "Budget" ? "Item" : c.sheet == "Income" ? "Salary" : "";
    EXPECT_EQ(*value.get<std::string>(), expected);
  }
}

TEST_F(SimCalc, ClicksOnACellAndOnASheetTab) {
  Calc calc = open();
  calc.app.activate();
  // The table starts 80 down and its rows are 20 high, so 45 below its top falls in the third row.
  click(calc.app, calc.window.window, {40 + 85, 80 + 45});  // B3
  settle();
  EXPECT_EQ(calc.cursor(calc.window.window), "B3");
  EXPECT_EQ(text(calc.window.field), "B3");
  // Tabs are 90 wide, so two widths plus 10 lands inside the third. The 5 * 20 is the height of
  // the five rows in view and has to follow the layout in open().
  click(calc.app, calc.window.window, {30 + 2 * 90 + 10, 80 + 5 * 20 + 14 + 5});  // the third tab
  settle();
  EXPECT_EQ(calc.sheet(calc.window.window), "Notes");
}

TEST_F(SimCalc, EditingSwapsTheToolbarsMenuButtonAndShowsTheEditInTheInputLine) {
  Calc calc = open();
  calc.app.activate();
  // The roles are read anew on each call, because the toolbar's children change when an edit
  // starts and ends.
  auto buttonRoles = [&] {
    std::vector<std::string> roles;
    for (const Node& child : calc.window.toolbar.children()) {
      if (child.role() == "AXButton" || child.role() == "AXMenuButton") roles.push_back(child.role());
    }
    return roles;
  };
  // One node is kept for the whole test, so the checks below also show that the input line stays
  // the same while the button beside it is swapped.
  const Node input = calc.window.toolbar.children().back();
  EXPECT_EQ(text(input), "Item");
  post(calc.app, chars(u"=4"));
  settle();
  // The middle button turns from a menu button into a plain one for as long as the edit is open,
  // and turns back on the Return.
  EXPECT_EQ(buttonRoles(), (std::vector<std::string>{"AXButton", "AXButton", "AXButton"}));
  EXPECT_EQ(text(input), "=4");
  const Element editor = focused(calc.app);
  EXPECT_EQ(describe(calc, editor), "editor Budget A1");
  post(calc.app, {ret()});
  settle();
  EXPECT_EQ(buttonRoles(), (std::vector<std::string>{"AXButton", "AXMenuButton", "AXButton"}));
  AXAny role;
  // The editor exists only during the edit. An element kept from it is invalid after the commit,
  // so the result has to be read from the cell.
  EXPECT_EQ(read(editor, "AXRole", &role), platform::kAXErrorInvalidUIElement);
  AXAny value;
  read(calc.cell(calc.window.window, "A1")->element(), "AXValue", &value);
  EXPECT_TRUE(platform::cfEqual(value, 4.0));
}

}  // namespace
}  // namespace tolka::sim
