// Whether a window is a LibreOffice Calc spreadsheet window, where its Name Box is, and where in its
// sheet keyboard focus sits. All only read; the accessibility reads' failures pass on.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "accessibility/windows.h"
#include "platform/ax.h"

namespace tolka {

// Whether the running application with that pid is LibreOffice.
bool isLibreOffice(pid_t pid);

// Calc's Name Box inside the window, searched breadth first through at most 2000 elements, never into
// the sheet table or the menu bar.
std::optional<platform::Element> nameBox(const platform::Element& window);

// The element of a Name Box that holds its text: its first text area, else the box itself.
platform::Element nameBoxField(const platform::Element& box);
// The Name Box's text: the field's value, else the box's title.
std::optional<std::string> nameBoxText(const platform::Element& box, const platform::Element& field);

// Whether the window is a Calc window: a LibreOffice window holding a Name Box. The last answer is
// remembered for the same window and document.
bool isCalcWindow(pid_t pid, const WindowInfo& window);
// Forgets the remembered answer, between tests.
void resetCalcWindowLookup();

// Which focused cell counts: any cell of the table, or only the one titled with the address.
enum class CellMatch { any, exact };

// The focused cell of the sheet table that `match` admits, or the address's editor, when keyboard focus
// is on one.
std::optional<platform::Element> calcKeyTarget(const platform::Element& app, const WindowInfo& window,
                                               const platform::Element& table, const std::string& address,
                                               CellMatch match);

}  // namespace tolka
