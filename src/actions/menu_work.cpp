#include "actions/menu_work.h"

#include <string>

#include "accessibility/ax_calls.h"
#include "platform/clock.h"
#include "server/connection.h"
#include "server/tolka_error.h"

namespace tolka {

bool pickMenuItem(const platform::Element& item, const std::function<void()>& verify) {
  const bool picks = offers(item, "AXPick");
  verify();
  checkConnected();
  if (axDeadline && platform::uptime() >= *axDeadline) throw AXDeadlineReached{};
  return axDo(item, picks ? "AXPick" : "AXPress");
}

}  // namespace tolka
