// Event-source state tables: how many events of a type there were, how long ago the last one was, and
// which modifier keys are down. One function per platform call; nothing here fails.
#pragma once

#include <cstdint>

#include "platform/events.h"

namespace tolka::platform {

// Any keyboard, mouse or tablet input.
inline constexpr CGEventType kCGAnyInputEventType = 0xFFFFFFFF;

class HIDBackend {
 public:
  virtual ~HIDBackend() = default;

  // CGEventSourceCounterForEventType: events of that type in that state table since the window server
  // started (auto-repeats are not counted).
  virtual std::uint32_t counterForEventType(CGEventSourceStateID state, CGEventType type) = 0;
  // CGEventSourceSecondsSinceLastEventType.
  virtual double secondsSinceLastEventType(CGEventSourceStateID state, CGEventType type) = 0;
  // CGEventSourceFlagsState.
  virtual CGEventFlags flagsState(CGEventSourceStateID state) = 0;
};

// The backend in force (installed by the server's start-up or a test fixture).
HIDBackend& hid();
void installHID(HIDBackend* backend);

}  // namespace tolka::platform
