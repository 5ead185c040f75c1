// A web browser: an application that declares the "https" URL scheme, with an address field in its
// window's toolbar that opens a page in the window's web area.
#include "platform/sim/control_model.h"
#include "platform/sim/web_content.h"

namespace tolka::sim {

namespace {

constexpr double kTitleBar = 28;
constexpr double kToolbar = 40;

}  // namespace

Browser World::browser(std::string name, std::string bundleId, bool chromium, Bounds bounds) {
  InstalledApp bundle;
  bundle.name = name;
  bundle.bundleId = bundleId;
  bundle.urlSchemes = {"https"};
  install(std::move(bundle));
  App made = app(std::move(name), std::move(bundleId));
  if (chromium) makeChromiumFamily(made);
  Node window = made.window("New Tab", bounds);
  Node address =
      window.toolbar().textField("", "Search or enter website name", Bounds{80, kTitleBar + 6, bounds.width - 160, 28});
  edit(address, [](World::State&, NodeState& n) { n.values["AXDescription"] = std::string("Address"); });
  address.setField({.onReturn = FieldVariants::Return::opensAddress});
  const double top = kTitleBar + kToolbar;
  Node web = window.webArea("New Tab", Bounds{0, top, bounds.width, bounds.height - top});
  Node page = web.textField("", {}, Bounds{40, top + 40, 300, 24});
  address.focus();
  return {made, window, address, web, page};
}

}  // namespace tolka::sim
