// Menus of an application: which one is open now, which control owns it, whether it is still shown,
// which items it has, and whether a window is the one a menu belongs to. Lookups that run inside
// `withMenuLookup` are bounded by a 3-second accessibility deadline.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "accessibility/ax_calls.h"
#include "accessibility/windows.h"
#include "base/sentences.h"
#include "base/tolka_error.h"

namespace tolka {

inline constexpr double kMenuLookupSeconds = 3.0;
// `hasAXAncestor` gives up after this many elements.
inline constexpr int kAncestorWalkLimit = 60;

// The 3-second narrowing of `axDeadline` that menu lookups run under, restored on every way out.
class MenuDeadline {
 public:
  MenuDeadline();
  // Whether the narrowed deadline is the lookup's own 3 seconds rather than an earlier enclosing
  // deadline: only then does reaching it mean that the menu was too slow.
  bool own() const { return own_; }

 private:
  explicit MenuDeadline(double end);
  bool own_;
  NarrowedDeadline narrowed_;
};

// Runs `body` under the menu deadline. Reaching the lookup's own deadline becomes `kMenuTimeout`;
// reaching an earlier enclosing one passes out as AXDeadlineReached, so the enclosing wait ends as a
// wait does.
template <class Body>
std::invoke_result_t<Body&> withMenuLookup(Body&& body) {
  const MenuDeadline deadline;
  try {
    return body();
  } catch (const AXDeadlineReached&) {
    if (deadline.own()) throw TolkaError{kMenuTimeout};
    throw;
  }
}

// Whether `ancestor` is the element or one of its "AXParent" ancestors, within `kAncestorWalkLimit`
// elements and without a loop.
bool hasAXAncestor(const platform::Element& element, const platform::Element& ancestor);

// Whether the element belongs to the window: its "AXWindow" is the window, or, without one, the window
// is among its ancestors.
bool inWindow(const platform::Element& element, const WindowInfo& window);

// The first "AXMenu" among the element's "AXChildren".
std::optional<platform::Element> submenu(const platform::Element& of);

// The application's menu that is open now: a menu child of the application, the control's expanded
// submenu, or what keyboard focus says.
std::optional<platform::Element> openMenu(const platform::Element& app,
                                          const std::optional<platform::Element>& control);

// Whether the menu is still shown.
bool menuIsPresented(const platform::Element& menu, const platform::Element& app,
                     const std::optional<platform::Element>& control);

struct MenuItem {
  std::string title;
  platform::Element element;
};

// The children of the menu with this role and a non-empty title, in the menu's order.
std::vector<MenuItem> menuItems(const platform::Element& menu, const std::string& role);

// An open menu bound to the control that owns it (none when no owner could be confirmed). A menu of the
// menu bar is bound to the window the app's menu bar serves: its focused, else its main, window.
class OpenMenuBinding {
 public:
  // The binding of an open menu shown for `window`; none when the menu is not current for it.
  static std::optional<OpenMenuBinding> capture(const platform::Element& menu, const platform::Element& app,
                                                const WindowInfo& window,
                                                const std::optional<platform::Element>& controlHint);

  // Whether the menu is still shown for `window`, owned by the same control.
  bool isCurrent(const platform::Element& app, const WindowInfo& window) const;

  const platform::Element& menu() const { return menu_; }
  const std::optional<platform::Element>& control() const { return control_; }

 private:
  OpenMenuBinding(platform::Element menu, std::optional<platform::Element> control, bool fromMenuBar)
      : menu_(std::move(menu)), control_(std::move(control)), fromMenuBar_(fromMenuBar) {}
  platform::Element menu_;
  std::optional<platform::Element> control_;
  bool fromMenuBar_;  // the control is an item of the app's menu bar
};

// Whether the window is the application's focused window (or, lacking one, its main window): the one
// its menu bar serves.
bool isMenuWindow(const platform::Element& app, const WindowInfo& window);

// Throws `kMenuWindow` unless the window is the one the application's menu bar serves.
void requireMenuWindow(const platform::Element& app, const WindowInfo& window);

// Throws `kMenuTakesKeys` when the application has a menu open and the keys' target (none: its window)
// lies outside it: the menu would take the keys.
void requireNoMenuTakingKeys(const platform::Element& app, const std::optional<platform::Element>& target);

// The check before a menu-bar row is used: the window is the menu's window and no menu is open. Runs
// under the menu deadline, as `withMenuLookup`.
void requireClosedMenuBar(const platform::Element& app, const WindowInfo& window);

}  // namespace tolka
