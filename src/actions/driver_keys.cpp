// press_key. Sending keys is not built yet; what spans calls is: select-all in the Name Box keeps it
// chosen for the text that replaces its contents.
#include "actions/driver.h"

namespace tolka {

namespace {

struct PressKeyArguments {
  Aim aim;
  std::string key;  // empty when not text

  explicit PressKeyArguments(const Json& arguments) : aim(arguments) {
    const auto found = arguments.find("key");
    if (found != arguments.end() && found->is_string()) key = found->get<std::string>();
  }
};

}  // namespace

Json Driver::pressKey(const ToolCall& call) {
  const PressKeyArguments arguments(call.arguments);
  if ((arguments.key == "a" || arguments.key == "A") && !arguments.aim.token) nameBoxChosen = call.nameBoxChosen;
  notBuilt(call);
}

}  // namespace tolka
