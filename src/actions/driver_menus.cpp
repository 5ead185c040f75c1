// The right_click and invoke_menu tools: a row's (or a point's) context menu listed or chosen from, and a
// command of the menu bar run by its titles without opening a menu on the screen.
#include <string>
#include <vector>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "actions/driver.h"
#include "actions/menu_work.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "platform/text.h"

namespace tolka {

using platform::Element;

namespace {

constexpr const char* kMenuPath = "give a menu path with a command, such as File > Print.";

// right_click's arguments.
struct RightClickArguments {
  Aim aim;
  std::optional<std::string> choice;  // "choose", trimmed; none when empty

  explicit RightClickArguments(const Json& arguments) : aim(arguments) {
    const auto choose = arguments.find("choose");
    if (choose == arguments.end() || !choose->is_string()) return;
    std::string trimmed = platform::trimWhiteSpace(choose->get<std::string>());
    if (!trimmed.empty()) choice = std::move(trimmed);
  }
};

// A title as menu paths compare it: trimmed, lower-cased, without one trailing ellipsis.
std::string normalizedMenuTitle(const std::string& title) {
  std::string text = platform::lowercase(platform::trimWhiteSpace(title));
  for (const std::string ellipsis : {"\u2026", "..."}) {
    if (text.ends_with(ellipsis)) {
      text.resize(text.size() - ellipsis.size());
      break;
    }
  }
  return platform::trimWhiteSpace(text);
}

// invoke_menu's "path": at least two entries, none empty once normalized.
std::vector<std::string> menuPath(const Json& arguments) {
  const auto path = arguments.find("path");
  if (path == arguments.end() || !path->is_array() || path->size() < 2) throw TolkaError{kMenuPath};
  std::vector<std::string> entries;
  for (const Json& entry : *path) {
    if (!entry.is_string() || normalizedMenuTitle(entry.get<std::string>()).empty()) throw TolkaError{kMenuPath};
    entries.push_back(entry.get<std::string>());
  }
  return entries;
}

// The one item of the container whose title is the entry's.
Element pathItem(const Element& container, const std::string& role, const std::string& entry) {
  const std::string wanted = normalizedMenuTitle(entry);
  std::vector<Element> matches;
  for (const MenuItem& item : menuItems(container, role)) {
    if (normalizedMenuTitle(item.title) == wanted) matches.push_back(item.element);
  }
  if (matches.size() != 1) {
    throw TolkaError{"could not identify \"" + entry + "\" in that menu. Look up its menu path again."};
  }
  return matches.front();
}

// right_click's gesture: "AXShowMenu" on the row where it offers it, else a right click.
void openContextMenu(Driver& driver, pid_t pid, const Aim& aim, const std::optional<Element>& row,
                     const WindowInfo& window) {
  if (row && offers(*row, "AXShowMenu")) {
    syntheticFocus(pid, window, KeyFocus::withheld);
    if (aim.token) driver.snapshots.row(pid, *aim.token);
    Driver::showCursor(*row, window, AgentCursor::Cue::click);
    try {
      if (axDo(*row, "AXShowMenu")) return;
    } catch (const TolkaError& error) {
      // An app answers "AXShowMenu" only once the menu it shows has closed: no answer in time is the
      // menu being up, as the polling after the gesture finds.
      if (error.message != kNoAnswer) throw;
      return;
    }
  }
  mouseClick(pid, window, Button::right, 1, std::nullopt, [&] { return driver.target(pid, aim); });
}

}  // namespace

Json Driver::rightClick(const ToolCall& call) {
  const RightClickArguments arguments(call.arguments);
  const pid_t pid = call.pid;
  const MenuResult result = withMenuLookup([&] {
    const Element app = appElement(pid);
    std::optional<Element> row;
    WindowInfo window;
    if (arguments.aim.token) {
      auto [element, in] = snapshots.row(pid, *arguments.aim.token);
      row = std::move(element);
      window = std::move(in);
    } else {
      window = target(pid, arguments.aim).window;
    }
    return withMenu({.pid = pid,
                     .app = app,
                     .window = window,
                     .control = row,
                     .choice = arguments.choice,
                     .isContextMenu = true,
                     .open = [&] { openContextMenu(*this, pid, arguments.aim, row, window); }});
  });
  if (result.selected) return reply("chose \"" + validUTF8(*result.selected) + "\".");
  if (result.titles.empty()) return reply("the menu had no named items.", Json{{"items", Json::array()}});
  std::vector<std::string> titles;
  for (const std::string& title : result.titles) titles.push_back(validUTF8(title));
  return reply(joined(titles, "\n"), Json{{"items", titles}});
}

Json Driver::invokeMenu(const ToolCall& call) {
  return withMenuLookup([&] {
    const std::vector<std::string> path = menuPath(call.arguments);
    return runMenuPath(call.pid, path, windowID(call.arguments));
  });
}

Json Driver::runMenuPath(pid_t pid, const std::vector<std::string>& path, std::optional<std::uint32_t> windowId) {
  const Element app = appElement(pid);
  std::optional<WindowInfo> window;
  if (const auto id = windowId) {
    window = chooseWindow(pid, id);
    if (const auto menu = openMenu(app, std::nullopt)) {
      if (!OpenMenuBinding::capture(*menu, app, *window, std::nullopt)) throw TolkaError{kMenuWindowOwner};
    }
    makeKey(pid, *window, KeyFocus::given);
  }
  const std::optional<Element> menuBar = axElement(app, "AXMenuBar");
  if (!menuBar) throw TolkaError{"this app has no menu bar."};
  Element container = *menuBar;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const std::optional<Element> sub = submenu(pathItem(container, i == 0 ? "AXMenuBarItem" : "AXMenuItem", path[i]));
    if (!sub) throw TolkaError{"\"" + path[i] + "\" has no submenu there. Look up the path again."};
    container = *sub;
  }
  const Element item = pathItem(container, "AXMenuItem", path.back());
  if (submenu(item)) throw TolkaError{"that item opens a submenu. Include the command inside it."};
  const ItemPress press = itemPress(item);
  if (window) requireMenuWindow(app, *window);
  FocusGuard::checkAction(pid);
  checkConnected();
  if (axDeadline && platform::uptime() >= *axDeadline) throw AXDeadlineReached{};
  if (press.disabled || !axDo(item, press.action))
    throw TolkaError{TolkaError::Kind::appCouldNot,
                     "the app could not run \"" + path.back() + "\". Check whether it is enabled."};
  return reply("ran " + joined(path, " > ") + ".");
}

}  // namespace tolka
