// Clicks that need no mouse: pressing an element by "AXPress" with a reply that names it, and selecting
// a table or outline row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ax.h"

namespace tolka {

// A title as a reply quotes it: its words joined by one blank, cut to 300 characters.
std::string normalisedTitle(std::string_view title);

// "pressed." or "pressed \"title\"."; kOpenedMenu when the press ran out of time with the
// element's menu open; none when the application did not accept the press. Throws the press's failure.
std::optional<std::string> pressElement(const platform::Element& element);

// "selected the row.", "it was already selected." or "a sheet opened in the window."; none when the row
// cannot be selected or did not show it within 0.2 s. Throws the failures of its reads and the write.
std::optional<std::string> selectRow(const platform::Element& row, const platform::Element& window);

}  // namespace tolka
