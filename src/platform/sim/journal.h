// The world's journal: what happened, in the order the world did it, stamped with virtual time. Tests
// switch it on (a world records from its start unless told otherwise); the server's world never records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ax.h"
#include "platform/launch.h"
#include "platform/sim/events.h"
#include "platform/sim/faults.h"

namespace tolka::sim {

// One accessibility request as the platform saw it.
struct Request {
  Call call;
  platform::ElementKey element;  // the system-wide element is {0, kSystemWideId}; observer calls: the element
  std::string name;              // attribute, action or notification; batch reads: the names joined by ","
  double timeout = 0;            // the messaging time-out in force, seconds
  bool prepared = false;         // the handle carried a time-out of its own
  double time = 0;               // uptime when the request was made
  double end = 0;                // uptime when its caller had the answer (or gave up)
  AXError code = 0;
};

// A notification handed to an observer's run-loop source.
struct Notice {
  double time = 0;
  std::uint64_t observer = 0;
  platform::ElementKey element;
  std::string name;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The window server's order (front to back) after a change.
struct WindowOrder {
  double time = 0;
  std::vector<std::uint32_t> order;
  friend bool operator==(const WindowOrder&, const WindowOrder&) = default;
};

// What became of an event at one step of its way. Its way starts once the events before it have passed.
enum class EventStep {
  input,  // the seller's hardware event (it entered the window server at its time stamp)
  posted,
  withheld,     // by `tap`
  tapTimedOut,  // `tap` gave no verdict in time and was switched off; the event went on
  delivered,    // to the application `pid`
  unrouted,     // through every tap, with no application to take it
  switcher,     // the app switcher took it past the session taps: no application receives it
};

struct EventPassage {
  double time = 0;
  EventStep step = EventStep::posted;
  std::optional<pid_t> pid;                        // posted to, or delivered to, that process
  std::optional<platform::CGEventTapLocation> at;  // posted at that tap
  std::uint64_t tap = 0;                           // the tap that decided: taps are numbered from 1 as made
  EventRecord event;                               // as it was at that step
  friend bool operator==(const EventPassage&, const EventPassage&) = default;
};

// A stage of a launch, or of opening files in an application that runs.
enum class LaunchStep {
  asked,           // the workspace was asked to open `application` (with `urls`)
  processStarted,  // the kernel lists its process
  reported,        // the workspace lists it
  finished,        // it finished launching: its windows are up, the workspace answers the caller
  answering,       // it answers accessibility requests
  opened,          // a running application opened `urls`
  failed,          // the workspace answered the caller with an error
};

struct Launch {
  double time = 0;
  LaunchStep step = LaunchStep::asked;
  std::string application;  // the bundle's path
  pid_t pid = 0;            // 0 until its process started
  std::vector<std::string> urls = {};
  platform::OpenConfiguration configuration = {};
  friend bool operator==(const Launch&, const Launch&) = default;
};

// A call on a pasteboard or on a pasteboard item (pasteboard.h), or another application's copy.
enum class BoardCall {
  changeCount,
  pasteboardItems,
  types,
  dataForType,
  newItem,
  setDataForType,
  declareTypes,
  setString,
  clearContents,
  writeObjects,
  stringForType,
  copy,  // another application copied onto the board
};

struct PasteboardCall {
  double time = 0;
  BoardCall call = BoardCall::changeCount;
  std::string board;             // the board, or the board an item was listed from; empty for this process's own items
  pid_t pid = 0;                 // who called: this process, or the application that copied
  std::string type;              // the type read or written, where the call names one
  std::int64_t changeCount = 0;  // the board's change count after the call
  bool answered = true;          // false: the call answered nil or NO
  friend bool operator==(const PasteboardCall&, const PasteboardCall&) = default;
};

using JournalEntry = std::variant<Request, Notice, WindowOrder, EventPassage, Launch, PasteboardCall>;

bool operator==(const Request& a, const Request& b);

class Journal {
 public:
  bool recording() const { return recording_; }
  void record(bool on);
  // The index of the new entry, to complete it later; none when not recording.
  std::optional<std::size_t> add(JournalEntry entry);
  // The request added at `index`, unless the journal was cleared since.
  Request* request(std::optional<std::size_t> index, std::uint64_t generation);
  std::uint64_t generation() const { return generation_; }
  const std::vector<JournalEntry>& entries() const { return entries_; }
  void clearRequests();
  // The window order last journaled, to journal changes only.
  std::vector<std::uint32_t>& lastOrder() { return lastOrder_; }

 private:
  bool recording_ = true;
  std::vector<JournalEntry> entries_;
  std::uint64_t generation_ = 0;
  std::vector<std::uint32_t> lastOrder_;
};

}  // namespace tolka::sim
