/*
 * Reads a field's text attributes in one batch and judges, by comparing the state before typing
 * with states polled afterwards, whether the typed text landed. TextState::delivery feeds each
 * fresh read to one DeliveryCheck, stops at the first that confirms, and otherwise reports whether
 * a read ever differed. An exact expected value is the strongest test; caret position, containment
 * and length count only when that value could not be computed.
 */
#include "actions/text_state.h"

#include <utility>
#include <vector>

#include "accessibility/ax_calls.h"
#include "base/connection.h"
#include "platform/text.h"

namespace tolka {

namespace {

constexpr int kReads = 15;
constexpr double kReadInterval = 0.035;

bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return platform::canonicallyEqual(*a, *b);
}

// Refusing negative bounds here lets replaced() cast location and length to unsigned sizes.
std::optional<platform::CFRange> rangeOf(const platform::AXAny* value) {
  const auto* box = value ? value->get<platform::AXValueBox>() : nullptr;
  if (!box || box->type != platform::AXValueType::cfRange || !box->readable) return std::nullopt;
  const auto* range = std::get_if<platform::CFRange>(&box->payload);
  if (!range || range->location < 0 || range->length < 0) return std::nullopt;
  return *range;
}

std::optional<std::string> stringOf(const platform::AXAny* value) {
  const auto* text = value ? value->get<std::string>() : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The value with its selection replaced by the text; none when the selection does not lie inside it.
std::optional<std::string> replaced(const TextState& before, const std::string& text) {
  if (!before.value || !before.selection) return std::nullopt;
  const std::string& value = *before.value;
  // The selection counts UTF-16 units but the string holds UTF-8 bytes. In "héllo" with a
  // precomposed é, selection {1, 1} becomes byte offset 1, length 2, so typing "a" gives "hallo".
  const auto bytes = platform::utf8Range(value, static_cast<std::size_t>(before.selection->location),
                                         static_cast<std::size_t>(before.selection->length));
  if (!bytes) return std::nullopt;
  return value.substr(0, bytes->offset) + text + value.substr(bytes->offset + bytes->length);
}

}  // namespace

bool operator==(const TextState& a, const TextState& b) {
  return same(a.value, b.value) && a.selection == b.selection && same(a.selectedText, b.selectedText) &&
         a.length == b.length;
}

TextState TextState::of(const platform::Element& field) {
  const auto read = axAttributes(field, {"AXValue", "AXSelectedTextRange", "AXSelectedText", "AXNumberOfCharacters"});
  auto at = [&](const char* name) {
    const auto found = read.find(name);
    return found == read.end() ? nullptr : &found->second;
  };
  TextState state;
  state.value = stringOf(at("AXValue"));
  state.selection = rangeOf(at("AXSelectedTextRange"));
  state.selectedText = stringOf(at("AXSelectedText"));
  if (const auto* count = at("AXNumberOfCharacters"); count && count->get<std::int64_t>()) {
    state.length = static_cast<long>(*count->get<std::int64_t>());
  }
  return state;
}

TextState::Delivery TextState::delivery(const platform::Element& field, const std::string& text) const {
  DeliveryCheck check(*this, text);
  // The first read comes at once, so an unconfirmed delivery sleeps 14 times, about 0.49 s in all.
  for (int read = 0; read < kReads; ++read) {
    if (read > 0) sleepConnected(kReadInterval);
    if (check.confirms(TextState::of(field))) return Delivery::confirmed;
  }
  return check.unconfirmed();
}

// Members initialise in declaration order, so units_ and expected_ must stay declared after
// before_ and text_, whose parameters are already moved from.
DeliveryCheck::DeliveryCheck(TextState before, std::string text)
    : before_(std::move(before)),
      text_(std::move(text)),
      units_(static_cast<long>(platform::utf16Length(text_))),
      expected_(replaced(before_, text_)) {}

bool DeliveryCheck::confirms(const TextState& now) {
  if (expected_ && same(now.value, expected_)) return true;
  // Typing over a selection that already equals the text leaves the value unchanged, which counts
  // as landed even without a selection range.
  if (before_.selectedText && same(before_.selectedText, text_) && before_.value && same(now.value, before_.value)) {
    return true;
  }
  if (!expected_) {
    if (now.value && !same(now.value, before_.value) && containsText(*now.value, text_)) return true;
    // The caret must sit right after the insertion: selection {3, 2} and 4 typed units need {7,
    // 0}.
    if (before_.selection && now.selection && now.selection->length == 0 &&
        now.selection->location == before_.selection->location + units_) {
      return true;
    }
    if (lengthRule(now)) return true;
  }
  // This sticks: one differing read gives the verdict changed even if later reads match the old
  // state again.
  if (!(now == before_)) differed_ = true;
  return false;
}

bool DeliveryCheck::lengthRule(const TextState& now) const {
  // Equal lengths cannot tell a same-size replacement from no change, so they confirm nothing.
  if (!before_.length || !now.length || *before_.length == *now.length) return false;
  long replacedUnits = 0;
  if (before_.selection) {
    replacedUnits = before_.selection->length;
  } else if (before_.selectedText) {
    replacedUnits = static_cast<long>(platform::utf16Length(*before_.selectedText));
  } else {
    return false;
  }
  // With length 10, 4 units replaced and 6 typed, base is 6 and a new length of 12 confirms. A
  // negative base means the reads contradict each other.
  const long base = *before_.length - replacedUnits;
  return base >= 0 && *now.length - base == units_;
}

bool hasBreakOrTab(const std::string& text) { return text.find_first_of("\n\r\t") != std::string::npos; }

bool containsText(const std::string& text, const std::string& part) {
  return platform::nfc(text).find(platform::nfc(part)) != std::string::npos;
}

bool isCell(const platform::Element& element) {
  std::optional<platform::Element> at = element;
  for (int up = 0; up < 3; ++up) {
    at = axElement(*at, "AXParent");
    if (!at) return false;
    if (axString(*at, "AXRole") == "AXTable") return true;
  }
  return false;
}

}  // namespace tolka
