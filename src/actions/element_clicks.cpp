/*
 * Presses an element or selects a row through accessibility actions and attributes, and turns the
 * outcome into a reply sentence. A press that gets no answer still counts as a success if the
 * element's own menu is seen open. Side readings such as the title go through orNone, so losing
 * one changes the wording of the reply or a fallback, not the press itself.
 */
#include "actions/element_clicks.h"

#include <algorithm>
#include <vector>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "accessibility/waits.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "input/typing.h"
#include "platform/text.h"

namespace tolka {

namespace {

constexpr std::size_t kTitleLimit = 300;
constexpr double kSelectionWait = 0.2;

bool selected(const platform::Element& row) { return booleanOf(ax(row, "AXSelected")) == true; }

// Whether a sheet is among the window's children that were not there before.
bool sheetCameUp(const platform::Element& window, const std::vector<platform::Element>& before) {
  const auto now = orNone([&] { return elements(ax(window, "AXChildren")); });
  if (!now) return false;
  for (const platform::Element& child : *now) {
    if (std::find(before.begin(), before.end(), child) != before.end()) continue;
    if (orNone([&] { return axString(child, "AXRole"); }) == "AXSheet") return true;
  }
  return false;
}

// Whether the element shows its own menu open; whatever cannot be read says no.
bool showsOpenMenu(const platform::Element& element) {
  return orNone([&] {
    pid_t pid = 0;
    if (platform::axBackend().getPid(element, pid) != platform::kAXErrorSuccess) return false;
    const std::optional<platform::Element> menu = submenu(element);
    return menu && menuIsPresented(*menu, appElement(pid), element);
  }) == true;
}

}  // namespace

std::string normalisedTitle(std::string_view title) {
  std::string joined;
  for (const std::string& word : platform::splitWords(title)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  std::string cut;
  std::size_t count = 0;
  // The limit counts characters rather than bytes, so a multi-byte character is either kept whole
  // or left out.
  platform::forEachCharacter(joined, [&](std::string_view character) {
    if (count == kTitleLimit) return false;
    ++count;
    cut += character;
    return true;
  });
  return cut;
}

std::optional<std::string> pressElement(const platform::Element& element) {
  // Both readings come before the press, because the press may change or remove the element.
  const bool web = orNone([&] { return inWebContent(element); }).value_or(false);
  const std::optional<std::string> title = orNone([&] { return axString(element, "AXTitle"); });
  bool accepted = false;
  try {
    accepted = axDo(element, "AXPress");
  } catch (const TolkaError& error) {
    // An app answers the press of a menu-bar item or a menu button only once its menu closes.
    if (error.message != kNoAnswer || !showsOpenMenu(element)) throw;
    return kOpenedMenu;
  }
  if (!accepted) return std::nullopt;
  // The outcome of the scroll is dropped: the press was already accepted, so the reply stands
  // either way.
  if (web) orNone([&] { return std::optional(axDo(element, "AXScrollToVisible")); });
  if (!title) return kPressed;
  return "pressed \"" + normalisedTitle(*title) + "\".";
}

std::optional<std::string> selectRow(const platform::Element& row, const platform::Element& window) {
  if (!axSettable(row, "AXSelected")) return std::nullopt;
  if (selected(row)) return kAlreadySelected;
  // Taken before the write, so that a sheet already open is not mistaken for one the selection
  // raised.
  const auto before = orNone([&] { return elements(ax(window, "AXChildren")); });
  if (!axSet(row, "AXSelected", platform::AXAny(true))) return std::nullopt;
  // An accepted write is not enough; the row has to read back as selected. The sheet is looked for
  // only after this wait has run out.
  if (waitUntil(kSelectionWait, [&] { return selected(row); })) return kSelectedRow;
  if (before && sheetCameUp(window, *before)) return kSheetOpened;
  return std::nullopt;
}

}  // namespace tolka
