#include "input/typing.h"

#include <string_view>

#include "accessibility/ax_calls.h"
#include "base/connection.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "calc/calc_window.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "input/key_chords.h"
#include "input/key_delivery.h"
#include "platform/events.h"
#include "platform/text.h"
#include "platform/workspace.h"

namespace tolka {

namespace {

constexpr platform::CGKeyCode kReturnKey = 36;
constexpr platform::CGKeyCode kTabKey = 48;
// Ordinary characters between two focus checks: an accessibility read per key would slow long texts.
constexpr int kCheckEvery = 10;
constexpr double kOrdinaryPause = 0.001;
// Applications may act on Return or Tab before the next key arrives.
constexpr double kBreakPause = 0.03;
constexpr double kTypeAheadPause = 0.01;
// The element and its ancestors looked at for a web area.
constexpr int kWebContentDepth = 40;

constexpr const char* kLostFocus = "the field lost keyboard focus.";

// The key-down and key-up of one character; `breaks` for a newline or a tab.
struct KeyPair {
  platform::Event down;
  platform::Event up;
  bool breaks = false;
};

std::vector<std::string> charactersOf(const std::string& text) {
  std::vector<std::string> characters;
  platform::forEachCharacter(text, [&](std::string_view c) {
    characters.emplace_back(c);
    return true;
  });
  return characters;
}

platform::EventSource privateSource() {
  platform::EventsBackend& events = platform::events();
  const platform::EventSource source = events.sourceCreate(platform::kCGEventSourceStatePrivate);
  if (!source) throw TolkaError{kNoEventSource};
  events.sourceSetLocalEventsSuppressionInterval(source, 0);
  return source;
}

// The character travels on the events, so the target's keyboard layout does not matter.
KeyPair keysFor(const platform::EventSource& source, std::string_view character) {
  platform::CGKeyCode code = 0;
  std::u16string attached;
  const bool newline = isNewline(character);
  if (newline) {
    code = kReturnKey;
    attached = u"\r";
  } else if (character == "\t") {
    code = kTabKey;
    attached = u"\t";
  } else {
    attached = platform::toUtf16(character);
  }
  platform::EventsBackend& events = platform::events();
  KeyPair pair{events.createKeyboardEvent(source, code, true), events.createKeyboardEvent(source, code, false),
               newline || code == kTabKey};
  if (!pair.down || !pair.up) throw TolkaError{kNoKeyboardEvent};
  for (const platform::Event& event : {pair.down, pair.up}) {
    events.setFlags(event, 0);
    events.keyboardSetUnicodeString(event, attached);
  }
  return pair;
}

void post(const KeyPair& pair, pid_t pid) {
  postKey(pair.down, pid);
  postKey(pair.up, pid);
}

// Where keyboard focus must be: at first in the expected field; later anywhere in the window, since it
// may have moved to another field (after a tab).
enum class FocusIn { expectedField, window };

// Whether keyboard focus is in the window, and in the expected field when `where` asks for it.
void checkFocus(pid_t pid, const WindowInfo& window, const platform::Element& app,
                const platform::Element& expectedField, FocusIn where) {
  checkKeyWindow(window, app);
  const std::optional<platform::Element> focused = axElement(app, "AXFocusedUIElement");
  if (!focused) throw TolkaError{kLostFocus};
  if (where == FocusIn::expectedField) {
    if (!holdsFocus(expectedField, app)) throw TolkaError{kLostFocus};
  } else {
    const std::optional<platform::Element> in = axElement(*focused, "AXWindow");
    if (in && !(*in == window.element)) throw TolkaError{"keyboard focus moved to another window."};
  }
  FocusGuard::checkAction(pid);
}

void typeGuarded(pid_t pid, const WindowInfo& window, const std::vector<std::string>& characters,
                 const platform::Element& expectedField, std::size_t& sent) {
  const platform::Element app = appElement(pid);
  syntheticFocus(pid, window, KeyFocus::given);
  const platform::EventSource source = privateSource();
  int untilCheck = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (untilCheck == 0) {
      checkFocus(pid, window, app, expectedField, i == 0 ? FocusIn::expectedField : FocusIn::window);
      untilCheck = kCheckEvery;
    }
    const KeyPair pair = keysFor(source, characters[i]);
    checkConnected();
    FocusGuard::checkAction(pid);
    post(pair, pid);
    ++sent;
    sleepConnected(pair.breaks ? kBreakPause : kOrdinaryPause);
    if (!pair.breaks) {
      --untilCheck;
    } else if (i + 1 < characters.size()) {
      // Typing ends with its last key: a final Return may close the window, and that is success.
      checkFocus(pid, window, app, expectedField, FocusIn::window);
      untilCheck = kCheckEvery;
    }
  }
}

}  // namespace

bool isNewline(std::string_view character) {
  switch (platform::firstCodePoint(character).value_or(0)) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

void unicodeKeys(pid_t pid, const WindowInfo& window, const std::string& text, const platform::Element& expectedField) {
  const std::vector<std::string> characters = charactersOf(text);
  std::size_t sent = 0;
  try {
    typeGuarded(pid, window, characters, expectedField, sent);
  } catch (...) {
    throw TolkaError{"typing stopped after sending " + std::to_string(sent) + " of " +
                     std::to_string(characters.size()) + " characters. " + errorText(std::current_exception())};
  }
}

void typeAheadKeys(pid_t pid, const WindowInfo& window, const std::string& text, const std::function<void()>& verify) {
  syntheticFocus(pid, window, KeyFocus::given);
  const platform::EventSource source = privateSource();
  for (const std::string& character : charactersOf(text)) {
    const KeyPair pair = keysFor(source, character);
    if (verify) verify();
    FocusGuard::checkAction(pid);
    post(pair, pid);
    sleepConnected(kTypeAheadPause);
  }
}

void sendChord(pid_t pid, const WindowInfo& window, const std::string& key, const std::vector<std::string>& modifiers,
               const platform::Element& expectedField) {
  const std::vector<platform::Event> events = chord(key, modifiers);
  syntheticFocus(pid, window, KeyFocus::given);
  postChord(pid, window, expectedField, events, AppInFront::optional);
}

bool writesTextByAX(pid_t pid) { return !isLibreOffice(pid); }

bool inWebContent(const platform::Element& element) {
  platform::Element at = element;
  for (int looked = 1;; ++looked) {
    if (axString(at, "AXRole") == "AXWebArea") return true;
    if (looked == kWebContentDepth) return false;
    const std::optional<platform::Element> parent = axElement(at, "AXParent");
    if (!parent) return false;
    at = *parent;
  }
}

}  // namespace tolka
