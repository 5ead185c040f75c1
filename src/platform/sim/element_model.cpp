// The accessibility elements of the simulated applications: what each role supports, what reads answer,
// and what writes and actions do, with the notifications the platform posts for them.
#include <algorithm>
#include <cmath>

#include "platform/sim/state.h"
#include "platform/sim/utf16.h"

namespace tolka::sim {

using platform::AXValueBox;
using platform::AXValueType;

namespace {

constexpr double kTitleBar = 28;
constexpr double kRow = 28;
constexpr double kMenuBarHeight = 25;
constexpr double kMenuRow = 22;

bool isScrolledContent(const std::string& role) {
  return role == "AXTable" || role == "AXOutline" || role == "AXList";
}

bool isWindowRole(const std::string& role) { return role == "AXWindow" || role == "AXSheet"; }
bool isTextRole(const std::string& role) { return role == "AXTextField" || role == "AXTextArea"; }

std::string describe(const std::string& role, const std::string& subrole) {
  if (subrole == "AXStandardWindow") return "standard window";
  if (subrole == "AXDialog") return "dialog";
  if (subrole == "AXSecureTextField") return "secure text field";
  static const std::map<std::string, std::string> roles = {{"AXApplication", "application"},
                                                           {"AXSystemWide", "system wide"},
                                                           {"AXWindow", "window"},
                                                           {"AXSheet", "sheet"},
                                                           {"AXButton", "button"},
                                                           {"AXCheckBox", "check box"},
                                                           {"AXTextField", "text field"},
                                                           {"AXTextArea", "text entry area"},
                                                           {"AXStaticText", "text"},
                                                           {"AXGroup", "group"},
                                                           {"AXToolbar", "toolbar"},
                                                           {"AXScrollArea", "scroll area"},
                                                           {"AXWebArea", "HTML content"},
                                                           {"AXLink", "link"},
                                                           {"AXImage", "image"},
                                                           {"AXMenuBar", "menu bar"},
                                                           {"AXMenuBarItem", "menu bar item"},
                                                           {"AXMenu", "menu"},
                                                           {"AXMenuItem", "menu item"},
                                                           {"AXPopUpButton", "pop up button"},
                                                           {"AXMenuButton", "menu button"},
                                                           {"AXSlider", "slider"},
                                                           {"AXTable", "table"},
                                                           {"AXOutline", "outline"},
                                                           {"AXList", "list"},
                                                           {"AXRow", "row"},
                                                           {"AXCell", "cell"},
                                                           {"AXScrollBar", "scroll bar"}};
  auto it = roles.find(role);
  return it == roles.end() ? "unknown" : it->second;
}

std::optional<bool> asBool(const AXAny& value) {
  if (auto b = value.get<bool>()) return *b;
  if (auto i = value.get<std::int64_t>()) {
    if (*i == 0 || *i == 1) return *i == 1;
  }
  return std::nullopt;
}

AXAny box(platform::Point p) { return AXValueBox{AXValueType::cgPoint, p, true}; }
AXAny box(platform::Size s) { return AXValueBox{AXValueType::cgSize, s, true}; }

std::string textOf(const NodeState& node) {
  auto it = node.values.find("AXValue");
  if (it == node.values.end()) return {};
  auto s = it->second.get<std::string>();
  return s ? *s : std::string();
}

platform::CFRange selectionOf(const NodeState& node) {
  auto it = node.values.find("AXSelectedTextRange");
  if (it == node.values.end()) return {};
  auto b = it->second.get<AXValueBox>();
  if (!b) return {};
  auto r = std::get_if<platform::CFRange>(&b->payload);
  return r ? *r : platform::CFRange{};
}

AXAny rangeBox(long location, long length) {
  return AXValueBox{AXValueType::cfRange, platform::CFRange{location, length}, true};
}

}  // namespace

AppState* World::State::app(pid_t pid) {
  auto it = apps.find(pid);
  return it == apps.end() ? nullptr : &it->second;
}

const AppState* World::State::app(pid_t pid) const {
  auto it = apps.find(pid);
  return it == apps.end() ? nullptr : &it->second;
}

NodeState* World::State::find(const ElementKey& key, bool evenDestroyed) {
  return const_cast<NodeState*>(std::as_const(*this).find(key, evenDestroyed));
}

const NodeState* World::State::find(const ElementKey& key, bool evenDestroyed) const {
  const NodeState* found = nullptr;
  if (key.id == kSystemWideId) {
    found = &systemWide;
  } else if (key.id == 0) {
    const AppState* a = app(key.pid);
    found = a ? &a->element : nullptr;
  } else {
    auto it = nodes.find(key.id);
    found = (it != nodes.end() && it->second.key.pid == key.pid) ? &it->second : nullptr;
  }
  if (found && !evenDestroyed && !isLive(*found)) return nullptr;
  return found;
}

NodeState& World::State::node(std::uint64_t id) { return nodes.at(id); }

bool World::State::isLive(const NodeState& n) const {
  if (n.destroyed) return false;
  if (n.key.id == kSystemWideId) return true;
  const AppState* a = app(n.key.pid);
  return a && a->alive;
}

AXAny World::State::fresh(const AXAny& value) const {
  if (auto e = value.get<Element>()) return e->isNull() ? AXAny(Element()) : AXAny(Element(e->key()));
  if (auto array = value.get<AXAny::Array>()) {
    AXAny::Array copy;
    copy.reserve(array->size());
    for (const auto& item : *array) copy.push_back(fresh(item));
    return copy;
  }
  return value;
}

Node World::State::addNode(const ElementKey& parentKey, std::string role, std::string subrole,
                           std::optional<Bounds> frame) {
  NodeState* parent = find(parentKey, true);
  const std::uint64_t id = nextNode++;
  NodeState n;
  n.key = {parentKey.pid, id};
  n.role = std::move(role);
  n.subrole = std::move(subrole);
  n.parent = parentKey.id;
  n.frame = frame;
  if (n.role != "AXWindow" && n.role != "AXSheet" && n.role != "AXMenu" && n.role != "AXMenuBar") {
    n.values["AXEnabled"] = true;
  }
  nodes.emplace(id, std::move(n));
  parent->children.push_back(id);
  return handle({parentKey.pid, id});
}

std::uint64_t World::State::topLevelOf(const NodeState& n) const {
  const NodeState* at = &n;
  while (at) {
    if (isWindowRole(at->role) && at->key.id != 0) return at->key.id;
    if (!at->parent || *at->parent == 0) return 0;
    at = &nodes.at(*at->parent);
  }
  return 0;
}

std::uint64_t World::State::windowOf(const NodeState& n) const {
  const NodeState* at = &n;
  if (at->role == "AXWindow") return 0;  // a window is in no window
  while (at) {
    if (at->role == "AXWindow") return at->key.id;
    if (!at->parent || *at->parent == 0) return 0;
    at = &nodes.at(*at->parent);
  }
  return 0;
}

std::optional<platform::Rect> World::State::frameOf(const NodeState& n) const {
  if (isWindowRole(n.role)) {
    auto it = windows.find(n.window);
    if (it == windows.end()) return std::nullopt;
    return it->second.bounds;
  }
  if (n.role == "AXMenuBar") {
    const Bounds& d = displays.front().bounds;
    return platform::Rect{{d.x, d.y}, {d.width, kMenuBarHeight}};
  }
  if (n.role == "AXMenuBarItem") {
    const NodeState& bar = nodes.at(*n.parent);
    double x = 10;
    for (std::uint64_t sibling : bar.children) {
      const NodeState& item = nodes.at(sibling);
      auto title = item.values.find("AXTitle");
      const auto* text = title == item.values.end() ? nullptr : title->second.get<std::string>();
      const double width = 20 + 8 * static_cast<double>(text ? text->size() : 0);
      if (sibling == n.key.id) return platform::Rect{{x, 0}, {width, kMenuBarHeight - 1}};
      x += width;
    }
    return std::nullopt;
  }
  if (n.role == "AXMenu") {
    auto it = windows.find(n.window);
    if (it == windows.end()) return std::nullopt;
    return it->second.bounds;
  }
  if (n.role == "AXMenuItem") {
    // Items are drawn only while their menu is open, one row each.
    const NodeState& menu = nodes.at(*n.parent);
    auto outer = menu.role == "AXMenu" ? frameOf(menu) : std::nullopt;
    if (!outer) return std::nullopt;
    const auto& siblings = menu.children;
    const double index = static_cast<double>(std::find(siblings.begin(), siblings.end(), n.key.id) - siblings.begin());
    return platform::Rect{{outer->origin.x, outer->origin.y + 4 + index * kMenuRow}, {outer->size.width, kMenuRow}};
  }
  if (!n.parent || *n.parent == 0) return std::nullopt;
  const std::uint64_t top = topLevelOf(n);
  if (!top) return std::nullopt;
  if (n.frame) {
    auto topFrame = frameOf(nodes.at(top));
    if (!topFrame) return std::nullopt;
    return platform::Rect{{topFrame->origin.x + n.frame->x, topFrame->origin.y + n.frame->y},
                          {n.frame->width, n.frame->height}};
  }
  const NodeState& parent = nodes.at(*n.parent);
  auto outer = frameOf(parent);
  if (!outer) return std::nullopt;
  if (parent.role == "AXScrollArea" && isScrolledContent(n.role)) {
    // The content of a scroll area: as tall as its rows, moved up by the scrolled distance.
    const double rows = 8 + static_cast<double>(n.children.size()) * kRow;
    return platform::Rect{{outer->origin.x, outer->origin.y - parent.scrollY},
                          {outer->size.width, std::max(outer->size.height, rows)}};
  }
  const auto& siblings = parent.children;
  const double index = static_cast<double>(std::find(siblings.begin(), siblings.end(), n.key.id) - siblings.begin());
  if (parent.role == "AXToolbar") {
    return platform::Rect{{outer->origin.x + 8 + index * 88, outer->origin.y + 2}, {80, outer->size.height - 4}};
  }
  const double top0 = outer->origin.y + (parent.role == "AXWindow" ? kTitleBar : 4);
  return platform::Rect{{outer->origin.x + 8, top0 + index * kRow}, {std::max(outer->size.width - 16, 1.0), kRow - 4}};
}

bool World::State::supports(const NodeState& n, const std::string& name) const {
  if (n.removed.count(name)) return false;
  if (n.overrides.count(name) || n.values.count(name)) return true;
  static const std::set<std::string> common = {"AXRole", "AXRoleDescription"};
  if (common.count(name)) return true;
  if (n.key.id == kSystemWideId) return name == "AXFocusedApplication" || name == "AXFocusedUIElement";
  if (n.key.id == 0) {
    static const std::set<std::string> application = {"AXTitle",         "AXChildren",   "AXWindows",
                                                      "AXFocusedWindow", "AXMainWindow", "AXFocusedUIElement",
                                                      "AXMenuBar",       "AXFrontmost",  "AXHidden"};
    return application.count(name) > 0;
  }
  static const std::set<std::string> element = {"AXSubrole", "AXParent", "AXChildren", "AXPosition", "AXSize"};
  if (element.count(name)) return true;
  if (name == "AXChildrenInNavigationOrder") return n.navigationOrder.has_value();
  if (name == "AXWindow") return windowOf(n) != 0 || n.openedOver != 0;
  if (name == "AXVisibleRows") return n.role == "AXTable" || n.role == "AXOutline";
  if (name == "AXVisibleChildren") return n.role == "AXList";
  if (name == "AXTopLevelUIElement") return topLevelOf(n) != 0 && n.role != "AXWindow";
  if (name == "AXFocused") return n.settable.count("AXFocused") > 0 || isWindowRole(n.role);
  if (n.role == "AXWindow" && (name == "AXMain" || name == "AXMinimized" || name == "AXModal")) return true;
  if (n.role == "AXSheet" && name == "AXModal") return true;
  if (isTextRole(n.role) && (name == "AXNumberOfCharacters" || name == "AXSelectedText")) return true;
  return false;
}

AXError World::State::read(const NodeState& n, const std::string& name, AXAny& out) const {
  if (!supports(n, name)) return platform::kAXErrorAttributeUnsupported;
  if (auto it = n.overrides.find(name); it != n.overrides.end()) {
    out = fresh(it->second);
    return platform::kAXErrorSuccess;
  }
  auto element = [&](std::uint64_t id) -> AXAny { return Element(ElementKey{n.key.pid, id}); };
  auto found = [&](AXAny value) {
    out = std::move(value);
    return platform::kAXErrorSuccess;
  };
  auto elements = [&](const std::vector<std::uint64_t>& ids) {
    AXAny::Array list;
    for (std::uint64_t id : ids) {
      if (!nodes.at(id).destroyed) list.push_back(element(id));
    }
    return found(std::move(list));
  };
  if (name == "AXRole") return found(n.role);
  if (name == "AXRoleDescription") return found(describe(n.role, n.subrole));

  if (n.key.id == kSystemWideId) return readSystemWide(name, out);

  if (n.key.id == 0) {
    const AppState& a = apps.at(n.key.pid);
    if (name == "AXTitle") return found(a.name);
    if (name == "AXWindows") return elements(windowsOf(a, true));
    if (name == "AXChildren") {
      auto list = windowsOf(a, false);
      if (a.menuBar) list.push_back(a.menuBar);
      // An open context menu is a child of the application.
      for (std::uint64_t menu : a.openMenus) {
        if (nodes.at(menu).parent == 0u) list.push_back(menu);
      }
      return elements(list);
    }
    if (name == "AXFocusedWindow") return a.focusedWindow ? found(element(a.focusedWindow)) : platform::kAXErrorNoValue;
    if (name == "AXMainWindow") return a.mainWindow ? found(element(a.mainWindow)) : platform::kAXErrorNoValue;
    if (name == "AXFocusedUIElement") {
      if (!a.openMenus.empty()) return found(element(a.openMenus.back()));
      if (!a.focusedWindow) return platform::kAXErrorNoValue;
      const NodeState& w = nodes.at(a.focusedWindow);
      const bool responder = w.firstResponder && !nodes.at(w.firstResponder).destroyed;
      return found(element(responder ? w.firstResponder : a.focusedWindow));
    }
    if (name == "AXMenuBar") return a.menuBar ? found(element(a.menuBar)) : platform::kAXErrorNoValue;
    if (name == "AXFrontmost") return found(active == a.pid);
    if (name == "AXHidden") return found(a.hidden);
  }

  if (name == "AXSubrole") return n.subrole.empty() ? platform::kAXErrorNoValue : found(n.subrole);
  if (name == "AXParent") return found(element(*n.parent));
  if (name == "AXChildren") return elements(webContentHidden(n) ? std::vector<std::uint64_t>{} : n.children);
  if (name == "AXChildrenInNavigationOrder") {
    return elements(webContentHidden(n) ? std::vector<std::uint64_t>{} : *n.navigationOrder);
  }
  if (name == "AXPosition" || name == "AXSize") {
    auto frame = frameOf(n);
    if (!frame) return platform::kAXErrorNoValue;
    return found(name == "AXPosition" ? box(frame->origin) : box(frame->size));
  }
  if (name == "AXWindow") {
    const std::uint64_t w = windowOf(n);
    return found(element(w ? w : n.openedOver));
  }
  if (name == "AXVisibleRows" || name == "AXVisibleChildren") return elements(visibleChildren(n));
  if (name == "AXTopLevelUIElement") return found(element(topLevelOf(n)));
  if (name == "AXFocused") {
    const AppState& a = apps.at(n.key.pid);
    if (n.role == "AXWindow") return found(a.focusedWindow == n.key.id);
    const std::uint64_t w = windowOf(n);
    return found(w && a.focusedWindow == w && nodes.at(w).firstResponder == n.key.id);
  }
  if (name == "AXMain") return found(apps.at(n.key.pid).mainWindow == n.key.id);
  if (name == "AXMinimized") {
    auto it = windows.find(n.window);
    return found(it != windows.end() && it->second.minimized);
  }
  if (name == "AXModal") return found(n.role == "AXSheet");
  if (name == "AXNumberOfCharacters") return found(static_cast<std::int64_t>(utf16Length(textOf(n))));
  if (name == "AXSelectedText") {
    const auto range = selectionOf(n);
    return found(utf16Slice(textOf(n), range.location, range.length));
  }
  if (auto it = n.values.find(name); it != n.values.end()) return found(fresh(it->second));
  return platform::kAXErrorAttributeUnsupported;
}

bool World::State::isSettable(const NodeState& n, const std::string& name) const { return n.settable.count(name) > 0; }

std::vector<std::string> World::State::actionsOf(const NodeState& n) const { return n.actions; }

AXError World::State::write(NodeState& n, const std::string& name, const AXAny& value) {
  if (!supports(n, name) || !isSettable(n, name)) return platform::kAXErrorAttributeUnsupported;
  AppState* a = app(n.key.pid);
  const auto flag = asBool(value);
  if (name == "AXFrontmost" || name == "AXHidden" || name == "AXFocused" || name == "AXMain" || name == "AXMinimized") {
    if (!flag) return platform::kAXErrorIllegalArgument;
    if (name == "AXFrontmost") {
      if (*flag) activate(a->pid);
    } else if (name == "AXHidden") {
      setHidden(*a, *flag);
    } else if (name == "AXFocused") {
      if (*flag) focusElement(n);
    } else if (name == "AXMain") {
      if (*flag) focusWindow(*a, n.key.id, true);
    } else {
      setMinimized(n, *flag);
    }
    return platform::kAXErrorSuccess;
  }
  if (name == "AXPosition" || name == "AXSize") {
    const auto* b = value.get<AXValueBox>();
    WindowRecord* r = record(n.window);
    if (!b || !r) return platform::kAXErrorIllegalArgument;
    const bool isWindow = n.role == "AXWindow";
    if (name == "AXPosition") {
      const auto* p = std::get_if<platform::Point>(&b->payload);
      if (b->type != AXValueType::cgPoint || !p) return platform::kAXErrorIllegalArgument;
      r->bounds.origin = *p;
      post(n.key, isWindow ? "AXWindowMoved" : "AXMoved");
    } else {
      const auto* s = std::get_if<platform::Size>(&b->payload);
      if (b->type != AXValueType::cgSize || !s || s->width < 0 || s->height < 0) {
        return platform::kAXErrorIllegalArgument;
      }
      r->bounds.size = *s;
      post(n.key, isWindow ? "AXWindowResized" : "AXResized");
    }
    return platform::kAXErrorSuccess;
  }
  if (name == "AXSelectedTextRange") {
    const auto* b = value.get<AXValueBox>();
    const auto* range = b ? std::get_if<platform::CFRange>(&b->payload) : nullptr;
    if (!range || b->type != AXValueType::cfRange || range->location < 0 || range->length < 0) {
      return platform::kAXErrorIllegalArgument;
    }
    const long length = static_cast<long>(utf16Length(textOf(n)));
    const long location = std::min(range->location, length);
    n.values[name] = rangeBox(location, std::min(range->length, length - location));
    post(n.key, "AXSelectedTextChanged");
    return platform::kAXErrorSuccess;
  }
  if (name == "AXValue" && isTextRole(n.role)) {
    const auto* text = value.get<std::string>();
    if (!text) return platform::kAXErrorIllegalArgument;
    n.values[name] = *text;
    n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(*text)), 0);
    post(n.key, "AXValueChanged");
    return platform::kAXErrorSuccess;
  }
  n.values[name] = value;
  if (name == "AXValue") post(n.key, "AXValueChanged");
  if (name == "AXTitle") post(n.key, "AXTitleChanged");
  return platform::kAXErrorSuccess;
}

AXError World::State::perform(NodeState& n, const std::string& action, std::vector<Work>& later) {
  const auto& actions = n.actions;
  if (std::find(actions.begin(), actions.end(), action) == actions.end()) {
    return platform::kAXErrorActionUnsupported;
  }
  if (action == "AXRaise") {
    raise(n.window);
    return platform::kAXErrorSuccess;
  }
  AppState& a = apps.at(n.key.pid);
  if (action == "AXCancel") {
    closeMenus(a);
    return platform::kAXErrorSuccess;
  }
  if (action == "AXShowMenu" || (action == "AXPress" && n.role != "AXMenuItem" && n.menu)) {
    const std::uint64_t menu = n.menu ? n.menu : n.contextMenu;
    if (menu && !isOpen(nodes.at(menu))) openMenu(nodes.at(menu));
    return platform::kAXErrorSuccess;
  }
  if (action == "AXPress" && n.role == "AXMenuItem") {
    NodeState& menu = nodes.at(*n.parent);
    if (n.menu) {
      // An item with a submenu opens it, within its open menu.
      if (isOpen(menu)) openMenu(nodes.at(n.menu));
      return platform::kAXErrorSuccess;
    }
    closeMenus(a);
    const std::uint64_t owner = menuOwner(menu);
    if (owner && nodes.at(owner).role == "AXPopUpButton") {
      nodes.at(owner).values["AXValue"] = n.values["AXTitle"];
      post({a.pid, owner}, "AXValueChanged");
    }
    post(n.key, "AXMenuItemSelected");
    if (n.onPress) later.push_back(n.onPress);
    return platform::kAXErrorSuccess;
  }
  if (action == "AXPress") {
    if (n.role == "AXCheckBox") {
      const auto* checked = n.values["AXValue"].get<std::int64_t>();
      n.values["AXValue"] = std::int64_t{checked && *checked == 1 ? 0 : 1};
      post(n.key, "AXValueChanged");
    }
    if (n.onPress) later.push_back(n.onPress);
  }
  return platform::kAXErrorSuccess;
}

std::optional<Node> World::State::elementAt(pid_t pid, platform::Point point, bool anyApp) {
  std::function<std::uint64_t(std::uint64_t)> deepest = [&](std::uint64_t id) {
    const NodeState& at = nodes.at(id);
    if (webContentHidden(at)) return id;
    for (auto it = at.children.rbegin(); it != at.children.rend(); ++it) {
      const NodeState& child = nodes.at(*it);
      if (child.destroyed || child.role == "AXSheet") continue;
      auto frame = frameOf(child);
      if (frame && frame->contains(point)) return deepest(*it);
    }
    return id;
  };
  for (std::uint32_t number : order) {
    const WindowRecord& r = windows.at(number);
    if (!isOnScreen(r) || !r.bounds.contains(point)) continue;
    if (number == menuBarWindow && anyApp && active) {
      const AppState* a = app(*active);
      if (a && a->menuBar) return handle({a->pid, deepest(a->menuBar)});
      continue;
    }
    if (!r.node || (!anyApp && r.owner != pid)) continue;
    return handle({r.owner, deepest(r.node)});
  }
  return std::nullopt;
}

void World::State::destroy(NodeState& n) {
  AppState* a = app(n.key.pid);
  std::function<void(NodeState&)> mark = [&](NodeState& at) {
    for (std::uint64_t child : at.children) mark(nodes.at(child));
    at.destroyed = true;
    if ((isWindowRole(at.role) || at.role == "AXMenu") && at.window) removeWindowRecord(at.window);
    post(at.key, "AXUIElementDestroyed");
  };
  const ElementKey focusedBefore = a ? focusedElementOf(*a) : ElementKey{};
  if (a) {
    // A destroyed menu closes, with its submenus.
    auto& open = a->openMenus;
    for (std::size_t i = 0; i < open.size(); ++i) {
      for (std::uint64_t at = open[i]; at; at = nodes.at(at).parent.value_or(0)) {
        if (at != n.key.id) continue;
        closeMenus(*a, i);
        break;
      }
      if (open.size() <= i) break;
    }
  }
  mark(n);
  if (n.parent) {
    NodeState* parent = find({n.key.pid, *n.parent}, true);
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), n.key.id), siblings.end());
    if (parent->navigationOrder) {
      auto& nav = *parent->navigationOrder;
      nav.erase(std::remove(nav.begin(), nav.end(), n.key.id), nav.end());
    }
  }
  if (!a) return;
  if (a->menuBar == n.key.id) a->menuBar = 0;
  for (auto& [id, other] : nodes) {
    if (other.key.pid == n.key.pid && other.firstResponder && nodes.at(other.firstResponder).destroyed) {
      other.firstResponder = 0;
    }
  }
  if (n.role == "AXWindow") {
    dropWindowFocus(*a, n.key.id);  // announces the focus change itself
  } else {
    announceFocus(*a, focusedBefore);
  }
}

}  // namespace tolka::sim
