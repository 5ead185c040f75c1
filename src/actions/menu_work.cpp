#include "actions/menu_work.h"

#include <exception>
#include <string>

#include "accessibility/waits.h"
#include "base/tolka_error.h"
#include "input/guard/focus_guard.h"
#include "input/seller_on_top.h"
#include "platform/text.h"

namespace tolka {

using platform::Element;

namespace {

// A new menu may take a moment to show, or to fill.
constexpr double kMenuPoll = 0.035;
constexpr double kCancelWait = 0.25;
constexpr const char* kOtherWindowMenu = "the menu that appeared belongs to another window.";

// One opening, shared by the work and its clean-up.
struct Opening {
  std::optional<Element> before;  // the control's submenu before the gesture
  MenuAttached attached = MenuAttached::before;
  std::optional<Element> opened;  // the menu that passed the origin check
  bool openRan = false;
  std::exception_ptr openError;
};

void requireTime() {
  if (axDeadline && platform::uptime() >= *axDeadline) throw AXDeadlineReached{};
}

// The menu open now: the control's new child menu, else the application's open menu.
std::optional<Element> currentMenu(const MenuWork& work, Opening& opening) {
  if (work.control) {
    if (auto child = submenu(*work.control); child && !same(opening.before, *child)) {
      opening.attached = MenuAttached::withOpening;
      return child;
    }
  }
  return openMenu(work.app, work.control);
}

// The menu shows for the target window and, where asked, hangs from the control.
void checkOrigin(const MenuWork& work, const Element& menu, bool requireControl) {
  FocusGuard::checkAction(work.pid);
  if (const auto own = axElement(menu, "AXWindow"); own && *own != work.window.element) {
    throw TolkaError{kOtherWindowMenu};
  }
  if (!requireControl) return;
  if (!work.control || !inWindow(*work.control, work.window) || !same(submenu(*work.control), menu)) {
    throw TolkaError{kNotMenuOwner};
  }
}

// The one item the choice names: equal ignoring case, else (context menus only) the beginning of one title.
const MenuItem& chosenItem(const MenuWork& work, const std::vector<MenuItem>& items) {
  const std::string wanted = platform::caselessKey(*work.choice);
  std::vector<const MenuItem*> matches;
  for (const MenuItem& item : items) {
    if (platform::caselessKey(item.title) == wanted) matches.push_back(&item);
  }
  if (matches.empty() && work.isContextMenu) {
    const std::string beginning = platform::lowercase(*work.choice);
    for (const MenuItem& item : items) {
      if (platform::lowercase(item.title).starts_with(beginning)) matches.push_back(&item);
    }
  }
  if (matches.size() != 1) throw TolkaError{"choose one of the menu items: " + joined(titlesOf(items), ", ") + "."};
  return *matches.front();
}

MenuResult choose(const MenuWork& work, Opening& opening, const std::vector<MenuItem>& items) {
  if (work.seen) work.seen(items);
  const MenuItem& item = chosenItem(work, items);
  const ItemPress press = itemPress(item.element);
  const std::optional<Element> shown = currentMenu(work, opening);
  if (!shown || *shown != *opening.opened || !hasAXAncestor(item.element, *opening.opened)) {
    throw TolkaError{kStale};
  }
  checkOrigin(work, *opening.opened, !opening.openRan);
  checkConnected();
  requireTime();
  if (press.disabled || !axDo(item.element, press.action)) {
    throw TolkaError{TolkaError::Kind::appCouldNot,
                     "the app could not choose \"" + item.title + "\". Look again for an enabled item."};
  }
  return {item.title, titlesOf(items)};
}

// Polls for the menu the gesture opened, then lists it or picks from it.
MenuResult listOrPick(const MenuWork& work, Opening& opening) {
  checkConnected();
  std::optional<Element> noted;  // a menu seen empty while a choice waits for its items
  for (;;) {
    requireTime();
    FocusGuard::checkAction(work.pid);
    const std::optional<Element> current = currentMenu(work, opening);
    if (noted && !same(current, *noted)) throw TolkaError{kStale};
    if (!current) {
      if (opening.openError) std::rethrow_exception(opening.openError);
      sleepConnected(kMenuPoll);
      checkConnected();
      continue;
    }
    checkOrigin(work, *current, !opening.openRan);
    opening.opened = current;
    const std::vector<MenuItem> items = menuItems(*current, "AXMenuItem");
    checkConnected();
    requireTime();
    if (!work.choice) return {std::nullopt, titlesOf(items)};
    if (!items.empty()) return choose(work, opening, items);
    noted = current;
    sleepConnected(kMenuPoll);
    checkConnected();
  }
}

// Closes what the opening left open: the menu it opened, and a menu the app put up in its place (or,
// when none was opened yet, the menu that appeared). A menu is closed only where the work's own check
// would take it for this opening's.
void closeOpening(const MenuWork& work, Opening& opening) {
  const bool requireControl = !opening.openRan;
  if (opening.opened) {
    const Element opened = *opening.opened;
    dismissMenu(opened, work.app, work.control, opening.attached, [&] { checkOrigin(work, opened, requireControl); });
  }
  const std::optional<Element> menu = currentMenu(work, opening);
  if (!menu || same(opening.opened, *menu)) return;
  dismissMenu(*menu, work.app, work.control, opening.attached, [&] { checkOrigin(work, *menu, requireControl); });
}

// Whether the menu is still shown; a menu gone from under the read counts as closed. A menu that came
// with this opening and stays hung from its control is taken as shown unless the control says it is
// collapsed: one made at each opening stays the control's child after it closed.
bool stillOpen(const Element& menu, const Element& app, const std::optional<Element>& control, MenuAttached attached) {
  try {
    if (attached == MenuAttached::withOpening && control && same(submenu(*control), menu) &&
        booleanOf(ax(*control, "AXExpanded")) != std::optional<bool>(false)) {
      return true;
    }
    return menuIsPresented(menu, app, control);
  } catch (const TolkaError& error) {
    if (error.message == kStale) return false;
    throw;
  }
}

std::string workText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TolkaError& error) {
    return error.message;
  } catch (...) {
    return "the menu lookup stopped.";
  }
}

}  // namespace

ItemPress itemPress(const Element& item) {
  ItemPress press{offers(item, "AXPick") ? "AXPick" : "AXPress"};
  press.disabled = orNone([&] { return booleanOf(ax(item, "AXEnabled")); }) == false;
  return press;
}

std::vector<std::string> titlesOf(const std::vector<MenuItem>& items) {
  std::vector<std::string> titles;
  for (const MenuItem& item : items) titles.push_back(item.title);
  return titles;
}

std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
  std::string text;
  for (const std::string& part : texts) text += (text.empty() ? "" : separator) + part;
  return text;
}

MenuResult withMenu(const MenuWork& work) {
  FocusGuard::lendKeyboard(work.pid, Lend::begin);
  try {
    MenuResult result = whileKeepingSellerOnTop(work.pid, [&] { return withShownMenu(work); });
    FocusGuard::lendKeyboard(work.pid, Lend::end);
    return result;
  } catch (...) {
    FocusGuard::lendKeyboard(work.pid, Lend::end);
    throw;
  }
}

MenuResult withShownMenu(const MenuWork& work) {
  if (openMenu(work.app, work.control)) throw TolkaError{kMenuAlreadyOpen};
  Opening opening;
  if (work.control) opening.before = submenu(*work.control);
  try {
    work.open();
    opening.openRan = true;
  } catch (...) {
    opening.openError = std::current_exception();
  }
  std::optional<MenuResult> result;
  std::exception_ptr failure;
  try {
    result = listOrPick(work, opening);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    withMenuCleanup([&] { closeOpening(work, opening); });
  } catch (...) {
    throw TolkaError{failure ? workText(failure) + " " + kMenuNotClosed : std::string(kMenuNotClosed)};
  }
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

bool pickMenuItem(const Element& item, const std::function<void()>& verify) {
  const bool picks = offers(item, "AXPick");
  verify();
  checkConnected();
  requireTime();
  return axDo(item, picks ? "AXPick" : "AXPress");
}

bool cancelOpenMenu(pid_t pid, const WindowInfo& window, const std::function<void()>& verify) {
  return withMenuLookup([&] {
    const Element app = appElement(pid);
    const std::optional<Element> menu = openMenu(app, std::nullopt);
    if (!menu) return false;
    const auto binding = OpenMenuBinding::capture(*menu, app, window, std::nullopt);
    if (!binding) throw TolkaError{kMenuWindowOwner};
    try {
      if (!menuIsPresented(*menu, app, binding->control())) return true;
    } catch (const TolkaError& error) {
      if (error.message == kStale) return true;
      throw;
    }
    verify();
    FocusGuard::checkAction(pid);
    if (!binding->isCurrent(app, window)) throw TolkaError{kStale};
    checkConnected();
    requireTime();
    orNone([&] { axDo(*menu, "AXCancel"); });
    if (waitUntil(kCancelWait, [&] { return !stillOpen(*menu, app, binding->control(), MenuAttached::before); }))
      return true;
    throw TolkaError{kMenuStillOpen};
  });
}

void dismissMenu(const Element& menu, const Element& app, const std::optional<Element>& control, MenuAttached attached,
                 const std::function<void()>& verify) {
  const auto open = [&] { return stillOpen(menu, app, control, attached); };
  if (!open()) return;
  verify();
  orNone([&] { axDo(menu, "AXCancel"); });
  if (!waitUntil(kCancelWait, [&] { return !open(); })) throw TolkaError{kMenuStillOpen};
}

}  // namespace tolka
