// What a text field shows of its text, read in one request, and the verdict on keys typed into it: the
// rules that tell a confirmed insertion from a doubtful one are a pure function of the state before and
// the states read after, so that the reading loop only feeds them.
#pragma once

#include <optional>
#include <string>

#include "platform/ax.h"

namespace tolka {

// Two texts read from a field compare as canonical equivalents; two absent ones are the same.
bool same(const std::optional<std::string>& a, const std::optional<std::string>& b);

struct TextState {
  std::optional<std::string> value;
  std::optional<platform::CFRange> selection;  // UTF-16 offsets; none when negative
  std::optional<std::string> selectedText;
  std::optional<long> length;  // UTF-16 units

  // Values compare as canonical equivalents.
  friend bool operator==(const TextState& a, const TextState& b);

  // Throws the batch read's failure.
  static TextState of(const platform::Element& field);

  enum class Delivery { confirmed, changed, unchanged };
  // Reads the field up to 15 times, 0.035 s apart, until the keys are seen to have landed; throws.
  Delivery delivery(const platform::Element& field, const std::string& text) const;
};

// The rules applied to each state read after typing `text` into a field that showed `before`.
class DeliveryCheck {
 public:
  DeliveryCheck(TextState before, std::string text);

  // Whether `now` confirms the insertion; otherwise notes whether it differs from the state before.
  bool confirms(const TextState& now);
  // The verdict once no read confirmed it.
  TextState::Delivery unconfirmed() const {
    return differed_ ? TextState::Delivery::changed : TextState::Delivery::unchanged;
  }
  // The value the field should show: its value with the selection replaced by the text.
  const std::optional<std::string>& expected() const { return expected_; }

 private:
  bool lengthRule(const TextState& now) const;

  TextState before_;
  std::string text_;
  long units_;
  std::optional<std::string> expected_;
  bool differed_ = false;
};

// Whether `text` holds a line break or a tab, which fields take as commands rather than text.
bool hasBreakOrTab(const std::string& text);
// Canonical containment of `part` in `text`.
bool containsText(const std::string& text, const std::string& part);

// Whether the element's parent, grandparent or great-grandparent is a table; throws read failures.
bool isCell(const platform::Element& element);

}  // namespace tolka
