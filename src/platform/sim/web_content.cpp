/*
 * Keeps two accessibility switches as settable values of the application element and derives from
 * them whether web areas hide their content. makeChromiumFamily installs the model and runs its
 * setUp under the world's lock; from then on webContentHidden asks the model of the node's app, so
 * a switch takes effect at the next question.
 */
#include "platform/sim/web_content.h"

#include <mutex>

#include "platform/sim/state.h"

namespace tolka::sim {

namespace {

constexpr const char* kSwitches[] = {"AXManualAccessibility", "AXEnhancedUserInterface"};

// On means true or the integer 1; a missing value or another integer, such as 2, is off.
bool isOn(const NodeState& app, const char* name) {
  const auto value = app.values.find(name);
  if (value == app.values.end()) return false;
  if (const auto* flag = value->second.get<bool>()) return *flag;
  const auto* number = value->second.get<std::int64_t>();
  return number && *number == 1;
}

void setUp(AppState& app) {
  for (const char* name : kSwitches) {
    app.element.values[name] = false;
    app.element.settable.insert(name);
  }
}

bool showsWebContent(const AppState& app) { return isOn(app.element, kSwitches[0]) || isOn(app.element, kSwitches[1]); }

}  // namespace

AppModel chromiumFamilyModel() { return {"chromium", setUp, showsWebContent, appKitTake}; }

void makeChromiumFamily(const App& app) {
  World::State& state = app.world().state();
  std::lock_guard<std::mutex> guard(state.mutex);
  AppState& a = *state.app(app.pid());
  a.model = &appModel(AppFamily::chromium);
  a.chromiumFamily = true;
  a.model->setUp(a);
}

bool World::State::webContentHidden(const NodeState& node) const {
  if (node.role != "AXWebArea") return false;
  const AppModel& model = appModelOf(node.key.pid);
  const AppState* owner = app(node.key.pid);
  return model.showsWebContent && owner && !model.showsWebContent(*owner);
}

}  // namespace tolka::sim
