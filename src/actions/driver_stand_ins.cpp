// Calc's sheet tabs, not built yet: a click on one goes by the general routes.
#include "actions/driver.h"

namespace tolka {

std::optional<std::string> Driver::switchSheetTab(const platform::Element&, pid_t, const WindowInfo&) {
  return std::nullopt;
}

}  // namespace tolka
