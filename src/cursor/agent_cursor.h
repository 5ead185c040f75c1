// The agent cursor: a second, blue arrow in click-through overlay panels (one per screen) that glides to
// each point the system acts on, plays a short cue there, stays about two seconds and fades. Synthetic
// input never moves the seller's pointer, so this is how the seller sees where the system acts.
//
// The entry points are called from the request queue and return at once; every panel is made, drawn and
// ordered out on the main queue. Points are in the accessibility space (top-left origin of the first
// screen, y down).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "cursor/cursor_panel.h"
#include "platform/geometry.h"
#include "platform/overlay.h"

namespace tolka {

class AgentCursor : public std::enable_shared_from_this<AgentCursor> {
 public:
  // What the cursor shows at its point.
  enum class Cue { point, click, type };

  // The one cursor of the process, made on first use; whether it is on is read from the environment then.
  static AgentCursor& shared();
  // Forgets the process's cursor and its panels, as a fresh process has none. Called while no thread
  // serves the main run loop.
  static void reset();

  // Readies the panel of the screen that shows a window at `frame`, so that the first cue is not delayed.
  // Once per process.
  void prepare(const platform::Rect& frame);
  // Whether the overlay is switched on.
  bool enabled() const { return isEnabled_; }
  // Moves the cursor to a point with a cue.
  void show(platform::Point at, Cue cue);
  // Moves the cursor from `start` to `end` with the click cue.
  void drag(platform::Point start, platform::Point end);

 private:
  AgentCursor();

  // Main queue from here on.
  void prewarm(const platform::Rect& frame);
  void draw(std::optional<platform::Point> from, platform::Point to, Cue cue);
  // The panel of a screen, made when missing; none when the process cannot have an overlay.
  CursorPanel* panel(const platform::Screen& screen);
  CursorPanel* matching(const platform::Screen& screen);
  void dropStale(const std::vector<platform::Screen>& screens);
  // Where the glide starts, in AppKit space.
  platform::Point startPoint(std::optional<platform::Point> from, platform::Point target, double top);
  void animate(const CursorPanel& panel, platform::Point start, platform::Point target, double travel, Cue cue,
               bool reduceMotion);
  void scheduleOrderOut();
  void orderOutAll();

  const bool isEnabled_;
  std::vector<std::unique_ptr<CursorPanel>> panels_;
  std::optional<platform::Point> lastSpot_;
  // The pending order-out of every panel: set to true to cancel it.
  std::shared_ptr<bool> idle_;
  bool requestedPrewarm_ = false;
};

}  // namespace tolka
