#include "actions/driver.h"

#include <limits>

#include "accessibility/running_apps.h"
#include "accessibility/windows.h"
#include "actions/launch_app.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"

namespace tolka {

namespace {

// The "pid" of a tool from list_windows on.
pid_t toolPid(const Json& arguments) {
  const auto pid = intArgument(arguments, "pid");
  if (!pid || *pid < 1 || *pid > std::numeric_limits<pid_t>::max()) throw TolkaError{"use a pid from list_apps."};
  return static_cast<pid_t>(*pid);
}

bool isFalse(const Json& arguments, const char* name) {
  const auto found = arguments.find(name);
  return found != arguments.end() && found->is_boolean() && !found->get<bool>();
}

bool hasKey(const Json& arguments, const char* name) { return arguments.contains(name); }

}  // namespace

Json Driver::call(const std::string& tool, const Json& arguments) {
  if (tool == "list_apps") return listApps();
  if (tool == "launch_app") return launchApp(arguments);
  if (tool == "clipboard_save" || tool == "clipboard_restore") notAvailable(tool);
  if (tool == "clipboard_read") {
    const std::string text = isFalse(arguments, "include_text") ? "" : pasteboardText().value_or("");
    return reply("", Json{{"text", text}});
  }
  if (tool == "clipboard_write") notAvailable(tool);
  const pid_t pid = toolPid(arguments);
  if (tool == "list_windows") return listWindows(pid);
  if (tool == "get_window_state") {
    const std::optional<std::uint32_t> window = windowID(arguments);
    return snapshots.state(pid, window, arguments);
  }
  if (tool == "hover") {
    Json result = hover(pid, arguments);
    settle(pid, 1.0, nullptr);
    return result;
  }
  return actionFrame(pid, tool, arguments, [&] { return act(tool, arguments, pid); });
}

Json Driver::act(const std::string& name, const Json& arguments, pid_t pid) {
  const std::optional<std::uint32_t> chosen = nameBoxChosen;
  nameBoxChosen.reset();
  if (name != "press_key") {
    cellEdit.reset();
    nameBoxEdit.reset();
  }
  if (name == "type_text" && chosen && !hasKey(arguments, "element_token") && !hasKey(arguments, "x")) {
    if (auto typed = typeIntoChosenNameBox(arguments, pid, *chosen)) return *typed;
  }
  if (name == "press_key") {
    const auto key = arguments.find("key");
    // Select-all in the Name Box keeps it chosen for the text that replaces its contents.
    if (key != arguments.end() && key->is_string() && (*key == "a" || *key == "A") &&
        !hasKey(arguments, "element_token")) {
      nameBoxChosen = chosen;
    }
    return pressKey(pid, arguments);
  }
  if (name == "click") return click(pid, arguments, false);
  if (name == "double_click") return click(pid, arguments, true);
  if (name == "right_click") return rightClick(pid, arguments);
  if (name == "invoke_menu") return invokeMenu(pid, arguments);
  if (name == "type_text") return typeText(pid, arguments);
  if (name == "set_value") return setValue(pid, arguments);
  if (name == "scroll") return scroll(pid, arguments);
  if (name == "drag") return drag(pid, arguments);
  throw TolkaError{"unknown tool. Use tools/list to see the available tools."};
}

std::optional<Json> Driver::typeIntoChosenNameBox(const Json& arguments, pid_t pid, std::uint32_t chosen) {
  const WindowInfo window = chooseWindow(pid, windowID(arguments));
  const WindowInfo target = dialogOver(pid, window);
  if (target.id != chosen) return std::nullopt;
  const std::optional<platform::Element> box = nameBox(target.element);
  if (!box) return std::nullopt;
  if (!typeInNameBox(arguments.value("text", std::string{}), *box, pid, target)) return std::nullopt;
  return reply("typed it into the Name Box and pressed return.");
}

}  // namespace tolka
