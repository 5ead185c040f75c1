// Turning what an earlier look showed back into something to act on: an element token into its live
// element and window or a point inside it, screenshot pixels into a screen point and the window there.
// Every doubt that what the agent saw is still there is a refusal that says to look again. The
// resolvers themselves are members of `Snapshots` (snapshot_store.h).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "accessibility/snapshots/snapshot_store.h"
#include "platform/geometry.h"

namespace tolka {

// A dialog that has not moved may differ from its pictured frame by this much on each measure.
inline constexpr double kDialogTolerance = 1;

// What a screenshot point hits now: a pictured dialog still there, the window itself, a pictured dialog
// that is gone or moved, or a window the picture did not show.
struct PicturedHit {
  enum class Kind { dialog, window, gone, covered };
  Kind kind = Kind::window;
  std::uint32_t dialog = 0;  // the dialog's window number, for `dialog` only

  static PicturedHit ofDialog(std::uint32_t number) { return {Kind::dialog, number}; }
  static PicturedHit of(Kind kind) { return {kind, 0}; }
  friend bool operator==(const PicturedHit&, const PicturedHit&) = default;
};

// `at`: the point relative to the window's origin; `dialogs`: the pictured ones, back to front; `now`:
// the dialogs in front of the window now, front to back; `overNow`: the window-relative frames of the
// application's on-screen windows by number.
PicturedHit picturedHit(platform::Point at, const std::vector<PicturedDialog>& dialogs,
                        const std::vector<std::uint32_t>& now, const std::map<std::uint32_t, platform::Rect>& overNow);

}  // namespace tolka
