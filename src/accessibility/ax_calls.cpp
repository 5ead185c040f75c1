/*
 * Reads, writes and performs on another application's elements. A request is prepared by
 * `axPrepare`, made by the backend and judged by `checkedAX`, whose false becomes an empty or
 * false answer while failures are thrown. The typed readers build on `ax` and `axValues` and so
 * inherit that handling. Writes and actions other than "AXCancel" first find the target's pid and
 * then pass through `FocusGuard`. The requests share `axDeadline`, which scope objects narrow and
 * put back. The converters at the end make no request and only interpret values already read.
 */
#include "accessibility/ax_calls.h"

#include <algorithm>
#include <cmath>

#include "base/connection.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "input/guard/focus_guard.h"
#include "platform/clock.h"
#include "platform/workspace.h"

namespace tolka {

using platform::AXAny;
using platform::AXError;
using platform::Element;

using platform::axBackend;
using platform::AXValueBox;
using platform::AXValueType;

std::optional<double> axDeadline;

// `end_` is computed from `outer_`, so `outer_` must stay declared first in the class. With 100 in
// force, an `end` of 105 gives 100 and an `end` of 95 gives 95.
NarrowedDeadline::NarrowedDeadline(double end) : outer_(axDeadline), end_(outer_ ? std::min(end, *outer_) : end) {
  axDeadline = end_;
}

NarrowedDeadline::~NarrowedDeadline() { axDeadline = outer_; }

namespace {

constexpr double kFullTimeout = 1.0;

// Writes to these attributes run inside `FocusGuard::withFocusChange`; `axSet` puts other names
// through `checkAction` alone.
bool isFocusChanging(const std::string& name) {
  return name == "AXFrontmost" || name == "AXFocused" || name == "AXMain" || name == "AXMinimized";
}

// The pid of an element about to be written or acted on; a vanished element has none.
pid_t targetPid(const Element& element) {
  pid_t pid = 0;
  // The code does not go through `checkedAX`, so every failure here ends as `kStale`, not only an
  // invalid element.
  if (axBackend().getPid(element, pid) != platform::kAXErrorSuccess || pid <= 0) throw TolkaError{kStale};
  return pid;
}

bool perform(const Element& element, const std::string& action, const std::function<bool()>& when) {
  const Prepared prepared = axPrepare(element);
  // Asked after the preparation, so that no other request lies between the answer and the action.
  // A refusal returns false, which callers cannot tell from a soft code.
  if (when && !when()) return false;
  return checkedAX(axBackend().performAction(element, action), prepared);
}

bool write(const Element& element, const std::string& name, const AXAny& value) {
  const Prepared prepared = axPrepare(element);
  return checkedAX(axBackend().setAttributeValue(element, name, value), prepared);
}

}  // namespace

Prepared axPrepare(const Element& element) {
  checkConnected();
  double timeout = kFullTimeout;
  Prepared prepared;
  if (axDeadline) {
    const double left = *axDeadline - platform::uptime();
    if (left <= 0) throw AXDeadlineReached{};
    // With 0.3 s left the time-out is 0.3 and the request is marked as bound; with 5 s left, or
    // exactly 1, it keeps the full second unmarked.
    if (left < kFullTimeout) {
      timeout = left;
      prepared.deadlineBound = true;
    }
  }
  // A soft code is an error here: the request that follows must not go out with a time-out that
  // was never set.
  if (!checkedAX(axBackend().setMessagingTimeout(element, static_cast<float>(timeout)))) {
    throw TolkaError{kNotConfigured};
  }
  return prepared;
}

bool checkedAX(AXError code, Prepared prepared) {
  switch (code) {
    case platform::kAXErrorSuccess:
      return true;
    case platform::kAXErrorIllegalArgument:
    case platform::kAXErrorAttributeUnsupported:
    case platform::kAXErrorActionUnsupported:
    case platform::kAXErrorNotImplemented:
    case platform::kAXErrorNoValue:
      return false;
    case platform::kAXErrorInvalidUIElement:
      throw TolkaError{kStale};
    case platform::kAXErrorAPIDisabled:
      throw TolkaError{kAccessibilityOff};
    case platform::kAXErrorCannotComplete:
      // The clock is checked as well as the mark: a request that began with exactly 1 s left is
      // unmarked, yet its time-out can end at the deadline.
      if (axDeadline && (prepared.deadlineBound || platform::uptime() >= *axDeadline)) throw AXDeadlineReached{};
      throw TolkaError{kNoAnswer};
    default:
      throw TolkaError{TolkaError::Kind::appCouldNot, "the app could not complete the Accessibility request (AXError " +
                                                          std::to_string(code) + "). Look again before retrying."};
  }
}

Element appElement(pid_t pid) {
  if (pid < 1) throw TolkaError{kAppGone};
  const auto application = platform::workspace().runningApplication(pid);
  if (!application || application->isTerminated) throw TolkaError{kAppGone};
  Element element = axBackend().createApplication(pid);
  if (element.isNull()) throw TolkaError{kAppGone};
  // Leaves the application element with its time-out set, which `elementAt` relies on, as it makes
  // its request without a preparation of its own.
  axPrepare(element);
  return element;
}

std::optional<AXAny> ax(const Element& element, const std::string& name) {
  const Prepared prepared = axPrepare(element);
  AXAny value;
  // Success with a null value counts as no value, so callers never receive a null.
  if (!checkedAX(axBackend().copyAttributeValue(element, name, value), prepared) || value.isNull()) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::optional<AXAny>> axValues(const Element& element, const std::vector<std::string>& names) {
  const Prepared prepared = axPrepare(element);
  std::vector<std::optional<AXAny>> values(names.size());
  std::optional<AXAny> answer;
  const bool answered = checkedAX(axBackend().copyMultipleAttributeValues(element, names, 0, answer), prepared);
  // Null for a soft code, a missing answer and an answer that is not an array; all three fall back
  // to single reads, each of which prepares again and so sees the time then left.
  AXAny::Array* array = answered && answer ? std::get_if<AXAny::Array>(&answer->value) : nullptr;
  if (!array) {
    // Applications that refuse the batch call are read one name at a time.
    for (std::size_t i = 0; i < names.size(); ++i) values[i] = ax(element, names[i]);
    return values;
  }
  // An answer shorter than `names` leaves the remaining positions empty, and surplus entries are
  // ignored.
  const std::size_t count = std::min(names.size(), array->size());
  for (std::size_t i = 0; i < count; ++i) {
    AXAny& value = (*array)[i];
    if (value.isNull()) continue;
    // In a batch answer a failed attribute arrives as an error box in its value's place, so it
    // must not be passed on as a value.
    if (const auto* box = value.get<AXValueBox>(); box && box->type == AXValueType::axError) {
      const auto* code = std::get_if<AXError>(&box->payload);
      if (box->readable && code &&
          (*code == platform::kAXErrorInvalidUIElement || *code == platform::kAXErrorCannotComplete)) {
        // Throws for both of these codes, since they concern the whole element or the time left.
        // Other error codes leave just this one name without a value.
        checkedAX(*code, prepared);
      }
      continue;
    }
    values[i] = std::move(value);
  }
  return values;
}

std::map<std::string, AXAny> axAttributes(const Element& element, const std::vector<std::string>& names) {
  std::vector<std::optional<AXAny>> read = axValues(element, names);
  std::map<std::string, AXAny> values;
  // `axValues` returns exactly one entry per name, which makes indexing `read` by the same `i`
  // valid.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (read[i]) values.insert_or_assign(names[i], std::move(*read[i]));
  }
  return values;
}

std::optional<std::string> axString(const Element& element, const std::string& name) {
  auto value = ax(element, name);
  if (!value) return std::nullopt;
  if (const auto* text = value->get<std::string>()) return *text;
  return std::nullopt;
}

std::optional<Element> axElement(const Element& element, const std::string& name) {
  auto value = ax(element, name);
  if (!value) return std::nullopt;
  if (const auto* found = value->get<Element>()) return *found;
  return std::nullopt;
}

std::optional<long> axCount(const Element& element, const std::string& name) {
  const Prepared prepared = axPrepare(element);
  long count = 0;
  if (!checkedAX(axBackend().getAttributeValueCount(element, name, count), prepared)) return std::nullopt;
  return count;
}

std::vector<Element> axChildren(const Element& element) {
  // An empty array in navigation order is already an answer; "AXChildren" is read only when the
  // first attribute is absent or not an array.
  if (auto ordered = elements(ax(element, "AXChildrenInNavigationOrder"))) return std::move(*ordered);
  return elements(ax(element, "AXChildren")).value_or(std::vector<Element>{});
}

std::vector<std::string> axActions(const Element& element) {
  const Prepared prepared = axPrepare(element);
  AXAny answer;
  if (!checkedAX(axBackend().copyActionNames(element, answer), prepared)) return {};
  const auto* array = answer.get<AXAny::Array>();
  if (!array) return {};
  std::vector<std::string> names;
  for (const AXAny& entry : *array) {
    const auto* name = entry.get<std::string>();
    // One entry that is not a string voids the whole list, whereas `elements` drops only the odd
    // entry.
    if (!name) return {};
    names.push_back(*name);
  }
  return names;
}

bool offers(const Element& element, const std::string& action) {
  const std::vector<std::string> actions = axActions(element);
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// An absent `a` is never the same as `b`.
bool same(const std::optional<Element>& a, const Element& b) { return a && platform::cfEqual(AXAny(*a), AXAny(b)); }

bool axSettable(const Element& element, const std::string& name) {
  const Prepared prepared = axPrepare(element);
  bool settable = false;
  if (!checkedAX(axBackend().isAttributeSettable(element, name, settable), prepared)) return false;
  return settable;
}

bool axSet(const Element& element, const std::string& name, const AXAny& value) {
  const pid_t pid = targetPid(element);
  if (isFocusChanging(name)) {
    // Only "AXFrontmost" is announced as a foreground activation; "AXMain", for example, goes as
    // background.
    const Activation activation = name == "AXFrontmost" ? Activation::foreground : Activation::background;
    return FocusGuard::withFocusChange(pid, activation, [&] { return write(element, name, value); });
  }
  // The guard is asked before the write, so if it throws, nothing is written.
  FocusGuard::checkAction(pid);
  return write(element, name, value);
}

bool axDo(const Element& element, const std::string& action, const std::function<bool()>& when) {
  // Takes neither the pid lookup nor the guard, but is still prepared and still asks `when`.
  if (action == "AXCancel") return perform(element, action, when);
  const pid_t pid = targetPid(element);
  return FocusGuard::withFocusChange(pid, Activation::background, [&] { return perform(element, action, when); });
}

std::optional<platform::Rect> axFrame(const Element& element) {
  // Both attributes are asked for in one batch, which avoids pairing a position with a size read
  // later, unless the application refuses batches.
  const auto values = axAttributes(element, {"AXPosition", "AXSize"});
  const auto position = values.find("AXPosition");
  const auto size = values.find("AXSize");
  if (position == values.end() || size == values.end()) return std::nullopt;
  const auto* positionBox = position->second.get<AXValueBox>();
  const auto* sizeBox = size->second.get<AXValueBox>();
  if (!positionBox || !sizeBox || !positionBox->readable || !sizeBox->readable) return std::nullopt;
  if (positionBox->type != AXValueType::cgPoint || sizeBox->type != AXValueType::cgSize) return std::nullopt;
  const auto* origin = std::get_if<platform::Point>(&positionBox->payload);
  const auto* extent = std::get_if<platform::Size>(&sizeBox->payload);
  if (!origin || !extent) return std::nullopt;
  const platform::Rect frame{*origin, *extent};
  // Written as `!(x > 0)` so that a width or height that is not a number is refused along with
  // zero and negative ones.
  if (!frame.isFinite() || !(extent->width > 0) || !(extent->height > 0)) return std::nullopt;
  return frame;
}

// An array without elements gives an empty vector, not none; `axChildren` depends on that
// difference.
std::optional<std::vector<Element>> elements(const std::optional<AXAny>& value) {
  if (!value) return std::nullopt;
  const auto* array = value->get<AXAny::Array>();
  if (!array) return std::nullopt;
  std::vector<Element> found;
  for (const AXAny& entry : *array) {
    if (const auto* element = entry.get<Element>()) found.push_back(*element);
  }
  return found;
}

std::optional<Element> elementAt(pid_t pid, platform::Point point) {
  Element at;
  const AXError code =
      axBackend().copyElementAtPosition(appElement(pid), static_cast<float>(point.x), static_cast<float>(point.y), at);
  // The code of the position request is not thrown, but `appElement` above still throws for a
  // closed application or a reached deadline.
  if (code != platform::kAXErrorSuccess || at.isNull()) return std::nullopt;
  return at;
}

std::optional<bool> booleanOf(const std::optional<platform::AXAny>& value) {
  if (!value) return std::nullopt;
  if (const bool* flag = value->get<bool>()) return *flag;
  const std::int64_t* number = value->get<std::int64_t>();
  // Stricter than `numberTruth`: the integer 2 gives none here and true there.
  if (number && (*number == 0 || *number == 1)) return *number == 1;
  return std::nullopt;
}

// Beyond this a double no longer holds every integer.
constexpr double kExactIntegers = 9007199254740992.0;

std::optional<std::int64_t> integerOf(const platform::AXAny& value) {
  if (const auto* integer = value.get<std::int64_t>()) return *integer;
  const auto* number = value.get<double>();
  // The limit itself is excluded, and the range check also keeps the cast below defined. 2.9
  // becomes 2 and -2.9 becomes -2; a Boolean gives none.
  if (!number || !std::isfinite(*number) || std::fabs(*number) >= kExactIntegers) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

std::optional<bool> numberTruth(const std::optional<platform::AXAny>& value) {
  if (!value) return std::nullopt;
  if (const bool* flag = value->get<bool>()) return *flag;
  if (const std::int64_t* number = value->get<std::int64_t>()) return *number != 0;
  // Not truncated first: 0.5 is true here, though `integerOf` makes it 0.
  if (const double* number = value->get<double>()) return *number != 0;
  return std::nullopt;
}

std::optional<double> numberValue(const std::optional<platform::AXAny>& value) {
  if (!value) return std::nullopt;
  if (const bool* flag = value->get<bool>()) return *flag ? 1.0 : 0.0;
  // Integers beyond `kExactIntegers` in size may be rounded to the nearest double.
  if (const std::int64_t* number = value->get<std::int64_t>()) return static_cast<double>(*number);
  if (const double* number = value->get<double>()) return *number;
  return std::nullopt;
}

}  // namespace tolka
