// The seller in their editor while the agent works on a background mail application with the guard
// open, and what the agent posted to the mail application, in order, as short words.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "accessibility/windows.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/guard/guard_desk.h"
#include "platform/sim/events.h"
#include "platform/sim/world.h"

namespace tolka {

inline constexpr platform::CGEventFlags kActivationFlags = 0xC0000;

class BackgroundDesk : public GuardDesk {
 public:
  BackgroundDesk() {
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
    mailField.focus();
  }

  void open() { guard = FocusGuard::begin(mail.pid()); }
  // The guard's stop and its verdict; `expectAllReleased` afterwards.
  std::string stop() {
    const std::string verdict = stopping(guard);
    guard.reset();
    return verdict;
  }

  WindowInfo info(const sim::Node& window) { return chooseWindow(mail.pid(), window.number()); }
  void variants(sim::AppVariants v) { mail.setVariants(v); }

  // What was posted to the mail application, from the `from`-th on: "activate N", "deactivate N",
  // "gain N", "loss N" (N a window number), "move x,y", "down x,y", "up x,y", "key C". An activation
  // without the flags 0xC0000, a notice with flags, or another subtype or notice code shows them.
  std::vector<std::string> posted(std::size_t from = 0) {
    std::vector<std::string> seen;
    for (const sim::PostedEvent& p : world().events().posted()) {
      if (p.pid != mail.pid()) continue;
      const sim::EventRecord& e = p.event;
      const std::string window = std::to_string(e.integer(51));
      const std::int64_t subtype = e.integer(platform::kCGMouseEventSubtype) & 0xFFFF;
      const std::string at =
          std::to_string(static_cast<int>(e.location.x)) + "," + std::to_string(static_cast<int>(e.location.y));
      switch (e.type) {
        case platform::NSEventTypeAppKitDefined:
          seen.push_back((subtype == 1   ? "activate "
                          : subtype == 2 ? "deactivate "
                                         : "appkit " + hex(subtype) + " ") +
                         window + (e.flags == kActivationFlags ? "" : " flags " + hex(e.flags)));
          break;
        case kFocusNoticeType:
          seen.push_back((subtype == kGainCode   ? "gain "
                          : subtype == kLossCode ? "loss "
                                                 : "notice " + hex(subtype) + " ") +
                         window + (e.flags == 0 ? "" : " flags " + hex(e.flags)));
          break;
        case platform::kCGEventMouseMoved:
          seen.push_back("move " + at);
          break;
        case platform::kCGEventLeftMouseDown:
          seen.push_back("down " + at);
          break;
        case platform::kCGEventLeftMouseUp:
          seen.push_back("up " + at);
          break;
        case platform::kCGEventKeyDown:
          seen.push_back("key " + std::to_string(e.integer(platform::kCGKeyboardEventKeycode)));
          break;
        default:
          seen.push_back("type " + std::to_string(e.type));
      }
    }
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(std::min(from, seen.size())));
    return seen;
  }
  static std::string hex(std::uint64_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
  }
  // How many events the mail application has been posted so far.
  std::size_t mark() { return posted().size(); }
  static std::string n(const sim::Node& window) { return std::to_string(window.number()); }

  std::shared_ptr<FocusGuard> guard;
};

}  // namespace tolka
