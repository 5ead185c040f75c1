/*
 * Finds an application's open menu through accessibility attributes and ties it to a window, so
 * that a later step can tell whether the same menu is still shown. `openMenu` finds the menu,
 * `OpenMenuBinding::capture` looks for the control that owns it, and `isCurrent` reads the live
 * state again on each call, since a binding keeps elements and no answers. The `require` functions
 * turn the same lookups into refusals by throwing. Of the functions here, `requireClosedMenuBar`
 * alone sets the menu deadline itself; the others run under whatever deadline their caller has
 * set.
 */
#include "accessibility/menus.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/sentences.h"
#include "platform/clock.h"

namespace tolka {

using platform::AXAny;
using platform::Element;

namespace {

// Containers that may turn up as a menu's parent but are not accepted as its owner; `capture`
// skips them and may end up with no control.
const std::array<const char*, 4> kControlRoleExclusions = {"AXWindow", "AXApplication", "AXMenu", "AXMenuBar"};
const std::array<const char*, 4> kExpandableRoles = {"AXPopUpButton", "AXMenuButton", "AXComboBox", "AXMenuBarItem"};

bool expanded(const Element& element) { return booleanOf(ax(element, "AXExpanded")).value_or(false); }

}  // namespace

bool inWindow(const Element& element, const WindowInfo& window) {
  if (const auto own = axElement(element, "AXWindow")) return *own == window.element;
  return hasAXAncestor(element, window.element);
}

MenuDeadline::MenuDeadline() : MenuDeadline(platform::uptime() + kMenuLookupSeconds) {}

// `own_` has to be declared before `narrowed_`: members are initialised in declaration order, and
// the comparison needs the enclosing deadline as it was before the narrowing. With `end` at 103,
// an enclosing deadline of 110 makes it the lookup's own, one of 101 does not; a tie counts as
// own.
MenuDeadline::MenuDeadline(double end) : own_(!axDeadline || end <= *axDeadline), narrowed_(end) {}

bool hasAXAncestor(const Element& element, const Element& ancestor) {
  std::unordered_set<Element, platform::ElementHash> seen;
  std::optional<Element> at = element;
  while (at) {
    // Tested before the insertion, so 60 elements, the starting one included, are compared and a
    // 61st is not.
    if (seen.size() >= static_cast<std::size_t>(kAncestorWalkLimit)) return false;
    // A repeated element means that the parent links form a loop.
    if (!seen.insert(*at).second) return false;
    if (*at == ancestor) return true;
    at = axElement(*at, "AXParent");
  }
  return false;
}

std::optional<Element> submenu(const Element& of) {
  const auto children = elements(ax(of, "AXChildren"));
  if (!children) return std::nullopt;
  for (const Element& child : *children) {
    if (axString(child, "AXRole") == "AXMenu") return child;
  }
  return std::nullopt;
}

std::optional<Element> openMenu(const Element& app, const std::optional<Element>& control) {
  if (auto menu = submenu(app)) return menu;
  // A menu child alone does not show that the menu is open, so the hint counts only while it is
  // expanded.
  if (control && expanded(*control)) {
    if (auto menu = submenu(*control)) return menu;
  }
  const auto focused = axElement(app, "AXFocusedUIElement");
  if (!focused) return std::nullopt;
  const auto role = axString(*focused, "AXRole");
  if (!role) return std::nullopt;
  if (*role == "AXMenu") return focused;
  if (*role == "AXMenuItem") {
    const auto parent = axElement(*focused, "AXParent");
    // A focused item stands for its direct parent only; if that is no menu, the search ends here.
    if (parent && axString(*parent, "AXRole") == "AXMenu") return parent;
    return std::nullopt;
  }
  if (among(kExpandableRoles, *role) && expanded(*focused)) return submenu(*focused);
  return std::nullopt;
}

bool menuIsPresented(const Element& menu, const Element& app, const std::optional<Element>& control) {
  if (const auto children = elements(ax(app, "AXChildren"))) {
    if (std::find(children->begin(), children->end(), menu) != children->end()) return true;
  }
  if (control && expanded(*control) && submenu(*control) == menu) return true;
  const auto focused = axElement(app, "AXFocusedUIElement");
  // Focus on an item of a nested submenu also counts, since the walk passes through the outer
  // menu.
  return focused && hasAXAncestor(*focused, menu);
}

std::vector<MenuItem> menuItems(const Element& menu, const std::string& role) {
  std::vector<MenuItem> items;
  for (const Element& child : axChildren(menu)) {
    const auto read = axAttributes(child, {"AXRole", "AXTitle"});
    const auto roleValue = read.find("AXRole");
    const auto titleValue = read.find("AXTitle");
    // An attribute that was not read, or below one of another type, drops this child and not the
    // whole list.
    if (roleValue == read.end() || titleValue == read.end()) continue;
    const std::string* childRole = roleValue->second.get<std::string>();
    const std::string* title = titleValue->second.get<std::string>();
    if (childRole && *childRole == role && title && !title->empty()) items.push_back({*title, child});
  }
  return items;
}

std::optional<OpenMenuBinding> OpenMenuBinding::capture(const Element& menu, const Element& app,
                                                        const WindowInfo& window,
                                                        const std::optional<Element>& controlHint) {
  std::vector<Element> candidates;
  // The hint goes first, so it wins over the menu's parent when both pass the tests below.
  if (controlHint) candidates.push_back(*controlHint);
  if (auto parent = axElement(menu, "AXParent")) candidates.push_back(std::move(*parent));
  std::optional<Element> control;
  bool fromMenuBar = false;
  for (const Element& candidate : candidates) {
    const auto role = axString(candidate, "AXRole");
    if (role && among(kControlRoleExclusions, *role)) continue;
    const bool barItem = role == "AXMenuBarItem";
    // A menu-bar item is judged by the window the menu bar serves now, any other candidate by the
    // window it belongs to.
    if (!(barItem ? isMenuWindow(app, window) : inWindow(candidate, window))) continue;
    if (submenu(candidate) != menu) continue;
    control = candidate;
    fromMenuBar = barItem;
    break;
  }
  OpenMenuBinding binding(menu, std::move(control), fromMenuBar);
  // The same test that later calls use, so a binding that is already out of date is not handed
  // out. Without an owner, this is where the window gets checked.
  if (!binding.isCurrent(app, window)) return std::nullopt;
  return binding;
}

bool OpenMenuBinding::isCurrent(const Element& app, const WindowInfo& window) const {
  const auto menuWindow = axElement(menu_, "AXWindow");
  if (menuWindow && *menuWindow != window.element) return false;
  if (control_) {
    if (!(fromMenuBar_ ? isMenuWindow(app, window) : inWindow(*control_, window))) return false;
    if (submenu(*control_) != menu_) return false;
    return menuIsPresented(menu_, app, control_);
  }
  // With neither an owner nor a window of its own, the menu can be tied to `window` only through
  // its ancestors.
  if (!menuWindow && !hasAXAncestor(menu_, window.element)) return false;
  return menuIsPresented(menu_, app, std::nullopt);
}

bool isMenuWindow(const Element& app, const WindowInfo& window) {
  auto shown = axElement(app, "AXFocusedWindow");
  // The main window is asked for only when no focused one is given; a different focused window is
  // a plain no.
  if (!shown) shown = axElement(app, "AXMainWindow");
  return shown && *shown == window.element;
}

void requireMenuWindow(const Element& app, const WindowInfo& window) {
  if (!isMenuWindow(app, window)) throw TolkaError{kMenuWindow};
}

void requireNoMenuTakingKeys(const Element& app, const std::optional<Element>& target) {
  // No control is passed, so the menu must show up as a child of the application or through focus.
  const std::optional<Element> menu = openMenu(app, std::nullopt);
  if (menu && !(target && hasAXAncestor(*target, *menu))) throw TolkaError{kMenuTakesKeys};
}

void requireClosedMenuBar(const Element& app, const WindowInfo& window) {
  withMenuLookup([&] {
    // Checked first, so a wrong window is reported as such even while a menu is open.
    requireMenuWindow(app, window);
    if (openMenu(app, std::nullopt)) throw TolkaError{kMenuOpen};
  });
}

}  // namespace tolka
