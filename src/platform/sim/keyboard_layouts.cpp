/*
 * Builds three keyboard layouts as tables from key code and modifier state to typed text, and
 * answers the platform's input-source and key-translation calls from them. A caller copies the
 * current layout as an input source, takes key data from that source, and passes the data to
 * keyTranslate with a dead-key state it keeps between presses. Source and data hold their own
 * copies of the layout, so a later select() does not change one already handed out. The mutex
 * guards the current layout, which select(), current() and typed() may reach from any thread.
 */
#include "platform/sim/keyboard_layouts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/dispatch.h"
#include "platform/text.h"

namespace tolka::sim {

namespace {

using platform::OSStatus;
using Output = KeyboardLayout::Output;
using Keys = std::initializer_list<std::pair<std::uint16_t, std::u16string_view>>;

constexpr std::uint32_t kShift = KeyboardLayout::kShift;
constexpr std::uint32_t kOption = KeyboardLayout::kOption;
constexpr std::uint32_t kCommand = KeyboardLayout::kCommand;

// `outputs`: what key codes 0 to 50 type, one UTF-16 unit each.
void row(KeyboardLayout& layout, std::uint32_t state, std::u16string_view outputs,
         std::initializer_list<std::uint16_t> dead = {}) {
  // The position in the string is the key code: in kUsPlain, 'a' at position 0 is key 0 and '§' at
  // position 10 is key 10. A missing or extra character shifts all the codes after it.
  for (std::uint16_t code = 0; code < outputs.size(); ++code) {
    layout.keys[{code, state}] = Output{std::u16string(1, outputs[code]), false};
  }
  // `dead` must name codes the row covers: operator[] would add an empty output for any other.
  for (std::uint16_t code : dead) layout.keys[{code, state}].dead = true;
}

void add(KeyboardLayout& layout, std::uint32_t state, Keys outputs, std::initializer_list<std::uint16_t> dead = {}) {
  for (const auto& [code, text] : outputs) layout.keys[{code, state}] = Output{std::u16string(text), false};
  for (std::uint16_t code : dead) layout.keys[{code, state}].dead = true;
}

// Return, tab and space come with the rows; these type the same in every state.
void specialKeys(KeyboardLayout& layout, std::initializer_list<std::uint32_t> states,
                 std::u16string_view keypadDecimal) {
  const std::u16string function(1, u'\x10');
  for (std::uint32_t state : states) {
    add(layout, state,
        {{51, u"\x08"},  {53, u"\x1b"},  {71, u"\x1b"},       {76, u"\x03"},  {114, u"\x05"}, {115, u"\x01"},
         {116, u"\x0b"}, {117, u"\x7f"}, {119, u"\x04"},      {121, u"\x0c"}, {123, u"\x1c"}, {124, u"\x1d"},
         {125, u"\x1f"}, {126, u"\x1e"}, {65, keypadDecimal}, {67, u"*"},     {69, u"+"},     {75, u"/"},
         {78, u"-"},     {81, u"="},     {82, u"0"},          {83, u"1"},     {84, u"2"},     {85, u"3"},
         {86, u"4"},     {87, u"5"},     {88, u"6"},          {89, u"7"},     {91, u"8"},     {92, u"9"}});
    // The function keys share one control character, so the text alone cannot tell them apart.
    for (std::uint16_t code : {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111}) {
      layout.keys[{code, state}] = Output{function, false};
    }
  }
}

// Positions follow key codes, not the order of the keys on the keyboard: 6 is code 22 and 5 is
// code 23.
constexpr std::u16string_view kUsPlain = u"asdfhgzxcv§bqweryt123465=97-80]ou[ip\rlj'k;\\,/nm.\t `";
constexpr std::u16string_view kUsShift = u"ASDFHGZXCV±BQWERYT!@#$^%+(&_*)}OU{IP\rLJ\"K:|<?NM>\t ~";

// The accent of a dead key as a combining mark.
char16_t combining(std::u16string_view accent) {
  if (accent == u"´") return u'\u0301';
  if (accent == u"`") return u'\u0300';
  // The U.S. option row spells these accents ˆ and ˜, the German layout ^ and ~; both spellings
  // lead to the same mark.
  if (accent == u"^" || accent == u"ˆ") return u'\u0302';
  if (accent == u"¨") return u'\u0308';
  if (accent == u"~" || accent == u"˜") return u'\u0303';
  return 0;
}

// The mark goes after the base character, where normalization can merge the two. "´" and "e" give
// the single unit "é"; "´" and "x" have no merged form, stay two units, and come back as "´x".
std::u16string compose(const std::u16string& accent, const std::u16string& text) {
  const char16_t mark = combining(accent);
  if (mark != 0) {
    const std::u16string composed = platform::toUtf16(platform::nfc(platform::fromUtf16(text + mark)));
    if (composed.size() == 1) return composed;
  }
  return accent + text;
}

// Dead-key states carry the dead key's code and modifier state.
std::uint32_t deadState(std::uint16_t code, std::uint32_t state) { return ((code + 1u) << 4) | (state & 0xF); }

// The layout as it was when the source was copied. Callers hold it as a plain input source, and
// unicodeKeyLayoutData() gets back to it by dynamic_cast.
struct Source final : platform::InputSourceObject {
  explicit Source(KeyboardLayout l) : layout(std::move(l)) {}
  KeyboardLayout layout;
};

struct LayoutData final : platform::KeyLayoutObject {
  explicit LayoutData(KeyboardLayout l) : layout(std::move(l)) {}
  KeyboardLayout layout;
};

void requireMainThread(const char* call) {
  if (platform::RunLoop::main().isCurrent()) return;
  std::fprintf(stderr, "%s called off the main thread\n", call);
  std::abort();
}

}  // namespace

KeyboardLayout KeyboardLayout::us() {
  KeyboardLayout l;
  l.name = "U.S.";
  row(l, 0, kUsPlain);
  row(l, kShift, kUsShift);
  add(l, kOption,
      {{0, u"å"},       {1, u"ß"},  {2, u"∂"},  {3, u"ƒ"},   {4, u"˙"},  {5, u"©"},  {6, u"Ω"},  {7, u"≈"},
       {8, u"ç"},       {9, u"√"},  {11, u"∫"}, {12, u"œ"},  {13, u"∑"}, {14, u"´"}, {15, u"®"}, {16, u"¥"},
       {17, u"†"},      {18, u"¡"}, {19, u"™"}, {20, u"£"},  {21, u"¢"}, {22, u"§"}, {23, u"∞"}, {24, u"≠"},
       {25, u"ª"},      {26, u"¶"}, {27, u"–"}, {28, u"•"},  {29, u"º"}, {30, u"‘"}, {31, u"ø"}, {32, u"¨"},
       {33, u"“"},      {34, u"ˆ"}, {35, u"π"}, {36, u"\r"}, {37, u"¬"}, {38, u"∆"}, {39, u"æ"}, {40, u"˚"},
       {41, u"…"},      {42, u"«"}, {43, u"≤"}, {44, u"÷"},  {45, u"˜"}, {46, u"µ"}, {47, u"≥"}, {48, u"\t"},
       {49, u"\u00a0"}, {50, u"`"}},
      {14, 32, 34, 45, 50});
  // Keys left out here type nothing with shift and option held: output() falls back by dropping
  // command, not shift or option.
  add(l, kShift | kOption,
      {{0, u"Å"},
       {8, u"Ç"},
       {12, u"Œ"},
       {19, u"€"},
       {31, u"Ø"},
       {36, u"\r"},
       {39, u"Æ"},
       {42, u"»"},
       {48, u"\t"},
       {49, u"\u00a0"}});
  specialKeys(l, {0, kShift, kOption, kShift | kOption}, u".");
  return l;
}

KeyboardLayout KeyboardLayout::german() {
  KeyboardLayout l;
  l.name = "German";
  // Keys 10 (^) and 24 (´) are dead. Under shift, key 24 (`) is dead too, but key 10 types an
  // ordinary °.
  row(l, 0, u"asdfhgyxcv^bqwerzt123465´97ß80+ouüip\rljäkö#,-nm.\t <", {10, 24});
  row(l, kShift, u"ASDFHGYXCV°BQWERZT!\"§$&%`)/?(=*OUÜIP\rLJÄKÖ';_NM:\t >", {24});
  add(l, kOption,
      {{0, u"å"},  {2, u"∂"},   {3, u"ƒ"},   {5, u"©"},       {8, u"ç"},  {12, u"«"}, {13, u"∑"}, {14, u"€"},
       {15, u"®"}, {17, u"†"},  {18, u"¡"},  {19, u"“"},      {20, u"¶"}, {21, u"¢"}, {22, u"]"}, {23, u"["},
       {25, u"}"}, {26, u"|"},  {27, u"¿"},  {28, u"{"},      {29, u"≠"}, {30, u"±"}, {31, u"ø"}, {32, u"¨"},
       {35, u"π"}, {36, u"\r"}, {37, u"@"},  {39, u"æ"},      {41, u"œ"}, {43, u"∞"}, {44, u"–"}, {45, u"~"},
       {46, u"µ"}, {47, u"…"},  {48, u"\t"}, {49, u"\u00a0"}, {50, u"≤"}},
      {32, 45});
  add(l, kShift | kOption, {{26, u"\\"}, {36, u"\r"}, {48, u"\t"}, {49, u"\u00a0"}, {50, u"≥"}});
  specialKeys(l, {0, kShift, kOption, kShift | kOption}, u",");
  return l;
}

KeyboardLayout KeyboardLayout::dvorakQwertyCommand() {
  KeyboardLayout l;
  l.name = "Dvorak - QWERTY ⌘";
  row(l, 0, u"aoeudi;qjk§x',.pfy123465]97[80=rg/cl\rnh-ts\\wzbmv\t `");
  row(l, kShift, u"AOEUDI:QJK±X\"<>PFY!@#$^%}(&{*)+RG?CL\rNH_TS|WZBMV\t ~");
  row(l, kCommand, kUsPlain);
  row(l, kCommand | kShift, kUsShift);
  // No command states are needed here: command with delete (51) finds no entry and falls back to
  // the plain one.
  specialKeys(l, {0, kShift}, u".");
  return l;
}

KeyboardLayout KeyboardLayout::lacking(const std::u16string& character) const {
  KeyboardLayout l = *this;
  l.name = name + " lacking " + platform::fromUtf16(character);
  // Compares text in all states, so taking "1" out of the U.S. layout removes key 18 and keypad
  // key 83. Where a command entry goes, the fallback in output() shows through: Dvorak without "v"
  // types "k" for command with key 9.
  std::erase_if(l.keys, [&](const auto& entry) { return entry.second.text == character; });
  return l;
}

const Output* KeyboardLayout::output(std::uint16_t code, std::uint32_t state) const {
  // Unmodelled modifier bits must go before the lookup, or they would miss every entry.
  state &= kCommand | kShift | kOption;
  auto it = keys.find({code, state});
  if (it == keys.end() && (state & kCommand)) it = keys.find({code, state & ~kCommand});
  return it == keys.end() ? nullptr : &it->second;
}

std::optional<std::pair<std::uint16_t, std::uint32_t>> KeyboardLayout::keyFor(std::u16string_view character) const {
  // The state is the outer loop, so fewer modifiers win over a lower key code: "*" on the U.S.
  // layout gives keypad key 67 plain, not key 28 with shift. Command states are not searched.
  for (std::uint32_t state : {0u, kShift, kOption, kShift | kOption}) {
    for (std::uint16_t code = 0; code < 128; ++code) {
      const Output* typed = output(code, state);
      if (typed && !typed->dead && typed->text == character) return std::pair{code, state};
    }
  }
  return std::nullopt;
}

KeyboardLayouts::KeyboardLayouts() : current_(KeyboardLayout::us()) { platform::installKeyboard(this); }

// The backend is installed as a raw pointer, so it must be withdrawn before this object goes away.
KeyboardLayouts::~KeyboardLayouts() { platform::installKeyboard(nullptr); }

void KeyboardLayouts::select(std::optional<KeyboardLayout> layout) {
  std::lock_guard<std::mutex> guard(mutex_);
  current_ = std::move(layout);
}

std::optional<KeyboardLayout> KeyboardLayouts::current() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return current_;
}

// Ignores the dead flag, so option with key 14 on the U.S. layout gives "´" at once.
std::u16string KeyboardLayouts::typed(std::uint16_t keyCode, std::uint32_t modifierKeyState) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const Output* output = current_ ? current_->output(keyCode, modifierKeyState) : nullptr;
  return output ? output->text : std::u16string();
}

platform::InputSource KeyboardLayouts::copyCurrentASCIICapableKeyboardLayoutInputSource() {
  requireMainThread("TISCopyCurrentASCIICapableKeyboardLayoutInputSource");
  std::lock_guard<std::mutex> guard(mutex_);
  if (!current_) return nullptr;
  return std::make_shared<Source>(*current_);
}

platform::UnicodeKeyLayout KeyboardLayouts::unicodeKeyLayoutData(const platform::InputSource& source) {
  requireMainThread("TISGetInputSourceProperty");
  const auto* s = dynamic_cast<const Source*>(source.get());
  // A source of another type and a layout without Unicode data both give null, which
  // keyTranslate() answers with paramErr.
  if (s == nullptr || !s->layout.unicodeData) return nullptr;
  return std::make_shared<LayoutData>(s->layout);
}

std::uint8_t KeyboardLayouts::keyboardType() {
  requireMainThread("LMGetKbdType");
  return kKeyboardType;
}

OSStatus KeyboardLayouts::keyTranslate(const platform::UnicodeKeyLayout& layout, std::uint16_t virtualKeyCode,
                                       std::uint16_t keyAction, std::uint32_t modifierKeyState, std::uint32_t,
                                       std::uint32_t keyTranslateOptions, std::uint32_t& deadKeyState,
                                       std::size_t maxStringLength, std::size_t& actualStringLength,
                                       platform::UniChar* unicodeString) {
  requireMainThread("UCKeyTranslate");
  actualStringLength = 0;
  const auto* data = dynamic_cast<const LayoutData*>(layout.get());
  if (data == nullptr || keyAction > platform::kUCKeyActionDisplay) return platform::paramErr;
  const Output* output = data->layout.output(virtualKeyCode, modifierKeyState);
  // Returns before the dead-key state is touched, so releasing the dead key, or pressing a key
  // that types nothing, keeps the accent waiting.
  if (keyAction == platform::kUCKeyActionUp || output == nullptr) return platform::noErr;

  std::u16string text = output->text;
  const bool deadKeysOn = (keyTranslateOptions & platform::kUCKeyTranslateNoDeadKeysMask) == 0 &&
                          keyAction != platform::kUCKeyActionDisplay;
  // A waiting accent is handled before the dead flag, so a second dead key completes the first
  // instead of starting anew: "´" pressed twice types "´´".
  if (deadKeysOn && deadKeyState != 0) {
    // Undoes deadState(): option with key 14 was stored as (15 << 4) | 8 = 248, which gives back
    // key 14 and state 8. The added 1 keeps key 0 without modifiers from being stored as 0, which
    // means no accent waits.
    const Output* accent = data->layout.output(static_cast<std::uint16_t>((deadKeyState >> 4) - 1), deadKeyState & 0xF);
    deadKeyState = 0;
    if (accent != nullptr) text = compose(accent->text, text);
  } else if (deadKeysOn && output->dead) {
    deadKeyState = deadState(virtualKeyCode, modifierKeyState);
    return platform::noErr;
  }
  // Counted in UTF-16 units; an accent that did not compose needs room for two. The reported
  // length stays 0 on this error.
  if (text.size() > maxStringLength) return platform::kUCOutputBufferTooSmall;
  std::copy(text.begin(), text.end(), unicodeString);
  actualStringLength = text.size();
  return platform::noErr;
}

}  // namespace tolka::sim
