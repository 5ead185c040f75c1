// The control models of the elements above the controls: the system-wide element, the application
// element, windows and sheets.
#include "platform/sim/control_model.h"

namespace tolka::sim {

namespace {

using platform::AXValueBox;
using platform::AXValueType;

std::optional<AXError> found(AXAny& out, AXAny value) {
  out = std::move(value);
  return platform::kAXErrorSuccess;
}

AXAny element(pid_t pid, std::uint64_t id) { return Element(ElementKey{pid, id}); }

// Names the same two attributes that systemWideRead answers; a name added to one has to be added
// to the other.
bool systemWideSupports(const World::State&, const NodeState&, const std::string& name) {
  return name == "AXFocusedApplication" || name == "AXFocusedUIElement";
}

std::optional<AXError> systemWideRead(const World::State& s, const NodeState&, const std::string& name, AXAny& out) {
  if (name != "AXFocusedApplication" && name != "AXFocusedUIElement") return std::nullopt;
  return s.readSystemWide(name, out);
}

// The focused window as the app names it: the sheet its key window shows, where the app says so.
std::uint64_t namedFocusedWindow(const World::State& s, const AppState& a) {
  // A focused window of 0 means the app has none. It is returned before the lookup below, because
  // `nodes.at(0)` would throw where no such node exists.
  if (!a.focusedWindow || a.variants.focusedSheet != FocusedSheet::sheet) return a.focusedWindow;
  for (std::uint64_t child : s.nodes.at(a.focusedWindow).children) {
    const NodeState& c = s.nodes.at(child);
    // Destroyed nodes can still stand in the list of children, so a sheet that has been closed
    // must not hide the window behind it.
    if (c.role == "AXSheet" && !c.destroyed) return child;
  }
  return a.focusedWindow;
}

// Each name here has its branch in applicationRead. Supported does not mean that there is a value:
// "AXMainWindow" of an app without a main window is supported, yet its read answers
// kAXErrorNoValue.
bool applicationSupports(const World::State&, const NodeState&, const std::string& name) {
  static const std::set<std::string> names = {"AXTitle",         "AXChildren",   "AXWindows",
                                              "AXFocusedWindow", "AXMainWindow", "AXFocusedUIElement",
                                              "AXMenuBar",       "AXFrontmost",  "AXHidden"};
  return names.count(name) > 0;
}

// Answers in three ways: success with `out` filled, kAXErrorNoValue for a known attribute that is
// empty now, and nullopt for a name this model does not handle.
std::optional<AXError> applicationRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  const AppState& a = s.apps.at(n.key.pid);
  // Drops destroyed elements, so callers can pass raw lists of ids. An app without windows gets
  // success and an empty array, not kAXErrorNoValue.
  auto elements = [&](const std::vector<std::uint64_t>& ids) {
    AXAny::Array list;
    for (std::uint64_t id : ids) {
      if (!s.nodes.at(id).destroyed) list.push_back(element(a.pid, id));
    }
    return found(out, std::move(list));
  };
  // For attributes that hold a single element; the id 0 stands for none.
  auto one = [&](std::uint64_t id) -> std::optional<AXError> {
    return id ? found(out, element(a.pid, id)) : platform::kAXErrorNoValue;
  };
  if (name == "AXTitle") return found(out, a.name);
  if (name == "AXWindows") return elements(s.windowsOf(a, Sheets::included));
  if (name == "AXChildren") {
    // Sheets are left out here but included in "AXWindows", since in the tree a sheet is the child
    // of its window.
    auto list = s.windowsOf(a, Sheets::excluded);
    if (a.menuBar) list.push_back(a.menuBar);
    for (std::uint64_t child : a.element.children) {
      // Elements outside any window and the menu bar (the Dock's list), an open context menu, and a help
      // tag in the form of a window.
      const NodeState& c = s.nodes.at(child);
      const bool openMenu = c.role == "AXMenu" && s.isOpen(c);
      const bool helpTag = c.role == "AXWindow" && c.subrole == "AXHelpTag";
      // Ordinary windows and the menu bar are skipped because the lines above have already listed
      // them, and a closed menu because it does not show. A help tag in the element form has a
      // role of its own and passes the first test.
      if ((c.role != "AXWindow" && c.role != "AXMenu" && child != a.menuBar) || openMenu || helpTag) {
        list.push_back(child);
      }
    }
    return elements(list);
  }
  if (name == "AXFocusedWindow") return one(namedFocusedWindow(s, a));
  if (name == "AXMainWindow") return one(a.mainWindow);
  if (name == "AXFocusedUIElement") {
    // An open menu takes the focus from the window; with submenus open, the last one in the list
    // counts.
    if (!a.openMenus.empty()) return one(a.openMenus.back());
    if (!a.focusedWindow) return platform::kAXErrorNoValue;
    const NodeState& w = s.nodes.at(a.focusedWindow);
    // A window can still name a first responder that has been destroyed. The window itself is then
    // the focused element, as it is when it has no responder.
    const bool responder = w.firstResponder && !s.nodes.at(w.firstResponder).destroyed;
    return one(responder ? w.firstResponder : a.focusedWindow);
  }
  if (name == "AXMenuBar") return one(a.menuBar);
  if (name == "AXFrontmost") return found(out, s.active == a.pid);
  if (name == "AXHidden") return found(out, a.hidden);
  return std::nullopt;
}

// Setting "AXFrontmost" to false succeeds but changes nothing, as no other app is named to take
// over.
std::optional<AXError> applicationWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name != "AXFrontmost" && name != "AXHidden") return std::nullopt;
  const auto flag = asBool(value);
  if (!flag) return platform::kAXErrorIllegalArgument;
  AppState& a = *s.app(n.key.pid);
  if (name == "AXHidden") {
    s.setHidden(a, *flag);
  } else if (*flag) {
    s.activate(a.pid);
  }
  return platform::kAXErrorSuccess;
}

bool isStandard(const NodeState& n) {
  return n.role == "AXWindow" && (n.subrole.empty() || n.subrole == "AXStandardWindow");
}

// The settable set has to agree with windowSupports: "AXFullScreen" is offered for standard
// windows alone, so a dialog has neither the attribute nor the right to set it.
void windowSetUp(NodeState& n) {
  n.settable = {"AXPosition", "AXSize", "AXMain", "AXMinimized", "AXFocused"};
  if (isStandard(n)) n.settable.insert("AXFullScreen");
  n.actions = {"AXRaise"};
}

void sheetSetUp(NodeState& n) { n.actions = {"AXRaise"}; }

bool windowSupports(const World::State&, const NodeState& n, const std::string& name) {
  if (name == "AXFocused" || name == "AXModal") return true;
  if (name == "AXFullScreen") return isStandard(n);
  return n.role == "AXWindow" && (name == "AXMain" || name == "AXMinimized");
}

// Serves windows and sheets. A sheet gets only "AXModal" from here; its other names end in
// nullopt.
std::optional<AXError> windowRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  const AppState& a = s.apps.at(n.key.pid);
  if (name == "AXModal") return found(out, n.role == "AXSheet");
  if (n.role != "AXWindow") return std::nullopt;
  if (name == "AXFocused") return found(out, a.focusedWindow == n.key.id);
  if (name == "AXMain") return found(out, a.mainWindow == n.key.id);
  if (name == "AXMinimized" || (name == "AXFullScreen" && isStandard(n))) {
    // `n.window` is the window server's number, not the element's id. A window without a record
    // reads false for both attributes instead of failing.
    auto it = s.windows.find(n.window);
    const bool known = it != s.windows.end();
    return found(out, known && (name == "AXMinimized" ? it->second.minimized : it->second.fullScreen));
  }
  return std::nullopt;
}

std::optional<AXError> windowWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name == "AXFullScreen" && isStandard(n)) {
    const auto flag = asBool(value);
    if (!flag) return platform::kAXErrorIllegalArgument;
    // The write succeeds at once and the state changes only after the animation, so a read in
    // between still gives the old value. The callback keeps the key and looks the element up
    // again, because the window may be gone by then.
    s.afterLag(kFullScreenAnimation, [&s, key = n.key, on = *flag] {
      if (NodeState* window = s.find(key)) s.setFullScreen(*window, on);
    });
    return platform::kAXErrorSuccess;
  }
  if (name == "AXMain" || name == "AXMinimized") {
    const auto flag = asBool(value);
    if (!flag) return platform::kAXErrorIllegalArgument;
    if (name == "AXMinimized") {
      s.setMinimized(n, *flag);
    } else if (*flag) {
      // Only true acts: a window stops being main when another becomes it, so false is accepted
      // without effect.
      s.focusWindow(*s.app(n.key.pid), n.key.id, Becomes::keyAndMain);
    }
    return platform::kAXErrorSuccess;
  }
  if (name != "AXPosition" && name != "AXSize") return std::nullopt;
  const auto* b = value.get<AXValueBox>();
  WindowRecord* r = s.record(n.window);
  if (!b || !r) return platform::kAXErrorIllegalArgument;
  const bool isWindow = n.role == "AXWindow";
  if (name == "AXPosition") {
    const auto* p = std::get_if<platform::Point>(&b->payload);
    // Both the type tag and the payload must fit, so a size written to "AXPosition" is refused.
    if (b->type != AXValueType::cgPoint || !p) return platform::kAXErrorIllegalArgument;
    // The record is the only place the frame is kept: windowFrame and the window list read the
    // same bounds and see the move at once.
    r->bounds.origin = *p;
    s.post(n.key, isWindow ? "AXWindowMoved" : "AXMoved");
  } else {
    const auto* size = std::get_if<platform::Size>(&b->payload);
    // Zero is a valid width or height; only negative ones are refused.
    if (b->type != AXValueType::cgSize || !size || size->width < 0 || size->height < 0) {
      return platform::kAXErrorIllegalArgument;
    }
    r->bounds.size = *size;
    s.post(n.key, isWindow ? "AXWindowResized" : "AXResized");
  }
  return platform::kAXErrorSuccess;
}

std::optional<AXError> windowPerform(World::State& s, NodeState& n, const std::string& action, std::vector<Work>&) {
  if (action != "AXRaise") return std::nullopt;
  s.raise(n.window);
  return platform::kAXErrorSuccess;
}

std::optional<platform::Rect> windowFrame(const World::State& s, const NodeState& n) {
  auto it = s.windows.find(n.window);
  if (it == s.windows.end()) return std::nullopt;
  return it->second.bounds;
}

}  // namespace

// Keys are a role, or a role and subrole joined by a slash. `window` is copied into the table at
// each assignment, so changing its description afterwards leaves the entries already stored as
// they were. Members left off the end of an initializer stay empty: the system-wide element has no
// write function.
void addElementModels(ControlTable& table) {
  table["AXSystemWide"] = {"system wide", nullptr, systemWideSupports, systemWideRead};
  table["AXApplication"] = {"application", nullptr, applicationSupports, applicationRead, applicationWrite};
  ControlModel window{"window", windowSetUp, windowSupports, windowRead, windowWrite, windowPerform, windowFrame};
  table["AXWindow"] = window;
  window.description = "standard window";
  table["AXWindow/AXStandardWindow"] = window;
  window.description = "dialog";
  table["AXWindow/AXDialog"] = window;
  table["AXSheet"] = {"sheet", sheetSetUp, windowSupports, windowRead, windowWrite, windowPerform, windowFrame};
}

}  // namespace tolka::sim
