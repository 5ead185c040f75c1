// The walk over one accessibility tree (a branch) that turns it into outline rows: which elements become
// rows, which rows get a number, the row text, and how big child lists, tables, the menu bar and open
// menus are listed.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "accessibility/menus.h"
#include "accessibility/snapshots/snapshot_menus.h"
#include "accessibility/windows.h"
#include "platform/ax.h"

namespace tolka {

// Where a row came from: an open menu bound to its owner (with the look's menu watcher), the window's
// own tree, or the application's menu bar.
struct RowSource {
  enum class Kind { openMenu, window, menuBar };

  Kind kind = Kind::window;
  // Present exactly for `openMenu`.
  std::optional<OpenMenuBinding> binding;
  std::shared_ptr<SnapshotMenus> menus;

  static RowSource ofWindow() { return {}; }
  static RowSource ofMenuBar() { return {Kind::menuBar, std::nullopt, nullptr}; }
  static RowSource ofOpenMenu(OpenMenuBinding binding, std::shared_ptr<SnapshotMenus> menus) {
    return {Kind::openMenu, std::move(binding), std::move(menus)};
  }
};

struct TreeRow {
  int indent = 0;
  // The row text without indentation and number.
  std::string content;
  // Present exactly when the row is numbered.
  std::optional<platform::Element> element;
  RowSource source;
};

// The printed line of a row: two spaces per indent, "- ", "[number] " for a numbered row, the content.
std::string rowLine(const TreeRow& row, std::optional<long> number);

// The content of a note row: a static text holding the note in parentheses, not escaped.
std::string noteContent(std::string_view note);

// Attributes read for every element, in one request, in this order.
extern const std::array<const char*, 13> kWalkAttributes;
extern const std::array<const char*, 12> kNumberedRoles;
extern const std::array<const char*, 6> kNumberedActions;
// Tried in this order when a child list is big.
extern const std::array<const char*, 3> kVisibleListAttributes;

// A child list this long is cut to what the application reports as visible.
inline constexpr std::size_t kBigChildList = 101;
// Elements this deep get their row, but their children are not walked.
inline constexpr int kDepthLimit = 60;
// A window table with this many children (not rows or columns) is listed after the rest of the window.
inline constexpr std::size_t kDeferredTableChildren = 41;

struct Branch {
  // One pending element of the walk.
  struct Node {
    platform::Element element;
    int depth = 0;   // below the branch root
    int indent = 0;  // of the element's row
    bool inTable = false;
    std::optional<platform::Element> parent;
    std::optional<RowSource> source;  // none: the branch's source
    // A text-only row: taking the node yields this row and nothing else.
    std::optional<std::string> heading;
  };

  Branch(platform::Element root, RowSource source);

  // Takes one node and appends its rows (none to three) and its children's nodes. Answers how many rows
  // it appended. Errors of the accessibility calls and of the sheet lister pass out; the node taken is
  // then lost and no row of it is appended.
  std::size_t step(pid_t pid, const platform::Element& app, const WindowInfo& window,
                   const std::shared_ptr<SnapshotMenus>& menus);

  std::vector<Node> pending;  // a stack: the last entry is taken next
  std::unordered_set<platform::Element, platform::ElementHash> visited;
  std::vector<TreeRow> rows;
  RowSource source;
};

// The branches of a look, in walking order: the window, the application's menu bar, and every open menu
// that is a child of the application, bound with the look's menu watcher. Errors of the reads pass out.
std::vector<Branch> lookBranches(pid_t pid, const platform::Element& app, const WindowInfo& window,
                                 const std::shared_ptr<SnapshotMenus>& menus);

}  // namespace tolka
