/*
 * Judges from the accessibility tree whether a window is a Calc window and which focused element
 * may take keys meant for a cell. The window test runs from cheap to costly: bundle identifier,
 * remembered verdict, document name, then a walk of the tree for the Name Box. The key target is
 * checked from the focused element outward, through its window and parent, without searching the
 * sheet.
 */
#include "calc/calc_window.h"

#include <deque>

#include "accessibility/ax_calls.h"
#include "calc/calc_decisions.h"
#include "platform/workspace.h"

namespace tolka {

namespace {

constexpr std::size_t kNameBoxSearch = 2000;

CalcWindowLookup<platform::Element>& calcWindowLookup() {
  static CalcWindowLookup<platform::Element> lookup;
  return lookup;
}

bool isNameBox(const platform::Element& element) {
  if (axString(element, "AXIdentifier") == "pos_window") return true;
  const std::optional<platform::Element> parent = axElement(element, "AXParent");
  return parent && axString(*parent, "AXTitle") == "Name Box";
}

}  // namespace

bool isLibreOffice(pid_t pid) {
  const std::optional<platform::RunningApplication> app = platform::workspace().runningApplication(pid);
  return app && app->bundleIdentifier && app->bundleIdentifier->starts_with("org.libreoffice");
}

std::optional<platform::Element> nameBox(const platform::Element& window) {
  std::deque<platform::Element> queue{window};
  // The limit counts elements taken off the queue, not those waiting in it. A box beyond the limit
  // is not found, and isCalcWindow then judges the window not to be Calc.
  for (std::size_t taken = 0; !queue.empty() && taken < kNameBoxSearch; ++taken) {
    const platform::Element at = queue.front();
    queue.pop_front();
    const std::optional<std::string> role = axString(at, "AXRole");
    if (role == "AXComboBox" && isNameBox(at)) return at;
    // The sheet's cells and the menus hold no Name Box.
    if (role == "AXTable" || role == "AXMenuBar") continue;
    for (platform::Element& child : axChildren(at)) queue.push_back(std::move(child));
  }
  return std::nullopt;
}

platform::Element nameBoxField(const platform::Element& box) {
  for (platform::Element& child : axChildren(box)) {
    if (axString(child, "AXRole") == "AXTextArea") return child;
  }
  return box;
}

std::optional<std::string> nameBoxText(const platform::Element& box, const platform::Element& field) {
  if (std::optional<std::string> value = axString(field, "AXValue")) return value;
  return axString(box, "AXTitle");
}

bool isCalcWindow(pid_t pid, const WindowInfo& window) {
  if (!isLibreOffice(pid)) return false;
  std::optional<std::string> document = axString(window.element, "AXDocument");
  // The title stands in for a missing document and so becomes part of what the lookup compares: a
  // changed title brings a fresh judgement.
  if (!document) document = axString(window.element, "AXTitle");
  return calcWindowLookup().isCalc(window.element, document, [&] { return nameBox(window.element).has_value(); });
}

void resetCalcWindowLookup() { calcWindowLookup().last.reset(); }

std::optional<platform::Element> calcKeyTarget(const platform::Element& app, const WindowInfo& window,
                                               const platform::Element& table, const std::string& address,
                                               CellMatch match) {
  const std::optional<platform::Element> focused = axElement(app, "AXFocusedUIElement");
  if (!focused || !same(axElement(*focused, "AXWindow"), window.element)) return std::nullopt;
  const std::optional<platform::Element> parent = axElement(*focused, "AXParent");
  if (!parent) return std::nullopt;
  const std::optional<std::string> title = axString(*focused, "AXTitle");
  // With B12 requested and focus on C3 of this table, `any` answers C3 and `exact` answers none.
  if (*parent == table && isCalcAddress(title)) {
    const std::optional<std::string> requested = match == CellMatch::exact ? std::optional(address) : std::nullopt;
    if (calcOwnsCell(axString(*focused, "AXRole"), *title, requested)) return focused;
    return std::nullopt;
  }
  // `match` has no say from here on: even under `any`, an open editor must be the one for
  // `address`.
  if (axString(*focused, "AXRole") != "AXTextArea" || axString(*parent, "AXRole") != "AXGroup") return std::nullopt;
  if (!calcOwnsEditor(axString(*parent, "AXTitle"), address)) return std::nullopt;
  // The editor's group must share its parent with the table, which ties the editor to this sheet.
  const std::optional<platform::Element> tableParent = axElement(table, "AXParent");
  if (!tableParent || !same(axElement(*parent, "AXParent"), *tableParent)) return std::nullopt;
  return focused;
}

}  // namespace tolka
