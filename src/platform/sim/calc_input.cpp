// What the simulated Calc does with the keys and clicks delivered to it; see calc.h for the keys by
// where focus sits. A key goes where AppKit sends it: to the focused element of the app's key window,
// only while the app believes it is active, after the menus' key equivalents.
#include "platform/sim/calc_model.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/text.h"

namespace tolka::sim {

namespace {

// macOS virtual key codes, which stand for a key's position and not for what the layout types with
// it.
constexpr int kReturn = 36;
constexpr int kTab = 48;
constexpr int kBackspace = 51;
constexpr int kEscape = 53;
constexpr int kKeypadEnter = 76;
constexpr int kF6 = 97;
constexpr int kPageUp = 116;
constexpr int kPageDown = 121;
constexpr int kLeft = 123;
constexpr int kRight = 124;
constexpr int kDown = 125;
constexpr int kUp = 126;

// One key event decoded. Option isn't kept, since it matters here only for the text the key types.
struct Key {
  int code = 0;
  std::string text;
  bool shift = false;
  bool command = false;
  bool control = false;
};

Key keyOf(const World::State& s, const EventRecord& e) {
  Key key;
  key.code = static_cast<int>(e.integer(platform::kCGKeyboardEventKeycode));
  key.shift = (e.flags & platform::kCGEventFlagMaskShift) != 0;
  key.command = (e.flags & platform::kCGEventFlagMaskCommand) != 0;
  key.control = (e.flags & platform::kCGEventFlagMaskControl) != 0;
  std::uint32_t state = 0;
  if (key.shift) state |= KeyboardLayout::kShift;
  if (e.flags & platform::kCGEventFlagMaskAlternate) state |= KeyboardLayout::kOption;
  if (key.command) state |= KeyboardLayout::kCommand;
  // Text carried by the event itself wins over what the keyboard layout would type for the code
  // and modifiers.
  key.text = e.unicode.empty()
                 ? platform::fromUtf16(s.world.keyboard().typed(static_cast<std::uint16_t>(key.code), state))
                 : platform::fromUtf16(e.unicode);
  return key;
}

// Control characters and Delete (0x7F) don't count as typing, nor does 0xF700 to 0xF8FF, where
// AppKit puts the arrows and function keys. Without that range an F-key could start an edit in a
// cell. Only the first code point is judged.
bool types(const Key& key) {
  if (key.command || key.control || key.text.empty()) return false;
  const char32_t first = platform::firstCodePoint(key.text).value_or(0);
  return first >= 0x20 && first != 0x7F && (first < 0xF700 || first > 0xF8FF);
}

// Where focus sits in a Calc window.
enum class Place { cell, editor, box, toolbar, menuBar, splitGroup, elsewhere };

Place placeOf(const World::State& s, const CalcWindowState& w, std::uint64_t focused) {
  // Comes first because a window without a toolbar has 0 as its id, which would match below, and
  // because 0 names no node to look up.
  if (!focused) return Place::elsewhere;
  if (focused == w.editorArea) return Place::editor;
  if (focused == w.field) return Place::box;
  if (focused == w.toolbar || (w.toolbarControl && focused == w.toolbarControl)) return Place::toolbar;
  if (focused == w.splitGroup) return Place::splitGroup;
  if (s.nodes.at(focused).role == "AXMenuBar") return Place::menuBar;
  if (cellOf(s.nodes.at(focused))) return Place::cell;
  return Place::elsewhere;
}

// F6 runs round the sections: the sheet, the Name Box, the toolbar, the menu bar, the split group.
void moveSection(World::State& s, CalcWindowState& w, Place from, bool back) {
  const CalcVariants& variants = calcOf(s, s.node(w.window).key.pid)->variants;
  std::vector<Place> ring = {Place::cell};
  // When the Name Box isn't a stop, F6 pressed in it finds no place in the ring and moves nothing.
  if (w.toolbar && variants.f6Landing == F6Landing::nameBox) ring.push_back(Place::box);
  if (w.toolbar) ring.push_back(Place::toolbar);
  ring.push_back(Place::menuBar);
  ring.push_back(Place::splitGroup);
  // The editor lies over the sheet and has no stop of its own.
  if (from == Place::editor) from = Place::cell;
  const auto at = std::find(ring.begin(), ring.end(), from);
  if (at == ring.end()) return;
  const std::size_t index = static_cast<std::size_t>(at - ring.begin());
  // Going back adds the ring's size less one, since the unsigned index can't go below 0. In a ring
  // of four, back from 0 is (0 + 3) % 4 = 3, the split group.
  const Place to = ring[(index + (back ? ring.size() - 1 : 1)) % ring.size()];
  const std::uint64_t menuBar = s.app(s.node(w.window).key.pid)->menuBar;
  switch (to) {
    case Place::cell:
      return focusCursor(s, w);
    case Place::box:
      return focusIn(s, w, w.field);
    case Place::toolbar:
      return focusIn(s, w, w.toolbarControl ? w.toolbarControl : w.toolbar);
    case Place::menuBar:
      return focusIn(s, w, menuBar);
    default:
      return focusIn(s, w, w.splitGroup);
  }
}

// Shift+F6 that Calc gets to late: it moves back from where focus sits by then.
void lateShiftF6(World::State& s, CalcWindowState& w, double lag) {
  // Captures the window's key and looks it up again, as the window may be gone when the lag ends.
  // The starting place is read only then, while the late branch of takeF6 keeps the place from the
  // key press.
  s.afterLag(lag, [&s, window = s.node(w.window).key] {
    NodeState* n = s.find(window);
    CalcWindowState* at = n ? calcWindowOf(s, *n) : nullptr;
    if (at) moveSection(s, *at, placeOf(s, *at, n->firstResponder), true);
  });
}

void takeF6(World::State& s, CalcWindowState& w, Place from, bool back) {
  const CalcVariants& variants = calcOf(s, s.node(w.window).key.pid)->variants;
  // A formula being edited keeps focus in its cell.
  if (from == Place::editor && editText(s, w).starts_with("=")) return;
  if (variants.f6 == CalcRoute::ignored) return;
  // Tested before the plain route, so Shift+F6 can lag even where F6 works at once.
  if (back && variants.shiftF6Lag > 0) return lateShiftF6(s, w, variants.shiftF6Lag);
  if (variants.f6 == CalcRoute::works) return moveSection(s, w, from, back);
  const ElementKey window = s.node(w.window).key;
  s.afterLag(variants.lateBy, [&s, window, from, back] {
    NodeState* n = s.find(window);
    if (CalcWindowState* at = n ? calcWindowOf(s, *n) : nullptr) moveSection(s, *at, from, back);
  });
}

// The cursor steps by a key: Return down, Tab right, the arrows their way; Shift turns Return and Tab.
std::optional<CellRef> stepped(const CalcWindowState& w, const Key& key) {
  // Works on a copy of the cursor and applies no bounds: Left in column A gives column -1. None
  // means the key isn't a step at all, which the callers use to go on to typing.
  CellRef at = w.sheets.at(w.current).cursor;
  const int back = key.shift ? -1 : 1;
  switch (key.code) {
    case kReturn:
    case kKeypadEnter:
      at.row += back;
      return at;
    case kTab:
      at.column += back;
      return at;
    case kLeft:
      at.column -= 1;
      return at;
    case kRight:
      at.column += 1;
      return at;
    case kUp:
      at.row -= 1;
      return at;
    case kDown:
      at.row += 1;
      return at;
    default:
      return std::nullopt;
  }
}

// Command with a page key switches sheets and is settled first. Command with an arrow does
// nothing, as both the step and types refuse it. Any other typing key opens an edit that begins
// with its text.
void takeCellKey(World::State& s, CalcWindowState& w, const Key& key) {
  const CalcVariants& variants = calcOf(s, s.node(w.window).key.pid)->variants;
  if (key.command && (key.code == kPageDown || key.code == kPageUp)) {
    if (!variants.sheetKeys) return;
    if (key.code == kPageDown) return switchSheet(s, w, w.current + 1);
    // The first sheet has none before it, and its index less one would name no sheet.
    if (w.current > 0) switchSheet(s, w, w.current - 1);
    return;
  }
  if (auto to = stepped(w, key); to && !key.command) return moveCursor(s, w, *to, true);
  if (types(key)) beginEdit(s, w, key.text);
}

// Arrows, Return and Tab leave the editor through moveCursor and don't move within the text. Text
// is only added or removed at its end.
void takeEditorKey(World::State& s, CalcWindowState& w, const Key& key) {
  if (key.code == kEscape) return cancelEdit(s, w);
  if (auto to = stepped(w, key); to && !key.command) return moveCursor(s, w, *to, true);
  NodeState& area = s.node(w.editorArea);
  std::string text = editText(s, w);
  // Removes one whole UTF-8 character: continuation bytes (10xxxxxx) go first, then the byte that
  // leads them. For "é", bytes C3 A9, the loop drops A9 and the next line drops C3.
  if (key.code == kBackspace) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
  } else if (types(key)) {
    text += key.text;
  } else {
    return;
  }
  area.values["AXValue"] = text;
  s.post(area.key, "AXValueChanged");
  // The input line, where there is one, mirrors the editor, so both change and both post.
  if (w.inputLine) {
    s.node(w.inputLine).values["AXValue"] = text;
    s.post(s.node(w.inputLine).key, "AXValueChanged");
  }
}

// Puts the dialog on the later list and doesn't build it here, so the work carries ids and bounds
// by value and looks the app up again when it runs.
void badReference(World::State& s, CalcWindowState& w, std::vector<Work>& later) {
  if (calcOf(s, s.node(w.window).key.pid)->variants.badReference == BadReference::nothing) return;
  const pid_t pid = s.node(w.window).key.pid;
  const ElementKey field{pid, w.field};
  const std::optional<platform::Rect> frame = s.frameOf(s.node(w.window));
  // Placed relative to the window: with the window at (100, 100) the dialog stands at (160, 180).
  const Bounds over{frame->origin.x + 60, frame->origin.y + 80, 360, 140};
  later.push_back([&world = s.world, pid, field, over] {
    std::optional<App> app = world.findApp(pid);
    if (!app) return;
    Node dialog = app->dialog("LibreOffice Calc", over);
    dialog.staticText("Invalid reference.");
    Node ok = dialog.button("OK");
    ok.onPress([dialog, field, &world]() mutable {
      dialog.close();
      World::State& state = world.state();
      // The press runs long after this call, so it takes the state's mutex itself before it looks
      // up the field, which may be gone by then.
      std::lock_guard<std::mutex> guard(state.mutex);
      if (NodeState* n = state.find(field)) state.focusInApp(*n);
    });
  });
}

// The cursor goes where the Name Box's Return sent it, and the box shows `shows`.
void goFromNameBox(World::State& s, CalcWindowState& w, CellRef cell, const std::string& shows) {
  const CalcVariants& variants = calcOf(s, s.node(w.window).key.pid)->variants;
  // An open edit is committed before the cursor moves, while the cursor still stands where the
  // edit was made.
  if (isEditing(w)) commitEdit(s, w);
  if (!variants.cursorArrives) {
    // The cursor stays put in this variant, so the box goes back to the address it still has.
    showInNameBox(s, w, cellName(w.sheet().cursor));
    return focusCursor(s, w);
  }
  const bool keeps = variants.boxKeepsFocus > 0;
  moveCursor(s, w, cell, !keeps);
  // Set after the move, so that the name or range is what the box shows last.
  showInNameBox(s, w, shows);
  if (!keeps) return;
  s.afterLag(variants.boxKeepsFocus, [&s, window = s.node(w.window).key] {
    NodeState* n = s.find(window);
    CalcWindowState* at = n ? calcWindowOf(s, *n) : nullptr;
    // Focus is taken only if it still sits in the box; a move made in the meantime stands.
    if (at && n->firstResponder == at->field) focusCursor(s, *at);
  });
}

// Return in the Name Box: its text names a cell, a range or a named range, or nothing Calc knows.
void takeNameBoxReturn(World::State& s, CalcWindowState& w, std::vector<Work>& later) {
  // An address is tried before the names. The box then shows a tidy form: "c3:a1" becomes "A1:C3",
  // and a name appears as the document spells it, which the loop over the names finds. The cursor
  // goes to the range's top-left cell.
  const auto* typed = storedText(s.node(w.field), "AXValue");
  const std::string text = platform::trimWhiteSpace(typed ? *typed : std::string());
  std::optional<std::pair<CellRef, CellRef>> range = parseCellRange(text);
  std::string shows;
  if (range) {
    shows = nameOrAddress(w, range->first);
    if (range->second != range->first) shows = cellName(range->first) + ":" + cellName(range->second);
  } else if ((range = namedRange(w.names, text))) {
    for (const auto& [name, target] : w.names) {
      if (platform::equalIgnoringCase(name, text)) shows = name;
    }
  } else {
    return badReference(s, w, later);
  }
  // The text is read now and only the move waits, so what is typed into the box during the lag
  // doesn't change the target.
  s.afterLag(calcOf(s, s.node(w.window).key.pid)->variants.returnLag,
             [&s, window = s.node(w.window).key, cell = range->first, shows] {
               NodeState* n = s.find(window);
               if (CalcWindowState* at = n ? calcWindowOf(s, *n) : nullptr) goFromNameBox(s, *at, cell, shows);
             });
}

// takeKey sends only Return, keypad Enter and Escape here; other typing goes to the field's own
// model. Escape drops what was typed, shows the cursor's address again and returns focus to the
// sheet.
void takeNameBoxKey(World::State& s, CalcWindowState& w, const Key& key, std::vector<Work>& later) {
  if (key.code == kReturn || key.code == kKeypadEnter) return takeNameBoxReturn(s, w, later);
  if (key.code == kEscape) {
    showInNameBox(s, w, cellName(w.sheet().cursor));
    focusCursor(s, w);
  }
}

// Whether the key went to a Calc window: it takes every key there but those typed into the Name Box.
bool takeKey(World::State& s, AppState& a, const EventRecord& e, std::vector<Work>& later) {
  // False hands the event on to appKitTake; true means it's used up, even where it had no effect.
  if (!a.believesActive || !a.focusedWindow) return false;
  CalcWindowState* w = calcWindowOf(s, s.node(a.focusedWindow));
  if (!w) return false;
  const Key key = keyOf(s, e);
  const bool down = e.type == platform::kCGEventKeyDown;
  // Menu equivalents come before focus is looked at, and only on the key's way down.
  if (down && takeKeyEquivalent(s, a, e, platform::toUtf16(key.text), later)) return true;
  const Place place = placeOf(s, *w, s.node(w->window).firstResponder);
  const KeyInput input{key.code, key.text, e.flags, down};
  // The box's own model takes key presses and releases alike, except the presses of F6, Return,
  // keypad Enter and Escape, which act on the window and so must not reach the text.
  if (place == Place::box &&
      !(down && (key.code == kF6 || key.code == kReturn || key.code == kKeypadEnter || key.code == kEscape))) {
    NodeState& field = s.node(w->field);
    if (const auto& model = s.modelOf(field); model.key) model.key(s, field, input, later);
    return true;
  }
  if (!down) return true;
  // Checked ahead of the place, since F6 works from each section. With focus in the toolbar, menu
  // bar or split group, other keys match no branch and are swallowed.
  if (key.code == kF6) {
    takeF6(s, *w, place, key.shift);
  } else if (place == Place::cell) {
    takeCellKey(s, *w, key);
  } else if (place == Place::editor) {
    takeEditorKey(s, *w, key);
  } else if (place == Place::box) {
    takeNameBoxKey(s, *w, key, later);
  }
  return true;
}

// The app makes the window key as its title bar is clicked, with focus on the window itself; the
// cursor's cell takes focus after a moment.
void titleBarMakesKey(World::State& s, const ElementKey& window) {
  NodeState* n = s.find(window);
  CalcWindowState* w = n ? calcWindowOf(s, *n) : nullptr;
  if (!w) return;
  AppState& a = *s.app(window.pid);
  // First responder 0 stands for the window itself; the delayed step below tests for that same 0.
  focusIn(s, *w, 0);
  s.focusWindow(a, window.id, Becomes::keyAndMain);
  const CalcVariants& variants = calcOf(s, window.pid)->variants;
  if (variants.bareTitleBar == CalcRoute::ignored) return;
  const double delay = variants.bareTitleBar == CalcRoute::works ? variants.bareTitleBarDelay : variants.lateBy;
  s.afterLag(delay, [&s, window] {
    NodeState* at = s.find(window);
    CalcWindowState* calc = at ? calcWindowOf(s, *at) : nullptr;
    // Focus goes to the cell only if nothing else took it during the delay, so a click or F6 made
    // meanwhile isn't undone.
    if (calc && at->firstResponder == 0) focusCursor(s, *calc);
  });
}

// A left press in the title bar of a Calc window; false for any other press.
bool takeTitleBarPress(World::State& s, AppState& a, const EventRecord& e) {
  // The window the event names comes first; only without one are the frames searched, and the
  // first that contains the point is kept.
  std::uint64_t window = namedWindow(s, a, e);
  for (const auto& [id, calc] : a.calc->windows) {
    const auto frame = s.frameOf(s.node(id));
    if (!window && frame && frame->contains(e.location)) window = id;
  }
  const NodeState* n = window ? s.find({a.pid, window}) : nullptr;
  const CalcWindowState* w = n ? calcWindowOf(s, *n) : nullptr;
  const auto frame = n ? s.frameOf(*n) : std::nullopt;
  if (!w || !frame) return false;
  // Measured from the window's top edge: taken from the event's window location if it has one,
  // else the screen position less the frame's origin. A screen y of 110 in a window at 100 gives
  // 10. The title bar's height itself is already outside.
  const double y = e.windowLocation ? e.windowLocation->y : e.location.y - frame->origin.y;
  if (y < 0 || y >= kCalcTitleBar) return false;
  const CalcVariants& variants = a.calc->variants;
  if (variants.titleBar == CalcRoute::works) titleBarMakesKey(s, n->key);
  if (variants.titleBar == CalcRoute::late) {
    s.afterLag(variants.lateBy, [&s, key = n->key] { titleBarMakesKey(s, key); });
  }
  // The press is used up even when the variant ignores title bar clicks, so it never falls through
  // to appKitTake.
  return true;
}

}  // namespace

// Calc's own handling goes first and AppKit's general handling takes what is left: presses below
// the title bar, other event types, and keys that takeKey refuses because the app isn't active or
// its focused window isn't a Calc window.
void calcTake(World::State& s, AppState& a, const EventRecord& e, std::vector<Work>& later) {
  if (e.type == platform::kCGEventLeftMouseDown && takeTitleBarPress(s, a, e)) return;
  if ((e.type == platform::kCGEventKeyDown || e.type == platform::kCGEventKeyUp) && takeKey(s, a, e, later)) return;
  appKitTake(s, a, e, later);
}

}  // namespace tolka::sim
