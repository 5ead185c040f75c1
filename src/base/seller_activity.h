// The seller's own input as the HID system state counts it: hardware presses and keys since the window
// server started, how long ago the last one was, and which modifier keys are down. Two equal counts mean
// the seller produced no input of those types in between.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/events.h"

namespace tolka {

using Counts = std::vector<std::uint32_t>;

inline constexpr std::array<platform::CGEventType, 3> kButtonDowns = {
    platform::kCGEventLeftMouseDown, platform::kCGEventRightMouseDown, platform::kCGEventOtherMouseDown};
inline constexpr std::array<platform::CGEventType, 5> kActivityTypes = {
    platform::kCGEventLeftMouseDown, platform::kCGEventRightMouseDown, platform::kCGEventOtherMouseDown,
    platform::kCGEventKeyDown, platform::kCGEventFlagsChanged};

// A focus change taken from the seller's application in front needs this much quiet before it.
inline constexpr double kQuietSeconds = 0.25;

// The counter of each type, in order.
Counts counts(std::span<const platform::CGEventType> types);
// Seconds since the latest event of any of the activity types.
double secondsSinceActivity();
// The modifier flags held on the hardware now.
platform::CGEventFlags heldModifiers();

}  // namespace tolka
