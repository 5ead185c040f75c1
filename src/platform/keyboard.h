// Keyboard layouts: the current ASCII-capable layout and what its keys type. One function per platform
// call, with the platform's conventions: a missing source or property is null, a translation answers
// an OSStatus. The text-input-source calls belong on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolka::platform {

using OSStatus = std::int32_t;
using UniChar = char16_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus kUCOutputBufferTooSmall = -25340;

inline constexpr std::uint16_t kUCKeyActionDown = 0;
inline constexpr std::uint16_t kUCKeyActionUp = 1;
inline constexpr std::uint16_t kUCKeyActionAutoKey = 2;
inline constexpr std::uint16_t kUCKeyActionDisplay = 3;

inline constexpr std::uint32_t kUCKeyTranslateNoDeadKeysMask = 1;

// The Carbon modifier bits; UCKeyTranslate takes them shifted right by 8.
inline constexpr std::uint32_t cmdKey = 0x0100;
inline constexpr std::uint32_t shiftKey = 0x0200;
inline constexpr std::uint32_t optionKey = 0x0800;

struct InputSourceObject {
  virtual ~InputSourceObject() = default;
};
struct KeyLayoutObject {
  virtual ~KeyLayoutObject() = default;
};
// TISInputSourceRef, and the layout's 'uchr' data (kTISPropertyUnicodeKeyLayoutData).
using InputSource = std::shared_ptr<InputSourceObject>;
using UnicodeKeyLayout = std::shared_ptr<const KeyLayoutObject>;

class KeyboardBackend {
 public:
  virtual ~KeyboardBackend() = default;

  // TISCopyCurrentASCIICapableKeyboardLayoutInputSource.
  virtual InputSource copyCurrentASCIICapableKeyboardLayoutInputSource() = 0;
  // TISGetInputSourceProperty with kTISPropertyUnicodeKeyLayoutData; null for a layout without one.
  virtual UnicodeKeyLayout unicodeKeyLayoutData(const InputSource& source) = 0;
  // LMGetKbdType.
  virtual std::uint8_t keyboardType() = 0;
  // UCKeyTranslate: writes at most `maxStringLength` UTF-16 units to `unicodeString` and their count to
  // `actualStringLength`. A dead key with dead keys on types nothing and leaves its state in
  // `deadKeyState` for the next key.
  virtual OSStatus keyTranslate(const UnicodeKeyLayout& layout, std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                                std::uint32_t modifierKeyState, std::uint32_t keyboardType,
                                std::uint32_t keyTranslateOptions, std::uint32_t& deadKeyState,
                                std::size_t maxStringLength, std::size_t& actualStringLength,
                                UniChar* unicodeString) = 0;
};

// The backend in force (installed by the server's start-up or a test fixture).
KeyboardBackend& keyboard();
void installKeyboard(KeyboardBackend* backend);

}  // namespace tolka::platform
