/*
 * Pairs an application's accessibility windows with the window server's records, by window number
 * where the element gives one and otherwise by a frame that fits just one record. windowInfos
 * builds that front-to-back inventory from cgWindows, and the window choice, the dialog search and
 * the listing each take a fresh one. The dialog search also depends on cameUpInAction, which the
 * action frame fills after a tool has run. frontPID and windowOnTop stand apart: they ask the
 * system directly and do not use the inventory.
 */
#include "accessibility/windows.h"

#include <algorithm>
#include <map>
#include <utility>

#include "accessibility/ax_calls.h"
#include "accessibility/window_records.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "platform/clock.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace tolka {

using platform::AXError;

using platform::axBackend;
using platform::Element;
using platform::Rect;

// Until a number is added here, no window can count as a dialog, whatever its place or size.
std::set<std::uint32_t> cameUpInAction;

namespace {

// Window-server records above this layer (menus, overlays, the cursor) are never application windows.
constexpr int kHighestWindowLayer = 99;

bool isSheet(const Element& element) { return axString(element, "AXRole") == "AXSheet"; }

}  // namespace

// The full list supplies the records and the on-screen list supplies visibility and rank. A list
// that cannot be read counts as empty, so if only the on-screen one fails, the records still come
// back, all off-screen with rank 0.
std::vector<CGWindowRecord> cgWindows(pid_t pid) {
  const std::vector<WindowRecord> none;
  const std::vector<WindowRecord> all = windowRecords(platform::kCGWindowListOptionAll).value_or(none);
  const std::vector<WindowRecord> onScreen = windowRecords(platform::kCGWindowListOptionOnScreenOnly).value_or(none);
  std::map<std::uint32_t, int> rank;
  for (size_t index = 0; index < onScreen.size(); ++index) {
    // Ranks count up from the back: of three on-screen records the first gets 3 and the last 1. A
    // window therefore keeps its rank when another opens in front of it. Windows of all processes
    // are counted, so one application's ranks can have gaps.
    if (const auto number = onScreen[index].number) rank[*number] = static_cast<int>(onScreen.size() - index);
  }
  std::vector<CGWindowRecord> records;
  for (const WindowRecord& record : all) {
    // An owner that did not read differs from every pid, so such a record is dropped here too.
    if (record.owner != pid || !record.number || !record.bounds) continue;
    const auto ranked = rank.find(*record.number);
    const bool visible = ranked != rank.end();
    const int zIndex = visible ? ranked->second : 0;
    records.push_back({*record.number, *record.bounds, visible, zIndex, record.layer.value_or(0)});
  }
  return records;
}

// Works in two passes: elements with a window number are settled first, and the rest are matched
// by frame only against records that no number has claimed.
WindowInventory windowInfos(pid_t pid) {
  const Element app = appElement(pid);
  WindowInventory inventory;
  for (const char* name : {"AXFocusedWindow", "AXMainWindow"}) {
    if (auto window = axElement(app, name)) inventory.preferred.push_back(std::move(*window));
  }
  std::vector<Element> candidates = elements(ax(app, "AXWindows")).value_or(std::vector<Element>{});
  for (const Element& preferred : inventory.preferred) {
    // The focused or main window may be missing from AXWindows; adding it here lets chooseWindow
    // find it among the windows.
    if (std::find(candidates.begin(), candidates.end(), preferred) == candidates.end()) {
      candidates.push_back(preferred);
    }
  }

  const std::vector<CGWindowRecord> records = cgWindows(pid);
  std::set<std::uint32_t> seen;
  std::vector<WindowInfo>& windows = inventory.windows;
  std::vector<std::pair<Element, Rect>> unmatched;
  for (const Element& candidate : candidates) {
    axPrepare(candidate);
    pid_t owner = 0;
    if (axBackend().getPid(candidate, owner) != platform::kAXErrorSuccess || owner != pid) continue;
    std::uint32_t number = 0;
    const AXError code = axBackend().getWindow(candidate, number);
    if (code == platform::kAXErrorSuccess && number != 0) {
      // Noted before the tests below, so that a later element with this number is skipped too.
      if (!seen.insert(number).second) continue;
      const auto record =
          std::find_if(records.begin(), records.end(), [&](const CGWindowRecord& r) { return r.id == number; });
      const bool known = record != records.end();
      if (known && record->layer > kHighestWindowLayer) continue;
      if (isSheet(candidate)) continue;
      if (known) {
        // The server's frame is preferred. Without a record the element's own frame serves, and
        // the window counts as off-screen with rank 0; with neither, it is left out.
        windows.push_back({candidate, number, record->frame, record->isOnScreen, record->zIndex});
      } else if (const auto frame = axFrame(candidate)) {
        windows.push_back({candidate, number, *frame, false, 0});
      }
    } else if (code != platform::kAXErrorInvalidUIElement) {
      // Also reached when the call succeeds but gives number 0. An element reported as invalid no
      // longer stands for a window, so it gets no second try.
      if (const auto frame = axFrame(candidate)) unmatched.emplace_back(candidate, *frame);
    }
  }

  for (size_t i = 0; i < unmatched.size(); ++i) {
    const auto& [element, frame] = unmatched[i];
    bool ambiguous = false;
    // Two unnumbered elements with the same frame cannot be told apart, so both are skipped rather
    // than paired by guess.
    for (size_t j = 0; j < unmatched.size(); ++j) ambiguous = ambiguous || (j != i && unmatched[j].second == frame);
    if (ambiguous) continue;
    const CGWindowRecord* match = nullptr;
    int matches = 0;
    for (const CGWindowRecord& record : records) {
      if (record.frame == frame && !seen.contains(record.id)) {
        match = &record;
        ++matches;
      }
    }
    // The count is tested first because match is null when nothing fitted.
    if (matches != 1 || match->layer > kHighestWindowLayer || isSheet(element)) continue;
    windows.push_back({element, match->id, frame, match->isOnScreen, match->zIndex});
  }

  // Off-screen windows all share rank 0, so the stable sort leaves them last, in the order they
  // were added.
  std::stable_sort(windows.begin(), windows.end(),
                   [](const WindowInfo& a, const WindowInfo& b) { return a.zIndex > b.zIndex; });
  return inventory;
}

bool isDialog(std::uint32_t id, const Rect& at, const Rect& over, const std::set<std::uint32_t>& among) {
  return among.contains(id) && over.contains(at);
}

std::vector<WindowInfo> dialogs(const std::vector<WindowInfo>& among, const WindowInfo& over) {
  std::vector<WindowInfo> found;
  for (const WindowInfo& window : among) {
    // The rank must be strictly higher: over a window of rank 3, one of rank 4 can qualify. An
    // off-screen window has rank 0, so every on-screen window ranks in front of it.
    if (window.isOnScreen && window.id != over.id && over.zIndex < window.zIndex &&
        isDialog(window.id, window.frame, over.frame, cameUpInAction)) {
      found.push_back(window);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const WindowInfo& a, const WindowInfo& b) { return a.zIndex > b.zIndex; });
  return found;
}

std::vector<WindowInfo> dialogsOver(pid_t pid, const WindowInfo& window) {
  const Element app = appElement(pid);
  if (const auto focused = axElement(app, "AXFocusedUIElement")) {
    // Keyboard focus on a control inside some window: the application shows no dialog in this sense.
    if (axString(*focused, "AXRole") != "AXWindow") return {};
  }
  return dialogs(windowInfos(pid).windows, window);
}

WindowInfo dialogOver(pid_t pid, const WindowInfo& window, std::optional<platform::Point> at) {
  // The dialogs come front to back, so the first that fits is the front-most.
  for (const WindowInfo& dialog : dialogsOver(pid, window)) {
    if (!at || dialog.frame.contains(*at)) return dialog;
  }
  return window;
}

WindowInfo chooseWindow(pid_t pid, std::optional<std::uint32_t> id) {
  const WindowInventory inventory = windowInfos(pid);
  const auto& windows = inventory.windows;
  if (id) {
    const auto found = std::find_if(windows.begin(), windows.end(), [&](const WindowInfo& w) { return w.id == *id; });
    // A given number that is not listed is an error; there is no falling back to another window.
    if (found == windows.end()) throw TolkaError{kStale};
    return *found;
  }
  // A preferred element that windowInfos left out, such as a sheet, is not found here, and the
  // next choice is tried.
  for (const Element& preferred : inventory.preferred) {
    const auto found =
        std::find_if(windows.begin(), windows.end(), [&](const WindowInfo& w) { return w.element == preferred; });
    if (found != windows.end()) return *found;
  }
  const auto onScreen = std::find_if(windows.begin(), windows.end(), [](const WindowInfo& w) { return w.isOnScreen; });
  if (onScreen == windows.end()) {
    throw TolkaError{kNoWindow};
  }
  return *onScreen;
}

Json listWindows(pid_t pid) {
  const Element app = appElement(pid);
  const std::optional<Element> focused = axElement(app, "AXFocusedWindow");
  Json list = Json::array();
  for (const WindowInfo& window : windowInfos(pid).windows) {
    list.push_back({{"window_id", window.id},
                    {"title", validUTF8(axString(window.element, "AXTitle").value_or(""))},
                    {"is_on_screen", window.isOnScreen},
                    {"z_index", window.zIndex},
                    {"is_focused", focused && *focused == window.element}});
  }
  return reply("", Json{{"windows", std::move(list)}});
}

std::optional<pid_t> frontPID() {
  const auto workspaceFront = []() -> std::optional<pid_t> {
    const auto front = platform::workspace().frontmostApplication();
    if (!front) return std::nullopt;
    return front->processIdentifier;
  };
  // A hung focused application must not hold the request longer than any other request may.
  double timeout = 1.0;
  // With 0.3 seconds left before the deadline the timeout is 0.3; with 5 left it stays 1.
  if (axDeadline) timeout = std::min(timeout, *axDeadline - platform::uptime());
  // The accessibility API takes a timeout of 0 as a request for its default, so a spent deadline
  // must not reach the call below.
  if (timeout <= 0) return workspaceFront();
  const Element system = axBackend().createSystemWide();
  if (system.isNull() ||
      axBackend().setMessagingTimeout(system, static_cast<float>(timeout)) != platform::kAXErrorSuccess) {
    return workspaceFront();
  }
  platform::AXAny value;
  if (axBackend().copyAttributeValue(system, "AXFocusedApplication", value) == platform::kAXErrorSuccess) {
    if (const auto* application = value.get<Element>()) {
      pid_t pid = 0;
      // Once a focused application was named, a pid that cannot be read gives none, not the
      // workspace's answer, which might be a different process.
      if (axBackend().getPid(*application, pid) != platform::kAXErrorSuccess) return std::nullopt;
      return pid;
    }
  }
  return workspaceFront();
}

std::optional<std::uint32_t> windowOnTop(platform::Point at) {
  const auto records =
      windowRecords(platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements);
  for (const WindowRecord& record : records.value_or(std::vector<WindowRecord>{})) {
    // A layer that did not read is not equal to 0, so that record is passed over as well.
    if (record.layer != 0 || !record.bounds || !record.bounds->contains(at)) continue;
    // The first hit decides: if its number did not read, the result is none and not the window
    // beneath.
    return record.number;
  }
  return std::nullopt;
}

}  // namespace tolka
