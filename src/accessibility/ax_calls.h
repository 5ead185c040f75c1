// Timed accessibility calls: every conversation with another application's accessibility interface.
// Each operation checks the connection, bounds the element's messaging time-out by `axDeadline`, makes
// one platform request and sorts its code into success, a soft answer (nothing or false) or a thrown
// failure.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/sentences.h"
#include "base/tolka_error.h"
#include "platform/ax.h"
#include "platform/geometry.h"

namespace tolka {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// Absolute deadline in seconds of uptime for every accessibility request; none: each request gets the
// full second. Read and written on the request thread only.
extern std::optional<double> axDeadline;

// Narrows `axDeadline` to the earlier of `end` and the value it found, and puts that value back on every
// way out of the scope.
class NarrowedDeadline {
 public:
  explicit NarrowedDeadline(double end);
  ~NarrowedDeadline();
  NarrowedDeadline(const NarrowedDeadline&) = delete;
  NarrowedDeadline& operator=(const NarrowedDeadline&) = delete;

  // The deadline in force inside the scope.
  double end() const { return end_; }

 private:
  std::optional<double> outer_;
  double end_;
};

// `axDeadline` set outright, even over one already passed, and put back as found on every way out.
class ReplacedDeadline {
 public:
  explicit ReplacedDeadline(double end) : outer_(axDeadline) { axDeadline = end; }
  ~ReplacedDeadline() { axDeadline = outer_; }
  ReplacedDeadline(const ReplacedDeadline&) = delete;
  ReplacedDeadline& operator=(const ReplacedDeadline&) = delete;

 private:
  std::optional<double> outer_;
};

// What the preparation set for the request that follows it.
struct Prepared {
  // The time-out was cut below the full second because `axDeadline` was near: a time-out of that
  // request means the deadline was reached, whatever the rounding of the time-out.
  bool deadlineBound = false;
};

// The connection check, then the element's messaging time-out: 1 s, or the time left before
// `axDeadline`; throws AXDeadlineReached without touching the element when no time is left.
Prepared axPrepare(const platform::Element& element);

// The one mapping of codes: true for success, false for a soft code, otherwise throws. Pass the
// preparation of the request the code answers.
bool checkedAX(platform::AXError code, Prepared prepared = {});

// The prepared application element of a running application; throws "that app is no longer open. List
// the apps again." otherwise.
platform::Element appElement(pid_t pid);

std::optional<platform::AXAny> ax(const platform::Element& element, const std::string& name);
// Several attributes in one request, each value at its name's position; absent where there is none.
std::vector<std::optional<platform::AXAny>> axValues(const platform::Element& element,
                                                     const std::vector<std::string>& names);
// The same by name; names without a value are absent.
std::map<std::string, platform::AXAny> axAttributes(const platform::Element& element,
                                                    const std::vector<std::string>& names);
std::optional<std::string> axString(const platform::Element& element, const std::string& name);
std::optional<platform::Element> axElement(const platform::Element& element, const std::string& name);
std::optional<long> axCount(const platform::Element& element, const std::string& name);
// In navigation order when the element offers it; at worst empty.
std::vector<platform::Element> axChildren(const platform::Element& element);
std::vector<std::string> axActions(const platform::Element& element);
// Whether the element lists the action among its actions.
bool offers(const platform::Element& element, const std::string& action);

// Whether `name` (a role, an action) is one of `names`.
template <class Names>
bool among(const Names& names, std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Whether an element read is the element `b`, compared as the platform compares elements.
bool same(const std::optional<platform::Element>& a, const platform::Element& b);
bool axSettable(const platform::Element& element, const std::string& name);
// Whether the application accepted the write; runs through the focus guard.
bool axSet(const platform::Element& element, const std::string& name, const platform::AXAny& value);
// Whether the action ran; `when` is asked just before it (absent: always). Runs through the focus guard,
// except "AXCancel".
bool axDo(const platform::Element& element, const std::string& action, const std::function<bool()>& when = {});
// The frame from "AXPosition" and "AXSize": finite, with a positive width and height.
std::optional<platform::Rect> axFrame(const platform::Element& element);
// The application's element at a screen point; none when the application names none, whatever the code.
std::optional<platform::Element> elementAt(pid_t pid, platform::Point point);
// A Boolean as the platform bridges it: the Boolean itself, or the integer 0 or 1; none otherwise.
std::optional<bool> booleanOf(const std::optional<platform::AXAny>& value);
// A number's integer value, truncated; none for other values and doubles past exact integers.
std::optional<std::int64_t> integerOf(const platform::AXAny& value);
// The truth of a number read from the application (a Boolean, an integer or a double); none otherwise.
std::optional<bool> numberTruth(const std::optional<platform::AXAny>& value);
// A number read from the application as a double (a Boolean as 0 or 1); none for other values.
std::optional<double> numberValue(const std::optional<platform::AXAny>& value);
// The elements of an array value, others dropped; none unless the value is an array.
std::optional<std::vector<platform::Element>> elements(const std::optional<platform::AXAny>& value);

// Runs a read whose failure (a TolkaError, or the deadline reached) only leaves its answer unknown: the
// answer, or none (nothing, for a read that answers nothing). Every other error goes on.
template <class Read>
auto orNone(Read&& read) {
  using Answer = decltype(read());
  if constexpr (std::is_void_v<Answer>) {
    try {
      read();
    } catch (const TolkaError&) {
    } catch (const AXDeadlineReached&) {
    }
  } else {
    using Optional = std::conditional_t<kIsOptional<Answer>, Answer, std::optional<Answer>>;
    try {
      return Optional(read());
    } catch (const TolkaError&) {
    } catch (const AXDeadlineReached&) {
    }
    return Optional();
  }
}

}  // namespace tolka
