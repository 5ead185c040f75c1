// The simulated Mac's keyboard layouts and the text-input-source calls over them.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - The text-input-source calls and UCKeyTranslate are served on the main thread only; a call from any
//   other thread is a fault of the program, reported on standard error before the process aborts.
// - A layout maps (key code, modifier state) to what the key types; the states are those of
//   UCKeyTranslate: command 0x01, shift 0x02, option 0x08. Caps lock and control are not modelled and
//   read as if up. A command state the layout does not list types what the same state without command
//   types (as the U.S. and German layouts do); "Dvorak - QWERTY ⌘" lists QWERTY under command.
// - Letters, digits, punctuation, the keypad and the special keys are complete for no modifier and
//   shift; the option rows hold a selection of their characters, and Dvorak has none.
// - Key-down, auto-key and display actions type; key-up types nothing. A key with no output in a state
//   answers noErr with an empty string.
// - Dead keys: with kUCKeyTranslateNoDeadKeysMask the key types its accent; without it the key types
//   nothing and leaves a dead-key state, and the next key types its character composed with the accent
//   (the accent followed by the character when they do not compose).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/keyboard.h"

namespace tolka::sim {

struct KeyboardLayout {
  static constexpr std::uint32_t kCommand = 0x01;
  static constexpr std::uint32_t kShift = 0x02;
  static constexpr std::uint32_t kOption = 0x08;

  struct Output {
    std::u16string text;
    bool dead = false;
  };

  std::string name;
  std::map<std::pair<std::uint16_t, std::uint32_t>, Output> keys;
  bool unicodeData = true;  // false: an old-style layout without 'uchr' data

  static KeyboardLayout us();
  static KeyboardLayout german();
  static KeyboardLayout dvorakQwertyCommand();
  // This layout with every output that is exactly `character` taken out.
  KeyboardLayout lacking(const std::u16string& character) const;
  // What the key types in `state`; null for nothing.
  const Output* output(std::uint16_t code, std::uint32_t state) const;
  // The key and state that type `character` with one press, as a person finds it: without modifiers,
  // with shift, with option, with both, each over the key codes upward. Dead keys type nothing alone.
  std::optional<std::pair<std::uint16_t, std::uint32_t>> keyFor(std::u16string_view character) const;
};

class KeyboardLayouts final : public platform::KeyboardBackend {
 public:
  static constexpr std::uint8_t kKeyboardType = 40;

  // Installs itself as the keyboard backend until destroyed, with the U.S. layout current.
  KeyboardLayouts();
  ~KeyboardLayouts() override;
  KeyboardLayouts(const KeyboardLayouts&) = delete;
  KeyboardLayouts& operator=(const KeyboardLayouts&) = delete;

  // The current ASCII-capable layout; none: there is no such input source.
  void select(std::optional<KeyboardLayout> layout);
  std::optional<KeyboardLayout> current() const;
  // What a key-down types on the current layout, dead keys off, as an application translates a key
  // event that carries no string of its own; from any thread, since that happens in the application.
  std::u16string typed(std::uint16_t keyCode, std::uint32_t modifierKeyState) const;

  platform::InputSource copyCurrentASCIICapableKeyboardLayoutInputSource() override;
  platform::UnicodeKeyLayout unicodeKeyLayoutData(const platform::InputSource& source) override;
  std::uint8_t keyboardType() override;
  platform::OSStatus keyTranslate(const platform::UnicodeKeyLayout& layout, std::uint16_t virtualKeyCode,
                                  std::uint16_t keyAction, std::uint32_t modifierKeyState, std::uint32_t keyboardType,
                                  std::uint32_t keyTranslateOptions, std::uint32_t& deadKeyState,
                                  std::size_t maxStringLength, std::size_t& actualStringLength,
                                  platform::UniChar* unicodeString) override;

 private:
  mutable std::mutex mutex_;
  std::optional<KeyboardLayout> current_;
};

}  // namespace tolka::sim
