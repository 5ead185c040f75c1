// Menus of the simulated applications: menu-bar menus, pop-up and menu-button menus, submenus and
// context menus opening and closing, each open menu a window of its app at the pop-up menu layer.
#include <algorithm>

#include "platform/sim/state.h"

namespace tolka::sim {

namespace {

constexpr int kPopUpMenuLayer = 101;
constexpr double kMenuWidth = 200;
constexpr double kMenuRow = 22;

bool reportsExpanded(const std::string& role) {
  return role == "AXMenuBarItem" || role == "AXPopUpButton" || role == "AXMenuButton";
}

// Closes the open menus of the app beyond the `keep` outermost, innermost first; focus is left to the
// caller to announce.
void shut(World::State& s, AppState& a, std::size_t keep) {
  while (a.openMenus.size() > keep) {
    NodeState& m = s.nodes.at(a.openMenus.back());
    a.openMenus.pop_back();
    s.removeWindowRecord(m.window);
    m.window = 0;
    const std::uint64_t owner = s.menuOwner(m);
    if (owner && reportsExpanded(s.nodes.at(owner).role)) s.nodes.at(owner).values["AXExpanded"] = false;
    s.post(m.key, "AXMenuClosed");
  }
}

}  // namespace

bool World::State::isOpen(const NodeState& menu) const { return menu.role == "AXMenu" && menu.window != 0; }

std::uint64_t World::State::menuOwner(const NodeState& menu) const {
  if (!menu.parent || *menu.parent == 0) return 0;
  const NodeState& parent = nodes.at(*menu.parent);
  return parent.menu == menu.key.id ? parent.key.id : 0;
}

void World::State::openMenu(NodeState& menu) {
  AppState& a = apps.at(menu.key.pid);
  const ElementKey before = focusedElementOf(a);
  const std::uint64_t owner = menuOwner(menu);
  std::size_t keep = 0;
  if (owner && nodes.at(owner).role == "AXMenuItem") {
    const auto& open = a.openMenus;
    const auto parent = std::find(open.begin(), open.end(), *nodes.at(owner).parent);
    if (parent != open.end()) keep = static_cast<std::size_t>(parent - open.begin()) + 1;
  }
  shut(*this, a, keep);

  // Where it comes up: below its control, beside its item, or where the context menu was asked for.
  platform::Point at{100, 100};
  if (owner) {
    const NodeState& o = nodes.at(owner);
    if (auto frame = frameOf(o)) {
      at = o.role == "AXMenuItem" ? platform::Point{frame->maxX(), frame->minY() - 4}
                                  : platform::Point{frame->minX(), frame->maxY()};
    }
  } else {
    for (const auto& [id, target] : nodes) {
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
  r.bounds = {at, {kMenuWidth, 8 + kMenuRow * static_cast<double>(menu.children.size())}};
  r.node = menu.key.id;
  menu.window = addWindowRecord(std::move(r));
  a.openMenus.push_back(menu.key.id);
  if (owner && reportsExpanded(nodes.at(owner).role)) nodes.at(owner).values["AXExpanded"] = true;
  post(menu.key, "AXMenuOpened");
  announceFocus(a, before);
}

void World::State::closeMenus(AppState& a, std::size_t keep) {
  const ElementKey before = focusedElementOf(a);
  shut(*this, a, keep);
  announceFocus(a, before);
}

std::vector<std::uint64_t> World::State::visibleChildren(const NodeState& node) const {
  std::vector<std::uint64_t> all;
  for (std::uint64_t id : node.children) {
    if (!nodes.at(id).destroyed) all.push_back(id);
  }
  const NodeState* scroll = nullptr;
  for (const NodeState* at = &node; at->parent && *at->parent != 0;) {
    at = &nodes.at(*at->parent);
    if (at->role == "AXScrollArea") {
      scroll = at;
      break;
    }
  }
  const auto view = scroll ? frameOf(*scroll) : std::nullopt;
  if (!view) return all;
  std::vector<std::uint64_t> visible;
  for (std::uint64_t id : all) {
    const auto frame = frameOf(nodes.at(id));
    if (frame && frame->minY() < view->maxY() && frame->maxY() > view->minY() && frame->minX() < view->maxX() &&
        frame->maxX() > view->minX()) {
      visible.push_back(id);
    }
  }
  return visible;
}

}  // namespace tolka::sim
