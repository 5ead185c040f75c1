/*
 * Asks the HID layer afresh on each call and caches nothing here, so a caller that wants to detect
 * input in between must keep one result of counts and compare it with a later one.
 */
#include "base/seller_activity.h"

#include <algorithm>
#include <limits>

#include "platform/hid.h"

namespace tolka {

Counts counts(std::span<const platform::CGEventType> types) {
  Counts answer;
  for (platform::CGEventType type : types) {
    answer.push_back(platform::hid().counterForEventType(platform::kCGEventSourceStateHIDSystemState, type));
  }
  return answer;
}

double secondsSinceActivity() {
  // Infinity is the neutral start for min: the first reading replaces it.
  double seconds = std::numeric_limits<double>::infinity();
  for (platform::CGEventType type : kActivityTypes) {
    seconds =
        std::min(seconds, platform::hid().secondsSinceLastEventType(platform::kCGEventSourceStateHIDSystemState, type));
  }
  return seconds;
}

platform::CGEventFlags heldModifiers() {
  return platform::hid().flagsState(platform::kCGEventSourceStateHIDSystemState);
}

}  // namespace tolka
