// The seller at the simulated Mac's keyboard and pointer, as a script. Each step is hardware events that
// enter the window server (World::input) at exact virtual times, on the world's thread, so that a test
// can have the seller type while the agent acts:
//
//   world.seller().at(t).type("Hello\n").press(51, 1.0).click({700, 200});
//
// A step starts kStep after the last event of the step before, or now when that is past (`at` and
// `wait` move it); typed characters start every `interval` instead, unless one is not done by then.
// Every event carries field 45 = 1 (the HID state), the pointer's location and the modifier flags held;
// key events their key code (field 9) and what the current layout types for them in that state; mouse
// events their button (field 3, the left one but for a right-button drag) and their click state (field
// 1: one more than the press before when that was at the same point within the double-click interval,
// else 1; a drag's press is a first one); dragged events the pointer's move since the event before
// (fields 4 and 5). The timings are the model's choice (world.h lists them with the rest).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/events.h"
#include "platform/geometry.h"
#include "platform/sim/events.h"
#include "platform/sim/keyboard_layouts.h"

namespace tolka::sim {

class World;

class Seller {
 public:
  static constexpr double kStep = 0.01;  // between the events of one gesture: a modifier and its key
  static constexpr double kKeyHold = 0.03;
  static constexpr double kTypingInterval = 0.08;
  static constexpr double kRepeatDelay = 0.375;  // from a key-down to its first repeat
  static constexpr double kRepeatInterval = 0.09;
  static constexpr double kClickHold = 0.05;
  static constexpr double kClickInterval = 0.15;  // between the presses of a multi-click
  static constexpr double kDragRate = 60;         // dragged events a second while a button is held
  static constexpr platform::CGKeyCode kTab = 48;

  explicit Seller(World& world);
  Seller(const Seller&) = delete;
  Seller& operator=(const Seller&) = delete;

  // The uptime the next step starts at.
  double time() const;
  Seller& at(double uptime);
  Seller& wait(double seconds);

  // Each character (UTF-8; a line feed is Return) by the key that types it alone on the current layout,
  // with the modifiers it needs pressed around it. Throws std::invalid_argument, scheduling nothing, when
  // a character has no such key or there is no layout.
  Seller& type(const std::string& text, double interval = kTypingInterval);
  // Holds the key for `hold` seconds: auto-repeats (field 8 = 1) come while it is held.
  Seller& press(platform::CGKeyCode key, double hold = kKeyHold);
  // A modifier key (one of the flags shift, control, option, command, fn) goes down or up: a
  // flags-changed event with its key code. A modifier already in that state sends nothing.
  Seller& modifierDown(platform::CGEventFlags modifier);
  Seller& modifierUp(platform::CGEventFlags modifier);
  Seller& move(platform::Point to);
  // `count` presses of the left button at `point` (2: a double click); the pointer moves there first.
  Seller& click(platform::Point point, int count = 1);
  // A turn of the wheel where the pointer is, as a trackpad sends it: point deltas (positive: toward the
  // top and the left), continuous. The pointer stays.
  Seller& scroll(std::int32_t vertical, std::int32_t horizontal = 0);
  // The button goes down at `from` (the pointer moving there first; a left press activates the app
  // under it, as a click's does), the pointer travels to `to` in dragged events for `seconds`, and the
  // button comes up there.
  Seller& drag(platform::Point from, platform::Point to, double seconds,
               platform::CGMouseButton button = platform::kCGMouseButtonLeft);
  // Command down (unless held), Tab pressed, command up: the app switcher activates.
  Seller& commandTab();
  // Presses no tap sees, as while the taps are switched off: the HID state moves, the app gets them.
  Seller& unseenPress(platform::CGKeyCode key);
  Seller& unseenClick(platform::Point point);

 private:
  struct Modifier {
    platform::CGEventFlags flag;
    platform::CGKeyCode code;
  };
  static const Modifier& modifierOf(platform::CGEventFlags flag);

  // Locked: the step's start; an event made now, as the seller's state has it.
  double begin() const;
  EventRecord hardware(platform::CGEventType type) const;
  EventRecord key(platform::CGEventType type, platform::CGKeyCode code,
                  const std::optional<KeyboardLayout>& layout) const;
  // Whether the seller's event passes the event taps, or goes by them as while they are switched off.
  enum class Seen { byTaps, unseen };
  // A modifier key going down or coming up.
  enum class Goes { down, up };

  // Schedules `event` to enter at `time`; `then` runs on the world's thread right after.
  void enter(double time, EventRecord event, Seen seen, std::function<void()> then = {});
  void flagsChange(double time, const Modifier& modifier, Goes goes);
  // Key-down at `time`, its repeats, key-up `hold` later; answers the key-up's time.
  double keystroke(double time, platform::CGKeyCode code, double hold, const std::optional<KeyboardLayout>& layout,
                   Seen seen);
  Seller& pressAt(platform::Point point, int count, Seen seen);

  World& world_;
  mutable std::mutex mutex_;
  double next_ = 0;
  platform::CGEventFlags held_ = 0;
  platform::Point pointer_;
  int tabs_ = 0;  // Tabs pressed since command went down
  std::optional<double> lastPress_;
  platform::Point lastPressAt_;
  std::int64_t clickState_ = 0;
};

}  // namespace tolka::sim
