// The scene builder: applications, windows and standard controls with their platform defaults, and the
// changes a test (or the simulated seller) makes to them.
#include <algorithm>
#include <stdexcept>

#include "platform/sim/control_model.h"
#include "platform/sim/state.h"
#include "platform/sim/utf16.h"

namespace tolka::sim {

namespace {

using Guard = std::lock_guard<std::mutex>;

// Text positions count UTF-16 units, not the bytes of the std::string. For "a😀" (five bytes in
// UTF-8) the caret is {3, 0}: one unit for the letter, two for the emoji, and length 0 because
// nothing is selected.
AXAny caretAtEnd(const std::string& text) {
  return platform::AXValueBox{platform::AXValueType::cfRange,
                              platform::CFRange{static_cast<long>(utf16Length(text)), 0}, true};
}

// Picks the notification that Node::add posts for a new child. Roles other than windows and sheets
// share the general "AXCreated".
const char* createdNotification(const std::string& role) {
  if (role == "AXWindow") return "AXWindowCreated";
  if (role == "AXSheet") return "AXSheetCreated";
  return "AXCreated";
}

}  // namespace

// Node: building.

Element Node::element() const { return Element(key_); }

// Takes the world's lock itself, so a caller must not hold it: std::mutex is not recursive. A
// destroyed parent is still accepted; an element the world has no state for throws.
Node Node::add(std::string role, std::string subrole, std::optional<Bounds> frame) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  if (!s.find(key_, Lookup::evenDestroyed)) throw std::invalid_argument("no such element");
  Node child = s.addNode(key_, std::move(role), std::move(subrole), frame);
  const NodeState& n = s.node(child.key_.id);
  // Posted before helpers such as button() store their title or value, because they call add()
  // first and fill in the attributes afterwards.
  s.post(n.key, createdNotification(n.role));
  return child;
}

namespace {

// Writes the model's own values, not the overrides that Node::set stores, and posts nothing. The
// lock is taken anew for each pair, so the caller must not hold it.
Node withValues(Node node, std::initializer_list<std::pair<const char*, AXAny>> values) {
  for (const auto& [name, value] : values) {
    World::State& s = node.world().state();
    Guard guard(s.mutex);
    // The Node passed in is a handle. Writing through its key changes the shared state, so callers
    // may ignore the returned copy and go on using their own.
    s.node(node.key().id).values[name] = value;
  }
  return node;
}

}  // namespace

Node Node::button(std::string title, std::optional<Bounds> frame) {
  return withValues(add("AXButton", {}, frame), {{"AXTitle", std::move(title)}});
}

Node Node::checkbox(std::string title, bool checked, std::optional<Bounds> frame) {
  // The state is stored as an integer, 1 for checked and 0 for unchecked, not as a boolean.
  return withValues(add("AXCheckBox", {}, frame),
                    {{"AXTitle", std::move(title)}, {"AXValue", std::int64_t{checked ? 1 : 0}}});
}

Node Node::textField(std::string value, std::string placeholder, std::optional<Bounds> frame) {
  // The order of the pairs matters. A braced list is evaluated left to right, so the caret is
  // worked out from `value` before the second pair moves the text away.
  Node field = withValues(add("AXTextField", {}, frame),
                          {{"AXSelectedTextRange", caretAtEnd(value)}, {"AXValue", std::move(value)}});
  // Without a placeholder the attribute is not stored at all, rather than stored as an empty
  // string.
  if (!placeholder.empty()) withValues(field, {{"AXPlaceholderValue", std::move(placeholder)}});
  return field;
}

Node Node::textArea(std::string value, std::optional<Bounds> frame) {
  return withValues(add("AXTextArea", {}, frame),
                    {{"AXSelectedTextRange", caretAtEnd(value)}, {"AXValue", std::move(value)}});
}

Node Node::staticText(std::string value, std::optional<Bounds> frame) {
  return withValues(add("AXStaticText", {}, frame), {{"AXValue", std::move(value)}});
}

Node Node::link(std::string title, std::optional<Bounds> frame) {
  return withValues(add("AXLink", {}, frame), {{"AXTitle", std::move(title)}});
}

Node Node::image(std::string description, std::optional<Bounds> frame) {
  return withValues(add("AXImage", {}, frame), {{"AXDescription", std::move(description)}});
}

Node Node::group(std::string title, std::optional<Bounds> frame) {
  Node g = add("AXGroup", {}, frame);
  if (!title.empty()) withValues(g, {{"AXTitle", std::move(title)}});
  return g;
}

Node Node::toolbar() { return add("AXToolbar"); }

Node Node::scrollArea(std::optional<Bounds> frame) { return add("AXScrollArea", {}, frame); }

Node Node::webArea(std::string title, std::optional<Bounds> frame) {
  return withValues(add("AXWebArea", {}, frame), {{"AXTitle", std::move(title)}});
}

// Does the whole job under one lock, so it calls State::addNode directly; add() would lock the
// same mutex again. A destroyed window, another role or a window without a record throws before
// anything is changed.
Node Node::sheet(std::string title, std::optional<Bounds> frame) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState* window = s.find(key_);
  WindowRecord* parentRecord = window ? s.record(window->window) : nullptr;
  if (!window || window->role != "AXWindow" || !parentRecord) throw std::invalid_argument("a sheet needs a window");
  AppState& a = *s.app(key_.pid);
  const platform::Rect outer = parentRecord->bounds;
  // Read before the sheet takes the focus, so that announceFocus at the end has the earlier
  // element to compare with.
  const ElementKey before = s.focusedElementOf(a);
  Node sheet = s.addNode(key_, "AXSheet", {}, std::nullopt);
  NodeState& n = s.node(sheet.key_.id);
  if (!title.empty()) n.values["AXTitle"] = std::move(title);
  WindowRecord r;
  r.owner = key_.pid;
  r.ownerName = a.name;
  r.node = n.key.id;
  if (frame) {
    // The frame is relative to the window while records hold global points. With the window at
    // (100, 100), a frame at (20, 30) puts the sheet at (120, 130).
    r.bounds = {{outer.origin.x + frame->x, outer.origin.y + frame->y}, {frame->width, frame->height}};
  } else {
    // The default sheet is centred and leaves at least 40 points of the window's width free. A
    // window 800 wide at x 100 gives a width of 480 and x = 100 + (800 - 480) / 2 = 260; one 400
    // wide gives 360, with 20 points on either side.
    const double width = std::min(outer.size.width - 40, 480.0);
    r.bounds = {{outer.origin.x + (outer.size.width - width) / 2, outer.origin.y + 28},
                {width, std::min(outer.size.height - 40, 240.0)}};
  }
  // The sheet gets a window record and number of its own, which is why move(), resize() and
  // number() work on it as they do on a window. The number must be set before placeInFront uses
  // it.
  n.window = s.addWindowRecord(std::move(r));
  s.placeInFront(n.window, window->window);
  // Keyboard focus moves into the sheet.
  window->firstResponder = n.key.id;
  s.post(n.key, "AXSheetCreated");
  // Comes after firstResponder is changed, so the focus it finds is the new one, and after the
  // sheet's creation has been posted.
  s.announceFocus(a, before);
  return sheet;
}

namespace {

// Gives `owner` a menu of its own, as its child.
Node attachMenu(Node owner) {
  // add() locks and unlocks by itself, so the guard below is taken after it returns.
  Node menu = owner.add("AXMenu");
  World::State& s = owner.world().state();
  Guard guard(s.mutex);
  // Being a child is not enough: menu(), submenu() and showMenu() find the menu through this id,
  // where 0 means there is none.
  s.node(owner.key().id).menu = menu.key().id;
  return menu;
}

// The menu items are added to: a menu itself, or the menu of an element that has one.
Node itemsOf(Node node) { return node.role() == "AXMenu" ? node : node.menu(); }

}  // namespace

Node Node::menuBarItem(std::string title) {
  // The title goes on the bar item; the menu below it is a separate element without a title.
  // Callers get the item back and reach the menu with menu().
  Node item = withValues(add("AXMenuBarItem"), {{"AXTitle", std::move(title)}});
  attachMenu(item);
  return item;
}

Node Node::popUpButton(std::string value, const std::vector<std::string>& items, std::optional<Bounds> frame) {
  Node button = withValues(add("AXPopUpButton", {}, frame), {{"AXValue", std::move(value)}});
  Node menu = attachMenu(button);
  for (const auto& title : items) menu.menuItem(title);
  // Runs once the items exist, because the check mark goes on one of them.
  edit(button, markShownItem);
  button.hostMenu(MenuHosting::eachOpening);
  return button;
}

// Unlike a pop-up button, it carries a title instead of a value and has no chosen item to mark.
Node Node::menuButton(std::string title, const std::vector<std::string>& items, std::optional<Bounds> frame) {
  Node button = withValues(add("AXMenuButton", {}, frame), {{"AXTitle", std::move(title)}});
  Node menu = attachMenu(button);
  for (const auto& item : items) menu.menuItem(item);
  button.hostMenu(MenuHosting::eachOpening);
  return button;
}

Node Node::menu() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_, Lookup::evenDestroyed);
  // A context menu does not count as the element's own menu, so an element that has nothing else
  // throws here. The owner itself may already be destroyed.
  if (!n || !n->menu) throw std::invalid_argument("no menu of its own");
  return Node(world_, {key_.pid, n->menu});
}

// The inner block ends the lock before attachMenu, which locks again through add(). A second call
// finds the stored id and returns the same submenu.
Node Node::submenu() {
  {
    World::State& s = world_->state();
    Guard guard(s.mutex);
    const NodeState* n = s.find(key_, Lookup::evenDestroyed);
    if (!n || n->role != "AXMenuItem") throw std::invalid_argument("a submenu needs a menu item");
    if (n->menu) return Node(world_, {key_.pid, n->menu});
  }
  return attachMenu(*this);
}

Node Node::contextMenu() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState* n = s.find(key_, Lookup::evenDestroyed);
  if (!n) throw std::invalid_argument("no such element");
  // Later calls return the same menu, so items added through separate calls gather in one place.
  if (n->contextMenu) return Node(world_, {key_.pid, n->contextMenu});
  // Not shown until it opens: the application lists it among its children only while it is open.
  Node menu = s.addNode({key_.pid, 0}, "AXMenu", {}, std::nullopt);
  n = s.find(key_, Lookup::evenDestroyed);
  n->contextMenu = menu.key_.id;
  // The action is appended once, even if setActions has already listed it.
  if (std::find(n->actions.begin(), n->actions.end(), "AXShowMenu") == n->actions.end()) {
    n->actions.push_back("AXShowMenu");
  }
  return menu;
}

Node Node::menuItem(std::string title, std::string cmdChar, int modifiers) {
  // On an element that is not a menu the call is passed on to its own menu, whose role ends the
  // recursion after one step. An element without a menu throws in menu().
  if (role() != "AXMenu") return itemsOf(*this).menuItem(std::move(title), std::move(cmdChar), modifiers);
  Node item = withValues(add("AXMenuItem"),
                         {{"AXTitle", std::move(title)}, {"AXMenuItemCmdModifiers", std::int64_t{modifiers}}});
  // An item without a shortcut still has its modifiers stored, but gets no command character.
  if (!cmdChar.empty()) withValues(item, {{"AXMenuItemCmdChar", std::move(cmdChar)}});
  return item;
}

Node Node::separator() {
  if (role() != "AXMenu") return itemsOf(*this).separator();
  return withValues(add("AXMenuItem"), {{"AXTitle", std::string()}, {"AXEnabled", false}});
}

void Node::showMenu() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_);
  if (!n) return;
  // An own menu wins over a context menu, and 0 means neither exists. Nothing happens then, nor
  // when the menu is already open.
  const std::uint64_t menu = n->menu ? n->menu : n->contextMenu;
  if (menu && !s.isOpen(s.node(menu))) s.openMenu(s.node(menu));
}

void Node::scrollTo(double y) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  if (NodeState* n = s.find(key_)) {
    n->scrollY = y;
    // Follows the new offset, since a table with recycled rows shows other rows in the same
    // elements after scrolling. The offset is stored as given, without a limit.
    s.rebindRows(*n);
  }
}

// Node: attributes and state.

void Node::set(const std::string& name, AXAny value) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  // The element must be known to the world, as the result is used without a check; a destroyed one
  // still qualifies. The same holds for the other setters here that look up with evenDestroyed and
  // use the result directly.
  NodeState& n = *s.find(key_, Lookup::evenDestroyed);
  n.overrides[name] = std::move(value);
  // Setting a value brings back an attribute that remove() had taken away.
  n.removed.erase(name);
}

void Node::unset(const std::string& name) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  // Leaves the removed mark alone, so unset() does not undo remove(). To get the model's own
  // answer back after remove(), call set() and then unset().
  s.find(key_, Lookup::evenDestroyed)->overrides.erase(name);
}

void Node::remove(const std::string& name) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState& n = *s.find(key_, Lookup::evenDestroyed);
  // An attribute is either overridden or removed, not both; set() clears the other mark in the
  // same way.
  n.overrides.erase(name);
  n.removed.insert(name);
}

void Node::setSettable(const std::string& name, bool settable) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState& n = *s.find(key_, Lookup::evenDestroyed);
  if (settable) {
    n.settable.insert(name);
  } else {
    n.settable.erase(name);
  }
}

void Node::setActions(std::vector<std::string> actions) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  // Replaces the whole list, including the "AXShowMenu" that contextMenu() added, unless the new
  // list names it too.
  s.find(key_, Lookup::evenDestroyed)->actions = std::move(actions);
}

void Node::setNavigationOrder(const std::vector<Node>& children) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  std::vector<std::uint64_t> ids;
  for (const Node& child : children) ids.push_back(child.key_.id);
  s.find(key_, Lookup::evenDestroyed)->navigationOrder = std::move(ids);
}

std::optional<AXAny> Node::get(const std::string& name) const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_);
  AXAny value;
  // Goes through the model's read, so overrides and removed attributes show here. title() and
  // value() look at the stored values instead: after set("AXTitle", ...) they can differ from
  // get().
  if (!n || s.read(*n, name, value) != platform::kAXErrorSuccess) return std::nullopt;
  return value;
}

std::string Node::role() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_, Lookup::evenDestroyed);
  return n ? n->role : std::string();
}

std::string Node::title() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_, Lookup::evenDestroyed);
  if (!n) return {};
  // Id 0 is the application element, whose name is kept in the app's state and not among its
  // values.
  if (key_.id == 0) return s.app(key_.pid)->name;
  auto it = n->values.find("AXTitle");
  // A stored title that is not a string reads as empty, the same as a missing one.
  const auto* text = it == n->values.end() ? nullptr : it->second.get<std::string>();
  return text ? *text : std::string();
}

AXAny Node::value() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_, Lookup::evenDestroyed);
  if (!n) return {};
  auto it = n->values.find("AXValue");
  return it == n->values.end() ? AXAny() : it->second;
}

void Node::setTitle(std::string title) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState* n = s.find(key_);
  if (!n) return;
  // The name is copied into the window record before the next step moves the string into the
  // element's values. Both must change together, or the window server and the accessibility tree
  // would disagree.
  if (WindowRecord* r = s.record(n->window)) r->name = title;
  n->values["AXTitle"] = std::move(title);
  s.post(key_, "AXTitleChanged");
}

void Node::setValue(AXAny value) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState* n = s.find(key_);
  if (!n) return;
  // `text` points into `value`, so the caret has to be set before the value is moved. Only a
  // string written to a text field or area moves the caret; other roles and types leave the
  // selection as it is.
  if (const auto* text = value.get<std::string>(); text && (n->role == "AXTextField" || n->role == "AXTextArea")) {
    n->values["AXSelectedTextRange"] = caretAtEnd(*text);
  }
  n->values["AXValue"] = std::move(value);
  // Posted on each call, even when the new value equals the old one.
  s.post(key_, "AXValueChanged");
}

void Node::focus() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  if (NodeState* n = s.find(key_)) s.focusInApp(*n);
}

void Node::post(const std::string& notification) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.post(key_, notification);
}

void Node::destroy() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  // The application element and the system-wide element cannot be destroyed this way. A second
  // call does nothing, because the lookup no longer finds the element.
  if (NodeState* n = s.find(key_); n && key_.id != 0 && key_.id != kSystemWideId) s.destroy(*n);
}

void Node::moveInto(const Node& menu) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState* item = s.find(key_);
  NodeState* into = s.find(menu.key_);
  // Both ends must be alive and belong to the same process; the checks come before any change, so
  // a throw leaves both menus as they were.
  if (!item || !into || item->role != "AXMenuItem" || into->role != "AXMenu" || menu.key_.pid != key_.pid) {
    throw std::invalid_argument("only a menu item moves, into a menu of its app");
  }
  auto& siblings = s.node(*item->parent).children;
  // Taken out of the old list while item->parent still names it. Moving within one menu puts the
  // item last: moving 5 in [5, 6, 7] gives [6, 7, 5].
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key_.id), siblings.end());
  item->parent = menu.key_.id;
  into->children.push_back(key_.id);
}

bool Node::destroyed() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  return !s.find(key_);
}

void Node::sends(EditAction action) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.find(key_, Lookup::evenDestroyed)->sends = action;
}

void Node::onPress(Work reaction) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  // There is one reaction per element, so a new one replaces the old.
  s.find(key_, Lookup::evenDestroyed)->onPress = std::move(reaction);
}

std::vector<Node> Node::children() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  std::vector<Node> list;
  const NodeState* n = s.find(key_, Lookup::evenDestroyed);
  if (!n) return list;
  for (std::uint64_t id : n->children) {
    // Destroyed children may still be listed in the state, so they are filtered out here.
    if (!s.node(id).destroyed) list.push_back(Node(world_, {key_.pid, id}));
  }
  return list;
}

std::optional<Node> Node::parent() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_, Lookup::evenDestroyed);
  // The parent is an optional and not an id with 0 for none, because 0 is a real parent: the
  // application element.
  if (!n || !n->parent) return std::nullopt;
  return Node(world_, {key_.pid, *n->parent});
}

// Node: windows.

std::uint32_t Node::number() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_, Lookup::evenDestroyed);
  // Still answers for a destroyed element. A number staged with stageWindowNumber is kept apart
  // and does not show here.
  return n ? n->window : 0;
}

void Node::stageWindowNumber(std::uint32_t number) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.find(key_, Lookup::evenDestroyed)->stagedNumber = number;
}

bool Node::isOnScreen() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_);
  const WindowRecord* r = n ? s.record(n->window) : nullptr;
  return r && s.isOnScreen(*r);
}

bool Node::isFocused() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const NodeState* n = s.find(key_);
  const AppState* a = s.app(key_.pid);
  if (!n || !a) return false;
  // Compares within the app, so a window can be focused while another app is in front. Sheets are
  // not "AXWindow" and are judged below, like controls, by the keyboard focus.
  if (n->role == "AXWindow") return a->focusedWindow == key_.id;
  return s.focusedElementOf(*a) == key_;
}

bool Node::isMain() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const AppState* a = s.app(key_.pid);
  // mainWindow is 0 when there is none, which would otherwise match the application element's id.
  return a && key_.id != 0 && a->mainWindow == key_.id;
}

void Node::minimize(bool minimized) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  if (NodeState* n = s.find(key_)) s.setMinimized(*n, minimized);
}

void Node::raise() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  if (NodeState* n = s.find(key_)) s.raise(n->window);
}

void Node::move(double x, double y) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState* n = s.find(key_);
  WindowRecord* r = n ? s.record(n->window) : nullptr;
  if (!r) return;
  // Takes global points, unlike the window-relative frames used when building. An element without
  // a window record has returned above, with nothing posted.
  r->bounds.origin = {x, y};
  s.post(key_, n->role == "AXWindow" ? "AXWindowMoved" : "AXMoved");
}

void Node::resize(double width, double height) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState* n = s.find(key_);
  WindowRecord* r = n ? s.record(n->window) : nullptr;
  if (!r) return;
  r->bounds.size = {width, height};
  s.post(key_, n->role == "AXWindow" ? "AXWindowResized" : "AXResized");
}

void Node::moveToSpace(int space) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  NodeState* n = s.find(key_);
  // Changes the record alone; no notification is posted and the focus is not touched here.
  if (WindowRecord* r = n ? s.record(n->window) : nullptr) r->space = space;
}

void Node::close() { destroy(); }

FaultId Node::inject(Fault fault) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const FaultId id = s.nextFault++;
  // The fault is tied to this element's id. App::inject leaves the id empty instead, so its fault
  // names the process and no single element.
  s.faults.push_back({id, key_.pid, key_.id, std::move(fault)});
  return id;
}

void Node::beforeRequest(int nth, Match match, Work action) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  // The leading true marks a hook that runs before the request; afterRequest stores false. The key
  // and count go with it, so hooks on different elements can share one list.
  s.hooks.push_back({true, std::move(match), key_, nth, std::move(action)});
}

void Node::afterRequest(int nth, Match match, Work action) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.hooks.push_back({false, std::move(match), key_, nth, std::move(action)});
}

// App.

Node App::node() const { return Node(world_, {pid_, 0}); }

Element App::element() const { return Element(ElementKey{pid_, 0}); }

Node App::window(std::string title, Bounds bounds, WindowOptions options) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  AppState& a = *s.app(pid_);
  Node w = s.addNode({pid_, 0}, "AXWindow", options.subrole, std::nullopt);
  NodeState& n = s.node(w.key_.id);
  // Copied here because the title is needed again for the record's name, where it is moved.
  n.values["AXTitle"] = title;
  WindowRecord r;
  r.owner = pid_;
  r.ownerName = a.name;
  r.name = std::move(title);
  r.layer = options.layer;
  r.bounds = bounds.rect();
  r.node = n.key.id;
  // The record has to exist before the focus and minimized steps below, which act on a window that
  // is already complete.
  n.window = s.addWindowRecord(std::move(r));
  s.post(n.key, "AXWindowCreated");
  if (options.focus) s.focusWindow(a, n.key.id, Becomes::keyAndMain);
  // Comes after the focus step, so a window with both options is focused first and then minimized.
  if (options.minimized) s.setMinimized(n, true);
  return w;
}

Node App::dialog(std::string title, Bounds bounds) {
  return window(std::move(title), bounds, WindowOptions().withSubrole("AXDialog"));
}

Node App::menuBar() {
  World::State& s = world_->state();
  {
    Guard guard(s.mutex);
    const AppState& a = *s.app(pid_);
    // The bar is made on first use and then reused. The block releases the lock so that add()
    // below can take it.
    if (a.menuBar) return Node(world_, {pid_, a.menuBar});
  }
  Node bar = node().add("AXMenuBar");
  Guard guard(s.mutex);
  s.app(pid_)->menuBar = bar.key_.id;
  return bar;
}

Node App::editMenu() {
  // Reuses the menu bar but adds a new "Edit" item, so calling this twice gives the app two of
  // them.
  Node menu = menuBar().menuBarItem("Edit").menu();
  menu.menuItem("Undo", "Z").sends(EditAction::undo);
  // Shares the key with Undo and is told apart by its modifiers. EditAction has no redo, so the
  // item is given no standard action.
  menu.menuItem("Redo", "Z", 1);
  menu.separator();
  menu.menuItem("Cut", "X").sends(EditAction::cut);
  menu.menuItem("Copy", "C").sends(EditAction::copy);
  menu.menuItem("Paste", "V").sends(EditAction::paste);
  menu.menuItem("Select All", "A").sends(EditAction::selectAll);
  return menu;
}

std::vector<Node> App::windows() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  std::vector<Node> list;
  for (std::uint64_t id : s.windowsOf(*s.app(pid_), Sheets::included)) list.push_back(Node(world_, {pid_, id}));
  return list;
}

std::optional<Node> App::focusedWindow() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const AppState& a = *s.app(pid_);
  if (!a.focusedWindow) return std::nullopt;
  return Node(world_, {pid_, a.focusedWindow});
}

std::optional<Node> App::mainWindow() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const AppState& a = *s.app(pid_);
  if (!a.mainWindow) return std::nullopt;
  return Node(world_, {pid_, a.mainWindow});
}

std::optional<Node> App::focusedElement() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const AppState& a = *s.app(pid_);
  // Without a focused window there is no answer, even if the app has other windows open.
  if (!a.focusedWindow) return std::nullopt;
  return Node(world_, s.focusedElementOf(a));
}

void App::hide() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.setHidden(*s.app(pid_), true);
}

void App::unhide() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.setHidden(*s.app(pid_), false);
}

void App::quit(QuitSeen seen) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  AppState& a = *s.app(pid_);
  if (!a.alive) return;
  // A process that ends posts nothing; its elements are simply gone.
  a.alive = false;
  // Ending the process and what the workspace shows of it are separate: `alive` changes at once,
  // while `listed` and `terminated` depend on `seen`.
  s.processes.erase(pid_);
  for (auto& [id, n] : s.nodes) {
    if (n.key.pid != pid_) continue;
    // The states are marked and not erased, so existing handles can still answer role() and
    // title().
    n.destroyed = true;
    if (n.window) s.removeWindowRecord(n.window);
  }
  a.focusedWindow = a.mainWindow = 0;
  // With QuitSeen::removed the app leaves the list and counts as terminated; with notYet it stays
  // listed and not terminated until report() catches up. The remaining case keeps it listed but
  // terminated.
  a.listed = a.listed && seen != QuitSeen::removed;
  a.terminated = seen != QuitSeen::notYet;
  s.quitFront(a, a.terminated);
}

void App::report() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  AppState& a = *s.app(pid_);
  // Both flags are worked out before the two fields are brought up to date. After
  // quit(QuitSeen::notYet), `ended` is true once; a second report() finds `terminated` set and
  // notifies nobody.
  const bool launched = a.alive && !a.listed;
  const bool ended = !a.alive && !a.terminated;
  a.listed = a.alive;
  a.terminated = !a.alive;
  if (launched) s.notifyWorkspace(platform::NSWorkspaceDidLaunchApplicationNotification, &a);
  if (ended) s.notifyWorkspace(platform::NSWorkspaceDidTerminateApplicationNotification, &a);
}

void App::closeMenus() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.closeMenus(*s.app(pid_));
}

std::vector<Node> App::openMenus() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  std::vector<Node> list;
  for (std::uint64_t id : s.app(pid_)->openMenus) list.push_back(Node(world_, {pid_, id}));
  return list;
}

void App::setActivationPolicy(int policy) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.app(pid_)->policy = policy;
}

bool App::isActive() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  return s.frontmost == pid_;
}

bool App::isHidden() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  return s.app(pid_)->hidden;
}

bool App::isTerminated() const {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  // This is what the workspace shows, not whether the process lives: after quit(QuitSeen::notYet)
  // it stays false until report().
  return s.app(pid_)->terminated;
}

void App::setLatency(double seconds) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.app(pid_)->latency = seconds;
}

void App::hang() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.app(pid_)->hung = true;
}

void App::unhang() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  // Goes through resume() rather than just clearing the flag that hang() sets.
  s.resume(pid_);
}

FaultId App::inject(Fault fault) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  const FaultId id = s.nextFault++;
  s.faults.push_back({id, pid_, std::nullopt, std::move(fault)});
  return id;
}

void App::refuseBatch(adversarial::BatchRefusal refusal) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  // One refusal is held per app; a new one replaces it, and acceptBatch() clears it.
  s.app(pid_)->batch = std::move(refusal);
}

void App::acceptBatch() {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.app(pid_)->batch.reset();
}

void App::refuseObservers(AXError code) {
  World::State& s = world_->state();
  Guard guard(s.mutex);
  s.app(pid_)->observerRefusal = code;
}

}  // namespace tolka::sim
