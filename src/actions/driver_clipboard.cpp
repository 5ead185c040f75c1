// The clipboard tools. Reading is built as far as its switch: the pasteboard itself is not read yet.
#include "actions/driver.h"
#include "base/tool_result.h"

namespace tolka {

namespace {

struct ClipboardReadArguments {
  bool includeText = true;  // only an explicit false skips the read

  explicit ClipboardReadArguments(const Json& arguments) {
    const auto found = arguments.find("include_text");
    if (found != arguments.end() && found->is_boolean()) includeText = found->get<bool>();
  }
};

}  // namespace

Json Driver::clipboardRead(const ToolCall& call) {
  const ClipboardReadArguments arguments(call.arguments);
  const std::string text = arguments.includeText ? pasteboardText().value_or("") : "";
  return reply("", Json{{"text", text}});
}

}  // namespace tolka
