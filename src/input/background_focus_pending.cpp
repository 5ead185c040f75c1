// Placeholder until background focus lands; removed by its change.
#include "input/background_focus.h"
#include "server/tolka_error.h"

namespace tolka {

// Stays empty here, since no function below adds an entry.
std::map<pid_t, SyntheticFocus> synthetic;
void resetBackgroundFocus() { synthetic.clear(); }
// Throws instead of returning, so a caller cannot go on to send input as though the window had
// become active.
void syntheticFocus(pid_t, const WindowInfo&, bool) { throw TolkaError{"background focus is not built yet."}; }
// Returns quietly because callers rely on it never throwing; no focus was given, so there is none
// to take back.
void finishSyntheticFocus(pid_t) {}
void makeKey(pid_t, const WindowInfo&, bool) { throw TolkaError{"background focus is not built yet."}; }
void makeKeyForMouse(pid_t, const WindowInfo&) { throw TolkaError{"background focus is not built yet."}; }
void makeKeyForKeys(pid_t, const WindowInfo&, bool) { throw TolkaError{"background focus is not built yet."}; }
void clickTitleBar(pid_t, const WindowInfo&) { throw TolkaError{"background focus is not built yet."}; }
void raiseForInput(pid_t, const WindowInfo&) { throw TolkaError{"background focus is not built yet."}; }

}  // namespace tolka
