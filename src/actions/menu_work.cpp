#include "actions/menu_work.h"

#include <algorithm>
#include <string>
#include <vector>

#include "accessibility/ax_calls.h"
#include "base/connection.h"
#include "base/tolka_error.h"
#include "platform/clock.h"

namespace tolka {

bool pickMenuItem(const platform::Element& item, const std::function<void()>& verify) {
  const std::vector<std::string> actions = axActions(item);
  const bool picks = std::find(actions.begin(), actions.end(), "AXPick") != actions.end();
  verify();
  checkConnected();
  if (axDeadline && platform::uptime() >= *axDeadline) throw AXDeadlineReached{};
  return axDo(item, picks ? "AXPick" : "AXPress");
}

}  // namespace tolka
