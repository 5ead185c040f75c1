// Menus of the simulated applications: the control models of the menu bar, its items, menus, menu items,
// pop-up and menu buttons; menus opening and closing, each open menu a window of its app at the pop-up
// menu layer; and apps that rebuild their menus on each opening.
#include <algorithm>
#include <functional>

#include "platform/sim/app_model.h"
#include "platform/sim/control_model.h"

namespace tolka::sim {

namespace {

constexpr int kPopUpMenuLayer = 101;
constexpr double kMenuWidth = 200;
constexpr double kMenuRow = 22;
constexpr double kMenuBarHeight = 25;

// An owner hosted fromFirstOpening carries no expanded state, and neither does a menu item with a
// submenu, as its role is not listed. openMenu and shut both ask here, so the two writes of
// AXExpanded stay paired.
bool reportsExpanded(const NodeState& owner) {
  const std::string& role = owner.role;
  return owner.hosting != MenuHosting::fromFirstOpening &&
         (role == "AXMenuBarItem" || role == "AXPopUpButton" || role == "AXMenuButton" || role == "AXComboBox");
}

// Only the child link goes. owner.menu stays set, so menuOwner still finds the owner of a menu
// that is not among its children.
void detach(NodeState& owner, std::uint64_t menu) { std::erase(owner.children, menu); }

// Does nothing when the menu is already a child, so opening the same menu repeatedly does not list
// it twice.
void attach(NodeState& owner, std::uint64_t menu) {
  if (std::find(owner.children.begin(), owner.children.end(), menu) == owner.children.end()) {
    owner.children.push_back(menu);
  }
}

// Items held back by an app that fills its menus late come in.
void fill(World::State& s, NodeState& menu) {
  // Both the delayed timer in openMenu and shut come here; whichever is second finds nothing held
  // back and posts no second notice.
  if (menu.lateItems.empty()) return;
  menu.children = std::move(menu.lateItems);
  menu.lateItems.clear();
  s.post(menu.key, "AXMenuItemsChanged");
}

// Closes the open menus of the app beyond the `keep` outermost, innermost first; focus is left to the
// caller to announce.
void shut(World::State& s, AppState& a, std::size_t keep) {
  // Reset only when something will close, since the highlighted id belongs to the innermost menu.
  if (a.openMenus.size() > keep) a.highlighted = 0;
  while (a.openMenus.size() > keep) {
    NodeState& m = s.nodes.at(a.openMenus.back());
    a.openMenus.pop_back();
    s.removeWindowRecord(m.window);
    // Zeroed before any rebuild below, because rebuildMenu copies the whole node and the fresh
    // menu has to start out closed.
    m.window = 0;
    // Items still held back return before a rebuild can copy the menu: rebuildMenu remaps children
    // but not lateItems, so a copy would keep the old ids there.
    fill(s, m);
    const std::uint64_t owner = s.menuOwner(m);
    s.post(m.key, "AXMenuClosed");
    // A context menu has no owner, so there is no expanded state or child link to update.
    if (!owner) continue;
    NodeState& o = s.nodes.at(owner);
    if (reportsExpanded(o)) o.values["AXExpanded"] = false;
    if (o.hosting == MenuHosting::eachOpening) {
      // Gone with its closing; the next opening shows a fresh one.
      detach(o, s.rebuildMenu(m).key.id);
    }
  }
}

// The item's place among the live children of its menu.
std::size_t liveIndex(const World::State& s, const NodeState& item) {
  // Destroyed siblings are skipped: with children 7 (destroyed), 8 and 9, item 9 gets index 1. The
  // item must have a parent node.
  std::size_t index = 0;
  for (std::uint64_t sibling : s.nodes.at(*item.parent).children) {
    if (sibling == item.key.id) break;
    if (!s.nodes.at(sibling).destroyed) ++index;
  }
  return index;
}

void itemSetUp(NodeState& n) { n.actions = {"AXPress", "AXCancel"}; }

void menuBarItemSetUp(NodeState& n) {
  itemSetUp(n);
  n.values["AXExpanded"] = false;
}

void menuSetUp(NodeState& n) { n.actions = {"AXCancel"}; }

// A press (or "AXPick", where the item offers it) on an item picks it, also in a closed menu; an item
// with a submenu does nothing (hovering or the keyboard opens a submenu).
std::optional<AXError> itemPerform(World::State& s, NodeState& n, const std::string& action, std::vector<Work>& later) {
  if (action != "AXPress" && action != "AXPick") return std::nullopt;
  // Reported as handled, and the open menus stay as they are.
  if (n.menu) return platform::kAXErrorSuccess;
  AppState& a = s.apps.at(n.key.pid);
  // Taken before the closing, which may remake the menu and its items.
  const std::uint64_t owner = s.menuOwner(s.nodes.at(*n.parent));
  const std::size_t index = liveIndex(s, n);
  // A rebuild during the closing only marks old nodes destroyed and leaves them in the table, so
  // `n` and `owner` can still be looked up below.
  s.closeMenus(a);
  if (owner && s.nodes.at(owner).role == "AXPopUpButton") {
    choosePopUpItem(s, s.nodes.at(owner), index);
  } else if (owner && s.nodes.at(owner).role == "AXComboBox") {
    const std::string* title = storedText(n, "AXTitle");
    setComboText(s, s.nodes.at(owner), title ? *title : std::string());
  }
  // Posted for the element that was pressed, even if the closing has just replaced it with a copy
  // under a new id.
  s.post(n.key, "AXMenuItemSelected");
  if (n.sends != EditAction::none) sendToFocused(s, a, n.sends);
  // Handed to the caller to run afterwards instead of being called in the middle of this state
  // change.
  if (n.onPress) later.push_back(n.onPress);
  return platform::kAXErrorSuccess;
}

std::optional<platform::Rect> menuBarFrame(const World::State& s, const NodeState&) {
  const Bounds& d = s.displays.front().bounds;
  return platform::Rect{{d.x, d.y}, {d.width, kMenuBarHeight}};
}

// Items stand side by side from x = 10, each 20 wide plus 8 per byte of its title. "File" takes 20
// + 8 * 4 = 52, so the item after it starts at 62.
std::optional<platform::Rect> menuBarItemFrame(const World::State& s, const NodeState& n) {
  const NodeState& bar = s.nodes.at(*n.parent);
  double x = 10;
  for (std::uint64_t sibling : bar.children) {
    const std::string* title = storedText(s.nodes.at(sibling), "AXTitle");
    const double width = 20 + 8 * static_cast<double>(title ? title->size() : 0);
    if (sibling == n.key.id) return platform::Rect{{x, 0}, {width, kMenuBarHeight - 1}};
    x += width;
  }
  return std::nullopt;
}

// A closed menu has window 0, which matches no record, so it has no frame; neither do its items,
// which are placed from this one.
std::optional<platform::Rect> menuFrame(const World::State& s, const NodeState& n) {
  auto it = s.windows.find(n.window);
  if (it == s.windows.end()) return std::nullopt;
  return it->second.bounds;
}

// Items are drawn only while their menu is open, one row each.
std::optional<platform::Rect> itemFrame(const World::State& s, const NodeState& n) {
  const NodeState& menu = s.nodes.at(*n.parent);
  auto outer = menu.role == "AXMenu" ? s.frameOf(menu) : std::nullopt;
  if (!outer) return std::nullopt;
  const auto& siblings = menu.children;
  const double index = static_cast<double>(std::find(siblings.begin(), siblings.end(), n.key.id) - siblings.begin());
  // The 4 is the margin above the first row. In a menu at y = 100 the third item (index 2) starts
  // at 100 + 4 + 2 * 22 = 148.
  return platform::Rect{{outer->origin.x, outer->origin.y + 4 + index * kMenuRow}, {outer->size.width, kMenuRow}};
}

}  // namespace

void addMenuModels(ControlTable& table) {
  table["AXMenuBar"] = {"menu bar", nullptr, nullptr, nullptr, nullptr, nullptr, menuBarFrame};
  table["AXMenuBarItem"] = {"menu bar item", menuBarItemSetUp, nullptr, nullptr, nullptr, opensMenu, menuBarItemFrame};
  table["AXMenu"] = {"menu", menuSetUp, nullptr, nullptr, nullptr, nullptr, menuFrame};
  table["AXMenuItem"] = {"menu item", itemSetUp, nullptr, nullptr, nullptr, itemPerform, itemFrame};
}

// Declines other actions and nodes without a menu by returning nullopt. Pressing the control of a
// menu that is already open succeeds and leaves it open.
std::optional<AXError> opensMenu(World::State& s, NodeState& n, const std::string& action, std::vector<Work>&) {
  if (action != "AXPress" || !n.menu) return std::nullopt;
  if (!s.isOpen(s.nodes.at(n.menu))) s.openMenu(s.nodes.at(n.menu));
  return platform::kAXErrorSuccess;
}

// True from the moment openMenu stores the window record until shut zeroes it.
bool World::State::isOpen(const NodeState& menu) const { return menu.role == "AXMenu" && menu.window != 0; }

// Goes by the parent's `menu` field and not its children, so it also works while the menu is
// detached. 0 means no owner, as for a menu directly under the application element (parent 0).
std::uint64_t World::State::menuOwner(const NodeState& menu) const {
  if (!menu.parent || *menu.parent == 0) return 0;
  const NodeState& parent = nodes.at(*menu.parent);
  return parent.menu == menu.key.id ? parent.key.id : 0;
}

// Copies the menu's live subtree under new ids, marks the old one destroyed and points the links
// at the copy. Callers must go on with the returned node, as `old` is retired.
NodeState& World::State::rebuildMenu(NodeState& old) {
  std::map<std::uint64_t, std::uint64_t> renamed;
  std::function<std::uint64_t(std::uint64_t, std::uint64_t)> copy = [&](std::uint64_t id, std::uint64_t parent) {
    NodeState n = nodes.at(id);
    const std::uint64_t fresh = nextNode++;
    renamed[id] = fresh;
    n.key.id = fresh;
    n.parent = parent;
    // The copied list holds the old ids; the loop refills it with the ids of the copies.
    n.children.clear();
    for (std::uint64_t child : nodes.at(id).children) {
      if (!nodes.at(child).destroyed) n.children.push_back(copy(child, fresh));
    }
    // Has to follow the loop: a submenu is copied as a child of its item, and only then is its new
    // id in `renamed`. A submenu that was not among the live children leaves the item with 0.
    if (n.menu) n.menu = renamed.count(n.menu) ? renamed[n.menu] : 0;
    nodes.emplace(fresh, std::move(n));
    return fresh;
  };
  const std::uint64_t oldId = old.key.id;
  const std::uint64_t parentId = old.parent.value_or(0);
  const std::uint64_t freshId = copy(oldId, parentId);
  std::function<void(std::uint64_t)> retire = [&](std::uint64_t id) {
    for (std::uint64_t child : nodes.at(id).children) retire(child);
    nodes.at(id).destroyed = true;
  };
  retire(oldId);
  NodeState& parent = parentId ? nodes.at(parentId) : apps.at(old.key.pid).element;
  // Replaced in place, so the menu keeps its position among its siblings.
  std::replace(parent.children.begin(), parent.children.end(), oldId, freshId);
  // Without this menuOwner would no longer recognise the parent as the owner of the fresh menu.
  if (parent.menu == oldId) parent.menu = freshId;
  for (auto& [id, target] : nodes) {
    if (target.contextMenu == oldId) target.contextMenu = freshId;
  }
  return nodes.at(freshId);
}

void World::State::openMenu(NodeState& requested) {
  AppState& a = apps.at(requested.key.pid);
  const ElementKey before = focusedElementOf(a);
  const std::uint64_t owner = menuOwner(requested);
  // How many outer menus stay open. With A and B open, opening a submenu of an item in A gives
  // keep = 1: B closes and A stays. A menu not reached from an open menu gives 0.
  std::size_t keep = 0;
  if (owner && nodes.at(owner).role == "AXMenuItem") {
    const auto& open = a.openMenus;
    const auto parent = std::find(open.begin(), open.end(), *nodes.at(owner).parent);
    if (parent != open.end()) keep = static_cast<std::size_t>(parent - open.begin()) + 1;
  }
  shut(*this, a, keep);
  NodeState& menu = a.variants.menus == MenuIdentity::rebuiltEachOpen ? rebuildMenu(requested) : requested;

  // Where it comes up: below its control, beside its item, or where the context menu was asked for.
  platform::Point at{100, 100};
  if (owner) {
    const NodeState& o = nodes.at(owner);
    if (auto frame = frameOf(o)) {
      // A submenu starts 4 above its item, which cancels the margin in itemFrame: for an item at y
      // = 148 the submenu is at 144 and its first row at 148 again.
      at = o.role == "AXMenuItem" ? platform::Point{frame->maxX(), frame->minY() - 4}
                                  : platform::Point{frame->minX(), frame->maxY()};
    }
  } else {
    for (const auto& [id, target] : nodes) {
      // Matches after a rebuild too, because rebuildMenu has already moved contextMenu to the
      // fresh id.
      if (target.contextMenu != menu.key.id) continue;
      menu.openedOver = target.role == "AXWindow" ? target.key.id : windowOf(target);
      if (auto frame = frameOf(target)) at = {frame->midX(), frame->midY()};
      break;
    }
  }
  WindowRecord r;
  r.owner = a.pid;
  r.ownerName = a.name;
  r.layer = kPopUpMenuLayer;
  // Sized before any items are held back below, so a menu that fills late has its full height from
  // the start: five items give 8 + 22 * 5 = 118.
  r.bounds = {at, {kMenuWidth, 8 + kMenuRow * static_cast<double>(menu.children.size())}};
  r.node = menu.key.id;
  menu.window = addWindowRecord(std::move(r));
  a.openMenus.push_back(menu.key.id);
  if (owner) {
    NodeState& o = nodes.at(owner);
    if (reportsExpanded(o)) o.values["AXExpanded"] = true;
    // With keptExpanded the menu is a child already. With eachOpening shut detaches it again;
    // otherwise it remains a child after closing.
    if (o.hosting != MenuHosting::keptExpanded) attach(o, menu.key.id);
  }
  if (const double late = a.variants.menuFillDelay; late > 0 && !menu.children.empty()) {
    menu.lateItems = std::move(menu.children);
    menu.children.clear();
    // Captures the key and looks the node up again, since the menu may have been replaced by the
    // time the delay is over.
    afterLag(late, [this, key = menu.key] {
      if (NodeState* shown = find(key)) fill(*this, *shown);
    });
  }
  post(menu.key, "AXMenuOpened");
  announceFocus(a, before);
}

void World::State::closeMenus(AppState& a, std::size_t keep) {
  const ElementKey before = focusedElementOf(a);
  shut(*this, a, keep);
  announceFocus(a, before);
}

void Node::hostMenu(MenuHosting hosting) {
  edit(*this, [&](World::State&, NodeState& n) {
    n.hosting = hosting;
    if (n.menu && hosting == MenuHosting::keptExpanded) attach(n, n.menu);
    if (n.menu && hosting != MenuHosting::keptExpanded) detach(n, n.menu);
    // Matches reportsExpanded, which keeps later openings from writing the value back.
    if (hosting == MenuHosting::fromFirstOpening) {
      n.values.erase("AXExpanded");
    } else if (!n.values.count("AXExpanded")) {
      // Set only when missing, so a menu that is open at this moment keeps its true.
      n.values["AXExpanded"] = false;
    }
  });
}

}  // namespace tolka::sim
