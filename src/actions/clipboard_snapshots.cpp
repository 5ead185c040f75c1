/*
 * Keeps deep copies of the pasteboard in memory under random tokens, puts one back on request, and
 * writes plain text. `save` adds an entry to `saved_` and `restore` takes it out again. Other
 * programs can change the board at any moment, so the steps compare its change count with the one
 * they expect and take a difference for somebody else's newer copy. `save` and `write` then throw,
 * while `restore` answers that nothing was put back.
 */
#include "actions/clipboard_snapshots.h"

#include <optional>
#include <utility>

#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "platform/uuid.h"

namespace tolka {

namespace {

platform::PasteboardBackend& boards() { return platform::pasteboards(); }

// A new item of this process holding every type of `item` with its data.
platform::PasteboardItem copyOf(const platform::PasteboardItem& item) {
  platform::PasteboardItem copy = boards().newItem();
  const std::vector<std::string> types = boards().types(item);
  if (types.empty()) throw TolkaError{kItemWithoutTypes};
  for (const std::string& type : types) {
    checkConnected();
    const std::optional<platform::Bytes> data = boards().dataForType(item, type);
    // Missing data or a refused type fails the whole item, so no partial copy is handed back. Data
    // of zero bytes still counts as present.
    if (!data || !boards().setDataForType(copy, *data, type)) throw TolkaError{kTypeNotSaved};
  }
  return copy;
}

}  // namespace

ClipboardSnapshots::ClipboardSnapshots(std::function<platform::Pasteboard()> getBoard)
    : getBoard_(std::move(getBoard)) {}

Json ClipboardSnapshots::save() {
  checkConnected();
  const platform::Pasteboard board = getBoard_();
  const std::int64_t start = boards().changeCount(board);
  const auto items = boards().pasteboardItems(board);
  // No list is a failure, but an empty list is not: it is saved as an empty copy, which `restore`
  // puts back by clearing alone.
  if (!items) throw TolkaError{kNoClipboardItems};
  std::vector<platform::PasteboardItem> copies;
  try {
    for (const platform::PasteboardItem& item : *items) {
      checkConnected();
      copies.push_back(copyOf(item));
    }
  } catch (const TolkaError& error) {
    // An item that could not be read whole while someone copied is the copy's doing: a retry saves it.
    if (error.message != kDisconnected && boards().changeCount(board) != start) {
      throw TolkaError{kChangedWhileSaving};
    }
    throw;
  }
  checkConnected();
  // Every read may succeed although the board changed halfway: with 41 at the start and 42 here,
  // the copies could mix two contents, so none is stored.
  if (boards().changeCount(board) != start) throw TolkaError{kChangedWhileSaving};
  std::string token = platform::randomUUID();
  saved_[token] = std::move(copies);
  return reply(kSavedClipboard, Json{{"token", std::move(token)}, {"change_count", start}});
}

Json ClipboardSnapshots::write(const Json& arguments) {
  const platform::Pasteboard board = getBoard_();
  checkConnected();
  const std::optional<std::int64_t> expected = intArgument(arguments, "if_change_count");
  if (expected && *expected != boards().changeCount(board)) throw TolkaError{kChangedBeforeWrite};
  // Declaring the type empties the board: from here on a failure has cost the seller's copy.
  const std::int64_t declared = boards().declareTypes(board, {platform::NSPasteboardTypeString});
  // Another count here means somebody took the board after the declaration, so the text is not
  // set.
  if (declared == boards().changeCount(board)) {
    const bool accepted =
        boards().setString(board, arguments.at("text").get<std::string>(), platform::NSPasteboardTypeString);
    if (accepted && boards().changeCount(board) == declared) return reply(kCopied, Json{{"change_count", declared}});
  }
  // The error carries the count only while the board is still the one emptied above: declared 8
  // and still 8. At 9 a newer copy has replaced it.
  if (boards().changeCount(board) == declared) throw TolkaError{kTextNotWritten, false, declared};
  throw TolkaError{kTextNotWritten};
}

Json ClipboardSnapshots::restore(const Json& arguments) {
  const auto token = arguments.find("token");
  const auto entry =
      token != arguments.end() && token->is_string() ? saved_.find(token->get<std::string>()) : saved_.end();
  if (entry == saved_.end()) throw TolkaError{kUnknownClipboardToken};
  const std::optional<std::int64_t> expected = intArgument(arguments, "if_change_count");
  // Without a usable count nothing can guard the clear. The copy is given up as well, so the token
  // is unknown afterwards.
  if (!expected || *expected < 0) {
    saved_.erase(entry);
    throw TolkaError{kNoRestoreCount};
  }
  const platform::Pasteboard board = getBoard_();
  checkConnected();
  std::int64_t now = boards().changeCount(board);
  if (now != *expected) return changed(entry, now);
  const std::int64_t cleared = boards().clearContents(board);
  // A copy made between the check and the clear is lost: no platform call clears only an unchanged board.
  now = boards().changeCount(board);
  if (now != cleared) return changed(entry, now);
  if (!entry->second.empty() && !boards().writeObjects(board, entry->second)) {
    now = boards().changeCount(board);
    if (now != cleared) return changed(entry, now);
    // Here the entry stays in `saved_`, so its token remains known after this failure.
    throw TolkaError{kItemsNotRestored, false, cleared};
  }
  saved_.erase(entry);
  return reply(kRestoredClipboard, Json{{"restored", true}, {"change_count", cleared}});
}

Json ClipboardSnapshots::changed(Saved::iterator entry, std::int64_t count) {
  // Erasing makes `entry` invalid, so callers return this reply at once.
  saved_.erase(entry);
  return reply(kKeptNewerCopy, Json{{"restored", false}, {"change_count", count}});
}

}  // namespace tolka
