#include "calc/sheet_reader.h"

namespace tolka {

// Reading sheets comes with the Calc support; until then no table is a sheet.
std::optional<SheetCells> SheetReader::cells(const platform::Element&, const std::vector<platform::Element>&,
                                             const platform::Element&, pid_t) {
  return std::nullopt;
}

bool SheetReader::takeLostKeys(const platform::Element& window) { return keysLost.erase(window) > 0; }

void SheetReader::reset() { keysLost.clear(); }

SheetReader& sheetReader() {
  static SheetReader reader;
  return reader;
}

}  // namespace tolka
