// The generic accessibility element of the simulated applications: what every element answers (role,
// parent, children, frame, window, its stored attributes), settable flags and listed actions, a disabled
// element ignoring actions, and the hand-over to the control model of each element's kind.
#include <algorithm>
#include <utility>

#include "platform/sim/control_model.h"

namespace tolka::sim {

using platform::AXValueBox;
using platform::AXValueType;

namespace {

constexpr double kTitleBar = 28;
constexpr double kRow = 28;

bool isScrolledContent(const std::string& role) { return role == "AXTable" || role == "AXOutline" || role == "AXList"; }

bool isWindowRole(const std::string& role) { return role == "AXWindow" || role == "AXSheet"; }

AXAny box(platform::Point p) { return AXValueBox{AXValueType::cgPoint, p, true}; }
AXAny box(platform::Size s) { return AXValueBox{AXValueType::cgSize, s, true}; }

// Actions a disabled element still performs: they dismiss or re-order, they do not operate it.
bool worksWhenDisabled(const std::string& action) { return action == "AXCancel" || action == "AXRaise"; }

// Under the ignored variant the writer is told success although nothing was stored, so the code
// alone does not prove a write.
AXError unsettableWrite(UnsettableWrite variant) {
  switch (variant) {
    case UnsettableWrite::ignored:
      return platform::kAXErrorSuccess;
    case UnsettableWrite::failure:
      return platform::kAXErrorFailure;
    case UnsettableWrite::unsupported:
      return platform::kAXErrorAttributeUnsupported;
    case UnsettableWrite::illegalArgument:
      return platform::kAXErrorIllegalArgument;
  }
  return platform::kAXErrorFailure;
}

}  // namespace

std::optional<bool> asBool(const AXAny& value) {
  if (auto b = value.get<bool>()) return *b;
  if (auto i = value.get<std::int64_t>()) {
    if (*i == 0 || *i == 1) return *i == 1;
  }
  return std::nullopt;
}

std::optional<double> asNumber(const AXAny& value) {
  if (auto d = value.get<double>()) return *d;
  if (auto i = value.get<std::int64_t>()) return static_cast<double>(*i);
  return std::nullopt;
}

bool isEnabled(const World::State& s, const NodeState& n) {
  AXAny enabled;
  // Only a readable false, or 0, disables. A missing AXEnabled, which addNode leaves out for
  // windows and menus, and a value that is no flag both count as enabled, since an empty optional
  // differs from false.
  return s.read(n, "AXEnabled", enabled) != platform::kAXErrorSuccess || asBool(enabled) != false;
}

// Looks for role/subrole first, such as AXRow/AXTableRow, then for the role alone, and falls back
// to one shared unknown model. Table and fallback are statics built once, so the references stay
// good and nodes can keep pointers to them.
const ControlModel& controlModel(const std::string& role, const std::string& subrole) {
  static const ControlTable table = [] {
    ControlTable t;
    addElementModels(t);
    addControlModels(t);
    addTextModels(t);
    addMenuModels(t);
    addPopUpModels(t);
    addTableModels(t);
    addScrollModels(t);
    return t;
  }();
  static const ControlModel unknown{"unknown"};
  if (auto it = table.find(role + "/" + subrole); !subrole.empty() && it != table.end()) return it->second;
  auto it = table.find(role);
  return it == table.end() ? unknown : it->second;
}

const ControlModel& World::State::modelOf(const NodeState& n) const {
  return n.model ? *n.model : controlModel(n.role, n.subrole);
}

AppState* World::State::app(pid_t pid) {
  auto it = apps.find(pid);
  return it == apps.end() ? nullptr : &it->second;
}

const AppState* World::State::app(pid_t pid) const {
  auto it = apps.find(pid);
  return it == apps.end() ? nullptr : &it->second;
}

NodeState* World::State::find(const ElementKey& key, Lookup lookup) {
  return const_cast<NodeState*>(std::as_const(*this).find(key, lookup));
}

// The id decides the kind: kSystemWideId is the system-wide element, 0 the application element of
// the key's process, and any other a node, which must belong to the key's pid. liveOnly turns away
// destroyed nodes and those of a process that is not alive; evenDestroyed still finds them, since
// destroy leaves nodes in the map.
const NodeState* World::State::find(const ElementKey& key, Lookup lookup) const {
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
  if (found && lookup == Lookup::liveOnly && !isLive(*found)) return nullptr;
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
  // The parent must exist, destroyed or not, because the result is used below without a check. A
  // parent id of 0 attaches the node to the application element.
  NodeState* parent = find(parentKey, Lookup::evenDestroyed);
  const std::uint64_t id = nextNode++;
  NodeState n;
  n.key = {parentKey.pid, id};
  n.role = std::move(role);
  n.subrole = std::move(subrole);
  n.parent = parentKey.id;
  n.frame = frame;
  n.model = &controlModel(n.role, n.subrole);
  if (n.role != "AXWindow" && n.role != "AXSheet" && n.role != "AXMenu" && n.role != "AXMenuBar") {
    n.values["AXEnabled"] = true;
  }
  // Runs after the defaults above, so that a model can change them for its kind.
  if (n.model->setUp) n.model->setUp(n);
  nodes.emplace(id, std::move(n));
  parent->children.push_back(id);
  return handle({parentKey.pid, id});
}

// Gives the nearest window or sheet at or above the node. For a button in a sheet this is the
// sheet, while windowOf passes the sheet and gives the window around it; 0 means the application
// element was reached first.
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
  const ControlModel& model = modelOf(n);
  return model.frame ? model.frame(*this, n) : layoutFrame(n);
}

std::optional<platform::Rect> World::State::layoutFrame(const NodeState& n) const {
  if (!n.parent) return std::nullopt;
  if (*n.parent == 0) return n.frame ? std::optional(n.frame->rect()) : std::nullopt;
  const std::uint64_t top = topLevelOf(n);
  if (!top) return std::nullopt;
  if (n.frame) {
    auto topFrame = frameOf(nodes.at(top));
    if (!topFrame) return std::nullopt;
    // A given frame counts from the top-level window or sheet, not from the parent: in a window at
    // (100, 100), a frame at (10, 40) lands at (110, 140) however deeply the element is nested.
    return platform::Rect{{topFrame->origin.x + n.frame->x, topFrame->origin.y + n.frame->y},
                          {n.frame->width, n.frame->height}};
  }
  const NodeState& parent = nodes.at(*n.parent);
  auto outer = frameOf(parent);
  if (!outer) return std::nullopt;
  if (parent.role == "AXScrollArea" && isScrolledContent(n.role)) {
    // The content of a scroll area: as tall as its rows, moved up by the scrolled distance.
    const auto columns = std::count_if(n.children.begin(), n.children.end(),
                                       [&](std::uint64_t id) { return nodes.at(id).role == "AXColumn"; });
    // Rows come from content when the element has one, else from the children that are no columns.
    // Ten rows need 8 + 10 * 28 = 288 points; in an area 200 high scrolled by 50, the content
    // starts 50 above the area's top and is 288 tall.
    const std::size_t shown =
        n.content ? n.content->rows.size() : n.children.size() - static_cast<std::size_t>(columns);
    const double rows = 8 + static_cast<double>(shown) * kRow;
    return platform::Rect{{outer->origin.x, outer->origin.y - parent.scrollY},
                          {outer->size.width, std::max(outer->size.height, rows)}};
  }
  const auto& siblings = parent.children;
  double index = static_cast<double>(std::find(siblings.begin(), siblings.end(), n.key.id) - siblings.begin());
  if (parent.content && n.role == "AXRow") index = static_cast<double>(n.shownRow);
  if (parent.role == "AXToolbar") {
    // Items are 80 wide with 8 between them: the third one, index 2, starts 184 from the toolbar's
    // left edge.
    return platform::Rect{{outer->origin.x + 8 + index * 88, outer->origin.y + 2}, {80, outer->size.height - 4}};
  }
  const double top0 = outer->origin.y + (parent.role == "AXWindow" ? kTitleBar : 4);
  // In a window the second child starts 28 + 28 = 56 below the top and is 24 high; in a group it
  // starts at 32. The width is held at 1 or more in a narrow parent.
  return platform::Rect{{outer->origin.x + 8, top0 + index * kRow}, {std::max(outer->size.width - 16, 1.0), kRow - 4}};
}

bool World::State::supports(const NodeState& n, const std::string& name) const {
  // A removed name beats overrides, stored values and the model, so it makes even AXRole
  // unsupported.
  if (n.removed.count(name)) return false;
  if (n.overrides.count(name) || n.values.count(name)) return true;
  if (name == "AXRole" || name == "AXRoleDescription") return true;
  const ControlModel& model = modelOf(n);
  if (model.supports && model.supports(*this, n, name)) return true;
  // Application and system-wide elements do not get the generic attributes below; theirs come from
  // the model, an override or a stored value.
  if (n.key.id == 0 || n.key.id == kSystemWideId) return false;
  static const std::set<std::string> element = {"AXSubrole", "AXParent", "AXChildren", "AXPosition", "AXSize"};
  if (element.count(name)) return true;
  if (name == "AXChildrenInNavigationOrder") return n.navigationOrder.has_value();
  if (name == "AXWindow") return windowOf(n) != 0 || n.openedOver != 0;
  if (name == "AXTopLevelUIElement") return topLevelOf(n) != 0 && n.role != "AXWindow";
  if (name == "AXFocused") return n.settable.count("AXFocused") > 0;
  return false;
}

// Sources are tried in this order: overrides, the role, the model, the computed attributes, then
// stored values. On an ordinary node a stored value under a computed name such as AXParent stays
// hidden behind the computed one, while an override replaces it.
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
  const ControlModel& model = modelOf(n);
  if (name == "AXRole") return found(n.role);
  if (name == "AXRoleDescription") return found(model.description);
  if (model.read) {
    if (auto code = model.read(*this, n, name, out)) return *code;
  }
  if (n.key.id != 0 && n.key.id != kSystemWideId) {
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
    if (name == "AXTopLevelUIElement") return found(element(topLevelOf(n)));
    if (name == "AXFocused") {
      const AppState& a = apps.at(n.key.pid);
      const std::uint64_t w = windowOf(n);
      // True only for the first responder of the app's focused window; a field that is first
      // responder in another window reads false.
      return found(w && a.focusedWindow == w && nodes.at(w).firstResponder == n.key.id);
    }
  }
  if (auto it = n.values.find(name); it != n.values.end()) return found(fresh(it->second));
  return platform::kAXErrorAttributeUnsupported;
}

bool World::State::isSettable(const NodeState& n, const std::string& name) const { return n.settable.count(name) > 0; }

std::vector<std::string> World::State::actionsOf(const NodeState& n) const { return n.actions; }

AXError World::State::write(NodeState& n, const std::string& name, const AXAny& value) {
  if (!supports(n, name)) return platform::kAXErrorAttributeUnsupported;
  if (!isSettable(n, name)) {
    const AppState* a = app(n.key.pid);
    return unsettableWrite(a ? a->variants.unsettableWrite : AppVariants{}.unsettableWrite);
  }
  const ControlModel& model = modelOf(n);
  if (model.write) {
    // A code from the model ends the write here, so such a model has to store and announce the
    // change itself.
    if (auto code = model.write(*this, n, name, value)) return *code;
  }
  if (name == "AXFocused") {
    // Focus can be given, not taken: false changes nothing.
    const auto flag = asBool(value);
    if (!flag) return platform::kAXErrorIllegalArgument;
    // Where the control needs full keyboard access and that is off, the write answers success and
    // moves no focus.
    if (*flag && (fullKeyboardAccess || !model.focusNeedsFullKeyboardAccess)) focusElement(n);
    return platform::kAXErrorSuccess;
  }
  // Stored as it came, with no check of its type. Of the attributes stored here only the value and
  // the title are announced, even when the new value equals the old.
  n.values[name] = value;
  if (name == "AXValue") post(n.key, "AXValueChanged");
  if (name == "AXTitle") post(n.key, "AXTitleChanged");
  return platform::kAXErrorSuccess;
}

AXError World::State::perform(NodeState& n, const std::string& action, std::vector<Work>& later) {
  if (!hasAction(n, action)) return platform::kAXErrorActionUnsupported;
  // A disabled control ignores what would operate it, and still answers success.
  if (!worksWhenDisabled(action) && !isEnabled(*this, n)) return platform::kAXErrorSuccess;
  const ControlModel& model = modelOf(n);
  if (model.perform) {
    if (auto code = model.perform(*this, n, action, later)) return *code;
  }
  if (action == "AXShowMenu") {
    const std::uint64_t menu = n.menu ? n.menu : n.contextMenu;
    if (menu && !isOpen(nodes.at(menu))) openMenu(nodes.at(menu));
  } else if (action == "AXCancel") {
    closeMenus(apps.at(n.key.pid));
  } else if (action == "AXPress" && n.onPress) {
    // The handler is handed to the caller through later, not run here in the middle of the state
    // change.
    later.push_back(n.onPress);
  }
  return platform::kAXErrorSuccess;
}

// Children are tried from last to first, so of overlapping ones the later takes the hit. The
// search goes down into the first child that contains the point and does not come back to its
// siblings. The point is not tested against top itself, which is the answer when no child takes
// it.
std::uint64_t World::State::deepestAt(std::uint64_t top, platform::Point point) const {
  const NodeState& at = nodes.at(top);
  if (webContentHidden(at)) return top;
  for (auto it = at.children.rbegin(); it != at.children.rend(); ++it) {
    const NodeState& child = nodes.at(*it);
    // Sheets are windows of their own; a table's columns lie under its rows, which take the hit.
    if (child.destroyed || child.role == "AXSheet" || child.role == "AXColumn") continue;
    auto frame = frameOf(child);
    if (frame && frame->contains(point)) return deepestAt(*it, point);
  }
  return top;
}

std::optional<Node> World::State::elementAt(pid_t pid, platform::Point point, bool anyApp) {
  auto deepest = [&](std::uint64_t id) { return deepestAt(id, point); };
  for (std::uint32_t number : order) {
    const WindowRecord& r = windows.at(number);
    if (!isOnScreen(r) || !r.bounds.contains(point)) continue;
    // The menu bar window stands for whichever app is active, so a hit goes to that app's menu
    // bar. If the app has none, the search goes on to the windows after it.
    if (number == menuBarWindow && anyApp && active) {
      const AppState* a = app(*active);
      if (a && a->menuBar) return handle({a->pid, deepest(a->menuBar)});
      continue;
    }
    // A search limited to one process passes over the windows of others, so it can reach a window
    // that they cover.
    if (!anyApp && r.owner != pid) continue;
    if (r.node) return handle({r.owner, deepest(r.node)});
    // A window with no element of its own (the Dock, a status item) still takes the point: the hit is
    // its process's element drawn there, else its application element; nothing for a process that is
    // no application.
    const AppState* owner = app(r.owner);
    if (!owner || !owner->alive) return std::nullopt;
    for (auto it = owner->element.children.rbegin(); it != owner->element.children.rend(); ++it) {
      const NodeState& child = nodes.at(*it);
      if (child.destroyed || child.window || *it == owner->menuBar) continue;
      auto frame = frameOf(child);
      if (frame && frame->contains(point)) return handle({owner->pid, deepest(*it)});
    }
    return handle({owner->pid, 0});
  }
  return std::nullopt;
}

void World::State::destroy(NodeState& n) {
  AppState* a = app(n.key.pid);
  std::function<void(NodeState&)> mark = [&](NodeState& at) {
    // Children go first, so their destruction is announced before their parent's.
    for (std::uint64_t child : at.children) mark(nodes.at(child));
    at.destroyed = true;
    if ((isWindowRole(at.role) || at.role == "AXMenu") && at.window) removeWindowRecord(at.window);
    post(at.key, "AXUIElementDestroyed");
  };
  // Taken before anything is marked, because announceFocus is given the focus as it was before the
  // change.
  const ElementKey focusedBefore = a ? focusedElementOf(*a) : ElementKey{};
  if (a) {
    // A destroyed menu closes, with its submenus.
    auto& open = a->openMenus;
    for (std::size_t i = 0; i < open.size(); ++i) {
      // Walks up from each open menu, so destroying a control or window that holds the menu closes
      // it too, not only destroying the menu itself.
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
    NodeState* parent = find({n.key.pid, *n.parent}, Lookup::evenDestroyed);
    auto& siblings = parent->children;
    // Only the root of the subtree is unlinked; its descendants stay linked below it but carry the
    // destroyed mark.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), n.key.id), siblings.end());
    if (parent->navigationOrder) {
      auto& nav = *parent->navigationOrder;
      nav.erase(std::remove(nav.begin(), nav.end(), n.key.id), nav.end());
    }
  }
  if (!a) return;
  if (a->menuBar == n.key.id) a->menuBar = 0;
  for (auto& [id, other] : nodes) {
    // The destroyed mark covers descendants too, so removing a group also clears a focus that sat
    // on a field inside it.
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
