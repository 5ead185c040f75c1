// Text controls as applications show them: what Return does in a field, combo boxes and secure fields
// taking keys, the fields that differ from the standard one, custom text views, and a browser's address
// field opening a page.
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/launch.h"
#include "platform/sim/events.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

// Keys as a background app gets them addressed to it: each carries its own string.
std::vector<EventRecord> keysOf(const std::string& text) {
  std::vector<EventRecord> keys;
  for (char c : text) {
    EventRecord e;
    // Only Return and Tab get a key code of their own; all other characters share 0 and are told
    // apart by the string they carry. For b that is code 0 with the string b.
    const int code = c == '\r' ? 36 : c == '\t' ? 48 : 0;
    e.integers[platform::kCGKeyboardEventKeycode] = code;
    // Turns each byte into one UTF-16 unit, so the text has to be ASCII.
    e.unicode = std::u16string(1, static_cast<char16_t>(c));
    // Each character yields a press and a release, so ab makes four records.
    for (platform::CGEventType type : {platform::kCGEventKeyDown, platform::kCGEventKeyUp}) {
      e.type = type;
      keys.push_back(e);
    }
  }
  return keys;
}

// The app is activated with one window open, and tests add their controls to that window. Keys go
// to the app by process id, so they reach whichever control has the focus when the app takes them.
class SimFields : public SimFixture {
 protected:
  SimFields() {
    window_ = te_.window("Untitled", {100, 100, 600, 400});
    te_.activate();
  }

  void type(const std::string& text) {
    // Posts the whole text before waiting, then gives the app a simulated second to take it.
    // Checks after a call to type therefore see all its effects.
    for (const EventRecord& e : keysOf(text)) world_.events().postToPid(te_.pid(), QuartzEvents::make(e));
    platform::sleepFor(1);
  }
  // Reads the value straight from the model, unlike readText, which asks through the accessibility
  // interface. The two differ on purpose for a secure field, whose typed text is in the model but
  // not shown to clients.
  static std::string text(const Node& node) {
    const AXAny value = node.value();
    const std::string* s = value.get<std::string>();
    return s ? *s : std::string();
  }
  std::string readText(const Node& node, const std::string& name = "AXValue") {
    AXAny value;
    // The markers keep a failed read and a value of another type apart from a field that is really
    // empty.
    if (read(node.element(), name, &value) != platform::kAXErrorSuccess) return "<error>";
    const std::string* s = value.get<std::string>();
    return s ? *s : "<not a string>";
  }
  std::vector<std::string> windowTitles() {
    std::vector<std::string> titles;
    for (const Node& w : te_.windows()) titles.push_back(w.title());
    return titles;
  }

  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node window_;
};

TEST_F(SimFields, ReturnInAFieldDoesWhatTheFieldAsks) {
  struct Case {
    const char* name;
    FieldVariants::Return onReturn;
    std::vector<std::string> windows;
    int presses;
  };
  const std::vector<Case> cases = {
      {"nothing", FieldVariants::Return::nothing, {"Form"}, 0},
      {"presses the default button", FieldVariants::Return::pressesDefault, {"Form"}, 1},
      {"closes the window", FieldVariants::Return::closesWindow, {}, 0},
      {"opens another window", FieldVariants::Return::opensWindow, {"Opened", "Form"}, 0},
  };
  // Closes the fixture's window so that the expected lists name only windows opened by the case
  // itself.
  window_.close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node form = te_.window("Form", {100, 100, 600, 400});
    int presses = 0;
    // Adds 100 so that a press of the wrong button cannot pass for the right one: OK alone gives
    // 1, Cancel alone 100 and both 101.
    form.button("Cancel").onPress([&] { presses += 100; });
    form.defaultButton("OK").onPress([&] { ++presses; });
    Node field = form.textField("");
    field.setField({.onReturn = c.onReturn});
    field.focus();
    type("ab\r");
    // Return is never inserted as text, and the field can still be asked for its value after its
    // window has closed.
    EXPECT_EQ(text(field), "ab");
    EXPECT_EQ(windowTitles(), c.windows);
    EXPECT_EQ(presses, c.presses);
    // Only the case that opens a window expects two titles. The new window must be both first in
    // the list and the focused one.
    if (c.windows.size() == 2) {
      EXPECT_EQ(te_.focusedWindow(), te_.windows().front());
    }
    // Leaves the app without windows, since a leftover would show up in the next case's list.
    for (Node& w : te_.windows()) w.close();
  }
}

TEST_F(SimFields, AComboBoxTakesFocusAndKeysInItsInnerAreaAndShowsItsText) {
  Node combo = window_.comboBox("", {"Red", "Green"});
  Node next = window_.textField("");
  // The write goes to the combo box, but the focus lands on a text area inside it. Code that
  // compares the focused element with the one it wrote to has to look at the parent as well.
  ASSERT_EQ(ax().setAttributeValue(combo.element(), "AXFocused", AXAny(true)), platform::kAXErrorSuccess);
  const std::optional<Node> focused = te_.focusedElement();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->role(), "AXTextArea");
  EXPECT_EQ(focused->parent(), combo);
  // Return leaves the focus in the combo box, Tab moves it to the next field, and only then is x
  // typed, so x lands there. Neither key becomes part of the text.
  type("Blue\r\tx");
  EXPECT_EQ(readText(combo), "Blue");
  EXPECT_EQ(text(next), "x");
  EXPECT_EQ(te_.focusedElement(), next);
}

// Focus given to a combo box selects its text, as an AppKit field's does, so typing replaces it; Tab
// into it does the same, a focus it already holds changes nothing. The other behaviour keeps the caret.
TEST_F(SimFields, AComboBoxTakingTheFocusSelectsItsTextUnlessToldOtherwise) {
  // With selection the text goes Red, Blue, Blues, Green: the second focus write finds the focus
  // already there and selects nothing, so s is appended. Without it each text is added at the end:
  // RedBlue, RedBlues, RedBluesGreen.
  for (const bool selects : {true, false}) {
    SCOPED_TRACE(selects);
    Node combo = window_.comboBox("Red", {"Red", "Blue"});
    combo.setCombo({.focusSelectsText = selects});
    // Added after the combo box, yet Tab from it leads there, as the two are the only controls in
    // the window.
    Node before = window_.textField("");
    const auto focusAndType = [&](const std::string& typed) {
      // Inside a lambda a failed ASSERT leaves only the lambda: the typing is skipped, but the
      // test goes on.
      ASSERT_EQ(ax().setAttributeValue(combo.element(), "AXFocused", AXAny(true)), platform::kAXErrorSuccess);
      type(typed);
    };
    focusAndType("Blue");
    EXPECT_EQ(readText(combo), selects ? "Blue" : "RedBlue");
    focusAndType("s");
    EXPECT_EQ(readText(combo), selects ? "Blues" : "RedBlues") << "a focus it held selects nothing";
    before.focus();
    type("\t");
    type("Green");
    EXPECT_EQ(readText(combo), selects ? "Green" : "RedBluesGreen") << "Tab into it";
    // Both go, so that Tab in the second pass cannot reach a control of the first.
    combo.destroy();
    before.destroy();
  }
}

TEST_F(SimFields, SecureFieldsAndCustomViewsTakeKeysAndShowNothing) {
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    Node (*make)(Node&);
    std::string subrole;
    AXError valueRead;  // "AXValue", "AXSelectedTextRange", "AXNumberOfCharacters", "AXSelectedText"
  };
  const std::vector<Case> cases = {
      {"secure field", [](Node& w) { return w.secureField(""); }, "AXSecureTextField", platform::kAXErrorSuccess},
      {"custom view", [](Node& w) { return w.customTextView(false); }, "", platform::kAXErrorAttributeUnsupported},
      {"secure custom view", [](Node& w) { return w.customTextView(true); }, "AXSecureTextField",
       platform::kAXErrorAttributeUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node field = c.make(window_);
    field.focus();
    type("pw1");
    // Proves that the keys arrived, so the empty answers below mean hidden text and not lost keys.
    EXPECT_EQ(text(field), "pw1");
    AXAny subrole;
    // An empty subrole in the table means the attribute must not be readable; both sides are
    // booleans, so one line covers both kinds of case.
    EXPECT_EQ(read(field.element(), "AXSubrole", &subrole) == platform::kAXErrorSuccess, !c.subrole.empty());
    if (!c.subrole.empty()) {
      EXPECT_EQ(*subrole.get<std::string>(), c.subrole);
    }
    for (const char* name : {"AXValue", "AXSelectedTextRange", "AXNumberOfCharacters", "AXSelectedText"}) {
      AXAny value;
      EXPECT_EQ(read(field.element(), name, &value), c.valueRead) << name;
      if (c.valueRead != platform::kAXErrorSuccess) continue;
      const std::string* s = value.get<std::string>();
      const std::int64_t* n = value.get<std::int64_t>();
      // The four attributes have different types: texts must be empty, the count must be 0, and
      // the selected range only has to be a boxed value.
      EXPECT_TRUE((s && s->empty()) || (n && *n == 0) || value.get<platform::AXValueBox>()) << name;
    }
    field.destroy();
  }
}

TEST_F(SimFields, AWriteOfTheSelectedTextInsertsAtTheCaretOrIsRefusedOrIgnored) {
  struct Case {
    const char* name;
    FieldVariants::SelectedTextWrite write;
    AXError code;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"inserts", FieldVariants::SelectedTextWrite::inserts, platform::kAXErrorSuccess, "aXYd"},
      {"refuses", FieldVariants::SelectedTextWrite::refused, platform::kAXErrorFailure, "abcd"},
      {"ignores", FieldVariants::SelectedTextWrite::ignored, platform::kAXErrorSuccess, "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node field = window_.textField("abcd");
    field.setField({.selectedTextWrite = c.write});
    // Location 1 and length 2 select bc in abcd, so inserting XY replaces just those two letters
    // and leaves aXYd.
    const AXAny selection = platform::AXValueBox{platform::AXValueType::cfRange, platform::CFRange{1, 2}, true};
    ASSERT_EQ(ax().setAttributeValue(field.element(), "AXSelectedTextRange", selection), platform::kAXErrorSuccess);
    bool settable = false;
    EXPECT_EQ(ax().isAttributeSettable(field.element(), "AXSelectedText", settable), platform::kAXErrorSuccess);
    // The attribute claims to be settable in all three variants, even where the write is then
    // refused or ignored. Success is no proof either, as the ignoring field reports it too; only
    // reading the text back tells.
    EXPECT_TRUE(settable);
    EXPECT_EQ(ax().setAttributeValue(field.element(), "AXSelectedText", AXAny(std::string("XY"))), c.code);
    EXPECT_EQ(text(field), c.after);
  }
}

// Compares where typed keys show up before and after Return. In the last two variants another
// element holds the focus and the text meanwhile, and the field itself lags behind until Return.
TEST_F(SimFields, FieldsTakeTypedKeysAsTheirVariantSays) {
  enum class Focus { field, childOfField, elsewhereInWindow };
  struct Case {
    const char* name;
    FieldVariants::Keys keys;
    std::string whileTyping;  // the field's text after "ab"
    Focus focus;              // where the keyboard focus is meanwhile
    std::string afterReturn;  // after a Return
  };
  using Keys = FieldVariants::Keys;
  const std::vector<Case> cases = {
      {"typed", Keys::typed, "xab", Focus::field, "xab"},
      {"ignored", Keys::ignored, "x", Focus::field, "x"},
      {"filtered", Keys::filtered, "xAB", Focus::field, "xAB"},
      {"in a separate editor", Keys::separateEditor, "x", Focus::elsewhereInWindow, "xab"},
      {"held until Return", Keys::heldUntilReturn, "x", Focus::childOfField, "xab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node field = window_.textField("x");
    field.setField({.keys = c.keys});
    field.focus();
    type("ab");
    EXPECT_EQ(text(field), c.whileTyping);
    // Kept from before the Return, so that the same node can be asked afterwards whether it is
    // gone.
    const std::optional<Node> focused = te_.focusedElement();
    ASSERT_TRUE(focused);
    switch (c.focus) {
      case Focus::field:
        EXPECT_EQ(*focused, field);
        break;
      case Focus::childOfField:
        EXPECT_EQ(focused->parent(), field);
        EXPECT_EQ(text(*focused), "xab");
        break;
      case Focus::elsewhereInWindow:
        EXPECT_EQ(focused->parent(), window_);
        EXPECT_NE(*focused, field);
        EXPECT_EQ(text(*focused), "xab");
        break;
    }
    // For the separate editor and the held text, Return moves xab into the field, gives the focus
    // back and destroys the temporary element. In the other cases the text and the focus stay as
    // they are.
    type("\r");
    EXPECT_EQ(text(field), c.afterReturn);
    EXPECT_EQ(te_.focusedElement(), field);
    EXPECT_TRUE(focused->destroyed() == (c.focus != Focus::field));
    field.destroy();
  }
}

TEST_F(SimFields, AChangeStagedAfterKeysRunsBeforeTheAppTakesTheNextEvent) {
  Node first = window_.textField("");
  Node second = window_.textField("");
  first.focus();
  // Counts keys and not events: each key is a press and a release, so counting events would move
  // the focus after a alone. As it is, a and b reach the first field, and c and d the second,
  // though all were posted in one go.
  te_.afterKeys(2, [&] { second.focus(); });
  type("abcd");
  EXPECT_EQ(text(first), "ab");
  EXPECT_EQ(text(second), "cd");
}

TEST_F(SimFields, ABrowsersAddressFieldOpensThePageOnReturn) {
  Browser browser = world_.browser("Safari", "com.apple.Safari");
  const std::optional<platform::PlistValue> types =
      platform::launchServices().infoDictionaryValue("/Applications/Safari.app", "CFBundleURLTypes");
  ASSERT_TRUE(types);
  // get_if gives null when the value is not an array, so the next line checks the type before the
  // size.
  const auto* list = std::get_if<platform::PlistValue::Array>(&types->value);
  ASSERT_TRUE(list && list->size() == 1);

  EXPECT_EQ(browser.address.parent()->role(), "AXToolbar");
  EXPECT_EQ(browser.pageField.parent(), browser.webArea);
  EXPECT_EQ(browser.app.focusedElement(), browser.address);
  // A write alone opens nothing.
  ASSERT_EQ(ax().setAttributeValue(browser.address.element(), "AXValue", AXAny(std::string("a.example"))),
            platform::kAXErrorSuccess);
  platform::sleepFor(1);
  EXPECT_EQ(browser.webArea.title(), "New Tab");

  browser.app.activate();
  // Posted by hand because the fixture's type method sends to TextEdit.
  for (const EventRecord& e : keysOf("\r")) world_.events().postToPid(browser.app.pid(), QuartzEvents::make(e));
  platform::sleepFor(1);
  EXPECT_EQ(browser.webArea.title(), "a.example");
  EXPECT_EQ(readText(browser.webArea, "AXURL"), "a.example");
  EXPECT_EQ(browser.window.title(), "a.example");
  // Opening a page replaces what the web area holds, so a node kept from the old page is dead. The
  // web area itself survives, and the field that now has the focus has to be found through the
  // app.
  EXPECT_TRUE(browser.pageField.destroyed());
  const std::optional<Node> focused = browser.app.focusedElement();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->role(), "AXTextField");
  EXPECT_EQ(focused->parent(), browser.webArea);
}

}  // namespace
}  // namespace tolka::sim
