// The one reset of the process-wide state that tests share: the accessibility deadline, the windows that
// came up during actions, the applications whose web content was switched on, the input events' notes,
// the synthetic focus given to background windows, the focus guard in force, the caller's connection and the main run loop. Every fixture calls it when it starts and when it ends,
// while no thread serves the main run loop.
#pragma once

#include "accessibility/ax_calls.h"
#include "accessibility/snapshots/snapshot_store.h"
#include "accessibility/windows.h"
#include "base/connection.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "platform/dispatch.h"

namespace tolka {

inline void resetProcessState() {
  platform::RunLoop::main().reset();
  resetConnection();
  axDeadline.reset();
  cameUpInAction.clear();
  webTreesOn.clear();
  resetInputEvents();
  resetBackgroundFocus();
  FocusGuard::resetCurrent();
}

}  // namespace tolka
