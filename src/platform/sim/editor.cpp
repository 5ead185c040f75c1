// The seller's editor: an application whose one window is a text area with the keyboard focus, so that
// its text shows which of the seller's keystrokes reached it and in what order.
#include <mutex>

#include "platform/sim/app_model.h"

namespace tolka::sim {

namespace {

constexpr double kTitleBar = 28;

}  // namespace

Editor World::editor(std::string name, std::string bundleId, Bounds bounds) {
  App made = app(std::move(name), std::move(bundleId));
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->app(made.pid())->model = &appModel(AppFamily::editor);
  }
  Node window = made.window("Untitled", bounds);
  Node text = window.textArea("", Bounds{0, kTitleBar, bounds.width, bounds.height - kTitleBar});
  text.focus();
  return {made, window, text};
}

}  // namespace tolka::sim
