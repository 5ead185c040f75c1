// Placeholder until mouse gestures land; removed by its change.
#include "input/mouse_gestures.h"
#include "server/tolka_error.h"

namespace tolka {

namespace {
// Throws on each call, so a caller gets an error to report rather than a gesture that silently did
// nothing.
[[noreturn]] void pending() { throw TolkaError{"mouse gestures are not built yet."}; }
}  // namespace

void mouseClick(pid_t, const WindowInfo&, bool, int, const std::optional<platform::Element>&, const Resolve&) {
  pending();
}
void pressMouse(pid_t, const WindowInfo&, bool, int, const std::function<int(const Spot&)>&, const Resolve&,
                const std::function<void(const Spot&, Spot&)>&) {
  pending();
}
void wheel(pid_t, const WindowInfo&, platform::Point, const std::string&, double) { pending(); }
// Answers false rather than throwing, since the header promises that this query never throws;
// callers then treat each point as lying outside native rows.
bool nativeRowAt(platform::Point, pid_t, const std::optional<platform::Element>&, const WindowInfo&) { return false; }

}  // namespace tolka
