// The saved copies of the clipboard, and the tools that save, write and restore it. Every write is
// guarded by the board's change count, so that nothing the seller copied meanwhile is written over.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "platform/pasteboard.h"

namespace tolka {

class ClipboardSnapshots {
 public:
  // `getBoard` answers the pasteboard to work on each time it is asked; by default the general one.
  explicit ClipboardSnapshots(std::function<platform::Pasteboard()> getBoard = platform::generalPasteboard);

  // clipboard_save: a deep copy of every item and type under a new token.
  Json save();
  // clipboard_write: "text" as plain text, unless the count is no longer "if_change_count".
  Json write(const Json& arguments);
  // clipboard_restore: the copy saved under "token" back, unless the count is no longer
  // "if_change_count".
  Json restore(const Json& arguments);

 private:
  using Saved = std::map<std::string, std::vector<platform::PasteboardItem>>;
  // Lets the copy go and answers that the seller's newer copy was kept.
  Json changed(Saved::iterator entry, std::int64_t count);

  Saved saved_;
  std::function<platform::Pasteboard()> getBoard_;
};

}  // namespace tolka
