// How an application behaves where applications differ, one application model per family, found in
// one table: a generic AppKit application and the Chromium family. LibreOffice Calc joins as a family of
// its own, with its builder. The variants an application shows where the documentation leaves a point
// open (world.h) are per application, beside its model.
#pragma once

#include <string>

#include "platform/sim/state.h"

namespace tolka::sim {

struct AppModel {
  std::string family;
  // What the application element offers beyond the generic one.
  void (*setUp)(AppState&) = nullptr;
  // Whether a web area of the application shows its content to accessibility.
  bool (*showsWebContent)(const AppState&) = nullptr;
};

enum class AppFamily { generic, chromium };

const AppModel& appModel(AppFamily family);

}  // namespace tolka::sim
