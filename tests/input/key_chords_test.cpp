/*
 * Checks which keyboard events chord() makes for a key and its modifiers on several simulated
 * layouts, and which requests it refuses with a message. pressed() makes the chord, sends each
 * event through postKey and returns either the new events or the thrown message as one string, so
 * a single column of a table can hold both outcomes. expectRows() selects a layout and runs such a
 * table on it. The tests of reserved chords and of injected faults also read call counts or the
 * posted list, because there the point is that nothing was made or sent.
 */
#include "input/key_chords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/sentences.h"
#include "input/input_events.h"
#include "platform/sim/events.h"
#include "platform/sim/keyboard_layouts.h"

namespace tolka {
namespace {

using sim::EventCall;
using sim::KeyboardLayout;

// The tests read the log of posted events and not what a receiver made of them, so no application
// with this pid is set up here.
constexpr pid_t kTarget = 4242;

// Names come out in the order of the table, not in the order the keys went down: alt pressed
// before cmd would still read "cmd+alt". A flag outside the table is dropped, and no known flag at
// all gives an empty string.
std::string flagNames(platform::CGEventFlags flags) {
  const std::pair<platform::CGEventFlags, const char*> names[] = {{platform::kCGEventFlagMaskCommand, "cmd"},
                                                                  {platform::kCGEventFlagMaskControl, "ctrl"},
                                                                  {platform::kCGEventFlagMaskAlternate, "alt"},
                                                                  {platform::kCGEventFlagMaskShift, "shift"},
                                                                  {platform::kCGEventFlagMaskSecondaryFn, "fn"}};
  std::string out;
  for (const auto& [flag, name] : names) {
    // The plus goes in only once a name is there, so shift alone reads "shift" and command with
    // shift "cmd+shift". The std::string is needed because two C strings cannot be added.
    if (flags & flag) out += (out.empty() ? "" : "+") + std::string(name);
  }
  return out;
}

// "down 56 shift, down 18 shift, up 18 shift, up 56": type, key code and flags of each event.
std::string describe(const std::vector<sim::PostedEvent>& posted) {
  std::string out;
  for (const sim::PostedEvent& p : posted) {
    if (!out.empty()) out += ", ";
    // An event that is neither a key down nor a key up shows as "? ", so a modifier sent as some
    // other type would fail the comparison instead of passing for a key.
    out += p.event.type == platform::kCGEventKeyDown ? "down " : p.event.type == platform::kCGEventKeyUp ? "up " : "? ";
    out += std::to_string(p.event.integer(platform::kCGKeyboardEventKeycode));
    const std::string flags = flagNames(p.event.flags);
    // Without known flags there is no trailing space either, which is why the last release of a
    // chord reads just "up 55".
    if (!flags.empty()) out += " " + flags;
  }
  return out;
}

// Tests that select no layout run on the one the simulated desktop starts with; the failure test
// needs "a" to be key 0 there.
class KeyChords : public SimDesktop {
 protected:
  sim::QuartzEvents& events() { return world().events(); }

  // The chord's events as they went out through postKey, or the message it threw.
  std::string pressed(const std::string& key, const std::vector<std::string>& modifierNames) {
    // posted() grows through the whole test, so its size now marks where this chord begins. With 6
    // events already there, a chord of four is read from indexes 6 to 9.
    const std::size_t before = events().posted().size();
    try {
      // chord() returns its whole list before the first postKey call, so when it throws, nothing
      // of this chord has been posted.
      for (const platform::Event& event : chord(key, modifierNames)) postKey(event, kTarget);
    } catch (const TolkaError& error) {
      return error.message;
    }
    // Kept in a local because begin and end must belong to the same vector, which two separate
    // calls of posted() would give only if it returned a reference.
    const std::vector<sim::PostedEvent> all = events().posted();
    return describe({all.begin() + static_cast<long>(before), all.end()});
  }

  struct Row {
    std::string key;
    std::vector<std::string> modifiers;
    std::string expected;  // the events, or the message
  };
  // All rows share one desktop and run in order. EXPECT_EQ lets the remaining rows run after a
  // failure, and the streamed text tells which layout, modifiers and key it was.
  void expectRows(const KeyboardLayout& layout, const std::vector<Row>& rows) {
    world().keyboard().select(layout);
    for (const Row& row : rows) {
      std::string mods;
      for (const std::string& m : row.modifiers) mods += m + " ";
      EXPECT_EQ(pressed(row.key, row.modifiers), row.expected)
          << layout.name << ": " << mods << "\"" << row.key << "\"";
    }
  }
};

// The expected strings show how a chord nests: modifiers go down one by one, the key goes down and
// up with all of them held, and the modifiers come up in reverse. Each event carries the flags as
// they stand after it, so the shift release of cmd+shift+a reads "up 56 cmd" and the final release
// carries none.
TEST_F(KeyChords, UsLayout) {
  // "command" repeats "cmd" and adds no second key 55. "!" brings its own shift, which goes down
  // after the caller's modifiers and is not pressed twice when the caller names it too. "A" goes
  // out as plain key 0, so a capital needs shift by name. "Å" is found composed and decomposed
  // alike, while "é" is refused in both forms.
  expectRows(
      KeyboardLayout::us(),
      {
          {"a",
           {"cmd", "shift", "command"},
           "down 55 cmd, down 56 cmd+shift, down 0 cmd+shift, up 0 cmd+shift, up 56 cmd, up 55"},
          {"!", {}, "down 56 shift, down 18 shift, up 18 shift, up 56"},
          {"!", {"shift"}, "down 56 shift, down 18 shift, up 18 shift, up 56"},
          {"!", {"alt"}, "down 58 alt, down 56 alt+shift, down 18 alt+shift, up 18 alt+shift, up 56 alt, up 58"},
          {"?", {"cmd"}, "down 55 cmd, down 56 cmd+shift, down 44 cmd+shift, up 44 cmd+shift, up 56 cmd, up 55"},
          {"x", {"ctrl", "alt"}, "down 59 ctrl, down 58 ctrl+alt, down 7 ctrl+alt, up 7 ctrl+alt, up 58 ctrl, up 59"},
          {"a", {"CMD"}, "down 55 cmd, down 0 cmd, up 0 cmd, up 55"},
          {"a", {"Option", "FN"}, "down 58 alt, down 63 alt+fn, down 0 alt+fn, up 0 alt+fn, up 63 alt, up 58"},
          {"A", {}, "down 0, up 0"},
          {" ", {}, "down 49, up 49"},
          {"Page_Down", {}, "down 121, up 121"},
          {"page-down", {}, "down 121, up 121"},
          {"PAGE DOWN", {}, "down 121, up 121"},
          {"pgdn", {}, "down 121, up 121"},
          {"next", {}, "down 121, up 121"},
          {"enter", {}, "down 36, up 36"},
          {"return", {}, "down 36, up 36"},
          {"kpenter", {}, "down 76, up 76"},
          {"delete", {}, "down 117, up 117"},
          {"Del", {}, "down 117, up 117"},
          {"backspace", {}, "down 51, up 51"},
          {"F12", {}, "down 111, up 111"},
          {"-", {}, "down 27, up 27"},
          {"minus", {}, "down 27, up 27"},
          // The keypad is searched with the other keys of the unmodified row, before shift.
          {"+", {}, "down 69, up 69"},
          {"plus", {}, "down 69, up 69"},
          {"asterisk", {}, "down 67, up 67"},
          {"slash", {}, "down 44, up 44"},
          {"ç", {}, "down 58 alt, down 8 alt, up 8 alt, up 58"},
          {"Å", {}, "down 58 alt, down 0 alt, up 0 alt, up 58"},
          {"€", {}, "down 58 alt, down 56 alt+shift, down 19 alt+shift, up 19 alt+shift, up 56 alt, up 58"},
          {"´", {}, "down 58 alt, down 14 alt, up 14 alt, up 58"},
          {"é", {}, kNotOnLayout},
          {"e\xCC\x81", {}, kNotOnLayout},
          {"A\xCC\x8A", {}, "down 58 alt, down 0 alt, up 0 alt, up 58"},
          {"ab", {}, kNotOnLayout},
          {"--", {}, kNotOnLayout},
          {"", {}, kNotOnLayout},
          {"a", {"super"}, kUnknownModifier},
          {"a", {"cmd", "meta"}, kUnknownModifier},
          // The key is looked up first, then the modifier names, then the reserved chords.
          {"ab", {"super"}, kNotOnLayout},
          {"tab", {"cmd", "super"}, kUnknownModifier},
      });
}

// Characters and their names follow the layout, other named keys do not: "minus" is key 27 on the
// US layout and 44 here, while return stays 36. "/" goes to keypad key 75 without shift, since
// unmodified keys are tried first.
TEST_F(KeyChords, GermanLayout) {
  expectRows(KeyboardLayout::german(),
             {
                 {"z", {}, "down 16, up 16"},
                 {"y", {"cmd"}, "down 55 cmd, down 6 cmd, up 6 cmd, up 55"},
                 {"@", {}, "down 58 alt, down 37 alt, up 37 alt, up 58"},
                 {"?", {}, "down 56 shift, down 27 shift, up 27 shift, up 56"},
                 {"\\", {}, "down 58 alt, down 56 alt+shift, down 26 alt+shift, up 26 alt+shift, up 56 alt, up 58"},
                 {"`", {}, "down 56 shift, down 24 shift, up 24 shift, up 56"},
                 {"^", {}, "down 10, up 10"},
                 {"Ü", {}, "down 33, up 33"},
                 {"u\xCC\x88", {}, "down 33, up 33"},  // decomposed
                 {"ß", {}, "down 27, up 27"},
                 {"-", {}, "down 44, up 44"},
                 {"minus", {}, "down 44, up 44"},
                 {"+", {}, "down 30, up 30"},
                 {"/", {}, "down 75, up 75"},
                 {"é", {}, kNotOnLayout},
                 {"return", {"shift"}, "down 56 shift, down 36 shift, up 36 shift, up 56"},
             });
}

// The lookup takes the plain layout even when command is asked for: "z" sits on key 44 there, and
// cmd+z is sent to key 44 as well, although the layout types QWERTY characters under command.
TEST_F(KeyChords, DvorakWithQwertyUnderCommand) {
  expectRows(KeyboardLayout::dvorakQwertyCommand(), {
                                                        {"q", {}, "down 7, up 7"},
                                                        {"'", {}, "down 12, up 12"},
                                                        {"z", {"cmd"}, "down 55 cmd, down 44 cmd, up 44 cmd, up 55"},
                                                    });
}

// Taking away one character leaves the key itself in place: "~" is still found on key 50 with
// shift.
TEST_F(KeyChords, LayoutLackingACharacter) {
  expectRows(KeyboardLayout::us().lacking(u"`"), {
                                                     {"`", {}, kNotOnLayout},
                                                     {"~", {}, "down 56 shift, down 50 shift, up 50 shift, up 56"},
                                                 });
}

// Return and esc have fixed key codes, so they work with no layout selected and with one that has
// no Unicode data. A character can only be found through that data, so "a" is refused both times.
TEST_F(KeyChords, NamedKeysNeedNoLayoutCharactersDo) {
  world().keyboard().select(std::nullopt);
  EXPECT_EQ(pressed("return", {"cmd"}), "down 55 cmd, down 36 cmd, up 36 cmd, up 55");
  EXPECT_EQ(pressed("a", {}), kNotOnLayout);

  KeyboardLayout old = KeyboardLayout::us();
  old.unicodeData = false;
  world().keyboard().select(old);
  EXPECT_EQ(pressed("a", {}), kNotOnLayout);
  EXPECT_EQ(pressed("esc", {}), "down 53, up 53");
}

// Each reserved chord, and beside it the nearest chord that is not reserved. A row holds when its
// modifiers are among those held, whatever else is held.
TEST_F(KeyChords, SystemShortcutsAreRefusedBeforeAnyEventIsMade) {
  // Hides the fixture's Row inside this test: each row brings its own layout and says only whether
  // the chord is reserved, not which events it gives.
  struct Row {
    std::function<KeyboardLayout()> layout;
    std::string key;
    std::vector<std::string> modifiers;
    bool reserved;
  };
  // Layouts are held as functions, so that static functions and the lambda below fit the same
  // field; each is called when its row runs.
  const auto us = &KeyboardLayout::us;
  const auto german = &KeyboardLayout::german;
  const auto dvorak = &KeyboardLayout::dvorakQwertyCommand;
  const auto lackingGrave = [] { return KeyboardLayout::us().lacking(u"`"); };
  // Modifiers that a character brings along count as held: "#" with cmd becomes cmd+shift+3 and is
  // reserved, while "£" brings only option and is not. Key code and character are both tested, and
  // either is enough: under cmd+option on the Dvorak layout "d" is caught by its character on key
  // 4, and "e" by its key 2, which types "d" under command.
  const std::vector<Row> rows = {
      // Command with Tab, Space, the key left of 1, or a key that types "`".
      {us, "tab", {"cmd"}, true},
      {us, "space", {"cmd"}, true},
      {us, "`", {"cmd"}, true},
      {us, "tab", {"cmd", "shift"}, true},
      {us, "tab", {"ctrl", "cmd"}, true},
      {us, "tab", {"ctrl"}, false},
      {us, "tab", {"opt"}, false},
      {us, "tab", {"shift"}, false},
      {us, "1", {"cmd"}, false},
      {german, "<", {"cmd"}, true},   // key code 50
      {german, "`", {"cmd"}, true},   // "`" is the shifted key 24
      {german, "´", {"cmd"}, true},   // the same key
      {german, "^", {"cmd"}, false},  // key 10 types no "`"
      {lackingGrave, "~", {"cmd"}, true},
      // Control with an arrow or Space.
      {us, "left", {"ctrl"}, true},
      {us, "right", {"ctrl"}, true},
      {us, "up", {"control"}, true},
      {us, "down", {"ctrl"}, true},
      {us, "space", {"ctrl"}, true},
      {us, " ", {"ctrl"}, true},
      {us, "left", {"ctrl", "shift"}, true},
      {us, "left", {"cmd"}, false},
      {us, "left", {"alt"}, false},
      {us, "left", {}, false},
      {us, "home", {"ctrl"}, false},
      {us, "pagedown", {"ctrl"}, false},
      // Command and option with D or Escape.
      {us, "d", {"cmd", "opt"}, true},
      {us, "esc", {"cmd", "alt"}, true},
      {us, "escape", {"option", "command", "ctrl"}, true},
      {us, "∂", {"cmd"}, true},  // option+d
      {us, "d", {"cmd"}, false},
      {us, "d", {"opt"}, false},
      {us, "d", {"ctrl", "opt"}, false},
      {us, "e", {"cmd", "opt"}, false},
      {us, "esc", {"cmd"}, false},
      {dvorak, "d", {"cmd", "opt"}, true},   // key 4: by the character
      {dvorak, "e", {"cmd", "opt"}, true},   // key 2: by the key
      {dvorak, "h", {"cmd", "opt"}, false},  // key 38, "j" under command
      // Command with control or shift, and Q.
      {us, "q", {"cmd", "ctrl"}, true},
      {us, "q", {"cmd", "shift"}, true},
      {us, "q", {"cmd", "ctrl", "shift"}, true},
      {us, "q", {"cmd"}, false},
      {us, "Q", {"cmd"}, false},
      {us, "q", {"cmd", "alt"}, false},
      {us, "q", {"ctrl", "shift"}, false},
      {dvorak, "q", {"cmd", "ctrl"}, true},   // key 7: by the character
      {dvorak, "'", {"cmd", "shift"}, true},  // key 12
      {dvorak, "x", {"cmd", "ctrl"}, false},  // key 11, "b" under command
      // Command and shift with 3, 4 or 5.
      {us, "3", {"cmd", "shift"}, true},
      {us, "4", {"cmd", "shift"}, true},
      {us, "5", {"cmd", "shift", "ctrl"}, true},
      {us, "#", {"cmd"}, true},  // shift+3
      {german, "§", {"cmd"}, true},
      {us, "6", {"cmd", "shift"}, false},
      {us, "3", {"cmd"}, false},
      {us, "3", {"shift"}, false},
      {us, "£", {"cmd"}, false},  // option+3
  };
  for (const Row& row : rows) {
    world().keyboard().select(row.layout());
    // Counted before the row runs, because the message alone would not show whether a source or an
    // event had already been created when the chord was refused.
    const int sources = events().calls(EventCall::sourceCreate);
    const int keys = events().calls(EventCall::createKeyboardEvent);
    const std::string outcome = pressed(row.key, row.modifiers);
    std::string mods;
    for (const std::string& m : row.modifiers) mods += m + " ";
    const std::string what = row.layout().name + ": " + mods + "\"" + row.key + "\"";
    if (row.reserved) {
      EXPECT_EQ(outcome, kSystemShortcut) << what;
      EXPECT_EQ(events().calls(EventCall::sourceCreate), sources) << what;
      EXPECT_EQ(events().calls(EventCall::createKeyboardEvent), keys) << what;
    } else {
      EXPECT_NE(outcome, kSystemShortcut) << what;
      // A chord that is not reserved must really give events; without this check a row refused
      // with kNotOnLayout would pass too.
      EXPECT_NE(outcome.find("down"), std::string::npos) << what << ": " << outcome;
    }
  }
}

TEST_F(KeyChords, FailuresToMakeEventsGiveNoEvents) {
  // The two numbers are the calls let through first and the calls that then fail: 0 and 1 fail the
  // very next call, 2 and 1 the third.
  events().inject({EventCall::sourceCreate, 0, 1});
  EXPECT_EQ(pressed("a", {"cmd"}), kNoEventSource);
  // The source is asked for before any keyboard event, so without one the count stays at 0.
  EXPECT_EQ(events().calls(EventCall::createKeyboardEvent), 0);

  // The third event of cmd+shift+a: the key's own down.
  events().inject({EventCall::createKeyboardEvent, 2, 1});
  EXPECT_EQ(pressed("a", {"cmd", "shift"}), kNoKeyboardEvent);
  // Two modifier downs had been made when the third event failed. Neither was posted, so no
  // modifier is left held at the target.
  EXPECT_TRUE(events().posted().empty());

  // The fault covered a single call, so the same request now gives all six events.
  EXPECT_EQ(pressed("a", {"cmd", "shift"}),
            "down 55 cmd, down 56 cmd+shift, down 0 cmd+shift, up 0 cmd+shift, up 56 cmd, up 55");
}

TEST_F(KeyChords, EventsComeFromAPrivateSource) {
  // This local hides the fixture's events(), which is why the last check goes through world().
  const std::vector<platform::Event> events = chord("a", {"cmd"});
  ASSERT_EQ(events.size(), 4u);
  for (const platform::Event& event : events) {
    EXPECT_EQ(sim::QuartzEvents::contents(event).integer(platform::kCGEventSourceStateID),
              platform::kCGEventSourceStatePrivate);
  }
  // Making a chord posts nothing; sending it is left to the caller.
  EXPECT_TRUE(world().events().posted().empty());
}

}  // namespace
}  // namespace tolka
