// Chromium-family browsers on the simulated Mac. Such a browser builds the accessibility tree of its web
// content only once an assistive application asks for it: until "AXManualAccessibility" or
// "AXEnhancedUserInterface" of its application element is set to true, each of its web areas answers no
// children, and hit tests stop at the web area. What the page draws is unaffected.
#pragma once

#include "platform/sim/app_model.h"
#include "platform/sim/world.h"

namespace tolka::sim {

// Makes `app` such a browser: both attributes read false and are settable.
void makeChromiumFamily(const App& app);

AppModel chromiumFamilyModel();

}  // namespace tolka::sim
