/*
 * Keeps two tables of event counts, last times and modifier flags, and answers the platform's
 * event-source queries from them. Hardware and posted events come in through separate methods,
 * which choose the tables to update, and Table::see does the update. The queries pick a table by
 * state ID. One mutex guards both tables, the start time and the posting mode; see and table take
 * no lock and rely on their caller to hold it.
 */
#include "platform/sim/hid_state.h"

#include <algorithm>

#include "platform/clock.h"

namespace tolka::sim {

using platform::CGEventSourceStateID;
using platform::CGEventType;

namespace {

// Keyboard, mouse and tablet events: what "any input" gathers.
bool isInput(CGEventType type) {
  // The focus notice's type, 21, falls between the last two ranges, so it does not count as input.
  return (type >= platform::kCGEventLeftMouseDown && type <= platform::kCGEventRightMouseDragged) ||
         (type >= platform::kCGEventKeyDown && type <= platform::kCGEventFlagsChanged) ||
         (type >= platform::kCGEventScrollWheel && type <= 27);
}

}  // namespace

HIDState::HIDState() : start_(platform::uptime()) { platform::installHID(this); }

HIDState::~HIDState() { platform::installHID(nullptr); }

void HIDState::startedAt(double uptime) {
  std::lock_guard<std::mutex> guard(mutex_);
  start_ = uptime;
}

void HIDState::setPostedInput(PostedInput posted) {
  std::lock_guard<std::mutex> guard(mutex_);
  postedInput_ = posted;
}

void HIDState::Table::see(const EventRecord& event, double now) {
  last[event.type] = now;
  // A key press followed by two repeats counts 1, while its last time is that of the second
  // repeat.
  const bool repeat = event.type == platform::kCGEventKeyDown && event.integer(platform::kCGKeyboardEventAutorepeat);
  if (!repeat) ++counts[event.type];
  if (event.type == platform::kCGEventFlagsChanged) flags = event.flags;
}

void HIDState::hardware(const EventRecord& event) {
  const double now = platform::uptime();
  std::lock_guard<std::mutex> guard(mutex_);
  hid_.see(event, now);
  session_.see(event, now);
}

void HIDState::posted(std::optional<pid_t> pid, std::optional<platform::CGEventTapLocation> tap,
                      const EventRecord& event) {
  if (pid || !tap) return;
  const double now = platform::uptime();
  std::lock_guard<std::mutex> guard(mutex_);
  if (*tap == platform::kCGHIDEventTap && postedInput_ == PostedInput::countsAtHID) hid_.see(event, now);
  session_.see(event, now);
}

const HIDState::Table* HIDState::table(CGEventSourceStateID state) const {
  if (state == platform::kCGEventSourceStateHIDSystemState) return &hid_;
  if (state == platform::kCGEventSourceStateCombinedSessionState) return &session_;
  return nullptr;
}

std::uint32_t HIDState::counterForEventType(CGEventSourceStateID state, CGEventType type) {
  std::lock_guard<std::mutex> guard(mutex_);
  const Table* t = table(state);
  if (!t) return 0;
  std::uint32_t count = 0;
  for (const auto& [seen, n] : t->counts) {
    if (seen == type || (type == platform::kCGAnyInputEventType && isInput(seen))) count += n;
  }
  return count;
}

double HIDState::secondsSinceLastEventType(CGEventSourceStateID state, CGEventType type) {
  const double now = platform::uptime();
  std::lock_guard<std::mutex> guard(mutex_);
  const Table* t = table(state);
  // The start time serves both a type never seen and a state without a table: with start 100, last
  // event 130 and now 150 the answer is 20, and with no event it is 50.
  double last = start_;
  if (t) {
    for (const auto& [seen, at] : t->last) {
      if (seen == type || (type == platform::kCGAnyInputEventType && isInput(seen))) last = std::max(last, at);
    }
  }
  return now - last;
}

platform::CGEventFlags HIDState::flagsState(CGEventSourceStateID state) {
  std::lock_guard<std::mutex> guard(mutex_);
  const Table* t = table(state);
  return t ? t->flags : 0;
}

}  // namespace tolka::sim
