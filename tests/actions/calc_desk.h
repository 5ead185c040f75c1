// LibreOffice Calc in the background beside the seller's editor, as the tools that click, type and press
// keys on a sheet meet it: a look names its cells and Name Box by token, and what reached Calc (keys,
// the standard-error lines, where its focus ended) can be read back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "accessibility/ax_calls.h"
#include "accessibility/snapshots/look_result.h"
#include "accessibility/windows.h"
#include "actions/mail_desk.h"
#include "base/json.h"
#include "calc/stderr_catcher.h"
#include "platform/sim/calc.h"

namespace tolka {

inline sim::CalcDocument budget() {
  return {"/Users/seller/Documents/Budget.ods",
          {{"Budget", {{"A1", "Item"}, {"B1", "Cost"}, {"A2", "Rent"}, {"B2", "1200"}, {"B7", "Total"}}},
           {"Income", {{"A1", "Salary"}}}},
          {{"Costs", "B2:B3"}, {"Umsätze", "B4"}}};
}

class CalcDesk : public MailDesk {
 public:
  CalcDesk() : calc(world().calc(budget(), {.columns = 6, .rows = 10}, {})) {
    editor.activate();
    settle();
  }

  pid_t pid() const { return calc.app.pid(); }

  WindowInfo info(const sim::Node& window) {
    for (WindowInfo& found : windowInfos(pid()).windows) {
      if (found.element == window.element()) return found;
    }
    ADD_FAILURE() << "no such window";
    return {};
  }

  // The token of the Calc look's row whose line holds `marker`, in the first document's window or `window`.
  std::string calcToken(const std::string& marker) { return calcToken(marker, calc.window.window); }
  std::string calcToken(const std::string& marker, const sim::Node& window) {
    const Json look = driver.call("get_window_state", {{"pid", pid()}, {"window_id", info(window).id}});
    for (const auto& [line, number] : looks::numbersOf(look)) {
      if (line.find(marker) != std::string::npos) {
        return look["structuredContent"]["snapshot_id"].get<std::string>() + ":" + std::to_string(number);
      }
    }
    ADD_FAILURE() << "no row holds " << marker;
    return "";
  }

  // A tool's reply or the error it threw.
  std::string call(const std::string& tool, Json arguments) {
    arguments["pid"] = pid();
    try {
      return driver.call(tool, arguments)["content"][0]["text"].get<std::string>();
    } catch (const TolkaError& error) {
      return error.message;
    }
  }

  // The key-downs posted to Calc since the last call, as "cmd+a", "B", "return", "shift+f6"; modifier
  // keys themselves are left out.
  std::string calcKeys() {
    std::string keys;
    const std::vector<sim::PostedEvent> posted = world().events().posted();
    for (std::size_t i = seenKeys; i < posted.size(); ++i) {
      const sim::EventRecord& event = posted[i].event;
      if (posted[i].pid != pid() || event.type != platform::kCGEventKeyDown) continue;
      const auto code = event.integer(platform::kCGKeyboardEventKeycode);
      if (code >= 54 && code <= 63) continue;
      std::string name = code == 36 ? "return" : code == 53 ? "escape" : code == 97 ? "f6" : "";
      if (name.empty()) name = platform::fromUtf16(event.unicode);
      if (name.empty()) name = platform::fromUtf16(world().keyboard().typed(static_cast<std::uint16_t>(code), 0));
      if (event.flags & platform::kCGEventFlagMaskShift && name.size() > 1) name = "shift+" + name;
      if (event.flags & platform::kCGEventFlagMaskCommand) name = "cmd+" + name;
      keys += (keys.empty() ? "" : " ") + name;
    }
    seenKeys = posted.size();
    return keys;
  }

  // Where Calc's keyboard focus is: a cell's address, "Name Box", "editor", or the role of the element.
  std::string calcFocus() {
    const std::optional<platform::Element> focused = axElement(appElement(pid()), "AXFocusedUIElement");
    if (!focused) return "nothing";
    if (*focused == calc.window.field.element()) return "Name Box";
    const std::string role = axString(*focused, "AXRole").value_or("");
    if (role == "AXTextField") return axString(*focused, "AXTitle").value_or("");
    if (role == "AXTextArea") return "editor";
    return role;
  }

  sim::Calc calc;
  std::size_t seenKeys = 0;
};

}  // namespace tolka
