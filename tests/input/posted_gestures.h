// The mouse and scroll events posted to one application, as the gesture tests compare them: each as
// "type cN @ms", its click count and its time counted from the first of them.
#pragma once

#include <sys/types.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/sim/events.h"

namespace tolka {

inline bool isGesture(platform::CGEventType type) {
  return (type >= platform::kCGEventLeftMouseDown && type <= platform::kCGEventRightMouseDragged) ||
         type == platform::kCGEventScrollWheel;
}

inline std::string gestureName(platform::CGEventType type) {
  switch (type) {
    case platform::kCGEventLeftMouseDown:
      return "down";
    case platform::kCGEventLeftMouseUp:
      return "up";
    case platform::kCGEventRightMouseDown:
      return "rdown";
    case platform::kCGEventRightMouseUp:
      return "rup";
    case platform::kCGEventMouseMoved:
      return "move";
    case platform::kCGEventScrollWheel:
      return "scroll";
    default:
      return std::to_string(type);
  }
}

// The gesture events among `posted` from index `from` on that went to `pid`.
inline std::vector<sim::PostedEvent> gesturesTo(const std::vector<sim::PostedEvent>& posted, pid_t pid,
                                                std::size_t from = 0) {
  std::vector<sim::PostedEvent> found;
  for (std::size_t i = from; i < posted.size(); ++i) {
    if (posted[i].pid == pid && isGesture(posted[i].event.type)) found.push_back(posted[i]);
  }
  return found;
}

inline std::vector<std::string> shownGestures(const std::vector<sim::PostedEvent>& events) {
  std::vector<std::string> lines;
  for (const sim::PostedEvent& p : events) {
    const long ms = std::lround((p.time - events.front().time) * 1000);
    lines.push_back(gestureName(p.event.type) + " c" +
                    std::to_string(p.event.integer(platform::kCGMouseEventClickState)) + " @" + std::to_string(ms));
  }
  return lines;
}

}  // namespace tolka
