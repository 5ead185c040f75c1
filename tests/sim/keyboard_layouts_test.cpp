/*
 * Checks what the simulated keyboard layouts type and how they fail. A test selects a layout in
 * the world, then type() translates one key press on the main thread through the keyboard backend,
 * from input source to layout data to text. The fixture keeps the dead-key state between calls, so
 * consecutive calls behave like keys typed in a row. The other tests cover layouts without a
 * character, without Unicode data or without a source, and the main-thread rule.
 */
#include "platform/sim/keyboard_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::OSStatus;

constexpr std::uint32_t kNoDeadKeys = platform::kUCKeyTranslateNoDeadKeysMask;
// The translation takes the Carbon modifier bits shifted down by 8, so shiftKey, 0x0200, becomes
// 2.
constexpr std::uint32_t kShift = platform::shiftKey >> 8;
constexpr std::uint32_t kOption = platform::optionKey >> 8;
constexpr std::uint32_t kCommand = platform::cmdKey >> 8;

class SimKeyboardLayouts : public SimFixture {
 protected:
  // type() hands its work to the main thread and waits for it, so the main run loop has to be
  // served before the first call.
  SimKeyboardLayouts() { serveMainRunLoop(); }

  struct Typed {
    OSStatus status = 0;
    std::u16string text;
  };
  // One UCKeyTranslate on the main thread, as a client makes it.
  Typed type(std::uint16_t code, std::uint32_t state, std::uint32_t options = kNoDeadKeys,
             std::uint16_t action = platform::kUCKeyActionDown, std::size_t room = 8) {
    Typed typed;
    // mainSync returns after the block has run, which is why it may capture the locals by
    // reference.
    platform::mainSync([&] {
      platform::KeyboardBackend& keyboard = platform::keyboard();
      const platform::InputSource source = keyboard.copyCurrentASCIICapableKeyboardLayoutInputSource();
      const platform::UnicodeKeyLayout layout = keyboard.unicodeKeyLayoutData(source);
      // The array has eight units, so callers must not pass a larger room; a smaller one is how a
      // test makes the output not fit.
      platform::UniChar buffer[8];
      std::size_t length = 0;
      typed.status = keyboard.keyTranslate(layout, code, action, state, keyboard.keyboardType(), options, deadKeyState,
                                           room, length, buffer);
      // length starts at 0, so a translation that writes nothing leaves the text empty.
      typed.text.assign(buffer, length);
    });
    return typed;
  }

  // Passed to each translation by reference: a dead key leaves its accent here, and the next call
  // of type() uses it up.
  std::uint32_t deadKeyState = 0;
};

TEST_F(SimKeyboardLayouts, KeysTypeByLayoutAndModifiers) {
  struct Row {
    KeyboardLayout (*layout)();
    std::uint16_t code;
    std::uint32_t state;
    std::u16string text;
  };
  // Several rows pin a difference between layouts. On the last layout, key 12 types an apostrophe
  // alone but q with Command, while on the US layout Command leaves the letter as it is.
  const std::vector<Row> rows = {
      {&KeyboardLayout::us, 0, 0, u"a"},
      {&KeyboardLayout::us, 0, kShift, u"A"},
      {&KeyboardLayout::us, 0, kCommand, u"a"},
      {&KeyboardLayout::us, 0, kCommand | kShift, u"A"},
      {&KeyboardLayout::us, 18, kShift, u"!"},
      {&KeyboardLayout::us, 50, 0, u"`"},
      {&KeyboardLayout::us, 14, kOption, u"´"},  // a dead key types its accent with dead keys off
      {&KeyboardLayout::us, 19, kShift | kOption, u"€"},
      {&KeyboardLayout::us, 69, kShift, u"+"},
      {&KeyboardLayout::us, 36, kOption, u"\r"},
      {&KeyboardLayout::us, 123, 0, u"\x1c"},
      {&KeyboardLayout::us, 56, 0, u""},  // shift itself types nothing
      {&KeyboardLayout::german, 6, 0, u"y"},
      {&KeyboardLayout::german, 16, kShift, u"Z"},
      {&KeyboardLayout::german, 37, kOption, u"@"},
      {&KeyboardLayout::german, 26, kShift | kOption, u"\\"},
      {&KeyboardLayout::german, 50, kShift, u">"},
      {&KeyboardLayout::german, 65, 0, u","},
      {&KeyboardLayout::dvorakQwertyCommand, 12, 0, u"'"},
      {&KeyboardLayout::dvorakQwertyCommand, 12, kCommand, u"q"},
      {&KeyboardLayout::dvorakQwertyCommand, 12, kCommand | kShift, u"Q"},
      {&KeyboardLayout::dvorakQwertyCommand, 50, kShift, u"~"},
  };
  for (const Row& row : rows) {
    world_.keyboard().select(row.layout());
    const Typed typed = type(row.code, row.state);
    EXPECT_EQ(typed.status, platform::noErr);
    EXPECT_EQ(typed.text, row.text) << row.layout().name << " key " << row.code << " state " << row.state;
  }
}

TEST_F(SimKeyboardLayouts, DeadKeysComposeWithTheNextKey) {
  // Options of 0 leave dead keys on, so the accent yields no text yet and waits in deadKeyState.
  const Typed accent = type(14, kOption, 0);
  EXPECT_EQ(accent.text, u"");
  EXPECT_NE(deadKeyState, 0u);
  EXPECT_EQ(type(14, 0, 0).text, u"é");
  EXPECT_EQ(deadKeyState, 0u);

  // Accent and x have no composed form, so both come out, as two characters from one key press.
  type(14, kOption, 0);
  EXPECT_EQ(type(7, 0, 0).text, u"´x");

  // On the German layout key 10 is a dead circumflex without any modifier, and the e after it
  // becomes ê.
  world_.keyboard().select(KeyboardLayout::german());
  type(10, 0, 0);
  EXPECT_EQ(type(14, 0, 0).text, u"ê");
}

TEST_F(SimKeyboardLayouts, KeyUpTypesNothingAndTheBufferMustFit) {
  EXPECT_EQ(type(0, 0, kNoDeadKeys, platform::kUCKeyActionUp).text, u"");
  EXPECT_EQ(type(0, 0, kNoDeadKeys, platform::kUCKeyActionDisplay).text, u"a");
  // With no room even the single a cannot be stored, and the caller learns it from the status, not
  // from a cut text.
  const Typed cramped = type(0, 0, kNoDeadKeys, platform::kUCKeyActionDown, 0);
  EXPECT_EQ(cramped.status, platform::kUCOutputBufferTooSmall);
  EXPECT_EQ(cramped.text, u"");
}

TEST_F(SimKeyboardLayouts, ALayoutCanLackACharacterOrItsUnicodeData) {
  world_.keyboard().select(KeyboardLayout::us().lacking(u"`"));
  EXPECT_EQ(type(50, 0).text, u"");
  EXPECT_EQ(type(50, kShift).text, u"~");
  // Option makes this key the grave dead key, which with dead keys off would type the same lacking
  // character.
  EXPECT_EQ(type(50, kOption).text, u"");

  // The source still exists here but has no layout data, so a client has to check the two for null
  // separately.
  KeyboardLayout old = KeyboardLayout::us();
  old.unicodeData = false;
  world_.keyboard().select(old);
  platform::mainSync([] {
    platform::KeyboardBackend& keyboard = platform::keyboard();
    const platform::InputSource source = keyboard.copyCurrentASCIICapableKeyboardLayoutInputSource();
    EXPECT_NE(source, nullptr);
    EXPECT_EQ(keyboard.unicodeKeyLayoutData(source), nullptr);
  });

  world_.keyboard().select(std::nullopt);
  platform::mainSync(
      [] { EXPECT_EQ(platform::keyboard().copyCurrentASCIICapableKeyboardLayoutInputSource(), nullptr); });
}

TEST(SimKeyboardLayoutsDeathTest, TheInputSourceCallsBelongToTheMainThread) {
  // This style runs the test again in a fresh process instead of carrying on from a fork, which
  // matters when other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        KeyboardLayouts layouts;
        platform::keyboard().copyCurrentASCIICapableKeyboardLayoutInputSource();
      },
      "TISCopyCurrentASCIICapableKeyboardLayoutInputSource called off the main thread");
}

}  // namespace
}  // namespace tolka::sim
