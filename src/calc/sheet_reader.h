// The sheet reader: the cells of a spreadsheet table for the window outline, the ones in view and the
// ones of the used area read earlier by paging through the sheet with its scroll bars.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "accessibility/snapshots/sheet_lister.h"
#include "calc/sheet_address.h"
#include "platform/ax.h"

namespace tolka {

class SheetReader final : public SheetLister {
 public:
  std::optional<SheetCells> cells(const platform::Element& table, const std::vector<platform::Element>& inView,
                                  const platform::Element& window, pid_t pid) override;
  // Whether a paging read could not give the window its keyboard focus back; forgets the window.
  bool takeLostKeys(const platform::Element& window);

  using Cells = std::unordered_map<SheetAddress, platform::Element>;

  // One sheet's reading.
  struct Kept {
    std::string title;
    Cells cells;
    std::int64_t columns = 0;  // counted from column A
    std::int64_t rows = 0;     // counted from row 1
    bool cut = false;          // paging stopped at a limit while the sheet went on
  };

  struct Read {
    SheetAddress address;
    bool filled = false;
  };

 private:
  // The cell an element stands for: none when it is no cell.
  static std::optional<Read> read(const platform::Element& element);
  // The cells the table shows now, by address; other children are passed over.
  static Cells drawnCells(const platform::Element& table);
  // How a move of a scroll bar ended: at its target; short of it (the bar stopped, refused a step or did not
  // show the value in time); or not done, because it needs more steps than a move may take or the look's
  // time ran out.
  enum class Move { reached, missed, bounded };
  // Steps the scroll bar to `target`. `landsAt`, when given, learns where the steps sent take the bar once
  // they all show: a bar may show them later than the move ends.
  static Move move(const platform::Element& bar, std::int64_t target, std::optional<std::int64_t>* landsAt = nullptr);
  // A new reading, and whether the view moved for it (the cells drawn in view may be new ones since).
  struct Paged {
    Kept kept;
    bool moved = false;
    bool read = true;  // false: the bars could not be brought to the origin in the look's bounds
  };
  std::optional<Paged> page(const platform::Element& table, const platform::Element& window, const std::string& title,
                            pid_t pid);
  // Whether the remembered reading still holds; the filled ones of its cells out of view join `filled`.
  bool reusable(const Kept& entry, const Cells& visible, SheetAddresses& filled) const;

  // The last table read: at most one.
  std::unordered_map<platform::Element, Kept, platform::ElementHash> kept;
  std::unordered_set<platform::Element, platform::ElementHash> keysLost;

  friend class SheetPaging;
  friend void resetSheetReader();
};

// The one reader of the process.
SheetReader& sheetReader();
// Forgets every reading and every window that lost its keys.
void resetSheetReader();

}  // namespace tolka
