// Working a menu of another application: open it through the caller's gesture, make sure the menu that
// appeared is the one this action opened and belongs to the target window, list its items or pick one,
// and always close again what was opened; pick one item already shown; close a menu left open.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "accessibility/windows.h"
#include "base/connection.h"
#include "base/sentences.h"
#include "platform/ax.h"
#include "platform/clock.h"

namespace tolka {

// Every closing of a menu gets this long, whatever time the work before it left.
inline constexpr double kMenuCleanupSeconds = 0.7;

// One menu to work: where it opens, what to do with it, and the caller's gesture that opens it.
struct MenuWork {
  pid_t pid = 0;
  platform::Element app;
  WindowInfo window;
  std::optional<platform::Element> control;                     // none: a context menu opened at a screen point
  std::optional<std::string> choice;                            // the title to pick; none: list only
  bool isContextMenu = false;                                   // a choice may then be the beginning of one title
  std::function<void(const std::vector<MenuItem>&)> seen = {};  // hears the items before the pick
  std::function<void()> open;                                   // the gesture; may throw
};

struct MenuResult {
  std::optional<std::string> selected;  // the title picked; none when only listed
  std::vector<std::string> titles;
};

// The items' titles, in order.
std::vector<std::string> titlesOf(const std::vector<MenuItem>& items);

// The texts with `separator` between them.
std::string joined(const std::vector<std::string>& texts, const std::string& separator);

// How an item is to be pressed, read before the press: "AXPick" where it offers it, else "AXPress"; and
// whether it says it is disabled (an item whose state cannot be read counts as enabled). An app may accept
// the press of a disabled item and ignore it.
struct ItemPress {
  std::string action;
  bool disabled = false;
};
ItemPress itemPress(const platform::Element& item);

// Opens, lists or picks, and closes the menu, with the keyboard lent and the seller's window kept above
// the target's while the menu is up. Runs under the caller's menu deadline (withMenuLookup).
MenuResult withMenu(const MenuWork& work);
// The same without the lend and the seller's window: the menu's own protocol.
MenuResult withShownMenu(const MenuWork& work);

// Picks the item ("AXPick" where it offers it, else "AXPress") after the caller's last check `verify`;
// whether the application accepted it. Throws the check's failure, "the caller disconnected." and
// AXDeadlineReached once the deadline in force has passed; the caller gives that deadline its message.
bool pickMenuItem(const platform::Element& item, const std::function<void()>& verify);

// Closes the menu open in the application when it is bound to `window`: true when one was open (and is
// closed now), false when none was. Runs under its own menu deadline.
bool cancelOpenMenu(
    pid_t pid, const WindowInfo& window, const std::function<void()>& verify = [] {});

// Whether the menu came with this opening as a child of the control, or was there before.
enum class MenuAttached { before, withOpening };

// Closes one menu: "AXCancel" after `verify`, then waits for it to go; throws when it stays.
void dismissMenu(const platform::Element& menu, const platform::Element& app,
                 const std::optional<platform::Element>& control, MenuAttached attached,
                 const std::function<void()>& verify);

// Runs a closing with a fresh time budget of its own, to its end even after the client went away.
template <class Body>
decltype(auto) withMenuCleanup(Body&& body) {
  return withDisconnectCleanup([&]() -> decltype(auto) {
    const ReplacedDeadline fresh(platform::uptime() + kMenuCleanupSeconds);
    return body();
  });
}

}  // namespace tolka
