/*
 * Keeps one process-wide pointer that does not own the lister; null until installed.
 */
#include "accessibility/snapshots/sheet_lister.h"

namespace tolka {

namespace {

SheetLister* installed = nullptr;

}  // namespace

void installSheetLister(SheetLister* lister) { installed = lister; }

SheetLister* sheetLister() { return installed; }

}  // namespace tolka
