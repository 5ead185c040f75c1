/*
 * Keeps one shared model per application family and finds the one that fits a running app by its
 * pid; an app's variants are replaced whole, under the world's lock.
 */
#include "platform/sim/app_model.h"

#include "platform/sim/calc_model.h"
#include "platform/sim/web_content.h"

namespace tolka::sim {

const AppModel& appModel(AppFamily family) {
  static const AppModel generic{"generic", nullptr, nullptr, appKitTake};
  static const AppModel chromium = chromiumFamilyModel();
  static const AppModel editor{"editor", nullptr, nullptr, appKitTake};
  static const AppModel calc{"calc", nullptr, nullptr, calcTake};
  switch (family) {
    case AppFamily::calc:
      return calc;
    case AppFamily::chromium:
      return chromium;
    case AppFamily::editor:
      return editor;
    case AppFamily::generic:
      break;
  }
  return generic;
}

const AppModel& World::State::appModelOf(pid_t pid) const {
  const AppState* a = app(pid);
  // An unknown pid, or an app with no model set, gets the generic model, so callers need no null
  // check.
  return a && a->model ? *a->model : appModel(AppFamily::generic);
}

void App::setVariants(AppVariants variants) {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.app(pid_)->variants = variants;
}

}  // namespace tolka::sim
