// Event taps: seeing Quartz events on their way to applications, and letting them pass, changing or
// withholding them. One function per platform call, with the platform's conventions: what cannot be
// made is null (or source 0), nothing here throws.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dispatch.h"
#include "platform/events.h"

namespace tolka::platform {

using CGEventMask = std::uint64_t;
using CGEventTapPlacement = std::uint32_t;
using CGEventTapOptions = std::uint32_t;

inline constexpr CGEventTapPlacement kCGHeadInsertEventTap = 0;
inline constexpr CGEventTapPlacement kCGTailAppendEventTap = 1;

inline constexpr CGEventTapOptions kCGEventTapOptionDefault = 0;  // an active filter
inline constexpr CGEventTapOptions kCGEventTapOptionListenOnly = 1;

// CGEventMaskBit.
constexpr CGEventMask eventMaskBit(CGEventType type) { return CGEventMask{1} << type; }

// Answers the event to let it pass (the same, changed, or another one), or null to withhold it. Runs on
// the run loop the tap's source was added to. When the system switches the tap off (its callback was
// too slow, or the user asked), the callback is told once with kCGEventTapDisabledByTimeout or
// kCGEventTapDisabledByUserInput; its answer to that is ignored, and the tap stays off until enabled.
using TapCallback = std::function<Event(CGEventType type, const Event& event)>;

struct TapPortObject {
  virtual ~TapPortObject() = default;
};
// The CFMachPortRef of a tap; null when the tap could not be made.
using TapPort = std::shared_ptr<TapPortObject>;

class TapsBackend {
 public:
  virtual ~TapsBackend() = default;

  // CGEventTapCreate. Without accessibility trust the key bits are taken out of the mask, and a mask
  // left empty makes nothing.
  virtual TapPort tapCreate(CGEventTapLocation location, CGEventTapPlacement placement, CGEventTapOptions options,
                            CGEventMask mask, TapCallback callback) = 0;
  // CGEventTapCreateForPid: the events routed to that one process.
  virtual TapPort tapCreateForPid(pid_t pid, CGEventTapPlacement placement, CGEventTapOptions options, CGEventMask mask,
                                  TapCallback callback) = 0;
  // CFMachPortCreateRunLoopSource; 0 when none is made. It is added to and removed from the main run
  // loop with RunLoop::addSource and removeSource.
  virtual RunLoop::SourceId createRunLoopSource(const TapPort& port) = 0;
  // CGEventTapEnable.
  virtual void tapEnable(const TapPort& port, bool enable) = 0;
  // CGEventTapIsEnabled.
  virtual bool tapIsEnabled(const TapPort& port) = 0;
  // CFMachPortInvalidate: the callback is not called again.
  virtual void invalidate(const TapPort& port) = 0;
};

// The backend in force (installed by the server's start-up or a test fixture).
TapsBackend& taps();
void installTaps(TapsBackend* backend);

}  // namespace tolka::platform
