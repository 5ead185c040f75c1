// Keys for a background application: the checks that the window and row hold its keyboard focus,
// giving a row focus, posting a chord only after every check, the foreground delivery, and the small
// decisions press_key makes.
#include "input/key_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/sentences.h"
#include "input/background_desk.h"
#include "input/key_chords.h"

namespace tolka {

namespace {

using platform::AXAny;
using Strings = std::vector<std::string>;

// Adds a second window to the mail application and a second field to the message window, so that
// focus can be wrong in two ways: in another window, or on another row of the right one. Each test
// starts with focus in the other window and has to move it wherever a check is meant to pass.
class GuardKeyDelivery : public BackgroundDesk {
 public:
  GuardKeyDelivery() {
    other = mail.window("Draft", {700, 150, 500, 300});
    otherField = other.textField("");
    sideField = mailWindow.textField("");
    otherField.focus();
  }

  // Takes back the fault a row of a table injected.
  void clearFault() {
    // A row without a fault leaves this empty and the call does nothing. A fault left in place
    // could still refuse the writes of the next row.
    if (fault) world().removeFault(*fault);
    fault.reset();
  }

  // Counts every logged attempt, also the refused and the ignored ones, so callers compare two
  // readings or clear the log first.
  std::size_t focusWrites() { return world().requests(sim::Match(sim::Call::setAttributeValue, "AXFocused")).size(); }

  sim::Node other;
  sim::Node otherField;
  sim::Node sideField;  // in the message window beside the mail field
  std::optional<sim::FaultId> fault;
};

// The application's focused window decides whenever it is given; only when it is empty does the
// focused element's window count. The second row separates the two: the focused element is in the
// message window, yet the other focused window wins and the check fails.
TEST_F(GuardKeyDelivery, CheckKeyWindowTrustsTheFocusedWindowElseTheFocusedElementsWindow) {
  struct Case {
    const char* name;
    std::function<void(GuardKeyDelivery&)> stage;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"the focused window", [](GuardKeyDelivery& d) { d.mailField.focus(); }, "ok"},
      {"another focused window, the focused element in this one",
       [](GuardKeyDelivery& d) {
         d.mailField.focus();
         // Set after focus(), so that the focused window and the focused element disagree.
         d.mail.node().set("AXFocusedWindow", d.other.element());
       },
       kNotConfirmedWindow},
      {"no focused window, the focused element in this one",
       [](GuardKeyDelivery& d) {
         d.mailField.focus();
         d.mail.node().set("AXFocusedWindow", AXAny());
       },
       "ok"},
      {"no focused window, the focused element elsewhere",
       [](GuardKeyDelivery& d) { d.mail.node().set("AXFocusedWindow", AXAny()); }, kNotConfirmedWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.stage(*this);
    EXPECT_EQ(outcome([&] { checkKeyWindow(info(mailWindow), mail.element()); }), c.outcome);
    // Drops the window a row fixed, then puts focus back in the other window. The last row depends
    // on that, since it stages no focus of its own.
    mail.node().unset("AXFocusedWindow");
    otherField.focus();
  }
}

TEST_F(GuardKeyDelivery, HoldsFocusCountsTheRowItsDirectChildAndItsOwnFocusedFlag) {
  sim::Node combo = mailWindow.comboBox("Re: invoice", {"Re: invoice", "Fwd: invoice"});
  // Focus can rest on this child while the caller's row is the combo box around it.
  sim::Node inner = combo.children().front();
  struct Case {
    const char* name;
    std::function<void()> stage;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"the row focused", [&] { combo.focus(); }, true},
      {"its inner text area focused", [&] { inner.focus(); }, true},
      {"focus elsewhere", [&] { otherField.focus(); }, false},
      {"its own flag true", [&] { combo.set("AXFocused", true); }, true},
      {"its own flag bridged as 1", [&] { combo.set("AXFocused", 1); }, true},
      {"its own flag false", [&] { combo.set("AXFocused", false); }, false},
      {"its own flag another number", [&] { combo.set("AXFocused", 2); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Focus starts elsewhere in every row, so the rows that set the flag are decided by the flag
    // alone.
    otherField.focus();
    c.stage();
    EXPECT_EQ(holdsFocus(combo.element(), mail.element()), c.holds);
    // A flag left over from one row would answer for the next.
    combo.unset("AXFocused");
  }
}

// No write is made when the row already has focus, and a single one otherwise, with no second try.
// A refused write fails at once, while an accepted one is given 0.1 s for focus to arrive before
// kRowRefused.
TEST_F(GuardKeyDelivery, FocusRowWritesOnlyWhenNeededAndFailsWhenFocusDoesNotCome) {
  struct Case {
    const char* name;
    std::function<void(GuardKeyDelivery&)> stage;
    std::string outcome;
    std::size_t writes;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"already focused", [](GuardKeyDelivery& d) { d.mailField.focus(); }, "ok", 0, 0},
      {"takes focus", [](GuardKeyDelivery&) {}, "ok", 1, 0},
      {"write refused",
       [](GuardKeyDelivery& d) {
         d.fault = d.mailField.inject(sim::Fault::error(-25205, sim::Match(sim::Call::setAttributeValue, "AXFocused")));
       },
       kRowRefused, 1, 0},
      {"write accepted, focus never comes",
       [](GuardKeyDelivery& d) {
         // The write reports success and changes nothing, so only reading the focus back can show
         // the failure.
         d.fault = d.mailField.inject(sim::Fault::ignored(sim::Match(sim::Call::setAttributeValue, "AXFocused")));
       },
       kRowRefused, 1, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardDesk::wait(3);
    otherField.focus();
    c.stage(*this);
    open();
    // Lend::end below is reached in the failing rows too, because outcome() turns the thrown error
    // into a string and the loop body goes on.
    FocusGuard::lendKeyboard(mail.pid(), Lend::begin);
    const std::size_t before = focusWrites();
    const double start = now();
    EXPECT_EQ(outcome([&] { focusRow(mailField.element(), mail.element()); }), c.outcome);
    // The tolerance is far below 0.1 s, so an immediate refusal cannot pass for a full wait, nor
    // the reverse.
    EXPECT_NEAR(now() - start, c.seconds, 0.015);
    EXPECT_EQ(focusWrites() - before, c.writes);
    // The answer must agree with the application's real state: "ok" exactly when the mail field is
    // its focused element.
    EXPECT_EQ(mail.focusedElement() == mailField, c.outcome == "ok");
    FocusGuard::lendKeyboard(mail.pid(), Lend::end);
    stop();
    expectAllReleased();
    clearFault();
  }
}

// Focus is right before each stage runs, so a refusal comes from the one thing its row changes.
// The first and last rows stage the same desk and differ only in AppInFront: with the application
// in the background the chord goes out under optional and is refused under required.
TEST_F(GuardKeyDelivery, PostChordChecksEverythingBeforeItsFirstKey) {
  struct Case {
    const char* name;
    std::function<void(GuardKeyDelivery&)> stage;
    AppInFront front;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"window and row focused", [](GuardKeyDelivery&) {}, AppInFront::optional, "ok"},
      {"another window focused", [](GuardKeyDelivery& d) { d.otherField.focus(); }, AppInFront::optional,
       kNotConfirmedWindow},
      {"the row lost focus", [](GuardKeyDelivery& d) { d.sideField.focus(); }, AppInFront::optional, kRowLostFocus},
      {"the app is not in front", [](GuardKeyDelivery&) {}, AppInFront::required, kLostForeground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mailField.focus();
    c.stage(*this);
    open();
    // Taken after open(), so only what is posted from here on is compared.
    const std::size_t from = mark();
    const std::vector<platform::Event> keys = chord("s", {"shift"});
    EXPECT_EQ(outcome([&] { postChord(mail.pid(), info(mailWindow), mailField.element(), keys, c.front); }), c.outcome);
    // The four entries are shift down, "s" down and the two releases: downs are listed by key
    // code, ups by event type. A refused row expects an empty list, so even a lone shift down
    // would fail it.
    EXPECT_EQ(posted(from), c.outcome == "ok" ? (Strings{"key 56", "key 1", "type 11", "type 11"}) : Strings{});
    stop();
    expectAllReleased();
  }
}

TEST_F(GuardKeyDelivery, PostChordSendsNothingOnceTheGuardStoodAside) {
  mailField.focus();
  open();
  // The mail field has focus as in the passing case above; this click is what turns the answer
  // into kFocusChanged.
  click(300, 700);
  const std::size_t from = mark();
  const std::vector<platform::Event> keys = chord("s", {});
  EXPECT_EQ(outcome([&] { postChord(mail.pid(), info(mailWindow), mailField.element(), keys, AppInFront::optional); }),
            kFocusChanged);
  EXPECT_EQ(posted(from), Strings{});
  stop();
  expectAllReleased();
}

// Whether the key was typed or refused, the editor must be in front again at the end with its text
// unchanged.
TEST_F(GuardKeyDelivery, ForegroundKeyBringsTheAppForwardForTheKeyAndTheSellerBackAfter) {
  struct Case {
    const char* name;
    std::function<void(GuardKeyDelivery&)> stage;
    std::string outcome;
    std::string typed;
  };
  const std::vector<Case> cases = {
      {"the app comes forward", [](GuardKeyDelivery&) {}, kPressedInForeground, "a"},
      {"the app refuses to come forward",
       [](GuardKeyDelivery& d) {
         d.fault = d.mail.inject(sim::Fault::error(-25205, sim::Match(sim::Call::setAttributeValue, "AXFrontmost")));
       },
       kNotForward, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mailField.setValue("");
    otherField.focus();
    c.stage(*this);
    open();
    std::string answer;
    const std::string result =
        outcome([&] { answer = foregroundKey(mail.pid(), info(mailWindow), mailField.element(), chord("a", {})); });
    // foregroundKey() returns a sentence when it succeeds and throws one when it fails. "ok" means
    // nothing was thrown, so the returned sentence is compared then, and the thrown one otherwise.
    EXPECT_EQ(result == "ok" ? answer : result, c.outcome);
    EXPECT_EQ(text(mailField), c.typed);
    // An empty `typed` also marks the row where the application stayed back, and there the focused
    // window must still be the one set before the call.
    EXPECT_EQ(mail.focusedWindow(), c.typed.empty() ? other : mailWindow);
    EXPECT_EQ(stop(), "ok");
    EXPECT_EQ(world().frontmost(), editor.pid());
    // An "a" here would mean that the key went into the seller's document.
    EXPECT_EQ(text(editorText), "");
    expectAllReleased();
    clearFault();
    sellerBack();
  }
}

// The workspace learns of an activation after the window server: the key waits for both, at most
// 0.3 s; when the window server already names the app, nothing asks it forward again. The window
// server's notices come before the workspace's report, and the guard takes a late report for the
// agent's own activation; where the workspace reports first, a late report cannot be told from another's.
TEST_F(GuardKeyDelivery, ForegroundKeyWaitsForTheWorkspaceToo) {
  struct Case {
    const char* name;
    double workspaceLag;
    std::function<void(GuardKeyDelivery&)> stage;
    std::string outcome;
    std::size_t frontmostWrites;
    double seconds;  // the call's virtual time
  };
  const auto nothing = [](GuardKeyDelivery&) {};
  // The action's own earlier step brought the app forward; the window server names it 0.05 s later.
  const auto broughtForward = [](GuardKeyDelivery& d) {
    ASSERT_TRUE(axSet(d.mail.element(), "AXFrontmost", AXAny(true)));
    GuardDesk::wait(0.05);
    // The row means something only while the two disagree: frontPID() already names the mail
    // application and frontmost() still the editor.
    ASSERT_EQ(frontPID(), d.mail.pid());
    ASSERT_EQ(d.world().frontmost(), d.editor.pid());
  };
  const auto workspaceFirst = [](GuardKeyDelivery& d) {
    d.world().setNoticeTiming({sim::NoticeTiming::Order::workspaceFirst});
  };
  // A key that is pressed adds 0.05 s once the workspace has followed. 0.28 s lies just inside the
  // limit; 0.5 s lies outside it, and the call gives up at 0.3 s. With the application brought
  // forward 0.05 s before the clock starts, 0.23 s of the lag remain, and the call takes 0.28 s in
  // all.
  const std::vector<Case> cases = {
      {"the workspace follows 0.1 s late", 0.1, nothing, kPressedInForeground, 1, 0.1 + 0.05},
      {"the workspace follows 0.28 s late", 0.28, nothing, kPressedInForeground, 1, 0.28 + 0.05},
      {"the workspace does not follow within 0.3 s", 0.5, nothing, kNotForward, 1, 0.3},
      {"the window server names the app already", 0.28, broughtForward, kPressedInForeground, 0, 0.28 - 0.05 + 0.05},
      {"the workspace reports before the notices, 0.28 s late", 0.28, workspaceFirst, kFocusChanged, 1, 0.28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mailField.setValue("");
    otherField.focus();
    // Set before the stage, because broughtForward starts an activation that has to run under this
    // lag.
    world().setFrontLags({.workspace = c.workspaceLag});
    open();
    c.stage(*this);
    // broughtForward writes AXFrontmost itself. Clearing the log after the stage leaves only the
    // writes of foregroundKey() to be counted, none in that row.
    world().clearRequests();
    const double start = now();
    std::string answer;
    const std::string result =
        outcome([&] { answer = foregroundKey(mail.pid(), info(mailWindow), mailField.element(), chord("a", {})); });
    EXPECT_EQ(result == "ok" ? answer : result, c.outcome);
    EXPECT_NEAR(now() - start, c.seconds, 0.011);
    EXPECT_EQ(world().requests(sim::Match(sim::Call::setAttributeValue, "AXFrontmost")).size(), c.frontmostWrites);
    EXPECT_EQ(text(mailField), c.outcome == kPressedInForeground ? "a" : "");
    stop();
    // Lags and notice order belong to the world and outlast the row, so both go back to their
    // defaults before the next one.
    world().setFrontLags({});
    world().setNoticeTiming({});
    expectAllReleased();
    sellerBack();
  }
}

// Another field of the window has its focus, and the app's other window lies over it, nothing else: the
// window comes up over its sibling and the key lands in the row.
TEST_F(GuardKeyDelivery, ForegroundKeyRaisesACoveredWindowAndFocusesTheRow) {
  mailField.setValue("");
  // Focus visits the side field first, so that the message window has the wrong field focused when
  // it comes up again, and then moves to the other window.
  sideField.focus();
  otherField.focus();
  mailWindow.raise();
  other.raise();
  open();
  std::string answer;
  EXPECT_EQ(outcome([&] { answer = foregroundKey(mail.pid(), info(mailWindow), mailField.element(), chord("a", {})); }),
            "ok");
  EXPECT_EQ(answer, kPressedInForeground);
  EXPECT_EQ(text(mailField), "a");
  // The row was focused before the key went out; otherwise the "a" would have landed in this
  // field.
  EXPECT_EQ(text(sideField), "");
  const std::vector<std::uint32_t> order = world().windowOrder();
  // Position in the window order, front first, so a smaller number lies nearer the front. A window
  // not in the list would get the list's length.
  const auto at = [&](const sim::Node& w) { return std::ranges::find(order, w.number()) - order.begin(); };
  EXPECT_LT(at(mailWindow), at(other));
  EXPECT_EQ(stop(), "ok");
  expectAllReleased();
}

// Both must have text roles and their frames must share no area. The field spans x 20 to 220 and
// the search field starts at x 220, so they share an edge but no width and count as apart. The
// text area spans x 10 to 110 and y 30 to 130 and covers part of the field.
TEST_F(GuardKeyDelivery, IsTextFieldApartOnlyForTwoTextRolesThatDoNotMeet) {
  const sim::Node field = mailWindow.textField("", {}, sim::Bounds{20, 40, 200, 24});
  const sim::Node button = mailWindow.button("Send", sim::Bounds{400, 300, 80, 30});
  const sim::Node apart = mailWindow.textField("", {}, sim::Bounds{20, 200, 200, 24});
  const sim::Node over = mailWindow.textArea("", sim::Bounds{10, 30, 100, 100});
  const sim::Node touching = mailWindow.searchField("", {}, sim::Bounds{220, 40, 100, 24});
  sim::Node unreadable = mailWindow.comboBox("", {}, sim::Bounds{300, 100, 100, 24});
  // Leaves the combo box without a readable frame, which must not be taken for an overlap.
  unreadable.remove("AXSize");
  struct Case {
    const char* name;
    sim::Node a;
    sim::Node b;
    bool apart;
  };
  const std::vector<Case> cases = {
      {"a field and a button", field, button, false},
      {"a button and a field", button, apart, false},
      {"two fields apart", field, apart, true},
      {"an area over the field", over, field, false},
      {"fields that only touch", field, touching, true},
      {"a combo box whose frame cannot be read", unreadable, over, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isTextFieldApart(c.a.element(), c.b.element()), c.apart);
  }
}

// Both functions decide from their arguments alone, so no desk is needed: plain numbers stand for
// windows and nullopt for none.
TEST(GuardKeyDecisions, MenuAimAndStaleShortcut) {
  using W = std::optional<int>;
  struct Aim {
    W key;
    W main;
    std::vector<int> aimed;
    bool namesOwnFocus;
    MenuAim expected;
  };
  // With both windows known the key window is compared: aiming at 1 lands, aiming at the main
  // window 2 does not. Without a key window the main one takes its place, so 2 lands and 1 does
  // not. Where namesOwnFocus is false, window 3 lands although it is neither, and with no windows
  // and no aim the answer is also lands.
  const std::vector<Aim> aims = {
      {1, 2, {3}, false, MenuAim::lands},           {1, 2, {1}, true, MenuAim::lands},
      {1, 2, {2}, true, MenuAim::elsewhere},        {std::nullopt, 2, {1}, true, MenuAim::elsewhere},
      {std::nullopt, 2, {2}, true, MenuAim::lands}, {std::nullopt, std::nullopt, {}, true, MenuAim::lands},
  };
  for (const Aim& a : aims) EXPECT_EQ(menuAim(a.key, a.main, a.aimed, a.namesOwnFocus), a.expected);
  // A true first argument settles it whatever the second says. The second matters only when the
  // first is false, and chooses between app-wide and refused.
  EXPECT_EQ(staleShortcut(true, false), StaleShortcut::inWindow);
  EXPECT_EQ(staleShortcut(true, true), StaleShortcut::inWindow);
  EXPECT_EQ(staleShortcut(false, true), StaleShortcut::appWide);
  EXPECT_EQ(staleShortcut(false, false), StaleShortcut::refused);
}

}  // namespace
}  // namespace tolka
