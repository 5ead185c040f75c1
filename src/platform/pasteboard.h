// Pasteboards: the general one and the others the platform names, their items and types, and the change
// count that tells whether anyone wrote to a board since. One function per platform call; no policy
// here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace tolka::platform {

// NSPasteboardName values.
inline constexpr const char* NSPasteboardNameGeneral = "Apple CFPasteboard general";
inline constexpr const char* NSPasteboardNameDrag = "Apple CFPasteboard drag";
// NSPasteboardTypeString.
inline constexpr const char* NSPasteboardTypeString = "public.utf8-plain-text";

// A pasteboard by its name (+[NSPasteboard pasteboardWithName:]; the general one for
// +generalPasteboard).
struct Pasteboard {
  std::string name;
};

// What an NSPasteboardItem stands for inside the backend.
class PasteboardItemObject {
 public:
  virtual ~PasteboardItemObject() = default;
};

// An NSPasteboardItem: either one this process made, which holds its data until it is written to a
// board, or one of a board's items, which answers for that board only until the board's contents change.
// Released with its last copy.
using PasteboardItem = std::shared_ptr<PasteboardItemObject>;

class PasteboardBackend {
 public:
  virtual ~PasteboardBackend() = default;

  // -changeCount (NSInteger).
  virtual std::int64_t changeCount(const Pasteboard& board) = 0;
  // -pasteboardItems, in the board's order; none when the board cannot give them.
  virtual std::optional<std::vector<PasteboardItem>> pasteboardItems(const Pasteboard& board) = 0;
  // -[NSPasteboardItem types], in the item's order.
  virtual std::vector<std::string> types(const PasteboardItem& item) = 0;
  // -[NSPasteboardItem dataForType:]; none when the item gives no data for the type.
  virtual std::optional<Bytes> dataForType(const PasteboardItem& item, const std::string& type) = 0;
  // [[NSPasteboardItem alloc] init]: a new, empty item of this process.
  virtual PasteboardItem newItem() = 0;
  // -[NSPasteboardItem setData:forType:].
  virtual bool setDataForType(const PasteboardItem& item, const Bytes& data, const std::string& type) = 0;
  // -declareTypes:owner: with no owner: empties the board and answers its new change count.
  virtual std::int64_t declareTypes(const Pasteboard& board, const std::vector<std::string>& types) = 0;
  // -setString:forType:.
  virtual bool setString(const Pasteboard& board, const std::string& text, const std::string& type) = 0;
  // -clearContents: empties the board and answers its new change count.
  virtual std::int64_t clearContents(const Pasteboard& board) = 0;
  // -writeObjects: with pasteboard items.
  virtual bool writeObjects(const Pasteboard& board, const std::vector<PasteboardItem>& items) = 0;
  // -stringForType:; none when no item holds the type.
  virtual std::optional<std::string> stringForType(const Pasteboard& board, const std::string& type) = 0;
};

// The backend in force (installed by the server's start-up or a test fixture).
PasteboardBackend& pasteboards();
void installPasteboards(PasteboardBackend* backend);

// +[NSPasteboard generalPasteboard].
Pasteboard generalPasteboard();

}  // namespace tolka::platform
