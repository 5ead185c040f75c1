// Switching Calc's sheet by a click on its tab while Calc stays in the background: the tabs take no
// press and a mouse click needs Calc in front, so the switch steps one sheet at a time with Calc's
// next- and previous-sheet keys, and runs its Navigate menu command for a step the keys did not make.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "accessibility/waits.h"
#include "actions/driver.h"
#include "actions/driver_calc.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "calc/calc_window.h"
#include "input/background_focus.h"
#include "input/key_chords.h"
#include "input/key_delivery.h"

namespace tolka {

namespace {

using platform::Element;

constexpr const char* kTabSubrole = "AXTabButton";
constexpr double kStepWait = 1.0;
constexpr const char* kSwitched = "switched to the sheet.";
constexpr const char* kNotChanged =
    "the sheet did not change. invoke_menu with the path Sheet > Navigate > To Next Sheet (or To Previous Sheet) "
    "and this window's window_id switches it.";

// The sheet tabs among the parent's children, in their order.
std::vector<Element> tabsUnder(const Element& parent) {
  std::vector<Element> tabs;
  for (const Element& child : axChildren(parent)) {
    if (axString(child, "AXSubrole") == kTabSubrole) tabs.push_back(child);
  }
  return tabs;
}

// The index of the first tab that reads as selected.
std::optional<std::size_t> selectedTab(const std::vector<Element>& tabs) {
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (numberTruth(ax(tabs[i], "AXSelected")) == true) return i;
  }
  return std::nullopt;
}

// Runs a step's menu command: whether it ran shows in the tabs, not in its answer; but a refusal of the
// guard, or the caller gone, is the answer itself.
template <class Command>
void runStepCommand(Command&& command) {
  try {
    command();
  } catch (const TolkaError& error) {
    if (error.message == kDisconnected || error.kind == TolkaError::Kind::guardRefusal) throw;
  } catch (const AXDeadlineReached&) {
  }
}

}  // namespace

std::optional<std::string> switchSheetTab(Driver& driver, const Element& element, pid_t pid, const WindowInfo& window) {
  if (!isLibreOffice(pid)) return std::nullopt;
  if (axString(element, "AXSubrole") != kTabSubrole || offers(element, "AXPress")) return std::nullopt;
  const std::optional<Element> parent = axElement(element, "AXParent");
  if (!parent) return std::nullopt;
  const std::vector<Element> tabs = tabsUnder(*parent);
  const auto clicked = std::find(tabs.begin(), tabs.end(), element);
  if (clicked == tabs.end()) return std::nullopt;
  const auto target = static_cast<std::size_t>(clicked - tabs.begin());
  std::optional<std::size_t> current = selectedTab(tabs);
  if (!current) return std::nullopt;
  if (*current == target) return kAlreadySelected;

  // Keys reach only a window on the screen; one off it is left to the menu command.
  if (window.isOnScreen) {
    reclaimSheetKeys(driver, pid, window);
    makeKeyForKeys(pid, window, KeyTarget::field);
  }
  for (std::size_t step = 0; step < tabs.size() && *current != target; ++step) {
    const std::size_t from = *current;
    const bool right = from < target;
    const auto moved = [&] {
      const std::optional<std::size_t> now = selectedTab(tabs);
      return now && *now != from;
    };
    bool keyed = false;
    if (window.isOnScreen) {
      postChord(pid, window, std::nullopt, chord(right ? "pagedown" : "pageup", {"cmd"}));
      keyed = waitUntil(kStepWait, moved);
    }
    if (!keyed) {
      const std::vector<std::string> path{"Sheet", "Navigate", right ? "To Next Sheet" : "To Previous Sheet"};
      runStepCommand([&] { withMenuLookup([&] { driver.runMenuPath(pid, path, window.id); }); });
      if (!waitUntil(kStepWait, moved)) throw TolkaError{kNotChanged};
    }
    current = selectedTab(tabs);
    if (!current) throw TolkaError{kNotChanged};
  }
  if (*current != target) throw TolkaError{kNotChanged};
  driver.interruptedCalcFocus.erase(window.element);
  return kSwitched;
}

}  // namespace tolka
