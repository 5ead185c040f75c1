// What the walk lists for a table that may be a spreadsheet's sheet. The sheet reader lives above the
// accessibility layer, so the walk reaches it through this interface, installed where the process is
// composed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ax.h"

namespace tolka {

struct SheetCells {
  std::vector<platform::Element> cells;  // listed in this order as the table's rows
  std::optional<std::string> note;
};

class SheetLister {
 public:
  virtual ~SheetLister() = default;
  // The cells to list for `table`, or none when it is no sheet or could not be paged: then the table is
  // listed as it is. Accessibility failures and a disconnect pass through.
  virtual std::optional<SheetCells> cells(const platform::Element& table, const std::vector<platform::Element>& inView,
                                          const platform::Element& window, pid_t pid) = 0;
};

// The lister the walk asks; none lists every table as it is. Installed before any look runs.
void installSheetLister(SheetLister* lister);
SheetLister* sheetLister();

}  // namespace tolka
