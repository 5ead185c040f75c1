// set_value: makes one row of the last look hold a value, whatever kind of control it is. Text replaces
// the field's whole text and is read back; a pop-up, menu button or combo box is asked to show a choice;
// a slider or stepper gets a number and a checkbox 0 or 1, each read back.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>

#include "accessibility/ax_calls.h"
#include "accessibility/menus.h"
#include "accessibility/snapshots/row_text.h"
#include "actions/driver.h"
#include "actions/driver_calc.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "input/background_focus.h"
#include "input/key_delivery.h"
#include "input/typing.h"
#include "platform/text.h"

namespace tolka {

using platform::AXAny;
using platform::Element;

namespace {

constexpr double kAfterWrite = 0.06;
constexpr double kShowSeconds = 0.5;
constexpr double kShowInterval = 0.03;
constexpr double kSelectionSeconds = 0.1;
constexpr double kLateSeconds = 2.0;
constexpr double kLateInterval = 0.05;

constexpr std::array<std::string_view, 5> kTypingCueRoles = {"AXTextField", "AXTextArea", "AXSecureTextField",
                                                             "AXSearchField", "AXComboBox"};
constexpr std::array<std::string_view, 2> kTextRoles = {"AXTextField", "AXTextArea"};
constexpr std::array<std::string_view, 3> kNumberRoles = {"AXSlider", "AXIncrementor", "AXStepper"};

// A number as an application is given it: integral ones without a fraction, others as the shortest
// decimal that reads back the same, never with an exponent.
std::string numberText(const Json& number) {
  if (number.is_number_integer()) return number.dump();
  const double value = number.get<double>();
  char buffer[512];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return error == std::errc{} ? std::string(buffer, end) : number.dump();
}

struct SetValueArguments {
  std::optional<std::string> token;
  std::optional<std::string> value;

  explicit SetValueArguments(const Json& arguments) {
    const auto row = arguments.find("element_token");
    if (row != arguments.end() && row->is_string()) token = row->get<std::string>();
    const auto given = arguments.find("value");
    if (given == arguments.end()) return;
    if (given->is_string()) {
      value = given->get<std::string>();
    } else if (given->is_boolean()) {
      value = given->get<bool>() ? "1" : "0";
    } else if (given->is_number()) {
      value = numberText(*given);
    }
  }
};

// A decimal number written out whole: sign, digits with at most one point, an optional exponent.
bool isDecimal(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

// The value of a slider or stepper; none unless the whole text is a finite decimal number.
std::optional<double> numberOf(const std::string& text) {
  if (!isDecimal(text)) return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> checkboxState(const std::string& text) {
  const std::string lower = platform::lowercase(text);
  if (lower == "0" || lower == "false" || lower == "off") return 0;
  if (lower == "1" || lower == "true" || lower == "on") return 1;
  return std::nullopt;
}

// The text's number characters, points and minus signs, in order.
std::string numericForm(std::string_view text) {
  std::string kept;
  platform::forEachCharacter(text, [&](std::string_view c) {
    const auto first = platform::firstCodePoint(c);
    if (c == "." || c == "-" || (first && platform::isNumeric(*first))) kept += c;
    return true;
  });
  return kept;
}

bool holdsNumber(std::string_view text) {
  bool found = false;
  platform::forEachCharacter(text, [&](std::string_view c) {
    const auto first = platform::firstCodePoint(c);
    found = first && platform::isNumeric(*first);
    return !found;
  });
  return found;
}

// Whether the field shows the value: the same text, or for a number the same number characters (a
// formatter may add a unit).
bool shows(const Element& field, const std::string& value) {
  const std::optional<std::string> text = axString(field, "AXValue");
  if (!text) return false;
  const std::string shown = platform::trimWhiteSpace(*text);
  const std::string wanted = platform::trimWhiteSpace(value);
  if (platform::canonicallyEqual(shown, wanted)) return true;
  if (wanted.empty() || !holdsNumber(wanted) || numericForm(wanted) != wanted) return false;
  return numericForm(shown) == wanted;
}

// What the field shows, a number as its row shows it.
std::string shownText(const Element& field) {
  const std::optional<AXAny> value = ax(field, "AXValue");
  if (!value) return "";
  if (const std::string* text = value->get<std::string>()) return *text;
  return rowNumber(*value).value_or("");
}

// The field's text length in UTF-16 units: from its value, else its character count.
std::optional<long> textLength(const std::map<std::string, AXAny>& read) {
  if (const auto value = read.find("AXValue"); value != read.end()) {
    if (const std::string* text = value->second.get<std::string>())
      return static_cast<long>(platform::utf16Length(*text));
  }
  if (const auto count = read.find("AXNumberOfCharacters"); count != read.end()) {
    if (const std::int64_t* n = count->second.get<std::int64_t>()) return static_cast<long>(*n);
  }
  return std::nullopt;
}

// Whether the selection covers the whole text; none when the field does not tell.
std::optional<bool> selectionCoversField(const Element& field) {
  const auto read = axAttributes(field, {"AXValue", "AXNumberOfCharacters", "AXSelectedTextRange", "AXSelectedText"});
  const std::optional<long> length = textLength(read);
  if (!length) return std::nullopt;
  if (const auto range = read.find("AXSelectedTextRange"); range != read.end()) {
    const auto* box = range->second.get<platform::AXValueBox>();
    const auto* r = box && box->type == platform::AXValueType::cfRange && box->readable
                        ? std::get_if<platform::CFRange>(&box->payload)
                        : nullptr;
    if (r) return r->location == 0 && r->length == *length;
  }
  if (const auto selected = read.find("AXSelectedText"); selected != read.end()) {
    if (const std::string* text = selected->second.get<std::string>()) {
      return static_cast<long>(platform::utf16Length(*text)) == *length;
    }
  }
  return std::nullopt;
}

bool selectedAll(const Element& field) {
  return waitUntil(kSelectionSeconds, [&] { return selectionCoversField(field) != false; });
}

// The pause after a write, then whether the field shows the value within the verification time.
bool showsSoon(const Element& field, const std::string& value) {
  sleepConnected(kAfterWrite);
  return waitUntil(
      kShowSeconds, [&] { return shows(field, value); }, kShowInterval);
}

// The last chance of a failed text write: the field shows the value within 2 s (an app that updates
// late). A failure of the wait counts as no.
bool showsLate(const Element& field, const std::string& value) {
  const std::string wanted = platform::trimWhiteSpace(value);
  const auto late = [&] {
    const std::optional<std::string> text = axString(field, "AXValue");
    return text && platform::canonicallyEqual(platform::trimWhiteSpace(*text), wanted);
  };
  try {
    return waitUntil(kLateSeconds, late, kLateInterval);
  } catch (const TolkaError&) {
  } catch (const AXDeadlineReached&) {
  }
  return false;
}

// Reads the control's value until it is the number or the verification time runs out: the value read
// last, none when none was read.
std::optional<AXAny> readBack(const Element& control, double number) {
  std::optional<AXAny> held;
  waitUntil(
      kShowSeconds,
      [&] {
        held = ax(control, "AXValue");
        return numberValue(held) == number;
      },
      kShowInterval);
  return held;
}

[[noreturn]] void refuseValue() { throw TolkaError{TolkaError::Kind::appCouldNot, kCouldNotSet}; }

// A slider or stepper keeps its own bounds and steps: the answer names the number it holds.
Json setNumber(const Element& control, double number) {
  if (!axSet(control, "AXValue", AXAny(number))) refuseValue();
  const std::optional<AXAny> held = readBack(control, number);
  if (numberValue(held) == number) return reply(kSet);
  const std::optional<std::string> shown = held ? rowNumber(*held) : std::nullopt;
  if (!shown) refuseValue();
  return reply("set to " + *shown + ", the nearest value this control takes.");
}

// A web page's checkbox may answer a value write and ignore it; its press toggles it.
Json setCheckbox(const Element& control, std::int64_t state) {
  if (!axSet(control, "AXValue", AXAny(state))) refuseValue();
  const double wanted = static_cast<double>(state);
  const auto shows = [&] { return numberValue(readBack(control, wanted)) == wanted; };
  if (shows() || (offers(control, "AXPress") && axDo(control, "AXPress") && shows())) return reply(kSet);
  refuseValue();
}

// A field that hides its text takes one direct write, unverified: no length, selection or read-back of
// it can be trusted, and an insert after the write would put the text in twice.
Json writeHidden(pid_t pid, const Element& field, const std::string& value) {
  if (writesTextByAX(pid) && axSettable(field, "AXValue") && axSet(field, "AXValue", value)) return reply(kSentText);
  throw TolkaError{kHiddenNotSet};
}

// Selects the whole text by writing the selection range, where the field offers it.
bool selectAllByRange(const Element& field, bool byAX, std::optional<long> length) {
  if (!byAX || !length || !axSettable(field, "AXSelectedTextRange")) return false;
  const AXAny all = platform::AXValueBox{platform::AXValueType::cfRange, platform::CFRange{0, *length}, true};
  return axSet(field, "AXSelectedTextRange", all) && selectedAll(field);
}

// The selection replaced by the value: written, or typed into the field holding keyboard focus (an empty
// value deletes the selection). False when the field refused the write.
bool replaceSelection(pid_t pid, const WindowInfo& window, const Element& field, const Element& app, bool selectable,
                      bool knownEmpty, const std::string& value) {
  if (selectable) return axSet(field, "AXSelectedText", value);
  if (!holdsFocus(field, app)) throw TolkaError{kFocusLeft};
  if (!value.empty()) {
    unicodeKeys(pid, window, value, field);
  } else if (!knownEmpty) {
    sendChord(pid, window, "backspace", {}, field);
  }
  return true;
}

// The choice, under the menu deadline.
Json choose(Driver& driver, pid_t pid, const WindowInfo& window, const Element& control, const std::string& value) {
  withMenuLookup([&] { driver.setChoice(pid, window, control, value); });
  return reply(kSet);
}

// The text branch, which gives a failed write a last look for an app that updates late.
Json setText(Driver& driver, pid_t pid, const WindowInfo& window, const Element& element,
             const std::optional<std::string>& role, const std::string& value) {
  if (axString(element, "AXSubrole") == "AXSecureTextField") return writeHidden(pid, element, value);
  try {
    return driver.writeText(pid, window, element, role, value);
  } catch (const TolkaError& error) {
    if (error.message == kStale || !showsLate(element, value)) throw;
    return reply(kSet);
  }
}

}  // namespace

Json Driver::setValue(const ToolCall& call) {
  const SetValueArguments arguments(call.arguments);
  if (!arguments.token) throw TolkaError{kChooseRow};
  if (!arguments.value) throw TolkaError{kGiveValue};
  const std::string& value = *arguments.value;
  const pid_t pid = call.pid;
  const auto [element, window] = snapshots.row(pid, *arguments.token);
  const std::optional<std::string> role = axString(element, "AXRole");
  showCursor(element, window, role && among(kTypingCueRoles, *role) ? AgentCursor::Cue::type : AgentCursor::Cue::point);
  if (typeInNameBox(*this, value, element, pid, window)) return reply(kNameBoxTyped);
  if (!role) return setText(*this, pid, window, element, role, value);
  if (*role == "AXComboBox" && axSettable(element, "AXValue")) {
    try {
      return writeText(pid, window, element, role, value);
    } catch (const TolkaError& error) {
      if (error.message != kStale && showsLate(element, value)) return reply(kSet);
    } catch (const AXDeadlineReached&) {
    }
    return choose(*this, pid, window, element, value);
  }
  if (*role == "AXComboBox" || *role == "AXPopUpButton" || *role == "AXMenuButton") {
    return choose(*this, pid, window, element, value);
  }
  if (among(kNumberRoles, *role)) {
    const std::optional<double> number = numberOf(value);
    if (!number) throw TolkaError{kGiveNumber};
    return setNumber(element, *number);
  }
  if (*role == "AXCheckBox") {
    const std::optional<std::int64_t> state = checkboxState(value);
    if (!state) throw TolkaError{kCheckedOrNot};
    return setCheckbox(element, *state);
  }
  return setText(*this, pid, window, element, role, value);
}

Json Driver::writeText(pid_t pid, const WindowInfo& window, const Element& element,
                       const std::optional<std::string>& role, const std::string& value) {
  const bool byAX = writesTextByAX(pid);
  if (byAX && axSettable(element, "AXValue") && axSet(element, "AXValue", value) && showsSoon(element, value)) {
    return reply(kSet);
  }
  if (!byAX && typeInCalcCell(*this, value, element, pid, window))
    return reply(kCellHolds, Json{{"cell_editor_window", window.id}});
  axSet(element, "AXFocused", AXAny(true));
  const bool selectable = byAX && axSettable(element, "AXSelectedText");
  const auto read = axAttributes(element, {"AXValue", "AXNumberOfCharacters", "AXSelectedTextRange"});
  const std::optional<long> length = textLength(read);
  const bool editable = (role && among(kTextRoles, *role)) || read.contains("AXSelectedTextRange") ||
                        read.contains("AXNumberOfCharacters");
  const Element app = appElement(pid);
  if (!editable && !selectable) throw TolkaError{TolkaError::Kind::appCouldNot, kNotReplaceable};
  if (!selectable) {
    makeKey(pid, window, KeyFocus::given);
    focusRow(element, app);
    // A cell shows its entry until the edit is committed, so what it shows proves nothing yet.
    if (typeInFocusedCell(*this, value, element, pid, window))
      return reply(kCellHolds, Json{{"cell_editor_window", window.id}});
  }
  if (!selectAllByRange(element, byAX, length)) {
    if (selectable) {
      makeKey(pid, window, KeyFocus::given);
      focusRow(element, app);
    }
    sendChord(pid, window, "a", {"cmd"}, element);
    if (!selectedAll(element)) {
      if (showsSoon(element, value)) return reply(kSet);
      throw TolkaError{kNotAllSelected};
    }
  }
  if (replaceSelection(pid, window, element, app, selectable, length == 0, value) && showsSoon(element, value)) {
    return reply(kSet);
  }
  throw TolkaError{"the field did not keep \"" + value + "\"; it shows \"" + shownText(element) +
                   "\". Click it and type the text instead."};
}

}  // namespace tolka
