// Accessibility: elements, values, attributes, actions, observers, hit test, trust. One function per
// platform call, with the platform's codes; no policy here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dispatch.h"
#include "platform/geometry.h"

namespace tolka::platform {

using AXError = std::int32_t;

inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorInvalidUIElementObserver = -25203;
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorActionUnsupported = -25206;
inline constexpr AXError kAXErrorNotificationUnsupported = -25207;
inline constexpr AXError kAXErrorNotImplemented = -25208;
inline constexpr AXError kAXErrorNotificationAlreadyRegistered = -25209;
inline constexpr AXError kAXErrorNotificationNotRegistered = -25210;
inline constexpr AXError kAXErrorAPIDisabled = -25211;
inline constexpr AXError kAXErrorNoValue = -25212;
inline constexpr AXError kAXErrorParameterizedAttributeUnsupported = -25213;
inline constexpr AXError kAXErrorNotEnoughPrecision = -25214;

// What a handle refers to inside the backend: equal keys are the same user-interface element.
struct ElementKey {
  pid_t pid = 0;
  std::uint64_t id = 0;  // 0: the application element; a reserved value for the system-wide element
  friend bool operator==(const ElementKey&, const ElementKey&) = default;
};

// An accessibility element reference. Every read hands out a fresh handle; handles compare equal (as
// CFEqual does) when they refer to the same element, never by identity. The messaging time-out belongs
// to the handle.
class Element {
 public:
  Element() = default;
  explicit Element(ElementKey key);

  const ElementKey& key() const;
  bool isNull() const { return !handle_; }
  // The time-out set on this handle, none while it has the platform default.
  std::optional<float> messagingTimeout() const;
  void setMessagingTimeout(float seconds) const;

  friend bool operator==(const Element& a, const Element& b);

 private:
  struct Handle;
  std::shared_ptr<Handle> handle_;
};

struct ElementHash {
  size_t operator()(const Element& element) const;
};

// AXValue boxes, by the platform's value type numbers.
enum class AXValueType : int { illegal = 0, cgPoint = 1, cgSize = 2, cgRect = 3, cfRange = 4, axError = 5 };

struct CFRange {
  long location = 0;
  long length = 0;
  friend bool operator==(const CFRange&, const CFRange&) = default;
};

struct AXValueBox {
  AXValueType type = AXValueType::illegal;
  std::variant<std::monostate, Point, Size, Rect, CFRange, AXError> payload;
  bool readable = true;  // false: AXValueGetValue fails for this box
  friend bool operator==(const AXValueBox&, const AXValueBox&) = default;
};

// A CF type the system does not read (attributed string, URL, ...).
struct Opaque {
  std::string typeName;
  friend bool operator==(const Opaque&, const Opaque&) = default;
};

// An untyped accessibility value: null, string, integer, double, Boolean, element, array, box or opaque.
struct AXAny {
  using Array = std::vector<AXAny>;
  std::variant<std::monostate, std::string, std::int64_t, double, bool, Element, Array, AXValueBox, Opaque> value;

  AXAny() = default;
  template <typename T>
  AXAny(T v) : value(std::move(v)) {}  // NOLINT: values convert implicitly, as CF types bridge
  AXAny(const char* s) : value(std::string(s)) {}
  AXAny(int i) : value(std::int64_t{i}) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value); }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// CFEqual: elements by what they refer to, numbers by value (an integer equals the same double), a
// Boolean never equals a number, arrays element by element.
bool cfEqual(const AXAny& a, const AXAny& b);

using ObserverCallback = std::function<void(const Element& element, const std::string& notification)>;

struct Observer {
  std::uint64_t id = 0;
  RunLoop::SourceId source = 0;  // AXObserverGetRunLoopSource
};

class AXBackend {
 public:
  virtual ~AXBackend() = default;
  virtual bool isProcessTrusted() = 0;
  virtual Element createApplication(pid_t pid) = 0;
  virtual Element createSystemWide() = 0;
  virtual AXError setMessagingTimeout(const Element& element, float seconds) = 0;
  virtual AXError copyAttributeValue(const Element& element, const std::string& name, AXAny& out) = 0;
  // options 0: per-value errors come back inside the array as error boxes.
  virtual AXError copyMultipleAttributeValues(const Element& element, const std::vector<std::string>& names,
                                              int options, std::optional<AXAny>& out) = 0;
  virtual AXError getAttributeValueCount(const Element& element, const std::string& name, long& out) = 0;
  virtual AXError isAttributeSettable(const Element& element, const std::string& name, bool& out) = 0;
  virtual AXError setAttributeValue(const Element& element, const std::string& name, const AXAny& value) = 0;
  virtual AXError copyActionNames(const Element& element, AXAny& out) = 0;
  virtual AXError performAction(const Element& element, const std::string& action) = 0;
  virtual AXError copyElementAtPosition(const Element& application, float x, float y, Element& out) = 0;
  virtual AXError getPid(const Element& element, pid_t& out) = 0;
  // _AXUIElementGetWindow: the window-server number of a window element.
  virtual AXError getWindow(const Element& element, std::uint32_t& out) = 0;

  // Observers: callbacks run on the main run loop, only while the observer's source is added there.
  virtual AXError observerCreate(pid_t pid, ObserverCallback callback, Observer& out) = 0;
  virtual AXError observerAddNotification(const Observer& observer, const Element& element,
                                          const std::string& notification) = 0;
  virtual AXError observerRemoveNotification(const Observer& observer, const Element& element,
                                             const std::string& notification) = 0;
  // CFRelease of the observer: no callback runs after it.
  virtual void observerRelease(const Observer& observer) = 0;
};

// The backend in force (installed by the server's start-up or a test fixture).
AXBackend& axBackend();
void installAX(AXBackend* backend);

bool axIsProcessTrusted();

}  // namespace tolka::platform
