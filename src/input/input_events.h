// Synthetic events addressed to one process: the stamp every one of them carries so that our own event
// taps let it pass, and mouse events addressed to one window of an application in the background.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "accessibility/windows.h"
#include "platform/events.h"
#include "platform/geometry.h"

namespace tolka {

// A Return or keypad Enter key-down went out; the action frame clears it before each acting tool.
// Request thread only.
extern bool sentReturn;
// The event number of the latest window-addressed mouse-down; a button-up carries the number of its
// down. Request thread only.
extern std::int64_t mouseNumber;

// Both back to their state at start, between tests.
void resetInputEvents();

// Stamps the event as ours (source pid, the uptime now, target pid) and posts it to `pid`.
void postInput(const platform::Event& event, pid_t pid);
// postInput for keyboard events, noting a Return or Enter key-down in `sentReturn`.
void postKey(const platform::Event& event, pid_t pid);

// A mouse event of AppKit `type` at screen `point`, addressed to `window`; not posted. Throws
// TolkaError when the platform makes none.
platform::Event windowMouse(platform::NSEventType type, platform::Point point, const WindowInfo& window,
                            long count = 0);

// Posts a button-up of `type` made afresh, or `built` (made with its down) when no fresh one can be made:
// a button that went down always comes up.
void postButtonUp(pid_t pid, platform::NSEventType type, platform::Point point, const WindowInfo& window, long count,
                  const platform::Event& built);

}  // namespace tolka
