// The sheet reader: the cells of a spreadsheet table for the window outline.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ax.h"

namespace tolka {

struct SheetCells {
  std::vector<platform::Element> cells;  // listed in this order as the table's rows
  std::optional<std::string> note;
};

class SheetReader {
 public:
  // The cells to list for `table`, or none when it is no sheet: then the table is listed as it is.
  std::optional<SheetCells> cells(const platform::Element& table, const std::vector<platform::Element>& inView,
                                  const platform::Element& window, pid_t pid);
  // Whether a paging read left the window's sheet without its keys; the mark goes with the answer.
  bool takeLostKeys(const platform::Element& window);
  // Forgets every mark, between tests.
  void reset();

 private:
  std::unordered_set<platform::Element, platform::ElementHash> keysLost;
};

// The one reader of the process.
SheetReader& sheetReader();

}  // namespace tolka
