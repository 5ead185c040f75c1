/*
 * Lets a window of an application that is not in front take input as its key window, by posting
 * activation and focus events to that process alone. syntheticFocus activates a window and keeps
 * in `synthetic` the events that undo it; finishSyntheticFocus removes that entry and posts them.
 * makeKey adds a wait until the application reports the window as focused, and the mouse and key
 * variants turn to a title-bar click when it does not.
 */
#include "input/background_focus.h"

#include <cstdint>
#include <string>

#include "accessibility/ax_calls.h"
#include "accessibility/waits.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "calc/calc_window.h"
#include "input/guard/focus_guard.h"
#include "input/guard/focus_tap.h"
#include "input/input_events.h"
#include "input/key_delivery.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/workspace.h"

namespace tolka {

namespace {

constexpr platform::NSEventModifierFlags kActivationFlags = 0xC0000;
constexpr std::int16_t kActivationSubtype = 1;
constexpr std::int16_t kDeactivationSubtype = 2;
// The 16-bit subtype with only its top bit set.
constexpr auto kFocusGainSubtype = static_cast<std::int16_t>(0x8000);
constexpr std::int16_t kFocusLossSubtype = 0x4000;
constexpr double kCalcCellSeconds = 0.4;

constexpr const char* kCalcUnconfirmedMessage =
    "Calc did not confirm where that key would land. Look again and choose a cell.";

// Either conversion can come back empty; both cases end in the same error, so callers need not
// test the event.
platform::Event focusEvent(platform::NSEventType type, platform::NSEventModifierFlags flags, std::int16_t subtype,
                           std::uint32_t window) {
  platform::EventsBackend& events = platform::events();
  const platform::AppKitEvent appKit =
      events.otherEvent(type, {0, 0}, flags, platform::uptime(), static_cast<long>(window), subtype, 0, 0);
  const platform::Event event = appKit ? events.cgEvent(appKit) : nullptr;
  if (!event) throw TolkaError{kNoFocusEvent};
  return event;
}

bool isFrontmost(pid_t pid) {
  const std::optional<platform::RunningApplication> front = platform::workspace().frontmostApplication();
  return front && front->processIdentifier == pid;
}

bool isAddressedInputFailure(const TolkaError& error) { return error.kind == TolkaError::Kind::addressedInput; }

// Posts the activation of `window` and records how to take it back.
void activate(pid_t pid, std::uint32_t window) {
  // The map has one entry per process, so an earlier window is released before this one takes its
  // place.
  finishSyntheticFocus(pid);
  const platform::Event activation =
      focusEvent(platform::NSEventTypeAppKitDefined, kActivationFlags, kActivationSubtype, window);
  // The undo events are built before the activation is posted: if building one throws, this window
  // has not been activated and needs no undoing.
  const platform::Event lost = focusEvent(kFocusNoticeType, 0, kFocusLossSubtype, window);
  const platform::Event deactivated =
      focusEvent(platform::NSEventTypeAppKitDefined, kActivationFlags, kDeactivationSubtype, window);
  FocusGuard::withFocusChange(pid, Activation::background, [&] { postInput(activation, pid); });
  synthetic[pid] = SyntheticFocus{window, false, lost, deactivated};
}

// `keys` is set last, so when the notice cannot be built or posted a later call tries again.
void giveKeys(pid_t pid, SyntheticFocus& entry) {
  const platform::Event gain = focusEvent(kFocusNoticeType, 0, kFocusGainSubtype, entry.window);
  FocusGuard::withFocusChange(pid, Activation::background, [&] { postInput(gain, pid); });
  entry.keys = true;
}

// Whether the app has one window on screen and its focus sits on that window itself.
bool focusOnLoneWindow(pid_t pid, const WindowInfo& window, const platform::Element& app) {
  int onScreen = 0;
  for (const WindowInfo& each : windowInfos(pid).windows) onScreen += each.isOnScreen ? 1 : 0;
  return onScreen == 1 && same(axElement(app, "AXFocusedUIElement"), window.element);
}

// Whether a control of the window, not the window itself, holds the app's focus.
bool cellHoldsFocus(const WindowInfo& window, const platform::Element& app) {
  const std::optional<platform::Element> focused = axElement(app, "AXFocusedUIElement");
  return focused && !same(focused, window.element) && same(axElement(*focused, "AXWindow"), window.element);
}

void recordBareTitleBar() {
  static constexpr char kLine[] = "calc-focus bare-title-bar\n";
  int error = 0;
  platform::process().write(2, kLine, sizeof kLine - 1, error);
}

// Whether the title-bar route makes the window key again after its click: always once making it key
// failed; when focus merely sat on the window itself, only for Calc.
enum class MakeKeyAfter { always, onlyForCalc };

void titleBarRoute(pid_t pid, const WindowInfo& window, const platform::Element& app, bool calc, bool bare,
                   MakeKeyAfter makeKeyAfter) {
  if (calc) recordBareTitleBar();
  clickTitleBar(pid, window);
  if (makeKeyAfter == MakeKeyAfter::always || calc) makeKey(pid, window, KeyFocus::given);
  if (calc && bare && !waitUntil(kCalcCellSeconds, [&] { return cellHoldsFocus(window, app); })) {
    throw TolkaError{kCalcUnconfirmedMessage};
  }
}

}  // namespace

std::map<pid_t, SyntheticFocus> synthetic;

// Drops the entries without posting their undo events.
void resetBackgroundFocus() { synthetic.clear(); }

void syntheticFocus(pid_t pid, const WindowInfo& window, KeyFocus keys) {
  FocusGuard::checkAction(pid);
  // An application already in front has real focus, so no entry is made and there is nothing to
  // take back.
  if (isFrontmost(pid)) return;
  FocusGuard::requireProtectedInput(pid);
  const auto found = synthetic.find(pid);
  if (found == synthetic.end() || found->second.window != window.id) activate(pid, window.id);
  SyntheticFocus& entry = synthetic.at(pid);
  // A window activated with keys withheld can be given them later without a second activation; a
  // later call with keys withheld does not take them away.
  if (keys == KeyFocus::given && !entry.keys) giveKeys(pid, entry);
}

void finishSyntheticFocus(pid_t pid) {
  const auto found = synthetic.find(pid);
  if (found == synthetic.end()) return;
  // Copied and erased before anything is posted, so the entry is gone even when the guard does not
  // allow the release.
  const SyntheticFocus entry = found->second;
  synthetic.erase(found);
  if (!FocusGuard::allowsSyntheticRelease(pid) || isFrontmost(pid)) return;
  // Undone in reverse: the keyboard focus was given after the activation, so it is taken back
  // first.
  if (entry.keys) postInput(entry.lost, pid);
  postInput(entry.deactivated, pid);
}

void makeKey(pid_t pid, const WindowInfo& window, KeyFocus keys) {
  syntheticFocus(pid, window, keys);
  const platform::Element app = appElement(pid);
  // The guard is asked again at each poll, so a refusal ends the wait at once by its exception.
  const bool confirmed = waitUntil(platform::events().doubleClickInterval(), [&] {
    FocusGuard::checkAction(pid);
    return same(focusedWindow(app), window.element);
  });
  if (!confirmed) throw TolkaError{TolkaError::Kind::addressedInput, kAddressedInput};
}

void makeKeyForMouse(pid_t pid, const WindowInfo& window) {
  try {
    makeKey(pid, window, KeyFocus::withheld);
  } catch (const TolkaError& error) {
    // Only an unconfirmed focus leads to the click; other errors, such as a guard refusal, go on
    // to the caller.
    if (!isAddressedInputFailure(error)) throw;
    clickTitleBar(pid, window);
    FocusGuard::checkAction(pid);
  }
}

void makeKeyForKeys(pid_t pid, const WindowInfo& window, KeyTarget target) {
  const bool bare = target == KeyTarget::bare;
  const platform::Element app = appElement(pid);
  const bool calc = isCalcWindow(pid, window);
  if (frontPID() != pid && !calc && focusOnLoneWindow(pid, window, app)) {
    // Removing the entry first makes the makeKey after the click send a fresh activation instead
    // of reusing the old one.
    finishSyntheticFocus(pid);
    clickTitleBar(pid, window);
    makeKey(pid, window, KeyFocus::given);
    return;
  }
  try {
    makeKey(pid, window, KeyFocus::given);
  } catch (const TolkaError& error) {
    if (!isAddressedInputFailure(error)) throw;
    return titleBarRoute(pid, window, app, calc, bare, MakeKeyAfter::always);
  }
  if (frontPID() == pid) return;
  const std::optional<platform::Element> focused = axElement(app, "AXFocusedUIElement");
  // The window is key, but no control in it has focus, so keys would have no field to land in.
  if (!focused || same(focused, window.element)) {
    return titleBarRoute(pid, window, app, calc, bare, MakeKeyAfter::onlyForCalc);
  }
  // Bare keys follow the application's focus, so in Calc the focused control must belong to this
  // very window.
  if (bare && calc && !same(axElement(*focused, "AXWindow"), window.element)) {
    throw TolkaError{kCalcUnconfirmedMessage};
  }
}

}  // namespace tolka
