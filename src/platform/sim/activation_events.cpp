// Events another process addresses to an application to change which of its windows is key: AppKit's
// own activation events (type 13) and a left click addressed to a window, taken on the app's main
// thread when their turn comes.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - An event counts as another process's when field 41 names a process other than the window server;
//   the seller's hardware events carry none.
// - The synthetic activation (subtype 1 in field 7) names its window by number in field 51; a number
//   that is not one of the app's own windows or sheets changes nothing. The app's SyntheticActivation
//   variant says what it does: ignored (the default) nothing; honoured makes the window the app's key
//   and main window (the window server moves nothing: no keyboard focus, no order) and the app believes
//   it is active; windowOnly the same with the window itself focused, no control inside it.
// - AppKit takes the activation inside its event dispatch: an honoured one is main-thread work of
//   `activationDelay`, at whose end it takes effect, so what arrived after it is taken after its effect.
// - A minimised window takes none of it: it stays minimised, not key, and the app's belief unchanged.
// - The deactivation (subtype 2) is taken by the same variants, at once: the app no longer believes it
//   is active, and keeps its key and main windows, as an inactive app still reports them.
// - A left mouse-down from another process that is a first mouse (first_mouse.cpp) makes its window
//   the app's key and main window (AddressedClick::makesKey, the default); while the window server's
//   active app is another, it also brings the window to the front of the window server's order
//   (ordersFront), or also asks the window server to activate the app (activatesApp); or, while the app
//   is inactive, it changes no window (leavesKey). The app's belief that it is active does not change by
//   the click.
#include "platform/sim/app_model.h"

namespace tolka::sim {

namespace {

constexpr std::int64_t kActivationSubtype = 1;
constexpr std::int64_t kDeactivationSubtype = 2;

// Where the keyboard focus sits in a window made key: where the window keeps it, or on the window itself.
enum class FocusIn { itsControl, windowItself };

void makeKeyWindow(World::State& s, AppState& a, std::uint64_t window, FocusIn focus) {
  if (focus == FocusIn::windowItself) {
    const ElementKey before = s.focusedElementOf(a);
    s.nodes.at(window).firstResponder = 0;
    s.announceFocus(a, before);
  }
  s.focusWindow(a, window, Becomes::keyAndMain);
}

// A minimised window stays in the Dock: the activation neither makes it key nor brings it back.
bool takesActivation(World::State& s, std::uint64_t window) {
  const WindowRecord* r = s.record(s.nodes.at(window).window);
  return r && !r->minimized;
}

}  // namespace

std::uint64_t ownWindow(const World::State& s, const AppState& a, std::int64_t number) {
  if (number <= 0 || number > UINT32_MAX) return 0;
  const auto found = s.windows.find(static_cast<std::uint32_t>(number));
  if (found == s.windows.end() || found->second.owner != a.pid || !found->second.node) return 0;
  const NodeState* w = s.find({a.pid, found->second.node});
  return w && (w->role == "AXWindow" || w->role == "AXSheet") ? found->second.node : 0;
}

std::uint64_t namedWindow(const World::State& s, const AppState& a, const EventRecord& e) {
  return ownWindow(s, a, e.integer(kWindowNumberField));
}

bool postedByProcess(const World::State& s, const EventRecord& e) {
  const std::int64_t source = e.integer(platform::kCGEventSourceUnixProcessID);
  return source != 0 && source != s.windowServerPid;
}

void takeActivation(World::State& s, AppState& a, const EventRecord& e) {
  const SyntheticActivation how = a.variants.activation;
  if (how == SyntheticActivation::ignored || !postedByProcess(s, e)) return;
  const std::int64_t subtype = e.integer(platform::kCGMouseEventSubtype) & 0xFFFF;
  if (subtype == kDeactivationSubtype) {
    a.believesActive = false;
    return;
  }
  if (subtype != kActivationSubtype) return;
  const std::int64_t number = e.integer(kWindowNumberField);
  auto honour = [number, how](World::State& state, AppState& app) {
    const std::uint64_t window = ownWindow(state, app, number);
    if (!window || !takesActivation(state, window)) return;
    makeKeyWindow(state, app, window,
                  how == SyntheticActivation::windowOnly ? FocusIn::windowItself : FocusIn::itsControl);
    app.believesActive = true;
  };
  if (a.variants.adversarialOvertakenActivation) {
    s.afterLag(a.variants.activationDelay, [&s, pid = a.pid, honour] {
      AppState* app = s.app(pid);
      if (app && app->alive) honour(s, *app);
    });
    return;
  }
  s.workOnMain(a, a.variants.activationDelay,
               [honour](World::State& state, AppState& app, std::vector<Work>&) { honour(state, app); });
}

void takeAddressedClick(World::State& s, AppState& a, std::uint64_t window) {
  const AddressedClick does = a.variants.addressedClick;
  if (does == AddressedClick::leavesKey && s.active != a.pid) return;
  makeKeyWindow(s, a, window, FocusIn::itsControl);
  if (s.active == a.pid) return;
  if (does != AddressedClick::makesKey) s.raise(s.nodes.at(window).window);
  if (does == AddressedClick::activatesApp) s.activate(a.pid);
}

}  // namespace tolka::sim
