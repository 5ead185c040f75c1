// What can be wrong with an application, as data: faults on its accessibility requests, on the
// notifications it posts, and (apart, under `adversarial`) stagings no platform shows that reach an
// error branch of the caller.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/ax.h"

namespace tolka::sim {

using platform::AXError;

// The accessibility calls, as journaled and as faults and hooks select them.
enum class Call {
  setMessagingTimeout,
  copyAttributeValue,
  copyMultipleAttributeValues,
  getAttributeValueCount,
  isAttributeSettable,
  setAttributeValue,
  copyActionNames,
  performAction,
  copyElementAtPosition,
  getPid,
  getWindow,
  observerCreate,
  observerAddNotification,
  observerRemoveNotification,
};
const char* callName(Call call);

// Selects requests: an empty field matches everything. `name` is the attribute, action or notification.
struct Match {
  std::optional<Call> call;
  std::optional<std::string> name;

  Match() = default;
  Match(Call c) : call(c) {}  // NOLINT: a call alone selects every request of that kind
  Match(Call c, std::string n) : call(c), name(std::move(n)) {}
  static Match named(std::string n) {
    Match m;
    m.name = std::move(n);
    return m;
  }
};

// Something wrong with an application, an element or one attribute/action of it. A fault on an attribute
// (a name, with the call copyAttributeValue or none) also answers in that attribute's slot of a batch
// read. Calls the platform answers without messaging the app (setting the time-out, reading the pid,
// creating an observer) only fail by a fault that names their call. Build one with the helpers below.
struct Fault {
  Match match;
  std::optional<AXError> code;  // answered instead of the real result; the request changes nothing
  double latency = 0;           // added to the application's latency
  // The application's main thread gets stuck in the request until the fault is removed: every later
  // request waits behind it. On removal it finishes the request and then the backlog.
  bool hang = false;
  bool ignoreWrite = false;           // a write or action answers success and changes nothing
  std::optional<double> effectAfter;  // a write or action answers success now and takes effect this much later
  std::optional<double> answerAfter;  // the effect is now, the answer this much later (infinity: never)
  int skip = 0;                       // matching requests passed over before it applies
  int count = -1;                     // how many matching requests it applies to; -1: all

  static Fault error(AXError code, Match match = {}) {
    Fault f;
    f.match = std::move(match);
    f.code = code;
    return f;
  }
  static Fault slow(double seconds, Match match = {}) {
    Fault f;
    f.match = std::move(match);
    f.latency = seconds;
    return f;
  }
  static Fault hung(Match match = {}) {
    Fault f;
    f.match = std::move(match);
    f.hang = true;
    return f;
  }
  static Fault ignored(Match match = {}) {
    Fault f;
    f.match = std::move(match);
    f.ignoreWrite = true;
    return f;
  }
  // Activation, focus and value writes that go through the window server or the app's run loop.
  static Fault deferred(double seconds, Match match = {}) {
    Fault f;
    f.match = std::move(match);
    f.effectAfter = seconds;
    return f;
  }
  // The app does the work and moves on; its answer is late (or lost).
  static Fault lateAnswer(double seconds, Match match = {}) {
    Fault f;
    f.match = std::move(match);
    f.answerAfter = seconds;
    return f;
  }
  static Fault unanswered(Match match = {}) {
    return lateAnswer(std::numeric_limits<double>::infinity(), std::move(match));
  }

  Fault& times(int n) {
    count = n;
    return *this;
  }
  // From the n-th matching request on (1: the first); with times(1), that request alone.
  Fault& fromCall(int n) {
    skip = n - 1;
    return *this;
  }
};
using FaultId = std::uint64_t;

// What an application does to the notifications it posts (all of them, or those named).
struct NoticeFault {
  enum class Kind { drop, delay, coalesce };
  Kind kind = Kind::drop;
  std::optional<std::string> name;
  double seconds = 0;  // delay: how late; coalesce: the span whose repeats on one element become one

  static NoticeFault dropped(std::optional<std::string> name = {}) { return {Kind::drop, std::move(name), 0}; }
  static NoticeFault delayed(double seconds, std::optional<std::string> name = {}) {
    return {Kind::delay, std::move(name), seconds};
  }
  // The first post of a notification on an element is held `seconds`; repeats meanwhile go with it.
  static NoticeFault coalesced(double seconds, std::optional<std::string> name = {}) {
    return {Kind::coalesce, std::move(name), seconds};
  }
};

// Stagings that no platform does, to reach a caller's defensive branch.
namespace adversarial {

// Ways to refuse the batch read (AXUIElementCopyMultipleAttributeValues).
struct BatchRefusal {
  enum class Kind { softCode, noAnswer, notArray, shortArray, unreadableErrorBox, foreignBox, hardCode };
  Kind kind = Kind::softCode;
  AXError code = 0;          // softCode, hardCode
  std::size_t length = 0;    // shortArray: how many entries come back
  std::string name;          // unreadableErrorBox, foreignBox: the slot of this attribute
  platform::AXValueBox box;  // foreignBox: what stands in that slot

  static BatchRefusal soft(AXError code) { return {Kind::softCode, code, 0, {}, {}}; }
  static BatchRefusal hard(AXError code) { return {Kind::hardCode, code, 0, {}, {}}; }
  static BatchRefusal noAnswer() { return {Kind::noAnswer, 0, 0, {}, {}}; }  // success, no value
  static BatchRefusal notArray() { return {Kind::notArray, 0, 0, {}, {}}; }  // success, a string
  static BatchRefusal shortArray(std::size_t n) { return {Kind::shortArray, 0, n, {}, {}}; }
  static BatchRefusal unreadableBox(std::string name) { return {Kind::unreadableErrorBox, 0, 0, std::move(name), {}}; }
  static BatchRefusal foreignBox(std::string name, platform::AXValueBox box) {
    return {Kind::foreignBox, 0, 0, std::move(name), std::move(box)};
  }
};

}  // namespace adversarial

}  // namespace tolka::sim
