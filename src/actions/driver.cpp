/*
 * Turns a tool's name into a call of its handler by way of one static table. The row decides the
 * route: at once with pid 0, at once with a checked pid, or through `actionFrame`, which is given
 * a callback into `act`. The resets of marks left by earlier calls sit in `act`, so the two direct
 * routes pass them by.
 */
#include "actions/driver.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"

namespace tolka {

namespace {

// The "pid" of a tool from list_windows on.
pid_t toolPid(const Json& arguments) {
  const auto pid = intArgument(arguments, "pid");
  // The upper bound keeps the cast from changing the number: 2147483648 is refused. Zero is
  // refused too, as `call` passes it for tools without an application.
  if (!pid || *pid < 1 || *pid > std::numeric_limits<pid_t>::max()) throw TolkaError{kUsePid};
  return static_cast<pid_t>(*pid);
}

}  // namespace

std::span<const Driver::ToolRow> Driver::tools() {
  // Static storage keeps the returned span, and the row references `toolRow` takes from it, valid
  // after the call.
  static constexpr ToolRow rows[] = {
      {"list_apps", Runs::anywhere, &Driver::listApps},
      {"list_windows", Runs::onApp, &Driver::listWindows},
      {"get_window_state", Runs::onApp, &Driver::getWindowState},
      {"click", Runs::inFrame, &Driver::click},
      {"right_click", Runs::inFrame, &Driver::rightClick},
      {"double_click", Runs::inFrame, &Driver::doubleClick},
      // A menu command often opens or closes a window, which takes longer to settle.
      {"invoke_menu", Runs::inFrame, &Driver::invokeMenu, CalcEditMarks::ended, 2.0},
      {"type_text", Runs::inFrame, &Driver::typeText},
      {"set_value", Runs::inFrame, &Driver::setValue},
      // Keys go on into a Calc edit in progress.
      {"press_key", Runs::inFrame, &Driver::pressKey, CalcEditMarks::kept},
      {"scroll", Runs::inFrame, &Driver::scroll},
      {"clipboard_read", Runs::anywhere, &Driver::clipboardRead},
      {"clipboard_write", Runs::anywhere, &Driver::clipboardWrite},
      {"clipboard_save", Runs::anywhere, &Driver::clipboardSave},
      {"clipboard_restore", Runs::anywhere, &Driver::clipboardRestore},
      {"launch_app", Runs::anywhere, &Driver::launchApp},
      {"drag", Runs::inFrame, &Driver::drag},
      {"hover", Runs::onApp, &Driver::hover},
  };
  return rows;
}

const Driver::ToolRow& Driver::toolRow(std::string_view name) {
  const std::span<const ToolRow> rows = tools();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const ToolRow& r) { return r.name == name; });
  // The line server lets only the catalogue's tools through.
  if (row == rows.end()) throw std::invalid_argument("not a tool of the catalogue");
  return *row;
}

Json Driver::call(const std::string& tool, const Json& arguments) {
  const ToolRow& row = toolRow(tool);
  if (row.runs == Runs::anywhere) return (this->*row.handler)({row.name, 0, arguments, std::nullopt});
  const pid_t pid = toolPid(arguments);
  if (row.runs == Runs::onApp) return (this->*row.handler)({row.name, pid, arguments, std::nullopt});
  // The lambda refers to this call's locals, so the frame must run it before returning.
  return actionFrame(pid, tool, arguments, [&] { return act(tool, arguments, pid); });
}

Json Driver::act(const std::string& name, const Json& arguments, pid_t pid) {
  const ToolRow& row = toolRow(name);
  // Copied before the reset, so the handler still gets the mark and may set a new one for the next
  // acting call. A mark of 12 is seen once, even if the handler throws.
  const ToolCall call{row.name, pid, arguments, nameBoxChosen};
  nameBoxChosen.reset();
  // Cleared before the handler runs, so an edit the handler itself opens stays noted for later
  // calls.
  if (row.calcEditMarks == CalcEditMarks::ended) {
    cellEdit.reset();
    nameBoxEdit.reset();
  }
  return (this->*row.handler)(call);
}

}  // namespace tolka
