// Choosing in pop-ups, menu buttons and combo boxes: the items a control's menu showed, kept for the next
// choice on the same control, and the one test of whether a control shows a choice.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ax.h"
#include "platform/text.h"

namespace tolka {

// Per control, the titled items its menu showed the last time it was opened with a choice.
template <class Key, class Item, class Hash = std::hash<Key>>
struct KeptChoices {
  // Beyond this many controls the store starts afresh.
  static constexpr std::size_t kMostControls = 64;

  struct Kept {
    std::string title;
    Item item;
  };

  std::unordered_map<Key, std::vector<Kept>, Hash> byControl;

  void keep(const Key& key, std::vector<Kept> items) {
    if (byControl.size() >= kMostControls) byControl.clear();
    byControl[key] = std::move(items);
  }

  void forget(const Key& key) { byControl.erase(key); }

  // The item of the one entry titled so, ignoring case; none when there is none or more than one.
  std::optional<Item> item(const Key& key, const std::string& title) const {
    const auto found = byControl.find(key);
    if (found == byControl.end()) return std::nullopt;
    std::optional<Item> match;
    for (const Kept& kept : found->second) {
      if (!platform::equalIgnoringCase(kept.title, title)) continue;
      if (match) return std::nullopt;
      match = kept.item;
    }
    return match;
  }
};

using ElementChoices = KeptChoices<platform::Element, platform::Element, platform::ElementHash>;

// Whether the control shows the choice titled `title`: by its value (a text, or an element with a title),
// else by the item's own mark. Failures of the value's reads pass on.
bool showsChoice(const platform::Element& control, const std::string& title,
                 const std::optional<platform::Element>& item);

}  // namespace tolka
