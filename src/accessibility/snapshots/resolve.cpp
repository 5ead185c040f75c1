/*
 * Resolves row tokens and screenshot pixels against kept snapshots, then checks the result against
 * the live application before returning it. Both paths go through `currentWindow`, which confirms
 * that the snapshot's window is still the same element. `row` adds checks that depend on where the
 * row came from, and `rowPoint` builds on it with a hit test. `point` converts pixels to screen
 * coordinates and leaves to `picturedHit` whether dialogs, then or now, change what lies there. A
 * failed check throws instead of falling back to another target.
 */
#include "accessibility/snapshots/resolve.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "base/connection.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "platform/ax.h"

namespace tolka {

namespace {

using platform::Element;
using platform::intersection;
using platform::Point;
using platform::Rect;

[[noreturn]] void stale() { throw TolkaError{kStale}; }

// `snapshot` is a view into the token text, so it must not outlive the string that was parsed.
struct Token {
  std::string_view snapshot;
  long number = 0;
};

// "<snapshot id>:<row number>": exactly one colon, then a decimal integer with an optional sign.
std::optional<Token> parseToken(std::string_view token) {
  const std::size_t colon = token.find(':');
  if (colon == std::string_view::npos || token.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  std::string_view digits = token.substr(colon + 1);
  // `std::from_chars` takes a minus sign but no plus, so the plus is removed by hand. Requiring a
  // digit after it keeps "+-5" from passing as -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front()))) return std::nullopt;
  }
  Token parsed{token.substr(0, colon)};
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, parsed.number);
  // `stop` short of the end means trailing characters, as in "12x"; a number too large for `long`
  // comes back as an error.
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  return parsed;
}

bool near(double a, double b) { return std::abs(a - b) <= kDialogTolerance; }

}  // namespace

// Compares two answers for the same point: the frontmost dialog there now, found first, and the
// frontmost dialog the picture showed there. `now` runs front to back, so its first match is the
// top one.
PicturedHit picturedHit(Point at, const std::vector<PicturedDialog>& dialogs, const std::vector<std::uint32_t>& now,
                        const std::map<std::uint32_t, Rect>& overNow) {
  std::optional<std::uint32_t> nowHit;
  for (const std::uint32_t number : now) {
    const auto frame = overNow.find(number);
    if (frame != overNow.end() && frame->second.contains(at)) {
      nowHit = number;
      break;
    }
  }
  // Pictured dialogs run back to front, hence the reverse walk; the first one containing the point
  // settles the result.
  for (auto dialog = dialogs.rbegin(); dialog != dialogs.rend(); ++dialog) {
    if (!dialog->frame.contains(at)) continue;
    const auto frame = overNow.find(dialog->id);
    // Frames are relative to the window, so a dialog that moved along with it still matches. A
    // left edge pictured at 100 may now be at 101, but not at 101.5.
    if (frame == overNow.end() || !near(frame->second.minX(), dialog->frame.minX()) ||
        !near(frame->second.minY(), dialog->frame.minY()) ||
        !near(frame->second.size.width, dialog->frame.size.width)) {
      return PicturedHit::of(PicturedHit::Kind::gone);
    }
    // `nowHit` can be empty although the dialog is near its place, for instance when the point lay
    // on an edge that has shifted by less than the tolerance.
    if (!nowHit || !near(frame->second.size.height, dialog->frame.size.height)) {
      return PicturedHit::of(PicturedHit::Kind::gone);
    }
    return *nowHit == dialog->id ? PicturedHit::ofDialog(dialog->id) : PicturedHit::of(PicturedHit::Kind::covered);
  }
  // The picture showed no dialog here, so any dialog found now is one the agent did not see at
  // this point.
  return PicturedHit::of(nowHit ? PicturedHit::Kind::covered : PicturedHit::Kind::window);
}

WindowInfo Snapshots::currentWindow(const Snapshot& snapshot) const {
  if (!axString(snapshot.window.element, "AXRole")) stale();
  WindowInfo window;
  try {
    // A window that cannot be chosen and a deadline reached on the way both become the stale
    // refusal, so callers see one error for either.
    window = chooseWindow(snapshot.pid, snapshot.window.id);
  } catch (const TolkaError&) {
    stale();
  } catch (const AXDeadlineReached&) {
    stale();
  }
  // The window number alone is not enough: it must still lead to the same element.
  if (!(window.element == snapshot.window.element)) stale();
  return window;
}

std::pair<Element, WindowInfo> Snapshots::row(pid_t pid, const std::string& token) {
  const std::optional<Token> parsed = parseToken(token);
  if (!parsed) stale();
  const auto snapshot = std::find_if(
      kept_.begin(), kept_.end(), [&](const Snapshot& kept) { return kept.pid == pid && kept.id == parsed->snapshot; });
  if (snapshot == kept_.end()) stale();
  const auto ref = snapshot->refs.find(parsed->number);
  if (ref == snapshot->refs.end()) stale();
  const Element element = ref->second.element;
  const RowSource source = ref->second.source;

  pid_t owner = 0;
  // The element must still belong to the process the caller named, not just to one that answers.
  if (platform::axBackend().getPid(element, owner) != platform::kAXErrorSuccess || owner != pid) stale();
  if (!axString(element, "AXRole")) stale();
  const WindowInfo window = currentWindow(*snapshot);
  switch (source.kind) {
    case RowSource::Kind::window: {
      const std::optional<Element> inWindow = axElement(element, "AXWindow");
      // A row that names no window is accepted; only a different window refuses it.
      if (inWindow && !(*inWindow == window.element)) stale();
      break;
    }
    case RowSource::Kind::menuBar:
      requireClosedMenuBar(appElement(pid), window);
      break;
    case RowSource::Kind::openMenu: {
      const bool current = withMenuLookup([&] {
        const SnapshotMenus& menus = *source.menus;
        // `uninterrupted` is asked before the reads and again after them, so that the time the
        // reads take is covered too.
        if (!menus.hasObserver() || !menus.uninterrupted()) return false;
        if (!source.binding->isCurrent(appElement(pid), window)) return false;
        if (!hasAXAncestor(element, source.binding->menu())) return false;
        return menus.uninterrupted();
      });
      if (!current) stale();
      break;
    }
  }
  return {element, window};
}

std::pair<Point, WindowInfo> Snapshots::rowPoint(pid_t pid, const std::string& token) {
  const auto [element, window] = row(pid, token);
  const std::optional<Rect> frame = axFrame(element);
  if (!frame) throw TolkaError{kNoPosition};
  // Aims at the middle of the visible part, not of the whole row: a row from x 100 to 500 in a
  // window that ends at 300 gives 200.
  const std::optional<Rect> visible = intersection(*frame, window.frame);
  if (!visible) throw TolkaError{kOutOfView};
  const Point point{visible->midX(), visible->midY()};
  const std::optional<Element> hit = elementAt(pid, point);
  // The element hit may be the row or something inside it. A container around the row does not
  // count, nor does anything lying over it.
  if (!hit || !hasAXAncestor(*hit, element)) throw TolkaError{kMissesRow};
  return {point, window};
}

std::pair<Point, WindowInfo> Snapshots::point(pid_t pid, std::uint32_t windowId, const std::string& snapshotId,
                                              double x, double y) {
  const auto ofWindow = [&](const Snapshot& kept) { return kept.pid == pid && kept.window.id == windowId; };
  const auto latest =
      std::find_if(kept_.rbegin(), kept_.rend(), [&](const Snapshot& kept) { return ofWindow(kept) && kept.pixels; });
  if (latest == kept_.rend()) throw TolkaError{kNoPicture};
  const auto named = std::find_if(kept_.rbegin(), kept_.rend(),
                                  [&](const Snapshot& kept) { return ofWindow(kept) && kept.id == snapshotId; });
  // The named snapshot needs no pixels of its own; its `picture` has to name the latest snapshot
  // that has them.
  if (named == kept_.rend() || named->picture != latest->id) throw TolkaError{kNotLatest};

  const WindowInfo current = currentWindow(*latest);
  // A moved window is fine, as its current origin is used below, but after a resize the old pixels
  // no longer map onto the content.
  if (latest->window.frame.size != current.frame.size) throw TolkaError{kResized};
  // The finiteness tests are needed because NaN makes each of the range comparisons false. The
  // right and bottom bounds are exclusive.
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x >= latest->pixels->width ||
      y >= latest->pixels->height) {
    throw TolkaError{kOutsidePicture};
  }
  // With a scale of 2, a window at x 50 and no offset, pixel 300 becomes 300 / 2 + 50 = 200 on the
  // screen.
  const Point point{x / latest->scale + current.frame.minX() + latest->offset.x,
                    y / latest->scaleY + current.frame.minY() + latest->offset.y};
  if (latest->offset != Point{0, 0} && !current.frame.contains(point)) throw TolkaError{kBehind};

  std::vector<WindowInfo> onScreen;
  for (const WindowInfo& window : windowInfos(pid).windows) {
    if (window.isOnScreen) onScreen.push_back(window);
  }
  const auto listed =
      std::find_if(onScreen.begin(), onScreen.end(), [&](const WindowInfo& window) { return window.id == current.id; });
  // Taken from the same listing as the dialogs where possible, so that the relative frames below
  // come from one moment.
  const WindowInfo target = listed != onScreen.end() ? *listed : current;
  // Every window that came up over this one counts here, wherever focus is: one the picture did not show
  // covers the point.
  const std::vector<WindowInfo> now = dialogs(onScreen, target);
  if (latest->dialogs.empty() && now.empty()) return {point, current};

  std::map<std::uint32_t, Rect> overNow;
  for (const WindowInfo& window : onScreen) {
    overNow.try_emplace(window.id,
                        Rect{{window.frame.minX() - target.frame.minX(), window.frame.minY() - target.frame.minY()},
                             window.frame.size});
  }
  std::vector<std::uint32_t> nowIds;
  for (const WindowInfo& dialog : now) nowIds.push_back(dialog.id);
  const PicturedHit hit =
      picturedHit({point.x - target.frame.minX(), point.y - target.frame.minY()}, latest->dialogs, nowIds, overNow);
  switch (hit.kind) {
    case PicturedHit::Kind::window:
      return {point, current};
    case PicturedHit::Kind::gone:
      throw TolkaError{kDialogGone};
    case PicturedHit::Kind::covered:
      throw TolkaError{kCovered};
    case PicturedHit::Kind::dialog:
      break;
  }
  const auto dialog =
      std::find_if(onScreen.begin(), onScreen.end(), [&](const WindowInfo& window) { return window.id == hit.dialog; });
  // The hit names a number only, so the dialog is looked up again to return its full window.
  if (dialog == onScreen.end()) stale();
  return {point, *dialog};
}

std::optional<std::uint32_t> Snapshots::windowID(pid_t pid, const std::string& token) const {
  for (const Snapshot& kept : kept_) {
    // The colon in the prefix keeps an id "a1" from matching the token "a12:3". The row number is
    // not parsed and no live state is read, so an answer does not mean that `row` will accept the
    // token.
    if (kept.pid == pid && token.starts_with(kept.id + ":")) return kept.window.id;
  }
  return std::nullopt;
}

}  // namespace tolka
