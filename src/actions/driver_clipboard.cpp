// The clipboard tools: reading here, saving, writing and restoring through the saved copies.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "platform/pasteboard.h"

namespace tolka {

namespace {

// The marker password managers put on what they copy.
constexpr const char* kConcealedType = "org.nspasteboard.ConcealedType";

struct ClipboardReadArguments {
  bool includeText = true;  // only an explicit false skips the read

  explicit ClipboardReadArguments(const Json& arguments) {
    const auto found = arguments.find("include_text");
    if (found != arguments.end() && found->is_boolean()) includeText = found->get<bool>();
  }
};

// The general pasteboard's plain text, empty when it has none; never the text of a board that holds a
// concealed item, also when such an item arrived while the text was read.
std::string plainText() {
  platform::PasteboardBackend& boards = platform::pasteboards();
  const platform::Pasteboard board = platform::generalPasteboard();
  const std::int64_t start = boards.changeCount(board);
  const auto items = boards.pasteboardItems(board);
  if (!items) throw TolkaError{kNoClipboardItems};
  for (const platform::PasteboardItem& item : *items) {
    const std::vector<std::string> types = boards.types(item);
    if (std::find(types.begin(), types.end(), kConcealedType) != types.end()) throw TolkaError{kConcealedItem};
  }
  std::string text = boards.stringForType(board, platform::NSPasteboardTypeString).value_or("");
  if (boards.changeCount(board) != start) throw TolkaError{kChangedWhileReading};
  return text;
}

}  // namespace

Json Driver::clipboardRead(const ToolCall& call) {
  const ClipboardReadArguments arguments(call.arguments);
  return reply("", Json{{"text", arguments.includeText ? plainText() : ""}});
}

Json Driver::clipboardWrite(const ToolCall& call) { return clipboard.write(call.arguments); }

Json Driver::clipboardSave(const ToolCall&) { return clipboard.save(); }

Json Driver::clipboardRestore(const ToolCall& call) { return clipboard.restore(call.arguments); }

}  // namespace tolka
