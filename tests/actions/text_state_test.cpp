/*
 * Checks how typed text is judged to have arrived, by comparing the state of a text field before
 * typing with the states read afterwards. The tables build TextState values in which any part may
 * be absent, and feed them in order to one DeliveryCheck, which answers confirmed, changed or
 * unchanged. What the first state shows decides the rule: an exact expected value where it can be
 * worked out, otherwise weaker signs such as the text appearing, the caret moving or the length
 * growing. Offsets and lengths are in UTF-16 units throughout. The remaining tests cover the
 * expected value itself, equality of states, and texts with line breaks or tabs.
 */
#include "actions/text_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolka {
namespace {

using Delivery = TextState::Delivery;
using platform::CFRange;

// An omitted part means that the field does not show it, which differs from showing an empty one:
// shows("") has a value, shows(std::nullopt) has none.
TextState shows(std::optional<std::string> value, std::optional<CFRange> selection = std::nullopt,
                std::optional<std::string> selectedText = std::nullopt, std::optional<long> length = std::nullopt) {
  return {std::move(value), selection, std::move(selectedText), length};
}
TextState caretOnly(long location) { return shows(std::nullopt, CFRange{location, 0}); }
TextState lengthOnly(long length, std::optional<CFRange> selection = std::nullopt,
                     std::optional<std::string> selectedText = std::nullopt) {
  return shows(std::nullopt, selection, std::move(selectedText), length);
}

// The verdict after the reads, the way the reading loop reaches it: the first confirming read ends it.
Delivery verdict(const TextState& before, const std::string& text, const std::vector<TextState>& reads) {
  // One check lives through all the reads because it has to remember a change: a field that
  // changes and then returns to its first state ends as changed, not unchanged.
  DeliveryCheck check(before, text);
  for (const TextState& now : reads) {
    if (check.confirms(now)) return Delivery::confirmed;
  }
  return check.unconfirmed();
}

TEST(TextStateDelivery, EachRuleConfirmsOnlyWhatItShouldAndTheRestIsChangedOrUnchanged) {
  struct Case {
    const char* what;
    TextState before;
    std::string text;
    std::vector<TextState> reads;
    Delivery verdict;
  };
  // In "a\U0001F600b" the emoji takes two units, so caret 3 stands just before the b. For lengths,
  // 5 units with 2 selected and 1 typed must give 5 - 2 + 1 = 4. The negative base shows the limit
  // of that sum: 1 - 3 + 1 = -1 matches the read, but a selection longer than the text makes it
  // meaningless, so it does not confirm.
  const std::vector<Case> cases = {
      // The expected value: the selection replaced by the text, in UTF-16 offsets.
      {"caret at the end", shows("ab", CFRange{2, 0}), "c", {shows("abc", CFRange{3, 0})}, Delivery::confirmed},
      {"selection replaced", shows("hello world", CFRange{6, 5}), "there", {shows("hello there")}, Delivery::confirmed},
      {"after a surrogate pair",
       shows("a\U0001F600b", CFRange{3, 0}),
       "\u00e9",
       {shows("a\U0001F600\u00e9b")},
       Delivery::confirmed},
      {"the pair typed", shows("ab", CFRange{1, 0}), "\U0001F600", {shows("a\U0001F600b")}, Delivery::confirmed},
      {"decomposed reads as composed",
       shows("caf", CFRange{3, 0}),
       "\u00e9",
       {shows("cafe\u0301")},
       Delivery::confirmed},
      {"a ZWJ sequence",
       shows("", CFRange{0, 0}),
       "\U0001F469\u200D\U0001F4BB",
       {shows("\U0001F469\u200D\U0001F4BB")},
       Delivery::confirmed},
      {"the expected value late",
       shows("ab", CFRange{2, 0}),
       "cd",
       {shows("ab", CFRange{2, 0}), shows("abc", CFRange{3, 0}), shows("abcd", CFRange{4, 0})},
       Delivery::confirmed},
      {"typed at the wrong place", shows("ab", CFRange{2, 0}), "c", {shows("cab", CFRange{1, 0})}, Delivery::changed},
      {"the caret moved by n with a value",
       shows("ab", CFRange{2, 0}),
       "c",
       {shows("ab", CFRange{3, 0})},
       Delivery::changed},
      {"an autocompleted value",
       shows("ne", CFRange{2, 0}),
       "w",
       {shows("new york", CFRange{3, 5})},
       Delivery::changed},
      {"a selection past the value", shows("ab", CFRange{1, 5}), "c", {shows("abc")}, Delivery::confirmed},
      {"a selection splitting a pair",
       shows("\U0001F600", CFRange{1, 0}),
       "c",
       {shows("\U0001F600c")},
       Delivery::confirmed},
      // The selection already held the text.
      {"selected text already the text", shows("x y", std::nullopt, "y"), "y", {shows("x y")}, Delivery::confirmed},
      {"selected text, value gone", shows("x y", std::nullopt, "y"), "y", {shows(std::nullopt)}, Delivery::changed},
      // Contains: only without an expected value.
      {"contains, no caret shown", shows("ab"), "c", {shows("abc")}, Delivery::confirmed},
      {"contains, no value before", lengthOnly(2), "c", {shows("c")}, Delivery::confirmed},
      {"contains, value the same", shows("abc"), "c", {shows("abc")}, Delivery::unchanged},
      {"contains, text not there", shows("ab"), "c", {shows("abd")}, Delivery::changed},
      // The caret moved by the text's UTF-16 length, without an expected value.
      {"caret plus n", caretOnly(2), "c", {caretOnly(3)}, Delivery::confirmed},
      {"caret plus a pair", caretOnly(2), "\U0001F600", {caretOnly(3), caretOnly(4)}, Delivery::confirmed},
      {"caret plus one for a pair", caretOnly(2), "\U0001F600", {caretOnly(3)}, Delivery::changed},
      {"caret with a selection after", caretOnly(2), "c", {shows(std::nullopt, CFRange{3, 1})}, Delivery::changed},
      // The length grew by n over the part the selection replaced.
      {"length over a selection", lengthOnly(5, CFRange{1, 2}), "x", {lengthOnly(4)}, Delivery::confirmed},
      {"length over the selected text", lengthOnly(5, std::nullopt, "ab"), "x", {lengthOnly(4)}, Delivery::confirmed},
      {"length without either", lengthOnly(5), "x", {lengthOnly(6)}, Delivery::changed},
      {"length by another amount", lengthOnly(5, CFRange{1, 0}), "x", {lengthOnly(7)}, Delivery::changed},
      {"a negative base", lengthOnly(1, CFRange{0, 3}), "x", {lengthOnly(-1)}, Delivery::changed},
      // Nothing confirmed.
      {"never changed", shows("ab", CFRange{2, 0}), "c", std::vector<TextState>(15, shows("ab", CFRange{2, 0})),
       Delivery::unchanged},
      {"changed and changed back",
       shows("ab", CFRange{2, 0}),
       "c",
       {shows("ab", CFRange{1, 0}), shows("ab", CFRange{2, 0})},
       Delivery::changed},
      {"nothing shown at all", shows(std::nullopt), "c", {shows(std::nullopt)}, Delivery::unchanged},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure, which would otherwise show only the two verdicts.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(verdict(c.before, c.text, c.reads), c.verdict);
  }
}

TEST(TextStateDelivery, TheExpectedValueReplacesTheSelectionWhenItLiesInsideTheValue) {
  struct Case {
    TextState before;
    std::optional<std::string> expected;
  };
  // The range 1, 2 covers exactly the emoji's two units, which gives "aXb". The range 2, 1 starts
  // at the end of "ab" but reaches 3, past its length of 2, so there is no expected value. Without
  // a selection or a value there is none either.
  const std::vector<Case> cases = {
      {shows("ab", CFRange{0, 2}), "X"},
      {shows("a\U0001F600b", CFRange{1, 2}), "aXb"},
      {shows("ab", CFRange{2, 1}), std::nullopt},
      {shows("ab"), std::nullopt},
      {caretOnly(0), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeliveryCheck(c.before, "X").expected(), c.expected);
  }
}

TEST(TextStateDelivery, StatesCompareFieldwiseWithValuesAsCanonicalEquivalents) {
  // A single accented letter and a plain letter with a combining accent are different bytes but
  // the same text, and must compare equal.
  EXPECT_EQ(shows("caf\u00e9"), shows("cafe\u0301"));
  EXPECT_EQ(shows(std::nullopt), shows(std::nullopt));
  // A field that shows an empty value is not the same as one that shows no value.
  EXPECT_FALSE(shows("") == shows(std::nullopt));
  EXPECT_FALSE(shows("a", CFRange{1, 0}) == shows("a", CFRange{0, 0}));
  EXPECT_FALSE(lengthOnly(1) == lengthOnly(2));
  EXPECT_FALSE(shows("a", std::nullopt, "a") == shows("a", std::nullopt, "b"));
}

TEST(TextStateDelivery, LineBreaksAndTabsAreCommands) {
  // Each kind of break is found on its own and at any place, including a lone carriage return at
  // the end.
  for (const std::string text : {"a\nb", "a\r\nb", "\t", "x\r"}) EXPECT_TRUE(hasBreakOrTab(text)) << text;
  for (const std::string text : {"a b", ""}) EXPECT_FALSE(hasBreakOrTab(text)) << text;
}

}  // namespace
}  // namespace tolka
