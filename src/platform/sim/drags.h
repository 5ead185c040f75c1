// Dragging on the simulated Mac: lists whose rows can be dragged (a file list with folders, a list the
// seller reorders), the drag-and-drop session AppKit runs for them with its pasteboard and drag image,
// and the stream of mouse events each window received.
//
// Where the platform's documentation leaves a point open, what this model chose:
// - A left press on a row starts nothing by itself; once the pointer has moved the list's threshold
//   away from the press (dragged events, type 6), the drag begins. A press the window does not take (a
//   first mouse a table swallows) starts no drag.
// - A system drag (DragKind::system) writes the pasteboard named for dragging as it begins (its change
//   count moves `boardDelay` after the app took the event) and shows the drag image `imageDelay` after
//   that: an untitled window of the app at the dragging window level, following the pointer. An in-app drag
//   (DragKind::inApp) is the list's own tracking: no pasteboard, no image.
// - Where a system drag drops is open: by default (SessionEnd::atRelease) where the button comes up;
//   some setups end the session once the pointer rests, `restEvents` dragged events at one point
//   (SessionEnd::afterRest), before any release. The image goes `imageLinger` after the drop. An in-app
//   drag drops where the button comes up. A release that ends a drag completes no click.
// - What a system drag follows once it has begun is open (SessionTracking): by default the mouse events
//   the app takes, posted ones included, as the drag tool assumes (it drags by posting to the app's
//   process and answers on posting); in the other behaviour the window server's own pointer and
//   button, as AppKit's drag loop reads them: posted events no longer move it, and it ends where the
//   real pointer is once the real button is up (at once when it is up as the image shows).
// - The drop lands on the row under the pointer in the list the drag began in: a row that reorders
//   takes the dragged row before it (upper half) or after it (lower half); a folder row takes it in
//   (it leaves the list); a row that refuses, the dragged row itself and a point on no row change
//   nothing. Rows keep their elements when they move; one that goes into a folder is destroyed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/sim/scene.h"
#include "platform/sim/world.h"

namespace tolka::sim {

struct AppState;
struct EventRecord;

// What a drop on a row does.
enum class DropOnRow {
  reorders,  // the dragged row goes before or after it
  into,      // a folder: the dragged row goes into it
  refuses,
};

struct DragRow {
  std::string title;
  double height = 24;
  DropOnRow drop = DropOnRow::reorders;
};

enum class DragKind { system, inApp };
enum class SessionEnd { atRelease, afterRest };
enum class SessionTracking { appEvents, windowServer };

struct DragVariants {
  DragKind kind = DragKind::system;
  double threshold = 4;       // points from the press before a drag begins
  double boardDelay = 0.001;  // from the event that begins a system drag to the board written
  double imageDelay = 0.03;   // from the board written to the drag image on the screen
  double imageLinger = 0.25;  // from the drop to the image leaving the screen
  SessionEnd end = SessionEnd::atRelease;
  int restEvents = 3;
  SessionTracking tracking = SessionTracking::appEvents;
};

// One mouse event as the app's main thread took it, and the window it went to (0: none of its own).
struct ReceivedMouse {
  std::uint32_t window = 0;
  platform::CGEventType type = 0;
  platform::Point point;  // global
  std::int64_t count = 0;
  double time = 0;
};

// A list of draggable rows in a window: a table whose rows stand one below the other, each with its own
// height, from the top of `frame`.
class DragList {
 public:
  DragList() = default;
  DragList(World* world, pid_t pid, std::size_t index) : world_(world), pid_(pid), index_(index) {}

  Node table() const;
  std::vector<Node> rows() const;           // top to bottom, as they stand now
  std::vector<std::string> titles() const;  // the same
  // What a folder row holds: the titles dropped into it, in order.
  std::vector<std::string> contents(const std::string& folder) const;

 private:
  World* world_ = nullptr;
  pid_t pid_ = 0;
  std::size_t index_ = 0;
};

DragList dragList(Node window, const std::vector<DragRow>& rows, Bounds frame, DragVariants variants = {});

// The mouse events an app took, in order, since it got its first drag list, while the world keeps its
// journal.
std::vector<ReceivedMouse> receivedMouse(World& world, pid_t pid);
// The app's drag image window on the screen, if any.
std::optional<std::uint32_t> dragImage(World& world, pid_t pid);

// The world's part: what each app's drag lists, press and session hold; a system drag writes the drag
// pasteboard. Installed with the world; every member is guarded by the
// world's lock.
class Drags final {
 public:
  explicit Drags(World::State& state) : s_(state) {}

  struct Row {
    std::uint64_t node = 0;
    std::string title;
    double height = 0;
    DropOnRow drop = DropOnRow::reorders;
    std::vector<std::string> contents;
  };
  struct List {
    std::uint64_t table = 0;
    Bounds frame;  // in its window
    DragVariants variants;
    std::vector<Row> rows;  // top to bottom
  };
  struct Press {
    std::size_t list = 0;
    std::uint64_t row = 0;
    platform::Point point;
    bool dragging = false;
  };
  struct Session {
    std::uint64_t id = 0;
    std::size_t list = 0;
    std::uint64_t row = 0;
    std::uint32_t image = 0;  // its window, once shown
    platform::Point point;    // where the pointer is
    int resting = 0;          // dragged events at that point in a row
  };
  struct AppDrags {
    std::vector<List> lists;
    std::optional<Press> press;
    std::optional<Session> session;
    std::vector<ReceivedMouse> received;
  };

  // Locked: the app's main thread takes a mouse event; true when the drag used it up.
  bool take(AppState& app, const EventRecord& event);
  // Locked: the list's rows one below the other, in its order.
  void layOut(List& list);
  // Locked: the seller's hardware left button went down or up, the real pointer at `point`.
  void hardwareButton(bool down, platform::Point point);
  std::map<pid_t, AppDrags> apps;

 private:
  void dragged(AppState& app, AppDrags& drags, platform::Point point);
  void begin(AppState& app, AppDrags& drags, platform::Point point);
  void showImage(pid_t pid, std::uint64_t session);
  void drop(AppDrags& drags, std::size_t list, std::uint64_t row, platform::Point point);
  void endSession(AppDrags& drags, platform::Point point);

  bool followsWindowServer(const AppDrags& drags) const;

  World::State& s_;
  std::uint64_t nextSession_ = 1;
  bool hardwareDown_ = false;
};

}  // namespace tolka::sim
