/*
 * Turns scripted steps into hardware events queued on the world's clock. A step locks mutex_,
 * takes its start from begin(), builds its event records from the pointer and modifiers as the
 * script has left them, hands them to enter() and sets next_ for the step after it. The seller's
 * own state therefore runs ahead of the world: it describes the end of the script so far, while
 * the queued events may still lie in the future. What depends on the world at the moment of an
 * event, such as the window under a press or the app switcher's choice, is left to callbacks that
 * run after that event and lock the world's state.
 */
#include "platform/sim/seller.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/app_model.h"
#include "platform/sim/state.h"
#include "platform/text.h"
#include "platform/workspace.h"

namespace tolka::sim {

namespace {

using platform::CGEventFlags;
using platform::CGKeyCode;

constexpr platform::CGEventFlags kCommand = platform::kCGEventFlagMaskCommand;

// The layout's modifier state for flags held.
std::uint32_t layoutState(CGEventFlags flags) {
  // Control and fn have no bit here, so a key pressed with either held is looked up in the layout
  // as if it were not.
  std::uint32_t state = 0;
  if (flags & platform::kCGEventFlagMaskShift) state |= KeyboardLayout::kShift;
  if (flags & platform::kCGEventFlagMaskAlternate) state |= KeyboardLayout::kOption;
  if (flags & kCommand) state |= KeyboardLayout::kCommand;
  return state;
}

// What a hardware event's flags hold beside the modifiers: the non-coalesced bit, and the bit of the
// side each held modifier was pressed on (the seller's are the left-hand keys).
CGEventFlags hardwareFlags(CGEventFlags held) {
  // With shift alone held this adds 0x102 to the flags: 0x100 and shift's left-hand bit 0x2. Fn
  // has no entry in the table and adds no side bit.
  constexpr CGEventFlags kNonCoalesced = 0x100;
  static const std::pair<CGEventFlags, CGEventFlags> kLeftSide[] = {{platform::kCGEventFlagMaskControl, 0x1},
                                                                    {platform::kCGEventFlagMaskShift, 0x2},
                                                                    {kCommand, 0x8},
                                                                    {platform::kCGEventFlagMaskAlternate, 0x20}};
  CGEventFlags flags = held | kNonCoalesced;
  for (const auto& [modifier, side] : kLeftSide) {
    if (held & modifier) flags |= side;
  }
  return flags;
}

// The way back from layoutState, for shift and option only, the two modifiers type() presses by
// itself.
CGEventFlags flagsOf(std::uint32_t layoutState) {
  CGEventFlags flags = 0;
  if (layoutState & KeyboardLayout::kShift) flags |= platform::kCGEventFlagMaskShift;
  if (layoutState & KeyboardLayout::kOption) flags |= platform::kCGEventFlagMaskAlternate;
  return flags;
}

// The active app is left out, so a single Tab already lands on another app.
bool switchable(const World::State& s, pid_t pid) {
  const AppState* a = s.app(pid);
  return a && a->alive && a->policy == platform::NSApplicationActivationPolicyRegular && s.active != pid;
}

// The app switcher's choice after `tabs` Tabs: back through the apps by their last activation, then
// those never active, in launch order.
std::optional<pid_t> switchTarget(const World::State& s, int tabs) {
  // An app in both lists is taken once, at its place in the activation order; the launch order
  // only fills in the rest.
  std::vector<pid_t> candidates;
  for (pid_t pid : s.recentlyActive) {
    if (switchable(s, pid)) candidates.push_back(pid);
  }
  for (pid_t pid : s.launchOrder) {
    if (switchable(s, pid) && std::find(candidates.begin(), candidates.end(), pid) == candidates.end()) {
      candidates.push_back(pid);
    }
  }
  if (candidates.empty()) return std::nullopt;
  // The choice wraps round: with three candidates, Tabs 1, 2 and 3 pick indexes 0, 1 and 2, and
  // Tab 4 picks 0 again. `tabs` must be at least 1, which flagsChange checks before it asks.
  return candidates[static_cast<std::size_t>(tabs - 1) % candidates.size()];
}

// A press on a window: the window server activates its app, or gives it the keyboard back.
void activateUnder(World& world, platform::Point point) {
  World::State& s = world.state();
  std::lock_guard<std::mutex> guard(s.mutex);
  const WindowRecord* under = s.windowAt(point);
  const AppState* owner = under ? s.app(under->owner) : nullptr;
  if (!owner || !owner->alive || owner->policy != platform::NSApplicationActivationPolicyRegular) return;
  // A press that closes another app's menu activates nothing.
  if (menuTakingHardware(s)) return;
  // Both conditions are needed: an active app whose keyboard focus has gone to another process is
  // activated again, to get the focus back.
  if (s.active == owner->pid && s.keyFocus.owner == owner->pid) return;
  s.activate(owner->pid);
}

}  // namespace

// The pointer starts at the centre of the first display, so the world must have a display before
// its seller is made.
Seller::Seller(World& world) : world_(world) {
  World::State& s = world.state();
  std::lock_guard<std::mutex> guard(s.mutex);
  const platform::Rect screen = s.displays.front().bounds.rect();
  pointer_ = {screen.midX(), screen.midY()};
}

// Matches exactly one flag; a combination such as shift and command together throws. The table is
// static, so type() can keep pointers to its entries.
const Seller::Modifier& Seller::modifierOf(CGEventFlags flag) {
  static const Modifier kModifiers[] = {{kCommand, 55},
                                        {platform::kCGEventFlagMaskControl, 59},
                                        {platform::kCGEventFlagMaskAlternate, 58},
                                        {platform::kCGEventFlagMaskShift, 56},
                                        {platform::kCGEventFlagMaskSecondaryFn, 63}};
  for (const Modifier& m : kModifiers) {
    if (m.flag == flag) return m;
  }
  throw std::invalid_argument("not a modifier flag: " + std::to_string(flag));
}

// Keeps a step out of the past: with next_ at 5.0 and the clock at 7.2 the step starts at 7.2. It
// takes no lock itself, because the steps call it with mutex_ held and that mutex is not
// recursive.
double Seller::begin() const { return std::max(next_, platform::uptime()); }

double Seller::time() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return begin();
}

Seller& Seller::at(double uptime) {
  std::lock_guard<std::mutex> guard(mutex_);
  // May go back before steps already queued. Events still carry the pointer and modifiers in the
  // order of the calls, not of their times.
  next_ = uptime;
  return *this;
}

Seller& Seller::wait(double seconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Counts from begin(), so consecutive waits add up, and a wait after an idle stretch counts from
  // now.
  next_ = begin() + seconds;
  return *this;
}

EventRecord Seller::hardware(platform::CGEventType type) const {
  EventRecord e;
  e.type = type;
  e.location = pointer_;
  e.flags = hardwareFlags(held_);
  e.integers[platform::kCGEventSourceStateID] = platform::kCGEventSourceStateHIDSystemState;
  return e;
}

EventRecord Seller::key(platform::CGEventType type, CGKeyCode code, const std::optional<KeyboardLayout>& layout) const {
  EventRecord e = hardware(type);
  e.integers[platform::kCGKeyboardEventKeycode] = code;
  // The text follows the modifiers held at this point of the script, so held_ must be up to date
  // before the call. A dead key, or no layout, leaves the event with its key code and no text.
  const KeyboardLayout::Output* typed = layout ? layout->output(code, layoutState(held_)) : nullptr;
  if (typed && !typed->dead) e.unicode = typed->text;
  return e;
}

void Seller::enter(double time, EventRecord event, Seen seen, std::function<void()> then) {
  World& world = world_;
  // The event's contents are fixed when the step is scripted, but its timestamp is taken as it
  // enters. `then` runs once the input call has returned, so what it changes comes after the
  // event.
  world.at(time, [&world, event, seen, then = std::move(then)]() mutable {
    event.timestamp = platform::uptimeNanoseconds();
    if (seen == Seen::byTaps) {
      world.input(event);
    } else {
      world.inputUnseen(event);
    }
    if (then) then();
  });
}

void Seller::flagsChange(double time, const Modifier& modifier, Goes goes) {
  // Changed before the event is built, so a key-down carries its own flag and a key-up no longer
  // does.
  held_ = goes == Goes::down ? held_ | modifier.flag : held_ & ~modifier.flag;
  EventRecord e = hardware(platform::kCGEventFlagsChanged);
  e.integers[platform::kCGKeyboardEventKeycode] = modifier.code;
  std::function<void()> then;
  // The app switcher acts as command comes up after Tabs.
  if (modifier.flag == kCommand && goes == Goes::up && tabs_ > 0) {
    // The count is copied because tabs_ is reset just below, long before this runs. The target is
    // chosen from the activation order as it stands when command comes up.
    then = [&world = world_, tabs = tabs_] {
      World::State& s = world.state();
      std::lock_guard<std::mutex> guard(s.mutex);
      if (const std::optional<pid_t> next = switchTarget(s, tabs)) s.activate(*next);
    };
  }
  if (modifier.flag == kCommand) tabs_ = 0;
  enter(time, std::move(e), Seen::byTaps, std::move(then));
}

double Seller::keystroke(double time, CGKeyCode code, double hold, const std::optional<KeyboardLayout>& layout,
                         Seen seen) {
  // Counted once per keystroke; auto-repeats of a held Tab do not add to it.
  if (code == kTab && (held_ & kCommand)) ++tabs_;
  const double up = time + hold;
  enter(time, key(platform::kCGEventKeyDown, code, layout), seen);
  for (int n = 0;; ++n) {
    // Holding for 1.0 second gives seven repeats, from 0.375 to 0.915 after the key-down. The
    // default hold of 0.03 gives none, and a repeat due exactly at the key-up is dropped.
    const double repeat = time + kRepeatDelay + n * kRepeatInterval;
    if (repeat >= up) break;
    EventRecord e = key(platform::kCGEventKeyDown, code, layout);
    e.integers[platform::kCGKeyboardEventAutorepeat] = 1;
    enter(repeat, std::move(e), seen);
  }
  enter(up, key(platform::kCGEventKeyUp, code, layout), seen);
  return up;
}

Seller& Seller::type(const std::string& text, double interval) {
  // The layout is read once, as the step is scripted; a switch of layout before the events enter
  // does not change the keys or the text they carry.
  const std::optional<KeyboardLayout> layout = world_.keyboard().current();
  if (!layout) throw std::invalid_argument("there is no keyboard layout to type with");
  // All characters are looked up before the first event is queued, since a throw from the loop
  // below would leave half the text in the world's queue.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> keys;
  for (char16_t c : platform::toUtf16(text)) {
    const std::u16string character(1, c == u'\n' ? u'\r' : c);
    const auto found = layout->keyFor(character);
    if (!found) {
      throw std::invalid_argument("no key of the " + layout->name + " layout types \"" +
                                  platform::fromUtf16(character) + "\"");
    }
    keys.push_back(*found);
  }
  std::lock_guard<std::mutex> guard(mutex_);
  double start = begin();
  for (const auto& [code, state] : keys) {
    std::vector<const Modifier*> pressed;
    for (CGEventFlags flag : {platform::kCGEventFlagMaskShift, platform::kCGEventFlagMaskAlternate}) {
      // A modifier the script already holds is neither pressed nor released here, so it is still
      // down after the text.
      if ((flagsOf(state) & flag) && !(held_ & flag)) pressed.push_back(&modifierOf(flag));
    }
    double t = start;
    for (const Modifier* m : pressed) {
      flagsChange(t, *m, Goes::down);
      t += kStep;
    }
    t = keystroke(t, code, kKeyHold, layout, Seen::byTaps);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
      t += kStep;
      flagsChange(t, **it, Goes::up);
    }
    // With the default interval a plain letter is done after 0.04 and the next starts at 0.08.
    // With an interval of 0.03 a shifted letter takes longer than that: shift down at 0, key at
    // 0.01 to 0.04, shift up at 0.05, next start at 0.06.
    start = std::max(start + interval, t + kStep);
  }
  next_ = start;
  return *this;
}

Seller& Seller::press(CGKeyCode code, double hold) {
  const std::optional<KeyboardLayout> layout = world_.keyboard().current();
  std::lock_guard<std::mutex> guard(mutex_);
  next_ = keystroke(begin(), code, hold, layout, Seen::byTaps) + kStep;
  return *this;
}

Seller& Seller::unseenPress(CGKeyCode code) {
  const std::optional<KeyboardLayout> layout = world_.keyboard().current();
  std::lock_guard<std::mutex> guard(mutex_);
  next_ = keystroke(begin(), code, kKeyHold, layout, Seen::unseen) + kStep;
  return *this;
}

Seller& Seller::modifierDown(CGEventFlags modifier) {
  const Modifier& m = modifierOf(modifier);
  std::lock_guard<std::mutex> guard(mutex_);
  if (held_ & modifier) return *this;
  const double t = begin();
  flagsChange(t, m, Goes::down);
  next_ = t + kStep;
  return *this;
}

Seller& Seller::modifierUp(CGEventFlags modifier) {
  const Modifier& m = modifierOf(modifier);
  std::lock_guard<std::mutex> guard(mutex_);
  if (!(held_ & modifier)) return *this;
  const double t = begin();
  flagsChange(t, m, Goes::up);
  next_ = t + kStep;
  return *this;
}

Seller& Seller::commandTab() {
  const std::optional<KeyboardLayout> layout = world_.keyboard().current();
  std::lock_guard<std::mutex> guard(mutex_);
  // With command already held, this adds a Tab and switches nothing until modifierUp: two calls
  // then choose the second candidate. Otherwise each call is a complete switch with one Tab.
  const bool pressesCommand = !(held_ & kCommand);
  double t = begin();
  if (pressesCommand) {
    flagsChange(t, modifierOf(kCommand), Goes::down);
    t += kStep;
  }
  t = keystroke(t, kTab, kKeyHold, layout, Seen::byTaps);
  if (pressesCommand) {
    t += kStep;
    flagsChange(t, modifierOf(kCommand), Goes::up);
  }
  next_ = t + kStep;
  return *this;
}

Seller& Seller::move(platform::Point to) {
  std::lock_guard<std::mutex> guard(mutex_);
  const double t = begin();
  pointer_ = to;
  enter(t, hardware(platform::kCGEventMouseMoved), Seen::byTaps);
  next_ = t + kStep;
  return *this;
}

Seller& Seller::scroll(std::int32_t vertical, std::int32_t horizontal) {
  std::lock_guard<std::mutex> guard(mutex_);
  const double t = begin();
  // takeWheel subtracts the vertical delta from an area's scroll position, so -30 takes an area
  // from 0 to 30 if its content is at least that much taller.
  EventRecord e = hardware(platform::kCGEventScrollWheel);
  e.integers[platform::kCGScrollWheelEventIsContinuous] = 1;
  e.integers[platform::kCGScrollWheelEventPointDeltaAxis1] = vertical;
  e.integers[platform::kCGScrollWheelEventPointDeltaAxis2] = horizontal;
  enter(t, std::move(e), Seen::byTaps);
  next_ = t + kStep;
  return *this;
}

Seller& Seller::drag(platform::Point from, platform::Point to, double seconds, platform::CGMouseButton button) {
  const bool left = button == platform::kCGMouseButtonLeft;
  std::lock_guard<std::mutex> guard(mutex_);
  double t = begin();
  if (!(pointer_ == from)) {
    pointer_ = from;
    enter(t, hardware(platform::kCGEventMouseMoved), Seen::byTaps);
    t += kStep;
  }
  const auto buttonEvent = [&](platform::CGEventType type) {
    EventRecord e = hardware(type);
    e.integers[platform::kCGMouseEventClickState] = 1;
    e.integers[platform::kCGMouseEventButtonNumber] = button;
    return e;
  };
  std::function<void()> activates;
  if (left) activates = [&world = world_, from] { activateUnder(world, from); };
  enter(t, buttonEvent(left ? platform::kCGEventLeftMouseDown : platform::kCGEventRightMouseDown), Seen::byTaps,
        std::move(activates));
  // A drag starts the click count afresh, yet its press is remembered: a click at `from` soon
  // enough afterwards counts as the second.
  clickState_ = 1;
  lastPress_ = t;
  lastPressAt_ = from;
  // Half a second gives 30 dragged events; a drag of no duration still gives one. The last has a
  // share of 1 and so ends at `to`.
  const int steps = std::max(1, static_cast<int>(std::lround(seconds * kDragRate)));
  for (int i = 1; i <= steps; ++i) {
    const double share = static_cast<double>(i) / steps;
    const platform::Point at{from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
    EventRecord e = buttonEvent(left ? platform::kCGEventLeftMouseDragged : platform::kCGEventRightMouseDragged);
    e.location = at;
    // Measured from the previous event's position, so pointer_ may only move on after both deltas
    // are taken.
    e.doubles[platform::kCGMouseEventDeltaX] = at.x - pointer_.x;
    e.doubles[platform::kCGMouseEventDeltaY] = at.y - pointer_.y;
    pointer_ = at;
    enter(t + seconds * share, std::move(e), Seen::byTaps);
  }
  t += seconds + kStep;
  enter(t, buttonEvent(left ? platform::kCGEventLeftMouseUp : platform::kCGEventRightMouseUp), Seen::byTaps);
  next_ = t + kStep;
  return *this;
}

Seller& Seller::click(platform::Point point, int count) { return pressAt(point, count, Seen::byTaps); }

Seller& Seller::unseenClick(platform::Point point) { return pressAt(point, 1, Seen::unseen); }

Seller& Seller::pressAt(platform::Point point, int count, Seen seen) {
  if (count < 1) throw std::invalid_argument("a click needs a press");
  std::lock_guard<std::mutex> guard(mutex_);
  double t = begin();
  if (!(pointer_ == point)) {
    pointer_ = point;
    enter(t, hardware(platform::kCGEventMouseMoved), seen);
    t += kStep;
  }
  for (int i = 0; i < count; ++i) {
    const double down = t + i * kClickInterval;
    // Compared with the press just before, not the first of the series, so quick presses at one
    // point count on to 3 and 4, also across separate click() calls. The point must be exactly the
    // same.
    const bool again = lastPress_ && lastPressAt_ == point && down - *lastPress_ <= QuartzEvents::kDoubleClickInterval;
    clickState_ = again ? clickState_ + 1 : 1;
    lastPress_ = down;
    lastPressAt_ = point;
    for (platform::CGEventType type : {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp}) {
      EventRecord e = hardware(type);
      e.integers[platform::kCGMouseEventClickState] = clickState_;
      e.integers[platform::kCGMouseEventButtonNumber] = platform::kCGMouseButtonLeft;
      std::function<void()> then;
      // Only the press activates, for unseen clicks too, and the window is looked up when the
      // press enters.
      if (type == platform::kCGEventLeftMouseDown) then = [&world = world_, point] { activateUnder(world, point); };
      enter(type == platform::kCGEventLeftMouseDown ? down : down + kClickHold, std::move(e), seen, std::move(then));
    }
  }
  // A double click ends its step 0.21 after the first press: 0.15 to the second, 0.05 held and
  // 0.01 between steps.
  next_ = t + (count - 1) * kClickInterval + kClickHold + kStep;
  return *this;
}

}  // namespace tolka::sim
