// type_text: puts a text into a field of an application that stays in the background, by the first
// route that can take it — a browser's address field written whole, an insertion through accessibility
// without any key, keys typed into a known field and checked afterwards, or keys typed blind where no
// field shows — and says how sure it is that the field took it.
#include <array>
#include <deque>
#include <map>
#include <string_view>
#include <tuple>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "actions/driver.h"
#include "actions/driver_calc.h"
#include "actions/text_state.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "calc/calc_window.h"
#include "input/background_focus.h"
#include "input/guard/focus_guard.h"
#include "input/key_chords.h"
#include "input/key_delivery.h"
#include "input/typing.h"
#include "platform/clock.h"
#include "platform/launch.h"
#include "platform/text.h"
#include "platform/workspace.h"

namespace tolka {

using platform::Element;

namespace {

// One type_text call's text and target.
struct TextEntry {
  pid_t pid = 0;
  Element app;
  std::optional<Element> named;
  WindowInfo window;
  std::string text;
  bool pointed = false;  // the hit test already showed the cursor
};

// Whether the agent cursor still has to show where text goes, or already shows it.
enum class CursorShown { notYet, already };

struct TypeTextArguments {
  Aim aim;
  std::string text;

  explicit TypeTextArguments(const Json& arguments) : aim(arguments), text(arguments.value("text", std::string{})) {}
};

constexpr double kShowSeconds = 0.5;
constexpr double kShowInterval = 0.03;
constexpr double kFocusPause = 0.05;
constexpr double kAddressSearchSeconds = 1;

constexpr std::array<std::string_view, 4> kFieldRoles = {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"};
constexpr std::array<std::string_view, 3> kEditableRoles = {"AXTextField", "AXTextArea", "AXComboBox"};

// A text typed into a cell stays in its editor until a line break or a tab commits it.
std::string cellReply(const std::string& text) { return hasBreakOrTab(text) ? kSentText : kCellHolds; }

bool declaresHttps(const platform::PlistValue& urlType) {
  const auto* entry = std::get_if<platform::PlistValue::Dictionary>(&urlType.value);
  if (!entry) return false;
  const auto schemes = entry->find("CFBundleURLSchemes");
  const auto* list =
      schemes == entry->end() ? nullptr : std::get_if<platform::PlistValue::Array>(&schemes->second.value);
  if (!list) return false;
  for (const platform::PlistValue& scheme : *list) {
    const auto* name = std::get_if<std::string>(&scheme.value);
    if (name && *name == "https") return true;
  }
  return false;
}

// Browsers are the applications that declare the "https" URL scheme.
bool isBrowser(pid_t pid) {
  const auto running = platform::workspace().runningApplication(pid);
  if (!running || !running->bundleURL) return false;
  const auto types = platform::launchServices().infoDictionaryValue(*running->bundleURL, "CFBundleURLTypes");
  const auto* list = types ? std::get_if<platform::PlistValue::Array>(&types->value) : nullptr;
  if (!list) return false;
  for (const platform::PlistValue& type : *list) {
    if (declaresHttps(type)) return true;
  }
  return false;
}

// The whole value written into a browser's address field; a final line feed presses Return after it.
std::optional<std::string> typeIntoAddressField(const TextEntry& entry) {
  const std::optional<Element> candidate = entry.named ? entry.named : axElement(entry.app, "AXFocusedUIElement");
  if (!candidate || Driver::addressField(entry.pid, entry.window) != candidate) return std::nullopt;
  std::string value = entry.text;
  const bool enter = value.ends_with('\n');
  if (enter) value.pop_back();
  if (hasBreakOrTab(value)) return std::nullopt;
  if (!entry.pointed) Driver::showCursor(*candidate, entry.window, AgentCursor::Cue::type);
  focusRow(*candidate, entry.app);
  const bool shown = axSet(*candidate, "AXValue", value) &&
                     waitUntil(
                         kShowSeconds, [&] { return same(axString(*candidate, "AXValue"), value); }, kShowInterval);
  if (!shown) throw TolkaError{kAddressNotTaken};
  if (!enter) return kTyped;
  makeKeyForKeys(entry.pid, entry.window, KeyTarget::field);
  postChord(entry.pid, entry.window, *candidate, chord("return", {}), AppInFront::optional);
  return kTypedAndReturned;
}

// The field the text is for when none was named: the focused element, when it lies in the window.
std::optional<Element> focusedFieldIn(const TextEntry& entry) {
  const std::optional<Element> focused = axElement(entry.app, "AXFocusedUIElement");
  if (focused && axElement(*focused, "AXWindow") == entry.window.element) return focused;
  return std::nullopt;
}

// A raw write, past the focus guard's focus-change bracket, once the guard still lets the agent act.
bool writeDirectly(pid_t pid, const Element& field, const std::string& name, const std::string& value) {
  FocusGuard::checkAction(pid);
  return platform::axBackend().setAttributeValue(field, name, value) == platform::kAXErrorSuccess;
}

// The text put after the old value, where that is the edit an insertion at the caret would make.
std::optional<std::string> appendText(pid_t pid, const Element& field, const std::string& text, const std::string& old,
                                      const std::map<std::string, platform::AXAny>& held) {
  const auto range = held.find("AXSelectedTextRange");
  const auto* box = range == held.end() ? nullptr : range->second.get<platform::AXValueBox>();
  const auto* caret = box && box->type == platform::AXValueType::cfRange && box->readable
                          ? std::get_if<platform::CFRange>(&box->payload)
                          : nullptr;
  const bool atEnd = caret && caret->length == 0 && caret->location == static_cast<long>(platform::utf16Length(old));
  if (!old.empty() && !atEnd) return std::nullopt;
  const std::string whole = old + text;
  if (!writeDirectly(pid, field, "AXValue", whole)) return std::nullopt;
  if (waitUntil(
          kShowSeconds, [&] { return same(axString(field, "AXValue"), whole); }, kShowInterval))
    return kTyped;
  return std::nullopt;
}

// "typed." when the text went in through accessibility; none: use keys.
std::optional<std::string> typeWithoutKeys(pid_t pid, const Element& field, const std::string& text) {
  if (!writesTextByAX(pid) || hasBreakOrTab(text) || axString(field, "AXSubrole") == "AXSecureTextField") {
    return std::nullopt;
  }
  const std::optional<std::string> old = axString(field, "AXValue");
  if (axSettable(field, "AXFocused")) {
    try {
      axSet(field, "AXFocused", true);
    } catch (const TolkaError&) {
    }
    platform::sleepFor(kFocusPause);
  }
  const auto held = axAttributes(field, {"AXSelectedText", "AXSelectedTextRange"});
  const auto earlier = held.find("AXSelectedText");
  const bool alreadySelected = earlier != held.end() && earlier->second.get<std::string>() &&
                               platform::canonicallyEqual(*earlier->second.get<std::string>(), text);
  auto holdsText = [&](const std::optional<std::string>& now) {
    return now && (!old || !same(now, old)) && containsText(*now, text);
  };
  if (writeDirectly(pid, field, "AXSelectedText", text)) {
    if (waitUntil(
            kShowSeconds, [&] { return holdsText(axString(field, "AXValue")); }, kShowInterval))
      return kTyped;
    if (alreadySelected && same(axString(field, "AXValue"), old)) return kTyped;
  }
  const std::optional<std::string> now = axString(field, "AXValue");
  if (holdsText(now)) return kTyped;
  if (!same(now.value_or(""), old.value_or(""))) {
    throw TolkaError{kWordsUnconfirmed};
  }
  return appendText(pid, field, text, old.value_or(""), held);
}

// Keys typed into a known field, and checked afterwards.
std::string typeKeys(Driver& driver, const TextEntry& entry, const Element& field, CursorShown cursor) {
  pid_t owner = 0;
  if (platform::axBackend().getPid(field, owner) != platform::kAXErrorSuccess || owner != entry.pid) {
    throw TolkaError{kStale};
  }
  const std::optional<Element> fieldWindow = axElement(field, "AXWindow");
  if (fieldWindow && *fieldWindow != entry.window.element) {
    throw TolkaError{"the field belongs to another window. Look at the intended window again."};
  }
  if (cursor == CursorShown::notYet) Driver::showCursor(field, entry.window, AgentCursor::Cue::type);
  if (entry.named && typeInNameBox(driver, entry.text, field, entry.pid, entry.window)) {
    return kNameBoxTyped;
  }
  if (typeInCalcCell(driver, entry.text, field, entry.pid, entry.window)) return cellReply(entry.text);
  if (entry.named) makeKeyForKeys(entry.pid, entry.window, KeyTarget::field);
  focusRow(field, entry.app);
  requireCellCursor(field, entry.pid, entry.window);
  const TextState before = TextState::of(field);
  const std::string role = axString(field, "AXRole").value_or("");
  if (!among(kEditableRoles, role) && !before.selection && !before.length && !axSettable(field, "AXSelectedText")) {
    throw TolkaError{kNotEditable};
  }
  const bool hidden = !before.value && !before.selection && !before.length;
  if (hidden && axString(field, "AXSubrole") != "AXSecureTextField") {
    throw TolkaError{kHidesText, true};
  }
  unicodeKeys(entry.pid, entry.window, entry.text, field);
  if (hidden || hasBreakOrTab(entry.text)) return kSentText;
  const std::optional<Element> focusedNow = axElement(entry.app, "AXFocusedUIElement");
  if (focusedNow && *focusedNow != field) return kOwnField;
  const TextState::Delivery delivery = before.delivery(field, entry.text);
  if (delivery == TextState::Delivery::confirmed) return kTyped;
  if (isCell(field)) return kCellHolds;
  if (delivery == TextState::Delivery::unchanged) {
    throw TolkaError{kEditUnconfirmed};
  }
  throw TolkaError{kInsertionUnverified};
}

// No field was named: Calc's sheet, the focused field, or the keys blind.
std::string typeIntoWindow(Driver& driver, const TextEntry& entry) {
  if (isCalcWindow(entry.pid, entry.window)) {
    reclaimSheetKeys(driver, entry.pid, entry.window);
    makeKeyForKeys(entry.pid, entry.window, KeyTarget::bare);
    recoverBareCalcKey(driver, entry.app, entry.window);
    typeAheadKeys(entry.pid, entry.window, entry.text, [&] { checkKeyWindow(entry.window, entry.app); });
    return cellReply(entry.text);
  }
  makeKeyForKeys(entry.pid, entry.window, KeyTarget::field);
  const std::optional<Element> focused = axElement(entry.app, "AXFocusedUIElement");
  const std::string role = focused ? axString(*focused, "AXRole").value_or("") : "";
  if (!among(kFieldRoles, role) && (!focused || !axSettable(*focused, "AXSelectedText"))) {
    typeAheadKeys(entry.pid, entry.window, entry.text);
    return kSentBlind;
  }
  const std::optional<Element> field = axElement(entry.app, "AXFocusedUIElement");
  if (!field) throw TolkaError{"the app has no focused field. Look again and choose a text row."};
  return typeKeys(driver, entry, *field, entry.pointed ? CursorShown::already : CursorShown::notYet);
}

// The Name Box route: a result when the text went into the box chosen by a click.
std::optional<Json> typeIntoChosenNameBox(Driver& driver, pid_t pid, const Aim& aim, const std::string& text,
                                          std::uint32_t chosen) {
  const WindowInfo window = chooseWindow(pid, aim.window);
  const WindowInfo target = dialogOver(pid, window);
  if (target.id != chosen) return std::nullopt;
  const std::optional<platform::Element> box = nameBox(target.element);
  if (!box) return std::nullopt;
  if (!typeInNameBox(driver, text, *box, pid, target)) return std::nullopt;
  return reply(kNameBoxTyped);
}

}  // namespace

std::optional<Element> Driver::addressField(pid_t pid, const WindowInfo& window) {
  if (!isBrowser(pid)) return std::nullopt;
  const double deadline = platform::uptime() + kAddressSearchSeconds;
  std::deque<Element> queue{window.element};
  while (!queue.empty() && platform::uptime() < deadline) {
    const Element at = queue.front();
    queue.pop_front();
    const std::optional<std::string> role = axString(at, "AXRole");
    if (role == "AXTextField") return at;
    // A page's fields are the page's, never the browser's own.
    if (role == "AXWebArea") continue;
    for (Element& child : axChildren(at)) queue.push_back(std::move(child));
  }
  return std::nullopt;
}

Json Driver::typeText(const ToolCall& call) {
  const pid_t pid = call.pid;
  const TypeTextArguments arguments(call.arguments);
  const Aim& aim = arguments.aim;
  if (call.nameBoxChosen && !aim.token && !aim.pixels) {
    if (auto typed = typeIntoChosenNameBox(*this, pid, aim, arguments.text, *call.nameBoxChosen)) return *typed;
  }
  TextEntry entry{pid, appElement(pid), std::nullopt, {}, arguments.text, false};
  if (aim.token) {
    std::tie(entry.named, entry.window) = snapshots.row(pid, *aim.token);
  } else if (aim.pixels) {
    const auto cue = entry.text.empty() ? std::nullopt : std::optional(AgentCursor::Cue::type);
    std::tie(entry.named, entry.window) = hit(pid, aim, cue);
    entry.pointed = true;
  } else {
    entry.window = dialogOver(pid, chooseWindow(pid, aim.window));
  }
  if (entry.text.empty()) return reply(kTyped);
  if (auto typed = typeIntoAddressField(entry)) return reply(*typed);
  const std::optional<Element> field = entry.named ? entry.named : focusedFieldIn(entry);
  if (field) {
    if (!entry.pointed) showCursor(*field, entry.window, AgentCursor::Cue::type);
    if (auto typed = typeWithoutKeys(pid, *field, entry.text)) return reply(*typed);
  }
  requireNoMenuTakingKeys(entry.app, entry.named);
  if (entry.named) return reply(typeKeys(*this, entry, *entry.named, CursorShown::already));
  return reply(typeIntoWindow(*this, entry));
}

}  // namespace tolka
