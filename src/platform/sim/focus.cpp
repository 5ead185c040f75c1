// Who is in front on the simulated Mac. The window server's active app (its menu bar) and keyboard focus
// (where hardware keys go, with the key window) move first; the system-wide focused application and the
// workspace's frontmost application follow, each after its own lag, as on the platform, where each learns
// of an activation by a message of its own. Inside each app: its key and main windows, and the keyboard
// focus inside each window.
#include "platform/sim/state.h"

namespace tolka::sim {

namespace {

// The focus changes kept for inspection; the hook sees every one.
constexpr std::size_t kKeptFocusChanges = 256;

// An empty subrole counts as a standard window. A dialog, for example, can become key but not
// main.
bool canBeMain(const NodeState& window) {
  return window.role == "AXWindow" && (window.subrole.empty() || window.subrole == "AXStandardWindow");
}

}  // namespace

// Falls back in steps: the menu opened last, the key window's first responder, the key window,
// then the application itself, whose element has id 0.
ElementKey World::State::focusedElementOf(const AppState& a) const {
  // An open menu tracks the keyboard.
  if (!a.openMenus.empty()) return {a.pid, a.openMenus.back()};
  if (!a.focusedWindow) return {a.pid, 0};
  const NodeState& w = nodes.at(a.focusedWindow);
  // A destroyed first responder is passed over, but its node must still be in the table, or at()
  // throws.
  if (w.firstResponder && !nodes.at(w.firstResponder).destroyed) return {a.pid, w.firstResponder};
  return {a.pid, a.focusedWindow};
}

// `before` has to be taken ahead of the change. Nothing is posted when the answer is the same, as
// when only the main window moved or an open menu holds the focus on both sides.
void World::State::announceFocus(const AppState& a, const ElementKey& before) {
  const ElementKey now = focusedElementOf(a);
  if (!(now == before)) post(now, "AXFocusedUIElementChanged");
}

// The list keeps the stacking order of `order`. Minimized windows are included, so a caller that
// wants a usable window must filter them out, as dropWindowFocus() does.
std::vector<std::uint64_t> World::State::windowsOf(const AppState& a, Sheets sheets) const {
  std::vector<std::uint64_t> list;
  for (std::uint32_t number : order) {
    const WindowRecord& r = windows.at(number);
    // A window on another desktop has no element until that desktop is visited.
    if (r.owner != a.pid || !r.node || r.space != currentSpace) continue;
    const NodeState& n = nodes.at(r.node);
    if (n.destroyed) continue;
    if (n.role == "AXWindow" || (sheets == Sheets::included && n.role == "AXSheet")) list.push_back(r.node);
  }
  return list;
}

// The caller holds the mutex. Without a lag the change runs at once under that lock; otherwise it
// runs later and the lock is taken for it. Either way `change` must not lock, and it should
// capture a pid and look the app up again, since the app may be gone by then.
void World::State::afterLag(double seconds, std::function<void()> change) {
  if (seconds <= 0) return change();
  world.after(seconds, [this, change = std::move(change)] {
    std::lock_guard<std::mutex> guard(mutex);
    change();
  });
}

// Pairs the pid with the window server's number for the window, not its element id; 0 means no key
// window.
KeyFocus World::State::keyFocusOf(const AppState& a) const {
  return {a.pid, a.focusedWindow ? nodes.at(a.focusedWindow).window : 0u};
}

// The new focus is stored before the hook and the notice run, so both find it in place. The hook
// is called with the state's mutex held and must not call World functions that lock it. The 257th
// kept change pushes out the oldest.
void World::State::moveKeyFocus(KeyFocus to) {
  if (keyFocus == to) return;
  const FocusChange change{platform::uptime(), keyFocus, to, focusLossCode, settingUp};
  keyFocus = to;
  focusChanges.push_back(change);
  if (focusChanges.size() > kKeptFocusChanges) focusChanges.erase(focusChanges.begin());
  if (onFocusChange) onFocusChange(change);
  noticeFocusChange(change);
}

// A background app may change its key window freely; the keyboard moves only when that app already
// owns it.
void World::State::followKeyWindow(const AppState& a) {
  if (keyFocus.owner == a.pid) moveKeyFocus(keyFocusOf(a));
}

// A window becomes key without becoming main. Another element becomes first responder of its
// enclosing window, which then becomes key; an element in no window changes nothing.
void World::State::focusInApp(NodeState& n) {
  AppState& a = apps.at(n.key.pid);
  if (n.role == "AXWindow") return focusWindow(a, n.key.id, Becomes::key);
  const std::uint64_t w = windowOf(n);
  if (!w) return;
  const ElementKey before = focusedElementOf(a);
  // Set before the window switch and after `before` was read, so that one announcement covers both
  // changes.
  nodes.at(w).firstResponder = n.key.id;
  if (a.focusedWindow != w) {
    a.focusedWindow = w;
    post({a.pid, w}, "AXFocusedWindowChanged");
  }
  announceFocus(a, before);
  followKeyWindow(a);
}

// The change inside the app is immediate. If the keyboard belongs to another app, this app's
// FocusWrite decides what follows: nothing, a full activation, or a move of the keyboard focus
// alone that leaves the active app as it was.
void World::State::focusElement(NodeState& n) {
  focusInApp(n);
  const AppState& a = apps.at(n.key.pid);
  const FocusWrite write = a.focusWrite;
  if (keyFocus.owner == a.pid || write.effect == FocusWrite::Effect::staysInApp) return;
  afterLag(write.delay, [this, pid = a.pid, write] {
    const AppState* target = app(pid);
    // Checked again because during the delay the app may have quit or gained the keyboard some
    // other way.
    if (!target || !target->alive || keyFocus.owner == pid) return;
    if (write.effect == FocusWrite::Effect::activates) return activate(pid);
    moveKeyFocus(keyFocusOf(*target));
  });
}

// Posts the main window change, then the key window change, then the focused element. A dialog
// given keyAndMain becomes key while the main window stays what it was.
void World::State::focusWindow(AppState& a, std::uint64_t w, Becomes becomes) {
  const ElementKey before = focusedElementOf(a);
  if (becomes == Becomes::keyAndMain && canBeMain(nodes.at(w)) && a.mainWindow != w) {
    a.mainWindow = w;
    post({a.pid, w}, "AXMainWindowChanged");
  }
  if (a.focusedWindow != w) {
    a.focusedWindow = w;
    post({a.pid, w}, "AXFocusedWindowChanged");
  }
  announceFocus(a, before);
  followKeyWindow(a);
}

void World::State::dropWindowFocus(AppState& a, std::uint64_t w) {
  const ElementKey before = focusedElementOf(a);
  // Finds the frontmost unminimized window other than `w`, or 0. Sheets are not considered, and a
  // dialog qualifies as key but not as main.
  auto next = [&](bool mainOnly) -> std::uint64_t {
    for (std::uint64_t id : windowsOf(a, Sheets::excluded)) {
      const NodeState& candidate = nodes.at(id);
      const WindowRecord* r = record(candidate.window);
      if (id != w && r && !r->minimized && (!mainOnly || canBeMain(candidate))) return id;
    }
    return 0;
  };
  // With no replacement the id is 0, so the notification is posted on the application element.
  if (a.mainWindow == w) {
    a.mainWindow = next(true);
    post({a.pid, a.mainWindow}, "AXMainWindowChanged");
  }
  if (a.focusedWindow == w) {
    a.focusedWindow = next(false);
    post({a.pid, a.focusedWindow}, "AXFocusedWindowChanged");
  }
  announceFocus(a, before);
  followKeyWindow(a);
}

void World::State::activateWindowServer(std::optional<pid_t> pid) {
  AppState* a = pid ? app(*pid) : nullptr;
  if (pid && (!a || !a->alive)) return;
  // For an app that is already active the notices are skipped, but the steps below still raise its
  // windows and bring the keyboard back to it.
  if (active != pid) {
    if (AppState* old = active ? app(*active) : nullptr; old && old->alive) {
      // Menu tracking ends when another app activates.
      closeMenus(*old);
      post({old->pid, 0}, "AXApplicationDeactivated");
    }
    active = pid;
    if (a) {
      // Erasing first keeps the list free of duplicates: with A, B, C in it, activating C gives C,
      // A, B.
      std::erase(recentlyActive, a->pid);
      recentlyActive.insert(recentlyActive.begin(), a->pid);
      post({a->pid, 0}, "AXApplicationActivated");
    }
  }
  if (!a) return moveKeyFocus({});
  if (settingUp)
    a->believesActive = true;
  else
    tellActive(*a);
  showSpaceOf(*a);
  // Activation brings the main and key windows forward, the key one in front.
  if (a->mainWindow) raise(nodes.at(a->mainWindow).window);
  if (a->focusedWindow && a->focusedWindow != a->mainWindow) raise(nodes.at(a->focusedWindow).window);
  moveKeyFocus(keyFocusOf(*a));
}

// `frontmost` changes before either notice goes out, and the old app's deactivation is reported
// ahead of the new app's activation.
void World::State::setWorkspaceFront(std::optional<pid_t> pid) {
  if (frontmost == pid) return;
  const std::optional<pid_t> old = frontmost;
  frontmost = pid;
  if (old) notifyWorkspace(platform::NSWorkspaceDidDeactivateApplicationNotification, app(*old));
  if (pid) notifyWorkspace(platform::NSWorkspaceDidActivateApplicationNotification, app(*pid));
}

// Three steps run after separate lags. With lags of 0, 0.1 and 0.2 seconds, the keyboard moves
// now, the system-wide focused application changes at 0.1 and the workspace's front app at 0.2; in
// between they disagree.
void World::State::activate(pid_t pid) {
  AppState* a = app(pid);
  if (!a || !a->alive) return;
  if (a->hidden) setHidden(*a, false);
  // Counted before any step runs, so that the notices and the workspace's reports know what is due.
  ++keyFocusStepsDue;
  ++workspaceStepsDue;
  afterLag(lags.keyFocus, [this, pid] {
    activateWindowServer(pid);
    // Lowered even if the app has died meanwhile, since otherwise the count would never return to
    // zero.
    --keyFocusStepsDue;
    releaseReports();
  });
  afterLag(lags.focusedApplication, [this, pid] {
    const AppState* now = app(pid);
    if (now && now->alive) focusedApplication = pid;
  });
  afterLag(lags.workspace, [this, pid] {
    const AppState* now = app(pid);
    if (now && now->alive) setWorkspaceFront(pid);
    --workspaceStepsDue;
    releaseNotices();
  });
}

// Skips the lags, so the three views of who is in front agree on return. `settingUp` is raised
// just for the window server step, where it marks the focus change and sets the app's belief
// directly.
void World::State::activateAtOnce(std::optional<pid_t> pid) {
  if (AppState* a = pid ? app(*pid) : nullptr; a && a->hidden) setHidden(*a, false);
  settingUp = true;
  activateWindowServer(pid);
  settingUp = false;
  focusedApplication = pid;
  setWorkspaceFront(pid);
}

// The clearing steps come before the next app's activation. With zero lags they run right here;
// the other way round they would wipe out the app just brought forward.
void World::State::resign() {
  ++workspaceStepsDue;
  activateWindowServer(std::nullopt);
  afterLag(lags.focusedApplication, [this] { focusedApplication.reset(); });
  afterLag(lags.workspace, [this] {
    setWorkspaceFront(std::nullopt);
    --workspaceStepsDue;
    releaseNotices();
  });
  activateFrontWindowOwner();
}

void World::State::setHidden(AppState& a, bool hidden) {
  if (a.hidden == hidden) return;
  a.hidden = hidden;
  post({a.pid, 0}, hidden ? "AXApplicationHidden" : "AXApplicationShown");
  notifyWorkspace(hidden ? platform::NSWorkspaceDidHideApplicationNotification
                         : platform::NSWorkspaceDidUnhideApplicationNotification,
                  &a);
  if (hidden && active == a.pid) resign();
}

// An app can own the keyboard without being active, after a focus write that moved the keyboard
// alone. Then the keyboard goes to nobody and no other app is activated.
void World::State::quitFront(AppState& a, bool seen) {
  removeWindowRecord(a.helperWindow);
  if (seen) notifyWorkspace(platform::NSWorkspaceDidTerminateApplicationNotification, &a);
  if (active == a.pid) return resign();
  if (keyFocus.owner == a.pid) moveKeyFocus({});
}

void World::State::activateFrontWindowOwner() {
  for (std::uint32_t number : order) {
    const WindowRecord& r = windows.at(number);
    const AppState* owner = app(r.owner);
    if (r.layer == 0 && r.node && isOnScreen(r) && owner &&
        owner->policy == platform::NSApplicationActivationPolicyRegular) {
      // Returns straight after activating, because with no lag the activation raises windows and
      // may reorder the list this loop walks.
      activate(r.owner);
      return;
    }
  }
}

void World::State::setMinimized(NodeState& n, bool minimized) {
  WindowRecord* r = record(n.window);
  if (n.role != "AXWindow" || !r || r->minimized == minimized) return;
  AppState& a = apps.at(n.key.pid);
  // Set before dropWindowFocus() looks for a successor, which skips minimized windows. Restoring a
  // window makes it key and main in its app but does not activate the app.
  r->minimized = minimized;
  if (minimized) {
    sendBack(n.window);
    post(n.key, "AXWindowMiniaturized");
    dropWindowFocus(a, n.key.id);
  } else {
    raise(n.window);
    post(n.key, "AXWindowDeminiaturized");
    focusWindow(a, n.key.id, Becomes::keyAndMain);
  }
}

AppState* World::State::systemWideTarget() { return focusedApplication ? app(*focusedApplication) : nullptr; }

AXError World::State::readSystemWide(const std::string& name, AXAny& out) const {
  const AppState* a = focusedApplication ? app(*focusedApplication) : nullptr;
  if (!a || !a->alive) return platform::kAXErrorNoValue;
  // A name other than AXFocusedApplication is answered with the focused app's focused element.
  // This comes before the Chromium check, so that setting leaves element reads working.
  if (name != "AXFocusedApplication") return read(a->element, "AXFocusedUIElement", out);
  if (a->chromiumFamily && focusedApplicationFailsForChromium) return platform::kAXErrorNoValue;
  out = Element(ElementKey{a->pid, 0});
  return platform::kAXErrorSuccess;
}

// The world's and apps' handles on focus.

KeyFocus World::keyFocus() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->keyFocus;
}

std::optional<pid_t> World::focusedApplication() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->focusedApplication;
}

// Steps already scheduled keep their old times; the new lags count from the next activation or
// resignation.
void World::setFrontLags(FrontLags lags) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->lags = lags;
}

void World::setFocusedApplicationFailsForChromium(bool fails) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->focusedApplicationFailsForChromium = fails;
}

void World::setFocusLossCode(int code) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->focusLossCode = code;
}

std::vector<FocusChange> World::focusChanges() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->focusChanges;
}

// Replaces the previous hook; an empty function turns it off.
void World::onFocusChange(std::function<void(const FocusChange&)> hook) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->onFocusChange = std::move(hook);
}

void World::deactivateAll() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->activateAtOnce(std::nullopt);
}

std::optional<pid_t> World::frontmost() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->frontmost;
}

void App::activate() {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.activateAtOnce(pid_);
}

// Takes the lagged path, unlike activate() above, so with nonzero lags the app is not yet in front
// on return.
void App::requestActivation() {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.activate(pid_);
}

void App::setFocusWrite(FocusWrite write) {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.app(pid_)->focusWrite = write;
}

}  // namespace tolka::sim
