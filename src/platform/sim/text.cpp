// The control models of text: fields and areas with their UTF-16 value and selection, typing at the
// caret, search fields, secure fields that never show their text, and combo boxes holding their text in
// an inner text area (which focus given to the box may select); the fields that differ from the standard
// one (FieldVariants: what Return does, writes of the selected text, keys ignored, filtered or taken by
// an editor of the app's own) and custom text views; with the builders.
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>

#include "platform/sim/control_model.h"
#include "platform/sim/pasteboard.h"
#include "platform/sim/utf16.h"

namespace tolka::sim {

namespace {

using platform::AXValueBox;
using platform::AXValueType;

// Both numbers count UTF-16 units, while the text itself is held as UTF-8, so a byte offset must
// be converted before it comes here.
AXAny rangeBox(long location, long length) {
  return AXValueBox{AXValueType::cfRange, platform::CFRange{location, length}, true};
}

// A null from storedText reads as empty text, so callers need no check of their own.
std::string textOf(const NodeState& n) {
  const std::string* text = storedText(n, "AXValue");
  return text ? *text : std::string();
}

// A missing entry, a value that is no box and a box holding something else all read as an empty
// range at the start.
platform::CFRange selectionOf(const NodeState& n) {
  auto it = n.values.find("AXSelectedTextRange");
  if (it == n.values.end()) return {};
  auto b = it->second.get<AXValueBox>();
  if (!b) return {};
  auto r = std::get_if<platform::CFRange>(&b->payload);
  return r ? *r : platform::CFRange{};
}

// Replaces the text; the caret goes to its end.
void setText(World::State& s, NodeState& n, const std::string& text) {
  n.values["AXValue"] = text;
  // The caret is measured in UTF-16 units: after "é", which takes two bytes, it stands at 1.
  n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(text)), 0);
  s.post(n.key, "AXValueChanged");
}

void textSetUp(NodeState& n) {
  // AXSelectedText can be written although no value is stored for it; textRead cuts it from the
  // text and textWrite turns it into an edit.
  n.settable = {"AXValue", "AXSelectedTextRange", "AXSelectedText", "AXFocused"};
  n.values["AXValue"] = std::string();
  n.values["AXSelectedTextRange"] = rangeBox(0, 0);
}

// Neither name has an entry in the node's values, so the model has to declare them itself;
// textRead works them out on request.
bool textSupports(const World::State&, const NodeState&, const std::string& name) {
  return name == "AXNumberOfCharacters" || name == "AXSelectedText";
}

std::optional<AXError> textRead(const World::State&, const NodeState& n, const std::string& name, AXAny& out) {
  if (name == "AXNumberOfCharacters") {
    out = static_cast<std::int64_t>(utf16Length(textOf(n)));
  } else if (name == "AXSelectedText") {
    const auto range = selectionOf(n);
    out = utf16Slice(textOf(n), range.location, range.length);
  } else {
    // An empty optional means that the model has no answer of its own for this name, which is
    // different from an error code.
    return std::nullopt;
  }
  return platform::kAXErrorSuccess;
}

// A secure field shows nothing of its text: an empty value, no characters, no selection.
std::optional<AXError> secureRead(const World::State&, const NodeState&, const std::string& name, AXAny& out) {
  if (name == "AXValue" || name == "AXSelectedText") {
    out = std::string();
  } else if (name == "AXNumberOfCharacters") {
    out = std::int64_t{0};
  } else if (name == "AXSelectedTextRange") {
    out = rangeBox(0, 0);
  } else {
    return std::nullopt;
  }
  return platform::kAXErrorSuccess;
}

std::optional<AXError> writeSelectedText(World::State& s, NodeState& n, const AXAny& value);

std::optional<AXError> textWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  // A write ends the typing group, even one refused further down, so the next key typed opens a
  // new undo entry.
  n.typing = false;
  if (name == "AXSelectedText") return writeSelectedText(s, n, value);
  if (name == "AXValue") {
    const auto* text = value.get<std::string>();
    if (!text) return platform::kAXErrorIllegalArgument;
    // The text passes through the field's format before it is stored, so what is read back may
    // differ from what was written.
    setText(s, n, formatted(n.field.format, *text));
    return platform::kAXErrorSuccess;
  }
  if (name != "AXSelectedTextRange") return std::nullopt;
  const auto* b = value.get<AXValueBox>();
  const auto* range = b ? std::get_if<platform::CFRange>(&b->payload) : nullptr;
  // Negative numbers are refused, while numbers past the end are accepted and cut to the text
  // below.
  if (!range || b->type != AXValueType::cfRange || range->location < 0 || range->length < 0) {
    return platform::kAXErrorIllegalArgument;
  }
  const long length = static_cast<long>(utf16Length(textOf(n)));
  // In a text of 5 units, a written range {3, 10} becomes {3, 2}, and {9, 1} becomes {5, 0}, a
  // caret at the end. Limiting the location first keeps length - location from going negative.
  const long location = std::min(range->location, length);
  n.values[name] = rangeBox(location, std::min(range->length, length - location));
  s.post(n.key, "AXSelectedTextChanged");
  return platform::kAXErrorSuccess;
}

// Typing puts `typed` in place of the bytes `range` of the text; the caret ends up after it.
void replace(World::State& s, NodeState& n, platform::ByteRange range, const std::string& typed) {
  const std::string text = textOf(n);
  const std::string before = text.substr(0, range.offset) + typed;
  n.values["AXValue"] = before + text.substr(range.offset + range.length);
  // The range came in bytes but the caret goes out in UTF-16 units: typing "b" after "é" makes
  // `before` three bytes long and puts the caret at 2.
  n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(before)), 0);
  s.post(n.key, "AXValueChanged");
  s.post(n.key, "AXSelectedTextChanged");
  // A combo box's value is its inner area's text.
  if (n.parent && *n.parent && s.nodes.at(*n.parent).role == "AXComboBox") {
    s.post({n.key.pid, *n.parent}, "AXValueChanged");
  }
}

// Turns the UTF-16 selection into bytes for replace: in "aéb" the selection {1, 1} is offset 1,
// length 2. When utf8Range finds no such range, the result is an empty one at the end of the text,
// so typing appends.
platform::ByteRange selectedBytes(const NodeState& n) {
  const std::string text = textOf(n);
  const platform::CFRange selection = selectionOf(n);
  return platform::utf8Range(text, static_cast<std::size_t>(selection.location),
                             static_cast<std::size_t>(selection.length))
      .value_or(platform::ByteRange{text.size(), 0});
}

std::optional<AXError> writeSelectedText(World::State& s, NodeState& n, const AXAny& value) {
  const auto* text = value.get<std::string>();
  // The type is checked before the variant, so a value that is no text is an illegal argument even
  // in a field that refuses or ignores the write.
  if (!text) return platform::kAXErrorIllegalArgument;
  switch (n.field.selectedTextWrite) {
    case FieldVariants::SelectedTextWrite::refused:
      return platform::kAXErrorFailure;
    // The caller is told of success although the text stays as it was; only reading the value back
    // shows the difference.
    case FieldVariants::SelectedTextWrite::ignored:
      return platform::kAXErrorSuccess;
    case FieldVariants::SelectedTextWrite::inserts:
      break;
  }
  // The edit goes straight to replace and so leaves no undo entry, unlike paste and cut, which go
  // through replaceSelection.
  replace(s, n, selectedBytes(n), *text);
  return platform::kAXErrorSuccess;
}

// Backspace takes the selection away, else the character before the caret.
void deleteBackward(World::State& s, NodeState& n) {
  platform::ByteRange range = selectedBytes(n);
  if (range.length == 0) {
    std::size_t start = 0;
    std::size_t end = 0;
    // Walks the whole characters up to the caret, so that `start` ends on the first byte of the
    // last one. With "aé" and the caret at byte 3, the steps give start 0, end 1, then start 1,
    // end 3, and two bytes go. The view is into a temporary string that lives only until this
    // statement ends, so the callback must not keep `c`.
    platform::forEachCharacter(std::string_view(textOf(n)).substr(0, range.offset), [&](std::string_view c) {
      start = end;
      end += c.size();
      return true;
    });
    // With the caret at the start there is nothing to delete, and no event is posted.
    if (end == 0) return;
    range = {start, range.offset - start};
  }
  replace(s, n, range, {});
}

// Keyboard focus moves within the window, where the app keeps it even while the window is not key.
void focusInWindow(World::State& s, NodeState& n) {
  const std::uint64_t window = s.windowOf(n);
  if (!window) return;
  const AppState& a = s.apps.at(n.key.pid);
  // The old focus has to be read before firstResponder changes, since announceFocus is given it to
  // compare with the new state.
  const ElementKey before = s.focusedElementOf(a);
  s.nodes.at(window).firstResponder = n.key.id;
  s.announceFocus(a, before);
}

// A combo box's inner area coming into focus selects its whole text where the box does so.
void selectOnFocus(World::State& s, NodeState& area) {
  const NodeState* combo = area.parent && *area.parent ? &s.nodes.at(*area.parent) : nullptr;
  // Plain text areas and boxes without the option keep the selection they had, and nothing is
  // posted.
  if (!combo || combo->role != "AXComboBox" || !combo->combo.focusSelectsText) return;
  // With the whole text selected, the next character typed replaces it rather than being added to
  // it.
  area.values["AXSelectedTextRange"] = rangeBox(0, static_cast<long>(utf16Length(textOf(area))));
  s.post(area.key, "AXSelectedTextChanged");
}

// Tab: the next element of the window that takes text, in the window's order, round to the first.
void focusNext(World::State& s, NodeState& n, bool backwards) {
  std::vector<std::uint64_t> loop;
  // Walks depth first, a parent before its children, and drops a destroyed element with its whole
  // subtree. An element joins the loop when its model has a key handler and it is enabled; a combo
  // box has no such handler, so its inner area joins in its place.
  std::function<void(std::uint64_t)> visit = [&](std::uint64_t id) {
    const NodeState& at = s.nodes.at(id);
    if (at.destroyed) return;
    if (s.modelOf(at).key && isEnabled(s, at)) loop.push_back(id);
    for (std::uint64_t child : at.children) visit(child);
  };
  visit(s.windowOf(n));
  auto at = std::find(loop.begin(), loop.end(), n.key.id);
  // Focus stays put when the field is not in the loop itself or has no other element to go to.
  if (at == loop.end() || loop.size() < 2) return;
  const std::size_t index = static_cast<std::size_t>(at - loop.begin());
  // Adding size - 1 instead of subtracting 1 keeps the unsigned index from wrapping below zero: of
  // three fields, going back from index 0 gives (0 + 2) % 3 = 2.
  const std::size_t next = backwards ? (index + loop.size() - 1) % loop.size() : (index + 1) % loop.size();
  focusInWindow(s, s.nodes.at(loop[next]));
  selectOnFocus(s, s.nodes.at(loop[next]));
}

// Virtual key codes of the Mac keyboard. The keypad's Enter has its own code, and typeKey treats
// it like Return.
constexpr int kReturnKey = 36;
constexpr int kTabKey = 48;
constexpr int kBackspaceKey = 51;
constexpr int kEnterKey = 76;

// Declared ahead because the calls form a circle: textKey calls typeKey, which may call
// openEditor, which hands the key to textKey again for the new editor.
void textKey(World::State& s, NodeState& n, const KeyInput& in, std::vector<Work>& later);

// The first element of `role` in the subtree of `top`; 0 for none.
std::uint64_t firstOfRole(const World::State& s, std::uint64_t top, const std::string& role) {
  const NodeState& at = s.nodes.at(top);
  if (at.destroyed) return 0;
  if (at.role == role) return top;
  for (std::uint64_t child : at.children) {
    if (const std::uint64_t found = firstOfRole(s, child, role)) return found;
  }
  return 0;
}

// The app's own editor for the field comes up with the field's text, takes the focus and the key.
void openEditor(World::State& s, NodeState& field, const KeyInput& in, std::vector<Work>& later) {
  const std::uint64_t window = s.windowOf(field);
  if (!window) return;
  // An editor for heldUntilReturn becomes a child of the field; the other kind is placed directly
  // under the window.
  const bool inside = field.field.keys == FieldVariants::Keys::heldUntilReturn;
  const Node made = s.addNode(inside ? field.key : ElementKey{field.key.pid, window}, "AXTextField", {}, std::nullopt);
  NodeState& editor = s.node(made.key().id);
  // This link makes takeReturn close the editor instead of following a Return variant, and tells
  // closeEditor which field gets the text.
  editor.edits = field.key.id;
  // The text must be in place before the key is handled below. setText also leaves the caret at
  // the end, so the first character typed is added after the existing text. The field keeps its
  // old text until closeEditor copies the new one back.
  setText(s, editor, textOf(field));
  s.post(editor.key, "AXCreated");
  focusInWindow(s, editor);
  textKey(s, editor, in, later);
}

// Return in an editor of the app's own: the field takes its text and the focus back; the editor goes.
void closeEditor(World::State& s, NodeState& editor) {
  // If the field went away in the meantime, the edited text is dropped and only the editor is
  // removed.
  if (NodeState* field = s.find({editor.key.pid, editor.edits})) {
    setText(s, *field, textOf(editor));
    // The focus returns to the field while the editor still exists, so it does not stay on an
    // element about to be destroyed.
    focusInWindow(s, *field);
  }
  s.destroy(editor);
}

// A browser's address field: the web area shows the page at the address, with a field of its own.
void openAddress(World::State& s, NodeState& field) {
  const std::uint64_t window = s.windowOf(field);
  const std::uint64_t web = window ? firstOfRole(s, window, "AXWebArea") : 0;
  // Without a window or a web area, Return leaves everything as it was.
  if (!web) return;
  const std::string address = textOf(field);
  // The loop runs over a copy of the list, so it stays valid even if destroying a child changes
  // the web area's own list.
  for (std::uint64_t child : std::vector<std::uint64_t>(s.nodes.at(web).children)) s.destroy(s.nodes.at(child));
  NodeState& area = s.nodes.at(web);
  area.values["AXTitle"] = address;
  area.values["AXURL"] = address;
  s.post(area.key, "AXTitleChanged");
  NodeState& w = s.nodes.at(window);
  w.values["AXTitle"] = address;
  // The title is kept in two places, the element's attribute and the window record, and both must
  // change together to agree.
  if (WindowRecord* r = s.record(w.window)) r->name = address;
  s.post(w.key, "AXTitleChanged");
  const Node page = s.addNode(area.key, "AXTextField", {}, std::nullopt);
  s.post(page.key(), "AXCreated");
  focusInWindow(s, s.node(page.key().id));
}

void openWindow(World::State& s, const NodeState& field, std::vector<Work>& later) {
  const NodeState* window = s.find({field.key.pid, s.windowOf(field)});
  const WindowRecord* r = window ? s.record(window->window) : nullptr;
  if (!r) return;
  // The new window has the same size, moved 30 to the right and 30 down: one at (100, 50) leads to
  // one at (130, 80).
  const Bounds bounds{r->bounds.origin.x + 30, r->bounds.origin.y + 30, r->bounds.size.width, r->bounds.size.height};
  // The window is made in later work, when the field may already be gone, so only the process id
  // and the bounds are captured and the application is looked up again.
  later.push_back([&world = s.world, pid = field.key.pid, bounds] {
    if (std::optional<App> app = world.findApp(pid)) app->window("Opened", bounds);
  });
}

const AXAny* storedValue(const NodeState& n, const std::string& name) {
  auto it = n.values.find(name);
  return it == n.values.end() ? nullptr : &it->second;
}

void takeReturn(World::State& s, NodeState& n, std::vector<Work>& later) {
  // The editor check comes before the switch, so an editor's own onReturn setting is not
  // consulted.
  if (n.edits) return closeEditor(s, n);
  const std::uint64_t window = s.windowOf(n);
  switch (n.field.onReturn) {
    case FieldVariants::Return::nothing:
      return;
    case FieldVariants::Return::pressesDefault: {
      // Each step may come up empty: no window, no default button stored, a value that is no
      // element, or a button that s.find no longer finds. Return then does nothing.
      const AXAny* button = window ? storedValue(s.nodes.at(window), "AXDefaultButton") : nullptr;
      const Element* element = button ? button->get<Element>() : nullptr;
      if (NodeState* b = element ? s.find(element->key()) : nullptr) s.perform(*b, "AXPress", later);
      return;
    }
    case FieldVariants::Return::closesWindow:
      if (window) s.destroy(s.nodes.at(window));
      return;
    case FieldVariants::Return::opensWindow:
      return openWindow(s, n, later);
    case FieldVariants::Return::opensAddress:
      return openAddress(s, n);
  }
}

// The cast to unsigned char matters where char is signed: the bytes of "é" would be negative
// there, count as below 0x20 and be removed. The filtered variant raises ASCII letters only, so
// "aé" becomes "Aé".
std::string filtered(const FieldVariants& field, std::string typed) {
  // Keys that type control characters (arrows, Escape, function keys) are commands, not text.
  std::erase_if(typed, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (field.keys == FieldVariants::Keys::filtered) {
    for (char& c : typed) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return typed;
}

void selectAll(World::State& s, NodeState& n) {
  // The typing group ends here even when the field ignores the command.
  n.typing = false;
  const std::string text = textOf(n);
  switch (n.field.selectAll) {
    case FieldVariants::SelectAll::ignored:
      return;
    case FieldVariants::SelectAll::paragraph: {
      // The paragraph is chosen by the start of the selection alone; a selection reaching into
      // further paragraphs shrinks to the first.
      const platform::CFRange paragraph = paragraphAt(text, selectionOf(n).location);
      n.values["AXSelectedTextRange"] = rangeBox(paragraph.location, paragraph.length);
      break;
    }
    case FieldVariants::SelectAll::all:
      n.values["AXSelectedTextRange"] = rangeBox(0, static_cast<long>(utf16Length(text)));
      break;
  }
  s.post(n.key, "AXSelectedTextChanged");
}

// Each entry is the full text from before a group of edits. Going back one entry restores it with
// the caret at its end, and the text undone is not kept, so there is no redo.
void undoTyping(World::State& s, NodeState& n) {
  n.typing = false;
  if (n.undo.empty()) return;
  const std::string text = std::move(n.undo.back());
  n.undo.pop_back();
  setText(s, n, text);
}

// An edit that replaces the selection opens an undo group of its own.
void replaceSelection(World::State& s, NodeState& n, const std::string& text) {
  n.typing = false;
  // The old text is saved before replace overwrites it. With typing already cleared, characters
  // typed after a paste form a group of their own and can be undone without undoing the paste.
  n.undo.push_back(textOf(n));
  replace(s, n, selectedBytes(n), text);
}

// Copy and Cut put the selection on the general pasteboard as plain text; an empty selection copies
// nothing.
bool copySelection(World::State& s, const NodeState& n) {
  const platform::CFRange range = selectionOf(n);
  // The result tells Cut whether it may delete; on false the pasteboard keeps what it had.
  if (range.length == 0) return false;
  s.world.pasteboards().copyHeld(n.key.pid,
                                 {{textAs(kPlainTextType, utf16Slice(textOf(n), range.location, range.length))}},
                                 platform::NSPasteboardNameGeneral);
  return true;
}

void textEdit(World::State& s, NodeState& n, EditAction action) {
  // A field that ignores keys ignores the editing commands as well, so paste cannot change it
  // either.
  if (n.field.keys == FieldVariants::Keys::ignored) return;
  switch (action) {
    case EditAction::selectAll:
      return selectAll(s, n);
    case EditAction::undo:
      return undoTyping(s, n);
    case EditAction::copy:
      copySelection(s, n);
      return;
    case EditAction::cut:
      if (copySelection(s, n)) replaceSelection(s, n, {});
      return;
    case EditAction::paste:
      // When the pasteboard has no text the selection stays, and no undo entry is made.
      if (const auto text = s.world.pasteboards().textHeld(platform::NSPasteboardNameGeneral)) {
        replaceSelection(s, n, *text);
      }
      return;
    case EditAction::none:
      return;
  }
}

// A secure field lets nothing of its text out: Copy and Cut do nothing.
void secureEdit(World::State& s, NodeState& n, EditAction action) {
  // Select all, undo and paste still work on the real text, which the node stores and secureRead
  // hides.
  if (action != EditAction::copy && action != EditAction::cut) textEdit(s, n, action);
}

void typeKey(World::State& s, NodeState& n, const KeyInput& in, std::vector<Work>& later) {
  switch (n.field.keys) {
    case FieldVariants::Keys::ignored:
      return;
    case FieldVariants::Keys::separateEditor:
    case FieldVariants::Keys::heldUntilReturn:
      return openEditor(s, n, in, later);
    default:
      break;
  }
  // The inner area of a combo box has the text area role but acts as a single line: Return and Tab
  // are commands there, while a free-standing area takes them as "\n" and "\t".
  const bool inCombo = n.parent && *n.parent && s.nodes.at(*n.parent).role == "AXComboBox";
  const bool area = n.role == "AXTextArea" && !inCombo;
  switch (in.keyCode) {
    case kBackspaceKey:
      return deleteBackward(s, n);
    case kReturnKey:
    case kEnterKey:
      if (area) return replace(s, n, selectedBytes(n), "\n");
      return takeReturn(s, n, later);
    case kTabKey:
      if (area) return replace(s, n, selectedBytes(n), "\t");
      return focusNext(s, n, (in.flags & platform::kCGEventFlagMaskShift) != 0);
    default:
      break;
  }
  const std::string typed = filtered(n.field, in.text);
  // Without this check an arrow key, whose text is filtered down to nothing, would replace the
  // selection with an empty string and so delete it.
  if (!typed.empty()) replace(s, n, selectedBytes(n), typed);
}

void textKey(World::State& s, NodeState& n, const KeyInput& in, std::vector<Work>& later) {
  // Key-up events are dropped, otherwise each press would type its character twice.
  if (!in.down) return;
  // Command and control chords are the menus' shortcuts, never text.
  if (in.flags & (platform::kCGEventFlagMaskCommand | platform::kCGEventFlagMaskControl)) return;
  // Typing opens an undo group that later typing joins, until the field is edited or clicked otherwise.
  const std::string before = textOf(n);
  typeKey(s, n, in, later);
  // Typing "h" and then "i" into an empty field saves "" at the first key and stops here at the
  // second, so one undo clears both. A key that leaves the text alone saves nothing; this also
  // holds for the field whose key went to a separate editor.
  if (n.typing || textOf(n) == before) return;
  n.undo.push_back(before);
  n.typing = true;
}

void textClick(World::State& s, NodeState& n, const ClickInput& in, std::vector<Work>&) {
  // Both press and release end the typing group, but only the press moves the focus. The selection
  // is left alone.
  n.typing = false;
  if (in.down) focusInWindow(s, n);
}

// The combo box's inner text area; 0 when it has none.
std::uint64_t innerArea(const World::State& s, const NodeState& combo) {
  for (std::uint64_t child : combo.children) {
    const NodeState& c = s.nodes.at(child);
    if (!c.destroyed && c.role == "AXTextArea") return child;
  }
  return 0;
}

void comboSetUp(NodeState& n) {
  // No AXValue is stored for the box. Its text lives only in the inner area, so comboSupports has
  // to announce the attribute and comboRead fetches it.
  n.settable = {"AXValue", "AXFocused"};
  n.actions = {"AXShowMenu"};
  n.values["AXExpanded"] = false;
}

bool comboSupports(const World::State&, const NodeState&, const std::string& name) { return name == "AXValue"; }

std::optional<AXError> comboRead(const World::State& s, const NodeState& n, const std::string& name, AXAny& out) {
  if (name != "AXValue") return std::nullopt;
  const std::uint64_t area = innerArea(s, n);
  // A box without an inner area still answers with success and an empty text.
  out = area ? textOf(s.nodes.at(area)) : std::string();
  return platform::kAXErrorSuccess;
}

std::optional<AXError> comboWrite(World::State& s, NodeState& n, const std::string& name, const AXAny& value) {
  if (name == "AXFocused") {
    // The focus goes on into the inner area, which takes the keys.
    const std::uint64_t area = innerArea(s, n);
    // Taking the focus away, or focusing a box without an inner area, is not handled here and is
    // left to the caller.
    if (asBool(value) != true || !area) return std::nullopt;
    // This must be read before focusElement moves the focus. An area that already had it keeps its
    // selection; otherwise a repeated focus request would select the text anew.
    const bool held = s.focusedElementOf(s.apps.at(n.key.pid)).id == area;
    s.focusElement(s.nodes.at(area));
    if (!held) selectOnFocus(s, s.nodes.at(area));
    return platform::kAXErrorSuccess;
  }
  if (name != "AXValue") return std::nullopt;
  const auto* text = value.get<std::string>();
  if (!text) return platform::kAXErrorIllegalArgument;
  setComboText(s, n, *text);
  return platform::kAXErrorSuccess;
}

}  // namespace

// setText posts for the inner area only, so the box's own event is added here. It is posted even
// when there is no area to hold the text.
void setComboText(World::State& s, NodeState& combo, const std::string& text) {
  if (const std::uint64_t area = innerArea(s, combo)) setText(s, s.nodes.at(area), text);
  s.post(combo.key, "AXValueChanged");
}

void addTextModels(ControlTable& table) {
  // One model is changed step by step and copied into the table, so the order counts: the secure
  // entry comes last because its read and edit would otherwise carry over to the plain fields. Its
  // write stays textWrite, so a secure field can be filled although its text cannot be read.
  ControlModel text{.description = "text field",
                    .setUp = textSetUp,
                    .supports = textSupports,
                    .read = textRead,
                    .write = textWrite,
                    .key = textKey,
                    .click = textClick,
                    .edit = textEdit};
  table["AXTextField"] = text;
  text.description = "search text field";
  table["AXTextField/AXSearchField"] = text;
  text.description = "text entry area";
  table["AXTextArea"] = text;
  text.description = "secure text field";
  text.read = secureRead;
  text.edit = secureEdit;
  table["AXTextField/AXSecureTextField"] = text;
  // Only the first five members are given, up to write. The box therefore has no key, click or
  // edit handler, and focusNext passes over it.
  table["AXComboBox"] = {"combo box", comboSetUp, comboSupports, comboRead, comboWrite};
}

Node Node::searchField(std::string value, std::string placeholder, std::optional<Bounds> frame) {
  Node field = add("AXTextField", "AXSearchField", frame);
  edit(field, [&](World::State&, NodeState& n) {
    // The length is taken before the text is moved away on the next line; in the other order the
    // caret would be computed from a moved-from string.
    n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(value)), 0);
    n.values["AXValue"] = std::move(value);
    if (!placeholder.empty()) n.values["AXPlaceholderValue"] = std::move(placeholder);
  });
  return field;
}

Node Node::secureField(std::string value, std::optional<Bounds> frame) {
  Node field = add("AXTextField", "AXSecureTextField", frame);
  edit(field, [&](World::State&, NodeState& n) {
    // The node holds the real text and caret, because typing needs them; secureRead replaces both
    // in what is shown.
    n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(value)), 0);
    n.values["AXValue"] = std::move(value);
  });
  return field;
}

Node Node::comboBox(std::string value, const std::vector<std::string>& items, std::optional<Bounds> frame) {
  Node combo = add("AXComboBox", {}, frame);
  // innerArea finds this child by its role alone and takes the first one, so no other text area
  // may be put before it.
  Node area = combo.add("AXTextArea");
  edit(area, [&](World::State&, NodeState& n) {
    n.values["AXSelectedTextRange"] = rangeBox(static_cast<long>(utf16Length(value)), 0);
    n.values["AXValue"] = std::move(value);
  });
  Node menu = combo.add("AXMenu");
  edit(combo, [&](World::State&, NodeState& n) { n.menu = menu.key().id; });
  for (const auto& item : items) menu.menuItem(item);
  return combo;
}

Node Node::customTextView(bool secure, std::optional<Bounds> frame) {
  Node view = add("AXTextField", secure ? "AXSecureTextField" : "", frame);
  edit(view, [](World::State&, NodeState& n) {
    // Takes the text attributes out of view without touching the stored values here, so the
    // field's key handler still has a text and a selection to work on.
    for (const char* name : {"AXValue", "AXSelectedTextRange", "AXNumberOfCharacters", "AXSelectedText"}) {
      n.removed.insert(name);
      n.settable.erase(name);
    }
  });
  return view;
}

Node Node::defaultButton(std::string title, std::optional<Bounds> frame) {
  Node made = button(std::move(title), frame);
  // takeReturn looks for this attribute on the window of the field, so the method has to be called
  // on that window for Return to press the button.
  edit(*this, [&](World::State&, NodeState& n) { n.values["AXDefaultButton"] = made.element(); });
  return made;
}

void Node::setCombo(ComboVariants variants) {
  // The whole set of variants is replaced; options from an earlier call that are not repeated are
  // lost.
  edit(*this, [&](World::State&, NodeState& n) { n.combo = variants; });
}

void Node::setField(FieldVariants variants) {
  // Replaces the whole set as well. The handlers look the variants up at each key or write, so a
  // change takes effect from the next one.
  edit(*this, [&](World::State&, NodeState& n) { n.field = variants; });
}

}  // namespace tolka::sim
