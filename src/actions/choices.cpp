// set_value's choice in a pop-up, menu button or combo box. The ladder tries the means that leave the
// menu closed first (a value write, the item remembered from an earlier opening, typing the choice) and
// opens the menu only when they fail; a menu that a closed step made appear is closed again at once.
#include "actions/choices.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "accessibility/waits.h"
#include "actions/driver.h"
#include "actions/menu_work.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/key_delivery.h"
#include "input/typing.h"
#include "platform/text.h"

namespace tolka {

using platform::AXAny;
using platform::Element;

namespace {

constexpr double kWrittenShows = 0.1;
constexpr double kPressedShows = 0.3;
constexpr double kTypedShows = 0.15;
constexpr double kWebFocusFree = 1.0;
constexpr double kWebTypedShows = 0.6;
constexpr const char* kCannotOpen = "the app could not open this field's choices. Look again for its menu.";
constexpr const char* kTextFieldKept =
    "a text field kept the keyboard, so the choice was not typed into it. Look at the field again.";
constexpr const char* kTextRoles[] = {"AXTextField", "AXTextArea", "AXSearchField", "AXComboBox"};

// The control being set and where it lives.
struct Choosing {
  pid_t pid;
  Element app;
  const WindowInfo& window;
  const Element& control;
};

// Closes a menu the control shows after a closed step, once the control is shown to own it.
void closeLeftMenu(const Choosing& c) {
  const std::optional<Element> menu = openMenu(c.app, c.control);
  if (!menu) return;
  dismissMenu(*menu, c.app, c.control, MenuAttached::before, [&] {
    FocusGuard::checkAction(c.pid);
    if (!inWindow(c.control, c.window) || !same(submenu(c.control), *menu)) throw TolkaError{kNotMenuOwner};
  });
}

// Runs one step that works with the menu closed, then closes what it opened. A failure of the closing
// takes the place of the step's own outcome.
bool closedAttempt(const Choosing& c, const std::function<bool()>& attempt) {
  std::optional<bool> answer;
  std::exception_ptr failure;
  try {
    answer = attempt();
  } catch (...) {
    failure = std::current_exception();
  }
  withMenuCleanup([&] { closeLeftMenu(c); });
  if (failure) std::rethrow_exception(failure);
  return *answer;
}

// Whether the text can be typed as one choice: nothing in it moves focus or submits.
bool typeable(const std::string& text) {
  bool plain = true;
  platform::forEachCharacter(text, [&](std::string_view character) {
    plain = character != "\t" && !isNewline(character);
    return plain;
  });
  return plain;
}

std::string notSelected(const std::string& text, const std::vector<MenuItem>& items) {
  const std::vector<std::string> titles = titlesOf(items);
  return "typing \"" + text + "\" did not select it" +
         (titles.empty() ? std::string() : "; its choices are: " + joined(titles, ", ")) + ". Look at the field again.";
}

// A web page's select takes typed letters as a choice once it holds the keyboard, or nothing else does.
// Typing selects one of its items, so a choice that none of the listed items carries is refused before a
// key goes: a long one would hold the queue for nothing.
void typeIntoWebSelect(const Choosing& c, const std::string& value, const std::string& text,
                       const std::optional<Element>& matched, const std::vector<MenuItem>& items, bool listed) {
  orNone([&] { axSet(c.control, "AXFocused", AXAny(true)); });
  const auto free = [&] {
    const std::optional<Element> focused = axElement(c.app, "AXFocusedUIElement");
    return !focused || holdsFocus(c.control, c.app);
  };
  if (!waitUntil(kWebFocusFree, free)) {
    const std::optional<Element> focused = axElement(c.app, "AXFocusedUIElement");
    const std::optional<std::string> role = focused ? axString(*focused, "AXRole") : std::nullopt;
    throw TolkaError{role && among(kTextRoles, *role) ? kTextFieldKept : kRowRefused};
  }
  if (!items.empty() && !listed) throw TolkaError{notSelected(text, items)};
  typeAheadKeys(c.pid, c.window, text);
  if (waitUntil(kWebTypedShows, [&] { return showsChoice(c.control, value, matched); })) return;
  throw TolkaError{notSelected(text, items)};
}

}  // namespace

bool showsChoice(const Element& control, const std::string& title, const std::optional<Element>& item) {
  if (const std::optional<AXAny> value = ax(control, "AXValue")) {
    if (const auto* text = value->get<std::string>()) return platform::equalIgnoringCase(*text, title);
    if (const auto* shown = value->get<Element>()) {
      if (const auto itsTitle = axString(*shown, "AXTitle")) return platform::equalIgnoringCase(*itsTitle, title);
    }
  }
  if (!item) return false;
  const auto marks = orNone([&] { return axAttributes(*item, {"AXSelected", "AXMenuItemMarkChar"}); });
  if (!marks) return false;
  const auto selected = marks->find("AXSelected");
  if (selected != marks->end() && booleanOf(selected->second) == true) return true;
  const auto mark = marks->find("AXMenuItemMarkChar");
  const std::string* markChar = mark == marks->end() ? nullptr : mark->second.get<std::string>();
  return markChar && !markChar->empty();
}

void Driver::setChoice(pid_t pid, const WindowInfo& window, const Element& control, const std::string& value) {
  const Choosing c{pid, appElement(pid), window, control};
  if (showsChoice(control, value, std::nullopt)) return;
  if (openMenu(c.app, control)) throw TolkaError{kMenuAlreadyOpen};

  const auto written = [&] {
    if (!axSettable(control, "AXValue") || !axSet(control, "AXValue", AXAny(value))) return false;
    return waitUntil(kWrittenShows, [&] { return showsChoice(control, value, std::nullopt); });
  };
  if (closedAttempt(c, written)) return;

  if (const std::optional<Element> kept = keptChoices.item(control, value)) {
    const auto pressed = [&] {
      if (!hasAXAncestor(*kept, control) || !axDo(*kept, "AXPress")) return false;
      return waitUntil(kPressedShows, [&] { return showsChoice(control, value, std::nullopt); });
    };
    try {
      if (closedAttempt(c, pressed)) return;
    } catch (const TolkaError& error) {
      if (error.message != kStale) throw;
    }
    keptChoices.forget(control);
  }

  std::vector<MenuItem> items;
  if (const std::optional<Element> sub = submenu(control)) items = menuItems(*sub, "AXMenuItem");
  const std::string wanted = platform::caselessKey(value);
  std::vector<const MenuItem*> matches;
  for (const MenuItem& item : items) {
    if (platform::caselessKey(item.title) == wanted) matches.push_back(&item);
  }
  const std::optional<Element> matched =
      matches.size() == 1 ? std::optional<Element>(matches.front()->element) : std::nullopt;
  if (matched && showsChoice(control, value, matched)) return;
  const std::string text = matched ? matches.front()->title : value;

  // A line break or a tab would act on the page or the window, so such a choice goes by the menu.
  const bool plain = typeable(value);
  if (plain && inWebContent(control)) return typeIntoWebSelect(c, value, text, matched, items, !matches.empty());
  if (plain && !value.empty() && (items.empty() || matched) &&
      same(axElement(c.app, "AXFocusedWindow"), window.element)) {
    const auto typed = [&] {
      try {
        makeKey(pid, window, KeyFocus::given);
        focusRow(control, c.app);
      } catch (const TolkaError&) {
        return false;
      }
      if (openMenu(c.app, control)) return false;
      unicodeKeys(pid, window, text, control);
      return waitUntil(kTypedShows, [&] { return showsChoice(control, value, matched); });
    };
    if (closedAttempt(c, typed)) return;
  }

  withMenu({.pid = pid,
            .app = c.app,
            .window = window,
            .control = control,
            .choice = value,
            .isContextMenu = false,
            .seen =
                [&](const std::vector<MenuItem>& listed) {
                  std::vector<ElementChoices::Kept> kept;
                  for (const MenuItem& item : listed) kept.push_back({item.title, item.element});
                  keptChoices.keep(control, std::move(kept));
                },
            .open =
                [&] {
                  syntheticFocus(pid, window, KeyFocus::withheld);
                  if (axDo(control, "AXPress") || axDo(control, "AXShowMenu")) return;
                  throw TolkaError{TolkaError::Kind::appCouldNot, kCannotOpen};
                }});
}

}  // namespace tolka
