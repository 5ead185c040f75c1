#include "platform/sim/web_content.h"

#include <mutex>

#include "platform/sim/state.h"

namespace tolka::sim {

namespace {

constexpr const char* switches[] = {"AXManualAccessibility", "AXEnhancedUserInterface"};

bool isOn(const NodeState& app, const char* name) {
  const auto value = app.values.find(name);
  if (value == app.values.end()) return false;
  if (const auto* flag = value->second.get<bool>()) return *flag;
  const auto* number = value->second.get<std::int64_t>();
  return number && *number == 1;
}

}  // namespace

void makeChromiumFamily(const App& app) {
  World::State& state = app.world().state();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.app(app.pid())->chromiumFamily = true;
  NodeState& element = state.app(app.pid())->element;
  for (const char* name : switches) {
    element.values[name] = false;
    element.settable.insert(name);
  }
}

bool World::State::webContentHidden(const NodeState& node) const {
  if (node.role != "AXWebArea") return false;
  const AppState* owner = app(node.key.pid);
  if (!owner || !owner->element.values.contains(switches[1])) return false;
  return !isOn(owner->element, switches[0]) && !isOn(owner->element, switches[1]);
}

}  // namespace tolka::sim
