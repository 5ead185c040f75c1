// Typing into a field of the mail application in the background while the seller works in their editor:
// what the field ends up holding, the keys posted to the mail application, when focus was checked (the
// accessibility requests in the journal, between the keys), and the virtual time the keys took.
#include "input/typing.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accessibility/windows.h"
#include "base/connection.h"
#include "base/sentences.h"
#include "input/guard/guard_desk.h"
#include "input/input_events.h"
#include "platform/text.h"

namespace tolka {
namespace {

using Strings = std::vector<std::string>;

// Tests act on the simulated mail application through these helpers and then read back what was
// posted. keyDowns(), keys() and typingTime() look at events from the index kept in from_, while
// checks() reads the journal, which mark() switches on. So a test that looks at checks(), or that
// plays several cases, has to call mark() first.
class TypingKeys : public GuardDesk {
 public:
  // The agent can make the keyboard-focus notice that tells the mail application it has the keys.
  TypingKeys() {
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
    body = mailWindow.textArea("");
  }

  // One action on the mail application, as the action frame runs it: the guard opens around the call.
  std::string act(const std::function<void()>& call) {
    // The guard has to be open before the first key and closed after the last. outcome() gives
    // "ok" or the error's message, so a typing call that fails still reaches stop().
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    const std::string result = outcome(call);
    guard->stop();
    return result;
  }
  // What follows is looked at from here on: the journal starts empty, and posted events are counted
  // from now.
  void mark() {
    world().record(true);
    // An index into the world's full list of posted events, not a copy of them. It stays right as
    // long as that list only grows.
    from_ = world().events().posted().size();
  }
  std::vector<sim::PostedEvent> posted() {
    const std::vector<sim::PostedEvent> all = world().events().posted();
    return {all.begin() + static_cast<std::ptrdiff_t>(from_), all.end()};
  }
  WindowInfo target() { return chooseWindow(mail.pid(), mailWindow.number()); }
  // Focuses the field before the guard opens, then types with the checked loop. The element is
  // passed along because unicodeKeys() compares it with what holds focus before the first
  // character.
  std::string unicode(sim::Node field, const std::string& text) {
    field.focus();
    const WindowInfo window = target();
    return act([&] { unicodeKeys(mail.pid(), window, text, field.element()); });
  }

  std::vector<sim::PostedEvent> keyDowns() {
    std::vector<sim::PostedEvent> downs;
    for (const sim::PostedEvent& p : posted()) {
      // Events for other processes are left out, so the seller's own typing can't be counted as
      // the agent's.
      if (p.pid == mail.pid() && p.event.type == platform::kCGEventKeyDown) downs.push_back(p);
    }
    return downs;
  }
  // Each key-down posted to the mail application as "code string", and the check that each has its up.
  Strings keys() {
    Strings list;
    // A key-down adds one and a key-up takes one away, so zero at the end means as many ups as
    // downs.
    int unmatched = 0;
    for (const sim::PostedEvent& p : posted()) {
      if (p.pid != mail.pid()) continue;
      if (p.event.type == platform::kCGEventKeyUp) --unmatched;
      if (p.event.type != platform::kCGEventKeyDown) continue;
      ++unmatched;
      // Holds for every key-down that keys() looks at, so a test that sends a chord with modifiers
      // can't use this helper as it is.
      EXPECT_EQ(p.event.flags, 0u);
      // The code tells the kinds of key apart: a letter gives "0 a", a Return "36 \r" and a tab
      // "48 \t".
      list.push_back(std::to_string(p.event.integer(platform::kCGKeyboardEventKeycode)) + " " +
                     platform::fromUtf16(p.event.unicode));
    }
    EXPECT_EQ(unmatched, 0);
    return list;
  }
  // How many key-downs had been posted to the mail application at each focus check (a read of the
  // application's focused element).
  std::vector<int> checks() {
    std::vector<int> at;
    int sent = 0;
    for (const sim::JournalEntry& entry : world().journal()) {
      if (const auto* p = std::get_if<sim::EventPassage>(&entry)) {
        // Only the posted step counts, so a key is not counted again if the journal shows it at
        // another step.
        if (p->step == sim::EventStep::posted && p->pid == mail.pid() && p->event.type == platform::kCGEventKeyDown) {
          ++sent;
        }
      } else if (const auto* r = std::get_if<sim::Request>(&entry)) {
        const bool check = r->element == platform::ElementKey{mail.pid(), 0} && r->name == "AXFocusedUIElement";
        // Reads with no key-down between them are folded into one. Reads after 0, 0, 10 and 20
        // keys give {0, 10, 20}, so one check may read the focus more than once without changing
        // the list.
        if (check && (at.empty() || at.back() != sent)) at.push_back(sent);
      }
    }
    return at;
  }
  // From the first key-down posted to the mail application to now.
  double typingTime() {
    const std::vector<sim::PostedEvent> downs = keyDowns();
    // Runs up to now, not to the last key-down, so the pause after the last key is included: three
    // letters at 1 ms each give 0.003, not 0.002. Call it before anything else lets the virtual
    // time move on.
    return downs.empty() ? 0 : now() - downs.front().time;
  }

  sim::Node body;

 private:
  // Zero until the first mark(), so without one everything posted since the world was made is
  // counted.
  std::size_t from_ = 0;
};

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

TEST_F(TypingKeys, TheFieldEndsWithTheExactTextOneKeyPairPerCharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::string holds;
    Strings keys;
    double time;  // from the first key-down to the end
    bool sentReturn = false;
  };
  // A key carries one whole user-visible character, so the family of three joined emoji goes out
  // as one pair of 8 UTF-16 units. Each line break, CR LF included, becomes a single Return. An
  // ordinary character takes 1 ms and a Return or tab 30 ms: "a\r\nb" is 1 + 30 + 1 = 32 ms, and
  // two Returns are 60 ms.
  const std::vector<Case> cases = {
      {"letters", "abc", "abc", {"0 a", "0 b", "0 c"}, 0.003},
      {"a combining mark", "e\u0301!", "e\u0301!", {"0 e\u0301", "0 !"}, 0.002},
      {"a ZWJ family",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467",
       {"0 \U0001F468\u200D\U0001F469\u200D\U0001F467"},
       0.001},
      {"two flags",
       "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA",
       "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA",
       {"0 \U0001F1EB\U0001F1F7", "0 \U0001F1E9\U0001F1EA"},
       0.002},
      {"CR LF", "a\r\nb", "a\nb", {"0 a", "36 \r", "0 b"}, 0.032, true},
      {"line separator", "a\u2028b", "a\nb", {"0 a", "36 \r", "0 b"}, 0.032, true},
      {"vertical tab and form feed", "\v\f", "\n\n", {"36 \r", "36 \r"}, 0.06, true},
      {"next line and paragraph separator", "\u0085\u2029", "\n\n", {"36 \r", "36 \r"}, 0.06, true},
      {"a tab", "a\tb", "a\tb", {"0 a", "48 \t", "0 b"}, 0.032},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    body.setValue(std::string());
    // sentReturn outlives a typing call. The tab case comes after cases that set it and expects
    // false, so it has to be cleared each time.
    resetInputEvents();
    EXPECT_EQ(unicode(body, c.text), "ok");
    EXPECT_EQ(text(body), c.holds);
    EXPECT_EQ(keys(), c.keys);
    EXPECT_NEAR(typingTime(), c.time, 1e-9);
    EXPECT_EQ(sentReturn, c.sentReturn);
  }
}

// An app that translates the key code, or takes only the first units of a key's string, ends up with
// other text than was sent; neither loop reads the field back, so both finish without a failure.
TEST_F(TypingKeys, AnAppTranslatingKeyCodesOrCappingTheStringHoldsOtherTextThanWasSent) {
  const std::string marks = "e" + repeated("\u0301", 25);  // one character of 26 UTF-16 units
  struct Case {
    const char* name;
    sim::AppVariants variants;
    bool typeAhead;
    std::string text;
    std::string holds;
  };
  // Ordinary characters all go out with key code 0, which a translating app reads as "a", so "Hi!"
  // becomes "aaa". Tabs and Returns come through because they have key codes of their own. With a
  // cap of 20 units, the character of 26 keeps its "e" and 19 marks, and the "!" after it arrives
  // whole because it is a separate key.
  const std::vector<Case> cases = {
      {"translating, guarded", {.keyText = sim::KeyText::translatesKeyCode}, false, "Hi!\tok", "aaa\taa"},
      {"translating, type-ahead", {.keyText = sim::KeyText::translatesKeyCode}, true, "x\ny", "a\na"},
      {"capped, guarded", {.keyStringCap = 20}, false, marks + "!", "e" + repeated("\u0301", 19) + "!"},
      {"capped, type-ahead", {.keyStringCap = 20}, true, "ab", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the previous case's variants. What a case doesn't name goes back to its default, so
    // the key translation does not leak into the capped cases.
    mail.setVariants(c.variants);
    body.setValue(std::string());
    body.focus();
    const WindowInfo window = target();
    EXPECT_EQ(act([&] {
                if (c.typeAhead)
                  typeAheadKeys(mail.pid(), window, c.text);
                else
                  unicodeKeys(mail.pid(), window, c.text, body.element());
              }),
              "ok");
    EXPECT_EQ(text(body), c.holds);
  }
}

TEST_F(TypingKeys, WhereTheKeysLandIsTheAppsWayWithTheSyntheticFocus) {
  struct Case {
    const char* name;
    sim::OtherEventTypes notices;
    sim::SyntheticActivation activation;
    std::string result;
    std::string field;
  };
  // The focus notice decides whether typing can begin: without it nothing is sent, and with it the
  // text arrives even if the app ignores the activation. When the activation moves focus to the
  // window alone, the check before the first character finds that the field doesn't have it, and
  // again no key goes out.
  const std::vector<Case> cases = {
      {"no focus notice can be made", sim::OtherEventTypes::documented, sim::SyntheticActivation::honoured,
       "typing stopped after sending 0 of 3 characters. could not create a window focus event.", ""},
      {"the activation ignored, the focus notice taken", sim::OtherEventTypes::withFocusNotice,
       sim::SyntheticActivation::ignored, "ok", "abc"},
      {"the activation puts the focus on the window alone", sim::OtherEventTypes::withFocusNotice,
       sim::SyntheticActivation::windowOnly,
       "typing stopped after sending 0 of 3 characters. the field lost keyboard focus.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    // Set for each case, because the first one takes away the focus notice that the fixture's
    // constructor allowed.
    world().events().setOtherEventTypes(c.notices);
    mail.setVariants({.activation = c.activation, .activationDelay = 0});
    mailField.setValue(std::string());
    EXPECT_EQ(unicode(mailField, "abc"), c.result);
    EXPECT_EQ(text(mailField), c.field);
    // Works as a key count because the text is plain ASCII with one key for each character. The
    // stopped cases expect an empty field and so no keys at all.
    EXPECT_EQ(keys().size(), c.field.size());
  }
}

TEST_F(TypingKeys, FocusIsCheckedBeforeTheFirstCharacterEveryTenAndAtOnceAfterANewlineOrTab) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> checks;  // the key-downs sent before each
    std::string field;
    std::string area;  // the window's next control after the field
  };
  // The count of ten starts again after a Return or tab. In "a\nbcdefghijkl" the checks come at 0,
  // at 2 after the Return, and at 12, ten characters later. A check is made only when a character
  // is still to come, so ten characters, or a final Return, end without another one. After the
  // tab, "cd" goes to the next control and the result is still "ok".
  const std::vector<Case> cases = {
      {"25 characters", repeated("a", 25), {0, 10, 20}, repeated("a", 25), ""},
      {"10 characters", repeated("a", 10), {0}, repeated("a", 10), ""},
      {"a Return the field ignores", "a\nbcdefghijkl", {0, 2, 12}, "abcdefghijkl", ""},
      {"a tab to the next control", "ab\tcd", {0, 3}, "ab", "cd"},
      {"a final Return", "abc\n", {0}, "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    mailField.setValue(std::string());
    body.setValue(std::string());
    EXPECT_EQ(unicode(mailField, c.text), "ok");
    EXPECT_EQ(checks(), c.checks);
    EXPECT_EQ(text(mailField), c.field);
    EXPECT_EQ(text(body), c.area);
  }
}

TEST_F(TypingKeys, FocusMovingAwayStopsTypingAtTheNextCheckWithWhatWasSent) {
  sim::Node sameWindow = mailWindow.textField("");
  // Opened without focus, so the mail window keeps it until a case moves it.
  sim::Node other = mail.window("Other", {700, 150, 500, 300}, sim::WindowOptions().unfocused());
  sim::Node otherField = other.textField("");
  sim::Node menuOver = other.staticText("Note");
  menuOver.contextMenu().menuItem("Copy");
  struct Case {
    const char* name;
    int after;  // key-downs; 0: before typing starts
    std::string text;
    std::function<sim::Node(TypingKeys&)> moveTo;
    std::string result;
    std::string field;
    std::string elsewhere;  // what the field focus moved to holds
  };
  const std::string fifteen = "abcdefghijklmno";
  // The check before the first character wants the field itself, while later checks accept any
  // field of the same window: moving to sameWindow before typing stops it, but moving there after
  // 10 lets "klmno" follow. A move is noticed only at the next check. After 5 keys, "fghij" still
  // goes to the other window, and the result says 10 were sent, which counts the characters posted
  // and not those the field received.
  const std::vector<Case> cases = {
      {"another window after 10", 10, fifteen, [&](TypingKeys&) { return otherField; },
       std::string("typing stopped after sending 10 of 15 characters. ") + kNotConfirmedWindow, "abcdefghij", ""},
      {"another window after 20", 20, fifteen + fifteen, [&](TypingKeys&) { return otherField; },
       std::string("typing stopped after sending 20 of 30 characters. ") + kNotConfirmedWindow, fifteen + "abcde", ""},
      {"another window after 5: the keys up to the check follow it", 5, fifteen,
       [&](TypingKeys&) { return otherField; },
       std::string("typing stopped after sending 10 of 15 characters. ") + kNotConfirmedWindow, "abcde", "fghij"},
      {"a context menu over another window after 10", 10, fifteen, [&](TypingKeys&) { return menuOver; },
       "typing stopped after sending 10 of 15 characters. keyboard focus moved to another window.", "abcdefghij", ""},
      {"another field of the window after 10", 10, fifteen, [&](TypingKeys&) { return sameWindow; }, "ok", "abcdefghij",
       "klmno"},
      {"another field of the window before typing", 0, fifteen, [&](TypingKeys&) { return sameWindow; },
       "typing stopped after sending 0 of 15 characters. the field lost keyboard focus.", "", ""},
      {"accented letters, another window after 10: counted in characters", 10, repeated("\u00e9", 15),
       [&](TypingKeys&) { return otherField; },
       std::string("typing stopped after sending 10 of 15 characters. ") + kNotConfirmedWindow, repeated("\u00e9", 10),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left focus somewhere else, so window and field are put back before the new
    // move is set up.
    mailWindow.raise();
    mailField.focus();
    for (sim::Node* field : {&mailField, &sameWindow, &otherField}) field->setValue(std::string());
    sim::Node movedTo;
    auto move = [&] {
      movedTo = c.moveTo(*this);
      // A context menu takes the focus by being opened, so for this node showMenu() stands in for
      // focus().
      if (movedTo == menuOver) return movedTo.showMenu();
      movedTo.focus();
    };
    // With 0 there is no key to wait for, so the move is made right away. Otherwise it runs once
    // the application has received that many keys, in the middle of the typing call.
    if (c.after == 0) {
      move();
    } else {
      mail.afterKeys(c.after, move);
    }
    // Looked up by the mail window's number, so it is the same window even when the move has
    // already been made.
    const WindowInfo window = target();
    EXPECT_EQ(act([&] { unicodeKeys(mail.pid(), window, c.text, mailField.element()); }), c.result);
    EXPECT_EQ(text(mailField), c.field);
    // The menu case moves to a static text, which has no typed content to compare.
    if (movedTo.role() == "AXTextField") {
      EXPECT_EQ(text(movedTo), c.elsewhere);
    }
    // A menu left open would still hold the keyboard focus when the next case starts.
    mail.closeMenus();
  }
}

TEST_F(TypingKeys, AFinalReturnThatEndsTheFieldsWindowIsTypingInFull) {
  struct Case {
    const char* name;
    sim::FieldVariants::Return onReturn;
    std::string text;
    std::string result;
    std::vector<std::string> windows;
  };
  using Return = sim::FieldVariants::Return;
  // No character follows a final Return, so no check follows it either, and a window that closed
  // or lost focus is no failure. With "more" still to type, the check straight after the Return
  // finds another window and stops at 6 of 10: five letters and the Return.
  const std::vector<Case> cases = {
      {"closes the window", Return::closesWindow, "hello\n", "ok", {}},
      {"opens another window", Return::opensWindow, "hello\n", "ok", {"Opened", "Form"}},
      {"presses the default button", Return::pressesDefault, "hello\n", "ok", {"Form"}},
      {"opens another window, with more to type",
       Return::opensWindow,
       "hello\nmore",
       "typing stopped after sending 6 of 10 characters. "
       "the app did not confirm keyboard focus in the requested window. Look again.",
       {"Opened", "Form"}},
  };
  // The fixture's own window would otherwise show up in mail.windows() and in the lists compared
  // below.
  mailWindow.close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Node form = mail.window("Form", {650, 100, 600, 400});
    int presses = 0;
    form.defaultButton("Send").onPress([&] { ++presses; });
    sim::Node field = form.textField("");
    field.setField({.onReturn = c.onReturn});
    field.focus();
    const WindowInfo window = chooseWindow(mail.pid(), form.number());
    EXPECT_EQ(act([&] { unicodeKeys(mail.pid(), window, c.text, field.element()); }), c.result);
    EXPECT_EQ(text(field), "hello");
    // Shows that the Return itself reached the form: the button is pressed once in that variant
    // and not at all in the others.
    EXPECT_EQ(presses, c.onReturn == Return::pressesDefault ? 1 : 0);
    std::vector<std::string> windows;
    for (sim::Node& w : mail.windows()) {
      windows.push_back(w.title());
      // Closed while the titles are collected, so the next case starts with no windows.
      w.close();
    }
    EXPECT_EQ(windows, c.windows);
  }
}

TEST_F(TypingKeys, TypeAheadCallsVerifyBeforeEachKeyAndStopsWhereItFails) {
  mailField.focus();
  const WindowInfo window = target();
  int calls = 0;
  const auto verify = [&] {
    // Thrown on the third call, which comes before the third key, so exactly "ab" has gone out.
    // The error comes back as it was thrown, without the count of sent characters that
    // unicodeKeys() puts in front.
    if (++calls == 3) throw TolkaError{"the field changed."};
  };
  EXPECT_EQ(act([&] { typeAheadKeys(mail.pid(), window, "abcdef", verify); }), "the field changed.");
  EXPECT_EQ(text(mailField), "ab");
  EXPECT_EQ(keys(), (Strings{"0 a", "0 b"}));
  const std::vector<sim::PostedEvent> downs = keyDowns();
  EXPECT_NEAR(downs[1].time - downs[0].time, 0.01, 1e-9);

  // Without a callback: every character, 10 ms apart, newlines too, and no focus checks of its own.
  mark();
  mailField.setValue(std::string());
  EXPECT_EQ(act([&] { typeAheadKeys(mail.pid(), window, "x\ty"); }), "ok");
  EXPECT_EQ(keys(), (Strings{"0 x", "48 \t", "0 y"}));
  // Three keys at 10 ms each, with the pause after the last one included. The tab gets the same 10
  // ms here, not the 30 ms it takes in unicodeKeys().
  EXPECT_NEAR(typingTime(), 0.03, 1e-9);
  EXPECT_EQ(checks(), std::vector<int>{});
}

TEST_F(TypingKeys, NothingIsSentForAnEmptyTextOrWhenNoEventCanBeMade) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<sim::EventFault> fault;
    std::string result;
    std::string field;
  };
  // Each character needs two keyboard events, so letting five creations pass and failing the sixth
  // hits the key-up of "c". Only "ab" arrives and only two key-downs are posted, which shows that
  // both events of a pair are made before either is sent. Otherwise "c" would be left held down.
  const std::vector<Case> cases = {
      {"the empty text", "", std::nullopt, "ok", ""},
      {"no event source", "abc", sim::EventFault{sim::EventCall::sourceCreate, 0, 1},
       "typing stopped after sending 0 of 3 characters. could not create an input event source.", ""},
      {"no third key-up", "abc", sim::EventFault{sim::EventCall::createKeyboardEvent, 5, 1},
       "typing stopped after sending 2 of 3 characters. could not create a keyboard event.", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    mailField.setValue(std::string());
    // The number of calls so far, since the counter runs on through all the cases.
    const int sources = world().events().calls(sim::EventCall::sourceCreate);
    if (c.fault) world().events().inject(*c.fault);
    EXPECT_EQ(unicode(mailField, c.text), c.result);
    EXPECT_EQ(text(mailField), c.field);
    // One event source is asked for in each typing call, even for the empty text, and a failed
    // attempt counts too.
    EXPECT_EQ(world().events().calls(sim::EventCall::sourceCreate), sources + 1);
    EXPECT_EQ(keys().size(), c.field.size());
  }
}

TEST_F(TypingKeys, ADisconnectStopsTypingWithinOneCharacter) {
  mailField.focus();
  const WindowInfo window = target();
  // Letters go out 1 ms apart, at 0, 1, 2, 3 and 4 ms, so a disconnect at 4.5 ms falls after the
  // fifth and before the sixth. The half millisecond keeps it from landing on the same instant as
  // a key.
  world().after(0.0045, [] { connection()->leave(); });
  EXPECT_EQ(act([&] { unicodeKeys(mail.pid(), window, repeated("a", 10), mailField.element()); }),
            "typing stopped after sending 5 of 10 characters. the caller disconnected.");
  EXPECT_EQ(text(mailField), "aaaaa");
}

TEST_F(TypingKeys, TheSellerTypingInTheirEditorLosesNothingWhileTypingRuns) {
  // Each line takes 4 letters at 1 ms and a Return at 30 ms, so 30 lines run for about 1.02 s,
  // long enough for the seller to type in the meantime.
  const std::string lines = repeated("line\n", 30);
  // The seller starts once the agent's window was made active (that waits for a pause in their input).
  const double sellerStarts = now() + 0.005;
  world().seller().at(sellerStarts).type("hello world");
  EXPECT_EQ(unicode(body, lines), "ok");
  // Proves that the two really overlapped: the agent was still sending more than half a second
  // after the seller began. Without this the checks below could pass with one typing after the
  // other.
  EXPECT_GT(keyDowns().back().time, sellerStarts + 0.5);
  // The seller's scripted input has to be played out before the editor's text is compared.
  performed();
  EXPECT_EQ(text(body), lines);
  EXPECT_EQ(text(editorText), "hello world");
  expectAllReleased();
}

// The seller clicks the mail window while keys are going out: the guard stands aside, and not one more
// key follows, whichever loop types.
TEST_F(TypingKeys, TheSellerTakingOverStopsTypingBeforeTheNextKey) {
  struct Case {
    const char* name;
    std::function<void(const WindowInfo&)> type;
    std::string result;
  };
  // Both loops stop at the same key but report it differently: the checked one puts the count of
  // sent characters first, while type-ahead passes on the bare message.
  const std::vector<Case> cases = {
      {"checked typing",
       [&](const WindowInfo& w) { unicodeKeys(mail.pid(), w, repeated("a", 25), mailField.element()); },
       std::string("typing stopped after sending 3 of 25 characters. ") + kFocusChanged},
      {"type-ahead", [&](const WindowInfo& w) { typeAheadKeys(mail.pid(), w, repeated("a", 25)); }, kFocusChanged},
  };
  // The pointer is on the desktop already: the press comes at once.
  world().seller().at(now()).move({300, 700});
  performed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    mailField.setValue(std::string());
    mailField.focus();
    const WindowInfo window = target();
    // The click is timed by the third key, well before the focus check due at ten. So what stops
    // the typing is the guard and not that check.
    mail.afterKeys(3, [&] { world().seller().at(platform::uptime()).click({300, 700}); });
    // Opened here and not through act(), because the test also needs what stopping the guard
    // reports.
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    EXPECT_EQ(outcome([&] { c.type(window); }), c.result);
    EXPECT_EQ(stopping(guard), kOwnershipChanged);
    EXPECT_EQ(keyDowns().size(), 3u);
    EXPECT_EQ(text(mailField), "aaa");
    sellerBack();
  }
}

TEST_F(TypingKeys, AChordGoesToTheFieldOnlyWhileItHoldsFocus) {
  const WindowInfo window = target();
  struct Case {
    const char* name;
    sim::Node focused;
    std::string result;
    Strings keys;
  };
  // The chord's key carries no text, hence "0 " with nothing after the code, and the application
  // makes the "a" from the key code. When the text area has focus, the call fails before any key
  // is posted.
  const std::vector<Case> cases = {
      {"the field has focus", mailField, "ok", {"0 "}},
      {"the text area has it", body, kRowLostFocus, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    sim::Node(c.focused).focus();
    EXPECT_EQ(act([&] { sendChord(mail.pid(), window, "a", {}, mailField.element()); }), c.result);
    EXPECT_EQ(keys(), c.keys);
  }
  // The field isn't cleared between the cases, so a single "a" also shows that the refused chord
  // added nothing.
  EXPECT_EQ(text(mailField), "a");
}

}  // namespace
}  // namespace tolka
