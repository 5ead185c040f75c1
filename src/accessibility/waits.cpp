/*
 * Waits on another application by polling until a condition holds or its visible state stops
 * changing. settle compares repeated samples of the focused window and field, and once they have
 * been stable long enough asks quiet whether the Heard listener agrees. Heard collects
 * notifications on the main thread, so it has to exist before the activity it should notice. Both
 * waits take their end from a narrowed deadline, which also bounds the requests made inside them.
 */
#include "accessibility/waits.h"

#include <algorithm>
#include <utility>

#include "accessibility/ax_calls.h"
#include "base/connection.h"
#include "base/tolka_error.h"
#include "platform/clock.h"
#include "platform/dispatch.h"

namespace tolka {

using platform::axBackend;
using platform::uptime;

bool waitUntil(double time, const std::function<bool()>& condition, double interval) {
  checkConnected();
  const NarrowedDeadline deadline(uptime() + time);
  const double end = deadline.end();
  // With a `time` of zero or less the condition is not tried at all and the answer is false.
  while (end > uptime()) {
    try {
      if (condition()) return true;
    } catch (const AXDeadlineReached&) {
      // A request inside the condition ran into the deadline, which counts as time running out
      // rather than as an error.
      return false;
    }
    const double left = end - uptime();
    // The last sleep is cut to the time left: 0.004 s with an interval of 0.01. The condition is
    // not tried again after it.
    if (left > 0) sleepConnected(std::min(left, interval));
  }
  return false;
}

const std::array<const char*, 13> Heard::kNames = {"AXValueChanged",
                                                   "AXUIElementDestroyed",
                                                   "AXCreated",
                                                   "AXFocusedUIElementChanged",
                                                   "AXSelectedChildrenChanged",
                                                   "AXLayoutChanged",
                                                   "AXSelectedTextChanged",
                                                   "AXTitleChanged",
                                                   "AXRowCountChanged",
                                                   "AXSelectedRowsChanged",
                                                   "AXLiveRegionChanged",
                                                   "AXExpandedChanged",
                                                   "AXLoadComplete"};

Heard::Heard(pid_t pid) : state_(std::make_shared<State>()), began_(uptime()) {
  // The callback holds the shared state rather than `this`, so the state lives as long as the
  // callback does.
  const auto callback = [state = state_](const platform::Element&, const std::string&) { state->last = uptime(); };
  auto observer = std::make_unique<AppObserver>(pid, callback);
  // `observer_` stays empty, listening() answers false, and settle then relies on its samples
  // alone.
  if (!observer->created()) return;
  const platform::Element app = axBackend().createApplication(pid);
  orNone([&] {
    for (const char* name : kNames) {
      // A notification the application does not offer is simply not heard.
      if (observer->add(app, name) == platform::kAXErrorCannotComplete) break;
    }
  });
  observer->start();
  // Kept even when registration stopped early. If no name was registered, nothing is ever heard
  // and quiet() holds back until kFirstWord has passed.
  observer_ = std::move(observer);
}

std::optional<double> Heard::last() const {
  if (!observer_) return std::nullopt;
  std::optional<double> last;
  // The callback writes this value on the main thread without a lock, so the read has to happen
  // there too.
  platform::mainSync([&] { last = state_->last; });
  return last;
}

namespace {

constexpr double kSampleInterval = 0.03;
constexpr double kStableTime = 0.15;
constexpr double kQuietTime = 0.15;

// What the application shows: when none of it changes for a while, the application is quiet.
struct Fingerprint {
  std::optional<platform::Element> window;
  std::optional<platform::Element> field;
  std::optional<long> windows;
  std::optional<long> children;
  std::optional<std::string> title;
  std::optional<platform::AXAny> value;

  friend bool operator==(const Fingerprint& a, const Fingerprint& b) {
    // Two present values are compared by content and two absent ones are equal; a value that
    // appears or vanishes is a change.
    const bool sameValue = a.value && b.value ? platform::cfEqual(*a.value, *b.value) : !a.value && !b.value;
    return a.window == b.window && a.field == b.field && a.windows == b.windows && a.children == b.children &&
           a.title == b.title && sameValue;
  }
};

Fingerprint sample(const platform::Element& app) {
  Fingerprint print;
  print.window = axElement(app, "AXFocusedWindow");
  print.field = axElement(app, "AXFocusedUIElement");
  print.windows = axCount(app, "AXWindows");
  // Without a focused window both stay none, so losing the window shows up as a change as well.
  if (print.window) {
    print.children = axCount(*print.window, "AXChildren");
    print.title = axString(*print.window, "AXTitle");
  }
  if (print.field) print.value = ax(*print.field, "AXValue");
  return print;
}

// For a listener created at 10.0 that hears nothing, the application is quiet from 10.3. If its
// latest notification came at 10.2, it is quiet from 10.35.
bool quiet(const Heard* heard, double now) {
  if (!heard || !heard->listening()) return true;
  const std::optional<double> last = heard->last();
  if (!last) return now - heard->began() >= Heard::kFirstWord;
  return now - *last >= kQuietTime;
}

}  // namespace

void settle(pid_t pid, double timeout, const Heard* heard) {
  const platform::Element app = axBackend().createApplication(pid);
  std::optional<Fingerprint> previous;
  double changedAt = uptime();
  try {
    checkConnected();
  } catch (const TolkaError&) {
    // The disconnection is not reported from here, as settle must not throw.
    return;
  }
  const NarrowedDeadline deadline(uptime() + timeout);
  const double end = deadline.end();
  while (end > uptime()) {
    bool settled = false;
    try {
      Fingerprint current = sample(app);
      const double now = uptime();
      // The first sample, and the first after a failed one, has nothing to compare with and starts
      // the count anew.
      if (!previous || !(*previous == current)) {
        previous = std::move(current);
        changedAt = now;
      } else if (now - changedAt >= kStableTime) {
        // A "not quiet" answer leaves `changedAt` alone, so the wait can end at the first later
        // sample that is unchanged and finds the listener quiet.
        settled = quiet(heard, now);
      }
    } catch (...) {
      // A failed sample only restarts the count.
      previous.reset();
    }
    if (settled) return;
    const double left = end - uptime();
    if (left > 0) {
      try {
        sleepConnected(std::min(left, kSampleInterval));
      } catch (const TolkaError&) {
        return;
      }
    }
  }
}

}  // namespace tolka
