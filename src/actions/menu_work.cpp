#include "actions/menu_work.h"

#include <string>

#include "accessibility/ax_calls.h"
#include "base/connection.h"
#include "base/tolka_error.h"
#include "platform/clock.h"

namespace tolka {

bool pickMenuItem(const platform::Element& item, const std::function<void()>& verify) {
  const bool picks = offers(item, "AXPick");
  verify();
  checkConnected();
  if (axDeadline && platform::uptime() >= *axDeadline) throw AXDeadlineReached{};
  return axDo(item, picks ? "AXPick" : "AXPress");
}

}  // namespace tolka
