/*
 * Puts process-wide state back by calling each module's own reset in turn on the calling thread,
 * from the main run loop's work to the sheet lister.
 */
#include "input/process_state.h"

#include "accessibility/ax_calls.h"
#include "accessibility/snapshots/sheet_lister.h"
#include "accessibility/snapshots/snapshot_store.h"
#include "accessibility/windows.h"
#include "base/connection.h"
#include "calc/calc_window.h"
#include "calc/sheet_reader.h"
#include "cursor/agent_cursor.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "platform/dispatch.h"

namespace tolka {

void resetProcessState() {
  platform::RunLoop::main().reset();
  resetConnection();
  axDeadline.reset();
  cameUpInAction.clear();
  webTreesOn.clear();
  resetInputEvents();
  resetBackgroundFocus();
  FocusGuard::resetCurrent();
  AgentCursor::reset();
  resetCalcWindowLookup();
  resetSheetReader();
  // Runs after the reader has forgotten its readings, and installs the same lister that main
  // installs at start-up.
  installSheetLister(&sheetReader());
}

}  // namespace tolka
