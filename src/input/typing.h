// Typing a string into a background window as key events addressed to the target process, one key-down
// and key-up pair per character with the character attached, so the target's keyboard layout does not
// matter: the guarded loop that re-checks focus as it goes, and the fast one that leaves the checks to
// its caller; with the small helpers of the typing tools.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility/windows.h"
#include "platform/ax.h"

namespace tolka {

// All throw TolkaError; request thread, inside an action with an open focus guard.
// Failures read "typing stopped after sending n of m characters. <reason>".
void unicodeKeys(pid_t pid, const WindowInfo& window, const std::string& text, const platform::Element& expectedField);
void typeAheadKeys(pid_t pid, const WindowInfo& window, const std::string& text,
                   const std::function<void()>& verify = nullptr);
void sendChord(pid_t pid, const WindowInfo& window, const std::string& key, const std::vector<std::string>& modifiers,
               const platform::Element& expectedField);
// Whether a character (one grapheme cluster) is a line break: it types as one Return.
bool isNewline(std::string_view character);
// Whether the application takes text written through accessibility; never throws.
bool writesTextByAX(pid_t pid);
bool inWebContent(const platform::Element& element);

}  // namespace tolka
