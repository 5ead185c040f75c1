// Placeholder until typing lands; removed by its change.
#include "input/typing.h"
#include "server/tolka_error.h"

namespace tolka {

namespace {
// Being [[noreturn]], this lets a stub with a return type end in the call without a return
// statement.
[[noreturn]] void pending() { throw TolkaError{"typing is not built yet."}; }
}  // namespace

void unicodeKeys(pid_t, const WindowInfo&, const std::string&, const platform::Element&) { pending(); }
void typeAheadKeys(pid_t, const WindowInfo&, const std::string&, const std::function<void()>&) { pending(); }
void sendChord(pid_t, const WindowInfo&, const std::string&, const std::vector<std::string>&, const platform::Element&) {
  pending();
}
// Answers without throwing, as the header promises, so each application counts as taking text
// through accessibility.
bool writesTextByAX(pid_t) { return true; }
bool inWebContent(const platform::Element&) { pending(); }

}  // namespace tolka
