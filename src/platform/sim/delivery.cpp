// Applications taking the events delivered to them, as AppKit hands them on. An event waits its turn on
// the app's main thread, behind the requests and events that came before it (a hung app holds it, and
// takes it with the backlog on recovery). Focus notices tell the app whether it is active. A left
// button goes to the window the event names and to the control under the point in that window; keys go
// to an open menu of the app (menu_keys.cpp), else to the focused control of the app's key window, only
// while the app believes it is active, after its menus' key equivalents (key_equivalents.cpp).
//
// Where the platform's documentation leaves a point open, what this model chose:
// - The event's window number (field 51) picks the window when it names one of the app's own, also one
//   that others cover; otherwise the app's front window under the pointer takes the event. The fields
//   91 and 92 are the window server's: the app does not look at them. The window
//   location, when the event has one, is the point within that window; else the screen location is.
// - The control that took a left button's press takes its release: a release inside it completes the
//   click (a button is pressed as "AXPress" presses it), one outside does nothing. A disabled control
//   takes no press. A press whose click count is 2 released with count 2 makes a double click. The
//   right button going down shows the context menu of the element under it, or of the nearest element
//   it lies in that has one; the right and other buttons press nothing.
// - A release pairs with its press by the event number (field 0), which the documentation says a
//   mouse-down and its mouse-up share: a release that carries another number belongs to no press the
//   app holds and is dropped, and the press waits for its own.
// - A left press that is a first mouse reaches its control only where the control accepts it; see
//   first_mouse.cpp.
// - A release whose click count is 0 ends the press and completes no click: no press, no single-click
//   action, no double click. That is how a background table is told that the first press of a double
//   click was none: the press selected the row, and the release does not act on it.
// - A key event that carries no string of its own types what its key code and flags type on the current
//   layout, with dead keys off; so does every key event for an app that translates key codes
//   (KeyText). An app with a cap on the string takes only its first units (a character cut in two
//   leaves a half that reads as U+FFFD).
// - The window server tells an app of its activation by an event on the app's main thread, taken in
//   turn behind what the app has not handled; a scene's set-up tells it at once.
// - An app believes it is active from its activation by the window server or a focus notice of gain
//   (0x8000 in the low 16 bits of field 64), and inactive only from a notice of loss (0x4000 or
//   0x1000): another app's activation tells it nothing by itself. A type-21 event that another process
//   (not the window server) posted counts as a notice too; without a code in field 64 its code is its
//   AppKit subtype (field 7).
// - Synthetic activations and addressed clicks from another process: see activation_events.cpp. An
//   app whose PostedMouse variant is `ignored` takes no mouse event another process posted.
#include <utility>

#include "platform/sim/app_model.h"
#include "platform/sim/control_model.h"
#include "platform/sim/drags.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/text.h"

namespace tolka::sim {

namespace {

constexpr platform::CGEventType kNoticeType = 21;
constexpr platform::CGEventField kNoticeCodeField = 64;

void takeNotice(const World::State& s, AppState& a, const EventRecord& e) {
  std::int64_t code = e.integer(kNoticeCodeField) & 0xFFFF;
  if (code == 0 && postedByProcess(s, e)) code = e.integer(platform::kCGMouseEventSubtype) & 0xFFFF;
  if (code == kFocusGainCode) a.believesActive = true;
  if (code == kFocusLossCode || code == kFocusLossCodeOther) a.believesActive = false;
}

std::uint32_t modifierState(platform::CGEventFlags flags) {
  std::uint32_t state = 0;
  if (flags & platform::kCGEventFlagMaskShift) state |= KeyboardLayout::kShift;
  if (flags & platform::kCGEventFlagMaskAlternate) state |= KeyboardLayout::kOption;
  if (flags & platform::kCGEventFlagMaskCommand) state |= KeyboardLayout::kCommand;
  return state;
}

std::u16string keyText(const World::State& s, const AppState& a, const EventRecord& e, std::uint16_t code) {
  if (e.unicode.empty() || a.variants.keyText == KeyText::translatesKeyCode) {
    return s.world.keyboard().typed(code, modifierState(e.flags));
  }
  return e.unicode.substr(0, a.variants.keyStringCap.value_or(std::u16string::npos));
}

void takeKey(World::State& s, AppState& a, const EventRecord& e, std::vector<Work>& later) {
  const auto code = static_cast<std::uint16_t>(e.integer(platform::kCGKeyboardEventKeycode));
  const std::u16string text = keyText(s, a, e, code);
  if (takeMenuKey(s, a, e, text, later)) return;
  if (!a.believesActive || !a.focusedWindow) return;
  if (takeKeyEquivalent(s, a, e, text, later)) return;
  const std::uint64_t focused = s.nodes.at(a.focusedWindow).firstResponder;
  NodeState* n = focused ? s.find({a.pid, focused}) : nullptr;
  if (!n || !isEnabled(s, *n) || !s.modelOf(*n).key) return;
  s.modelOf(*n).key(s, *n, {code, platform::fromUtf16(text), e.flags, e.type == platform::kCGEventKeyDown}, later);
}

std::uint64_t windowFor(const World::State& s, const AppState& a, const EventRecord& e) {
  if (const std::uint64_t named = namedWindow(s, a, e)) return named;
  for (std::uint32_t number : s.order) {
    const WindowRecord& r = s.windows.at(number);
    if (r.owner == a.pid && s.isOnScreen(r) && r.bounds.contains(e.location) && ownWindow(s, a, number)) {
      return r.node;
    }
  }
  return 0;
}

platform::Point pointIn(const World::State& s, std::uint64_t window, const EventRecord& e) {
  const std::optional<platform::Rect> frame = s.frameOf(s.nodes.at(window));
  if (!e.windowLocation || !frame) return e.location;
  return {frame->origin.x + e.windowLocation->x, frame->origin.y + e.windowLocation->y};
}

// The element under the point that takes clicks: the deepest one, or the nearest it lies in.
std::uint64_t clickTarget(const World::State& s, std::uint64_t window, platform::Point point) {
  for (std::uint64_t id = s.deepestAt(window, point);;) {
    const NodeState& n = s.nodes.at(id);
    if (s.modelOf(n).click || n.onDoubleClick) return id;
    if (id == window || !n.parent) return 0;
    id = *n.parent;
  }
}

std::int64_t clickCount(const EventRecord& e) { return e.integer(platform::kCGMouseEventClickState); }

// Whether a release belongs to the press the app holds.
bool pairsWithPress(const AppState& a, const EventRecord& up) {
  return up.integer(platform::kCGMouseEventNumber) == a.mouseDownNumber;
}

// Whether a release that ends its press inside the control completes a click.
bool completesClick(const World::State& s, const NodeState& n, const EventRecord& up, platform::Point point) {
  if (clickCount(up) == 0) return false;
  const std::optional<platform::Rect> frame = s.frameOf(n);
  return frame && frame->contains(point);
}

void takeMouse(World::State& s, AppState& a, const EventRecord& e, std::vector<Work>& later) {
  const bool down = e.type == platform::kCGEventLeftMouseDown;
  if (!down && e.type != platform::kCGEventLeftMouseUp) return;
  if (!down && !pairsWithPress(a, e)) return;
  const std::uint64_t window = windowFor(s, a, e);
  const platform::Point point = window ? pointIn(s, window, e) : e.location;
  if (down) {
    a.mouseDownCount = clickCount(e);
    a.mouseDownNumber = e.integer(platform::kCGMouseEventNumber);
    a.mouseTarget = window ? clickTarget(s, window, point) : 0;
    if (window && isFirstMouse(a, window)) {
      takeFirstMouse(s, a, e, window);
      if (a.mouseTarget && !acceptsFirstMouse(s, a, s.nodes.at(a.mouseTarget))) a.mouseTarget = 0;
    }
  }
  NodeState* n = a.mouseTarget ? s.find({a.pid, a.mouseTarget}) : nullptr;
  if (!down) a.mouseTarget = 0;
  if (!n || !isEnabled(s, *n)) {
    a.mouseTarget = 0;
    return;
  }
  if (!down && !completesClick(s, *n, e, point)) return;
  const ControlModel& model = s.modelOf(*n);
  const ClickInput click{point, platform::kCGMouseButtonLeft, static_cast<int>(clickCount(e)), down};
  if (model.click) model.click(s, *n, click, later);
  if (!down && a.mouseDownCount == 2 && clickCount(e) == 2 && n->onDoubleClick) later.push_back(n->onDoubleClick);
}

void takeRightMouse(World::State& s, AppState& a, const EventRecord& e) {
  const std::uint64_t window = windowFor(s, a, e);
  if (!window) return;
  for (std::uint64_t id = s.deepestAt(window, pointIn(s, window, e));;) {
    const NodeState& n = s.nodes.at(id);
    if (n.contextMenu) {
      NodeState& menu = s.nodes.at(n.contextMenu);
      if (!s.isOpen(menu)) s.openMenu(menu);
      return;
    }
    if (id == window || !n.parent || *n.parent == 0) return;
    id = *n.parent;
  }
}

void takeScroll(World::State& s, AppState& a, const EventRecord& e) {
  if (const std::uint64_t window = windowFor(s, a, e)) takeWheel(s, window, pointIn(s, window, e), e);
}

// The changes staged after so many key-downs run before the app takes its next event.
void countKey(AppState& a, std::vector<Work>& later) {
  for (auto& [remaining, change] : a.keyHooks) {
    if (--remaining == 0) later.push_back(std::move(change));
  }
  std::erase_if(a.keyHooks, [](const auto& hook) { return hook.first <= 0; });
}

}  // namespace

void appKitTake(World::State& s, AppState& a, const EventRecord& e, std::vector<Work>& later) {
  if (e.type == kNoticeType) return takeNotice(s, a, e);
  if (e.type == platform::NSEventTypeAppKitDefined) return takeActivation(s, a, e);
  if (e.type == platform::kCGEventKeyDown || e.type == platform::kCGEventKeyUp) return takeKey(s, a, e, later);
  if (a.variants.postedMouse == PostedMouse::ignored && postedByProcess(s, e)) return;
  if (s.drags->take(a, e)) return;
  if (e.type == platform::kCGEventRightMouseDown) return takeRightMouse(s, a, e);
  if (e.type == platform::kCGEventScrollWheel) return takeScroll(s, a, e);
  takeMouse(s, a, e, later);
}

namespace {

std::shared_ptr<Job> mainWork(const AppState& a, double seconds,
                              std::function<void(World::State&, AppState&, std::vector<Work>&)> take) {
  auto job = std::make_shared<Job>();
  job->delivery = true;
  job->key = {a.pid, 0};
  job->app = a.pid;
  job->latency = seconds;
  job->body = [take = std::move(take)](World::State& s, NodeState& element, std::vector<Work>& later) {
    take(s, *s.app(element.key.pid), later);
    return platform::kAXErrorSuccess;
  };
  return job;
}

}  // namespace

void World::State::queueOnMain(AppState& a, std::function<void(World::State&, AppState&, std::vector<Work>&)> take) {
  a.waiting.push_back(mainWork(a, a.latency, std::move(take)));
  pump(a);
}

void World::State::workOnMain(AppState& a, double seconds,
                              std::function<void(World::State&, AppState&, std::vector<Work>&)> take) {
  a.waiting.push_front(mainWork(a, seconds, std::move(take)));
  pump(a);
}

void World::State::takeEvent(pid_t pid, const EventRecord& event) {
  AppState* a = app(pid);
  if (!a || !a->alive) return;
  queueOnMain(*a, [event](World::State& s, AppState& target, std::vector<Work>& later) {
    s.appModelOf(target.pid).take(s, target, event, later);
    if (event.type == platform::kCGEventKeyDown) countKey(target, later);
  });
}

void World::State::tellActive(AppState& a) {
  queueOnMain(a, [](World::State&, AppState& target, std::vector<Work>&) { target.believesActive = true; });
}

bool App::believesActive() const {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.app(pid_)->believesActive;
}

void Node::onDoubleClick(Work reaction) {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.find(key_, Lookup::evenDestroyed)->onDoubleClick = std::move(reaction);
}

void App::afterKeys(int count, Work change) {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.app(pid_)->keyHooks.emplace_back(count, std::move(change));
}

}  // namespace tolka::sim
