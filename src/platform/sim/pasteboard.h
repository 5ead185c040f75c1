// The simulated pasteboards: the general board, the drag board and any other board by name, each made on
// first use, with its items, its change count and its owner, and the other applications that copy onto
// them.
//
// How the platform behaves, and what this model chose where its documentation leaves a point open:
// - A board's change count starts at 0 and goes up by one with each change of owner: clearContents,
//   declareTypes:owner: and another application's copy. Writing data (setString:forType:, writeObjects:)
//   does not move it.
// - Only the owner writes: this process may write after its own clearContents or declareTypes, until
//   another application copies; from then on its writes answer NO and change nothing.
// - declareTypes leaves one item with the declared types and no data yet: until setString gives it, a read
//   of the type answers nil. setString sets the type's data on the first item (made when there is none).
// - The items -pasteboardItems answers are the board's as it was then: their types stay what they were,
//   and once the board has changed their data reads answer nil.
// - writeObjects appends this process's new items, in order. An item already written, or one of a board's,
//   is refused, and so is setting data on it.
// - A representation without data stands for a promised type whose provider gives nothing: its read
//   answers nil.
// - Faults (`fail`): the item list may be missing (nil), and setDataForType, setString and writeObjects
//   may answer NO, as their results allow.
//
// Every call is journaled (PasteboardCall). Hooks run on the calling thread, without the world's lock,
// before or after the n-th call of a kind counted from when they were set, so that a test can make
// another application copy at any point of a sequence.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/sim/world.h"

namespace tolka::sim {

inline constexpr const char* kPlainTextType = platform::NSPasteboardTypeString;
inline constexpr const char* kRichTextType = "public.rtf";
// The marker password managers put on what they copy (its data does not matter).
inline constexpr const char* kConcealedType = "org.nspasteboard.ConcealedType";

// One type of an item and its data; none: the type is promised and its provider gives nothing.
struct Representation {
  std::string type;
  std::optional<platform::Bytes> data;
  friend bool operator==(const Representation&, const Representation&) = default;
};

// An item: its types in their order, each with its data. An item may have no types at all.
using ItemContents = std::vector<Representation>;

// A representation whose data is the text's bytes.
Representation textAs(std::string type, std::string_view text);
// What a password manager copies: the password as plain text, marked concealed.
ItemContents concealed(std::string_view password);

class Pasteboards final : public platform::PasteboardBackend {
 public:
  // Installs itself as the pasteboard backend until destroyed.
  explicit Pasteboards(World::State& state);
  ~Pasteboards() override;
  Pasteboards(const Pasteboards&) = delete;
  Pasteboards& operator=(const Pasteboards&) = delete;

  // The application `pid` copies `items` onto the board, which becomes its own; answers the new count.
  std::int64_t copy(pid_t pid, std::vector<ItemContents> items,
                    const std::string& board = platform::NSPasteboardNameGeneral);
  // The same from the world's own parts (a drag that writes the drag board), which hold its lock.
  std::int64_t copyHeld(pid_t pid, std::vector<ItemContents> items, const std::string& board);
  // The plain text of the board's first item, as another application's Paste reads it, from the world's
  // own parts, which hold its lock; none when it has none.
  std::optional<std::string> textHeld(const std::string& board);
  // What the board holds and its change count, as a test looks at them (no platform call).
  std::vector<ItemContents> contents(const std::string& board = platform::NSPasteboardNameGeneral) const;
  std::int64_t count(const std::string& board = platform::NSPasteboardNameGeneral) const;
  // The journaled pasteboard calls, oldest first.
  std::vector<PasteboardCall> calls() const;

  // The next `times` calls of `call` fail: pasteboardItems answers nil; setDataForType, setString and
  // writeObjects answer NO.
  void fail(BoardCall call, int times = 1);
  void before(BoardCall call, int nth, Work action);
  void after(BoardCall call, int nth, Work action);

  std::int64_t changeCount(const platform::Pasteboard& board) override;
  std::optional<std::vector<platform::PasteboardItem>> pasteboardItems(const platform::Pasteboard& board) override;
  std::vector<std::string> types(const platform::PasteboardItem& item) override;
  std::optional<platform::Bytes> dataForType(const platform::PasteboardItem& item, const std::string& type) override;
  platform::PasteboardItem newItem() override;
  bool setDataForType(const platform::PasteboardItem& item, const platform::Bytes& data,
                      const std::string& type) override;
  std::int64_t declareTypes(const platform::Pasteboard& board, const std::vector<std::string>& types) override;
  bool setString(const platform::Pasteboard& board, const std::string& text, const std::string& type) override;
  std::int64_t clearContents(const platform::Pasteboard& board) override;
  bool writeObjects(const platform::Pasteboard& board, const std::vector<platform::PasteboardItem>& items) override;
  std::optional<std::string> stringForType(const platform::Pasteboard& board, const std::string& type) override;

 private:
  struct Board {
    std::int64_t changeCount = 0;
    std::vector<ItemContents> items;
    std::optional<std::int64_t> ownedAt;  // the count at which this process last took the board
    bool ownedByUs() const { return ownedAt == changeCount; }
  };
  struct Hook {
    bool before = true;
    BoardCall call = BoardCall::changeCount;
    int remaining = 1;
    Work action;
  };
  // What one call did, for its journal entry.
  struct Outcome {
    std::string board;
    std::string type;
    bool answered = true;
  };

  // Runs the hooks due before the call, `body` under the lock, its journal entry, then the hooks due
  // after it. `body` fills in the outcome and answers the call's result.
  template <class Body>
  auto serve(BoardCall call, Body body);
  // Locked: whether a fault takes this call.
  bool failing(BoardCall call);
  std::vector<Work> due(bool before, BoardCall call);
  void journal(BoardCall call, const Outcome& outcome, pid_t pid);
  Board& board(const std::string& name);

  World::State& s_;
  std::map<std::string, Board> boards_;
  std::map<BoardCall, int> failures_;
  std::vector<Hook> hooks_;
};

}  // namespace tolka::sim
