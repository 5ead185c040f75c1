// The seller at work in their editor while the agent acts on a mail application in the background, on
// the simulated Mac: the seller's script, a focus notice staged where a test needs one at a chosen
// moment, and what reached each application and what it typed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/sentences.h"
#include "input/guard/focus_guard.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/sim/events.h"
#include "platform/sim/hid_state.h"
#include "platform/sim/journal.h"
#include "platform/sim/seller.h"
#include "platform/sim/taps.h"
#include "platform/sim/world.h"

namespace tolka {

inline constexpr platform::CGKeyCode kKeyA = 0;
inline constexpr platform::CGKeyCode kKeyS = 1;
inline constexpr int kLossCode = sim::kFocusLossCode;
inline constexpr int kGainCode = sim::kFocusGainCode;
inline constexpr platform::CGEventFlags kCommand = platform::kCGEventFlagMaskCommand;

// Public, so that the rows of a table can act on it.
class GuardDesk : public SimDesktop {
 public:
  using SimDesktop::now;
  using SimDesktop::outcome;
  using SimDesktop::world;

  GuardDesk() {
    const sim::Editor made = world().editor("TextEdit", "com.apple.TextEdit", {0, 30, 600, 400});
    editor = made.app;
    editorText = made.text;
    mail = world().app("Mail", "com.apple.mail");
    // An app whose focused field takes the keyboard from the seller: what the guard is there for.
    mail.setFocusWrite({sim::FocusWrite::Effect::takesKeyFocus});
    mailWindow = mail.window("Message", {650, 100, 600, 400});
    mailField = mailWindow.textField("");
    editor.activate();
    // The seller has paused for a while.
    wait(5);
  }

  static void wait(double seconds) { platform::sleepFor(seconds); }
  // Until `seconds` after `start`, an uptime.
  static void waitFrom(double start, double seconds) { wait(start + seconds - platform::uptime()); }
  // Long enough for the world's thread and the taps to finish what is under way, not for any timer of
  // the guard to run out.
  static void settle() { wait(0.005); }

  // A focus notice as the window server sends it, staged at a chosen moment without a move of the
  // keyboard focus; this returns once it has passed.
  void tell(const sim::App& to, int code, const sim::App& other) {
    send(to, code, other);
    settle();
  }
  // The same from any thread, the world's included; it is on its way when this returns.
  void send(const sim::App& to, int code, const sim::App& other) {
    sim::EventRecord r;
    r.type = kFocusNoticeType;
    r.timestamp = platform::uptimeNanoseconds();
    r.integers[64] = code;
    r.integers[73] = other.pid();
    r.integers[platform::kCGEventTargetUnixProcessID] = to.pid();
    r.integers[platform::kCGEventSourceUnixProcessID] = world().windowServerPid();
    world().at(platform::uptime(), [&w = world(), pid = to.pid(), r] { w.taps().send(pid, r); });
  }

  // The seller's script, each step starting now; the helpers wait for what they scripted to arrive.
  sim::Seller& seller() { return world().seller().at(platform::uptime()); }
  void performed() {
    wait(world().seller().time() - platform::uptime());
    settle();
  }
  void type(const std::string& text) {
    seller().type(text);
    performed();
  }
  // The key goes down now and stays down for `hold`; this returns once the key-down has arrived.
  void press(platform::CGKeyCode key, double hold) {
    seller().press(key, hold);
    settle();
  }
  void modifier(platform::CGEventFlags flag, bool down) {
    if (down) {
      seller().modifierDown(flag);
    } else {
      seller().modifierUp(flag);
    }
    performed();
  }
  void click(double x, double y) {
    seller().click({x, y});
    performed();
  }
  // The seller's latest key-down, flags change or press, as the HID state counts it.
  double lastActivity() {
    double since = 1e9;
    for (platform::CGEventType type : kActivityTypes) {
      since =
          std::min(since, world().hid().secondsSinceLastEventType(platform::kCGEventSourceStateHIDSystemState, type));
    }
    return platform::uptime() - since;
  }

  // Between the rows of a table: what is under way ends, then the editor is in front again and the
  // seller pauses.
  void sellerBack() {
    wait(0.5);
    editor.activate();
    wait(2.5);
  }

  // The agent moves keyboard focus into the mail field, as the action frame does it: the keyboard lent.
  void focusMailField() {
    FocusGuard::lendKeyboard(mail.pid(), Lend::begin);
    ASSERT_TRUE(axSet(mailField.element(), "AXFocused", platform::AXAny(true)));
    wait(0.1);
  }

  // What reached the application once what is under way has arrived, in order: "down 0", "repeat 0",
  // "up 0", "flags", "click", "loss", "gain".
  std::vector<std::string> reached(const sim::App& app) {
    settle();
    std::vector<std::string> seen;
    for (const sim::EventPassage& p : world().eventPassages()) {
      if (p.step != sim::EventStep::delivered || p.pid != app.pid()) continue;
      const sim::EventRecord& e = p.event;
      const std::string code = std::to_string(e.integer(platform::kCGKeyboardEventKeycode));
      switch (e.type) {
        case platform::kCGEventKeyDown:
          seen.push_back((e.integer(platform::kCGKeyboardEventAutorepeat) ? "repeat " : "down ") + code);
          break;
        case platform::kCGEventKeyUp:
          seen.push_back("up " + code);
          break;
        case platform::kCGEventFlagsChanged:
          seen.push_back("flags");
          break;
        case platform::kCGEventLeftMouseDown:
          seen.push_back("click");
          break;
        case kFocusNoticeType:
          seen.push_back((e.integer(64) & 0xFFFF) == kGainCode ? "gain" : "loss");
          break;
        default:
          break;
      }
    }
    return seen;
  }

  static std::string text(const sim::Node& field) {
    const platform::AXAny value = field.value();
    const std::string* string = value.get<std::string>();
    return string ? *string : std::string();
  }

  // Nothing the guard made is left: taps, their run-loop sources, workspace observers, and the guard in
  // force itself.
  void expectAllReleased() {
    settle();
    EXPECT_EQ(world().liveTaps(), (sim::LiveTaps{0, 0}));
    EXPECT_TRUE(world().workspaceObservers().empty());
    EXPECT_TRUE(world().liveObservers().empty());
    if (!connection()->gone()) {
      EXPECT_EQ(outcome([&] { FocusGuard::checkAction(mail.pid()); }), kGuardUnavailable);
    }
  }

  std::string stopping(const std::shared_ptr<FocusGuard>& guard) {
    return outcome([&] { guard->stop(); });
  }

  sim::App editor;
  sim::Node editorText;
  sim::App mail;
  sim::Node mailWindow;
  sim::Node mailField;
};

}  // namespace tolka
