// Making a window of a background application act as its key window without bringing the application
// to the front: synthetic activation and focus notices addressed to its process, taken back at the end
// of the action; the real title-bar click where the application does not follow; the checks before
// keys and before mouse input; raising a window over its own application's windows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

#include "accessibility/windows.h"
#include "platform/events.h"

namespace tolka {

// How to take back the synthetic focus given to one window.
struct SyntheticFocus {
  std::uint32_t window = 0;
  bool keys = false;            // a keyboard-focus notice was sent too
  platform::Event lost;         // the focus-loss notice that undoes it
  platform::Event deactivated;  // the deactivation that undoes the activation
};

// The background windows told they are active, at most one per process. Request thread only.
extern std::map<pid_t, SyntheticFocus> synthetic;

// Back to the state at start, between tests.
void resetBackgroundFocus();

// Whether the window is told it holds keyboard focus as well as being active.
enum class KeyFocus { withheld, given };

// Keys for a field, or bare keys sent to whatever the window focuses.
enum class KeyTarget { field, bare };

// All throw TolkaError; request thread.
void syntheticFocus(pid_t pid, const WindowInfo& window, KeyFocus keys);
// Never throws.
void finishSyntheticFocus(pid_t pid);
void makeKey(pid_t pid, const WindowInfo& window, KeyFocus keys);
void makeKeyForMouse(pid_t pid, const WindowInfo& window);
void makeKeyForKeys(pid_t pid, const WindowInfo& window, KeyTarget target = KeyTarget::field);
void clickTitleBar(pid_t pid, const WindowInfo& window);
void raiseForInput(pid_t pid, const WindowInfo& window);

}  // namespace tolka
