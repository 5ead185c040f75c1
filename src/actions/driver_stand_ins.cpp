// Calc's steps, not built yet: its Name Box, cells and cell cursor are never found, so
// clicks, text and keys go by the general routes.
#include "actions/driver.h"

namespace tolka {

bool Driver::typeInNameBox(const std::string&, const platform::Element&, pid_t, const WindowInfo&) { return false; }
bool Driver::typeInCalcCell(const std::string&, const platform::Element&, pid_t, const WindowInfo&) { return false; }
void Driver::reclaimSheetKeys(pid_t, const WindowInfo&) {}
std::optional<NameBoxParts> Driver::nameBoxParts(const platform::Element&, pid_t, const WindowInfo&) {
  return std::nullopt;
}
void Driver::didPressCalcKey(const std::string&, const std::vector<std::string>&, const WindowInfo&) {}
std::optional<platform::Element> Driver::recoverBareCalcKey(const platform::Element&, const WindowInfo&) {
  return std::nullopt;
}
std::optional<platform::Element> Driver::nameBox(const platform::Element&) { return std::nullopt; }
std::optional<std::string> Driver::moveCellCursor(const platform::Element&, pid_t, const WindowInfo&, CursorMove) {
  return std::nullopt;
}

}  // namespace tolka
