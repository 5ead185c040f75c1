#include "input/key_chords.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/sentences.h"
#include "base/tolka_error.h"
#include "input/key_tables.h"
#include "platform/dispatch.h"
#include "platform/keyboard.h"
#include "platform/text.h"

namespace tolka {

namespace {

using platform::CGEventFlags;
using platform::CGKeyCode;
using platform::Event;

constexpr CGEventFlags kCommand = platform::kCGEventFlagMaskCommand;
constexpr CGEventFlags kControl = platform::kCGEventFlagMaskControl;
constexpr CGEventFlags kOption = platform::kCGEventFlagMaskAlternate;
constexpr CGEventFlags kShift = platform::kCGEventFlagMaskShift;

// The result of the layout lookup.
struct ShortcutKey {
  CGKeyCode code = 0;
  CGEventFlags implied = 0;  // the modifiers the layout needs for the character
  // Lower case: the character asked for, and what the key types with no modifier, shift, command and
  // command with shift.
  std::set<std::string> baseNames;
};

// A chord the system keeps for itself: `held` (and one of `oneOf`, when given) is down, and the key is
// one of `codes` or types one of `names`.
struct Reserved {
  CGEventFlags held;
  CGEventFlags oneOf;
  std::vector<CGKeyCode> codes;
  std::vector<std::string> names;
};

const std::vector<Reserved>& reservedChords() {
  static const std::vector<Reserved> table{
      {kCommand, 0, {48, 49, 50}, {"`"}},
      {kControl, 0, {123, 124, 125, 126, 49}, {}},
      {kCommand | kOption, 0, {2, 53}, {"d"}},
      {kCommand, kControl | kShift, {12}, {"q"}},
      {kCommand | kShift, 0, {20, 21, 23}, {"3", "4", "5"}},
  };
  return table;
}

bool isReserved(CGEventFlags flags, const ShortcutKey& key) {
  return std::ranges::any_of(reservedChords(), [&](const Reserved& r) {
    if ((flags & r.held) != r.held || (r.oneOf != 0 && (flags & r.oneOf) == 0)) return false;
    return std::ranges::find(r.codes, key.code) != r.codes.end() ||
           std::ranges::any_of(r.names, [&](const std::string& n) { return key.baseNames.contains(n); });
  });
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  platform::forEachCharacter(text, [&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

// Page Up, page_up and page-up all name "pageup".
std::string keyName(const std::string& key) {
  std::string name = platform::lowercase(key);
  if (characterCount(key) >= 2) std::erase_if(name, [](char c) { return c == '_' || c == '-' || c == ' '; });
  return name;
}

// What the key types as a key-down in that modifier state, dead keys off; none when it types nothing.
std::optional<std::string> translate(const platform::UnicodeKeyLayout& layout, std::uint8_t keyboardType,
                                     CGKeyCode code, std::uint32_t modifierState) {
  platform::UniChar buffer[8];
  std::size_t length = 0;
  std::uint32_t deadKeyState = 0;
  const platform::OSStatus status = platform::keyboard().keyTranslate(
      layout, code, platform::kUCKeyActionDown, modifierState, keyboardType, platform::kUCKeyTranslateNoDeadKeysMask,
      deadKeyState, std::size(buffer), length, buffer);
  if (status != platform::noErr || length == 0) return std::nullopt;
  return platform::fromUtf16(std::u16string_view(buffer, length));
}

// On the main thread: the key of the current layout that types `character`, searched with no modifier,
// shift, option, then shift and option.
std::optional<ShortcutKey> printableKey(const std::string& character) {
  platform::KeyboardBackend& keyboard = platform::keyboard();
  const platform::InputSource source = keyboard.copyCurrentASCIICapableKeyboardLayoutInputSource();
  const platform::UnicodeKeyLayout layout = source ? keyboard.unicodeKeyLayoutData(source) : nullptr;
  if (!layout) return std::nullopt;
  const std::uint8_t type = keyboard.keyboardType();

  const std::string wanted = platform::nfc(character);
  constexpr std::uint32_t shift = platform::shiftKey >> 8;
  constexpr std::uint32_t option = platform::optionKey >> 8;
  constexpr std::uint32_t command = platform::cmdKey >> 8;
  const std::pair<std::uint32_t, CGEventFlags> rows[] = {
      {0, 0}, {shift, kShift}, {option, kOption}, {shift | option, kShift | kOption}};
  for (const auto& [state, implied] : rows) {
    for (CGKeyCode code = 0; code < 128; ++code) {
      const std::optional<std::string> typed = translate(layout, type, code, state);
      if (!typed || platform::nfc(*typed) != wanted) continue;
      ShortcutKey key{code, implied, {platform::lowercase(character)}};
      for (std::uint32_t base : {0u, shift, command, command | shift}) {
        if (auto name = translate(layout, type, code, base)) key.baseNames.insert(platform::lowercase(*name));
      }
      return key;
    }
  }
  return std::nullopt;
}

ShortcutKey lookUp(const std::string& key) {
  std::string name = keyName(key);
  if (auto alias = keyAliases().find(name); alias != keyAliases().end()) name = alias->second;
  if (auto named = namedKeys().find(name); named != namedKeys().end()) return {named->second, 0, {name}};

  const std::string character = characterCount(name) == 1 ? name : key;
  std::optional<ShortcutKey> found;
  if (characterCount(character) == 1) platform::mainSync([&] { found = printableKey(character); });
  if (!found) throw TolkaError(kNotOnLayout);
  return *found;
}

// The modifier keys to press, in order, each once: the ones named, then the ones the key implies.
std::vector<const Modifier*> modifierKeys(std::vector<std::string> names, CGEventFlags implied) {
  for (const Modifier& m : modifiers()) {
    if (implied & m.flag) names.push_back(m.names.front());
  }
  std::vector<const Modifier*> keys;
  CGEventFlags flags = 0;
  for (const std::string& name : names) {
    const std::string lower = platform::lowercase(name);
    auto entry =
        std::ranges::find_if(modifiers(), [&](const Modifier& m) { return std::ranges::count(m.names, lower); });
    if (entry == modifiers().end()) throw TolkaError(kUnknownModifier);
    if (flags & entry->flag) continue;
    flags |= entry->flag;
    keys.push_back(&*entry);
  }
  return keys;
}

std::vector<Event> keyEvents(const std::vector<const Modifier*>& pressed, CGKeyCode code) {
  platform::EventsBackend& events = platform::events();
  const platform::EventSource source = events.sourceCreate(platform::kCGEventSourceStatePrivate);
  if (!source) throw TolkaError(kNoEventSource);
  events.sourceSetLocalEventsSuppressionInterval(source, 0);

  std::vector<Event> out;
  CGEventFlags held = 0;
  const auto add = [&](CGKeyCode key, bool down) {
    Event event = events.createKeyboardEvent(source, key, down);
    if (!event) throw TolkaError(kNoKeyboardEvent);
    events.setFlags(event, held);
    out.push_back(std::move(event));
  };
  for (const Modifier* m : pressed) {
    held |= m->flag;
    add(m->code, true);
  }
  add(code, true);
  add(code, false);
  for (auto m = pressed.rbegin(); m != pressed.rend(); ++m) {
    held &= ~(*m)->flag;
    add((*m)->code, false);
  }
  return out;
}

}  // namespace

std::vector<Event> chord(const std::string& key, const std::vector<std::string>& modifierNames) {
  const ShortcutKey target = lookUp(key);
  const std::vector<const Modifier*> pressed = modifierKeys(modifierNames, target.implied);
  CGEventFlags flags = 0;
  for (const Modifier* m : pressed) flags |= m->flag;
  if (isReserved(flags, target)) throw TolkaError(kSystemShortcut);
  return keyEvents(pressed, target.code);
}

}  // namespace tolka
