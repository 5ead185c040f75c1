// Placeholder until key delivery lands; removed by its change.
#include "input/key_delivery.h"
#include "server/tolka_error.h"

namespace tolka {

namespace {
[[noreturn]] void pending() { throw TolkaError{"key delivery is not built yet."}; }
}  // namespace

std::optional<platform::Element> focusedWindow(const platform::Element&) { pending(); }
void checkKeyWindow(const WindowInfo&, const platform::Element&) { pending(); }
bool holdsFocus(const platform::Element&, const platform::Element&) { pending(); }
void focusRow(const platform::Element&, const platform::Element&) { pending(); }
void postChord(pid_t, const WindowInfo&, const std::optional<platform::Element>&, const std::vector<platform::Event>&,
               bool) {
  pending();
}
std::string foregroundKey(pid_t, const WindowInfo&, const std::optional<platform::Element>&,
                          const std::vector<platform::Event>&) {
  pending();
}
bool isTextFieldApart(const platform::Element&, const platform::Element&) { pending(); }

}  // namespace tolka
