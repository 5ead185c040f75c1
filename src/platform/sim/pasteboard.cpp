/*
 * Serves the simulated boards and items: a platform call goes through serve, which runs the hooks
 * set for it, does the work and journals it under the world's mutex, then runs the hooks that
 * follow. A board belongs to this process while the count stored at its last clearContents or
 * declareTypes still equals the board's change count, so another application's copy takes the
 * board away just by raising the count. Items made here gather data first and reach a board
 * through writeObjects; items read from a board are snapshots stamped with the count they were
 * listed at.
 */
#include "platform/sim/pasteboard.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sim/state.h"

namespace tolka::sim {

namespace {

// An NSPasteboardItem as the model holds it: one of a board's, listed at a change count, or one this
// process made (no board) and, once written, no longer its to change.
struct SimItem final : platform::PasteboardItemObject {
  // Stays empty for an item from newItem, while pasteboardItems fills in the board's name; ours()
  // tells the two apart by this alone.
  std::string board;
  // Compared with the board's current count when data is read; it means nothing for an item made
  // here.
  std::int64_t listedAt = 0;
  ItemContents contents;
  // Set by writeObjects and not cleared again, so an item can be written once; its data can still
  // be read afterwards.
  bool written = false;
  bool ours() const { return board.empty(); }
};

// A null item fails the cast as well and throws. Within serve the exception passes the journal
// step, so such a call leaves no entry and its after hooks are not counted.
SimItem& simItem(const platform::PasteboardItem& item) {
  auto* sim = dynamic_cast<SimItem*>(item.get());
  if (sim == nullptr) throw std::invalid_argument("not a pasteboard item of the simulated Mac");
  return *sim;
}

// Answers a pointer into the vector, which a later push_back may invalidate, so use it at once. If
// a type occurs twice, the first one counts.
Representation* find(ItemContents& item, const std::string& type) {
  const auto found = std::find_if(item.begin(), item.end(), [&](const Representation& r) { return r.type == type; });
  return found == item.end() ? nullptr : &*found;
}

// Replaces data in place so that a type keeps its position in the item's order; a new type goes
// last.
void put(ItemContents& item, const std::string& type, platform::Bytes data) {
  if (Representation* existing = find(item, type)) {
    existing->data = std::move(data);
  } else {
    item.push_back({type, std::move(data)});
  }
}

}  // namespace

Representation textAs(std::string type, std::string_view text) {
  return {std::move(type), platform::Bytes(text.begin(), text.end())};
}

ItemContents concealed(std::string_view password) {
  return {textAs(kPlainTextType, password), textAs(kConcealedType, "")};
}

Pasteboards::Pasteboards(World::State& state) : s_(state) { platform::installPasteboards(this); }

Pasteboards::~Pasteboards() { platform::installPasteboards(nullptr); }

// Makes a missing board with count 0 and no items. The const readers use find instead, so looking
// at a board does not create it.
Pasteboards::Board& Pasteboards::board(const std::string& name) { return boards_[name]; }

// Counts down the matching hooks and hands over those that reach zero, in the order they were set.
// A hook set with nth 3 drops to 2, then 1, and is due on the third call. The actions are moved
// out instead of run here because the caller holds the mutex.
std::vector<Work> Pasteboards::due(bool before, BoardCall call) {
  std::vector<Work> due;
  for (auto it = hooks_.begin(); it != hooks_.end();) {
    // The decrement stands last so that short-circuiting leaves hooks of other calls, or of the
    // other side, uncounted.
    if (it->before == before && it->call == call && --it->remaining == 0) {
      due.push_back(std::move(it->action));
      it = hooks_.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

// Uses up one planned failure when it answers true. The writers therefore ask it last: a write
// refused for lack of ownership does not spend a failure.
bool Pasteboards::failing(BoardCall call) {
  const auto found = failures_.find(call);
  if (found == failures_.end() || found->second == 0) return false;
  --found->second;
  return true;
}

// Runs after the body, so a clearContents on a board at 4 is journaled with 5. A call on an item
// made here names no board and is recorded with count 0, without creating a board.
void Pasteboards::journal(BoardCall call, const Outcome& outcome, pid_t pid) {
  const std::int64_t count = outcome.board.empty() ? 0 : board(outcome.board).changeCount;
  s_.journal.add(PasteboardCall{platform::uptime(), call, outcome.board, pid, outcome.type, count, outcome.answered});
}

// Hooks run with the mutex released because they may call back in, for example to copy, which
// locks it again. A before hook can change the board, so the body must look its state up afresh.
// An after hook that a before hook sets with nth 1 fires on this same call.
template <class Body>
auto Pasteboards::serve(BoardCall call, Body body) {
  std::vector<Work> hooks;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    hooks = due(true, call);
  }
  for (Work& hook : hooks) hook();
  Outcome outcome;
  // The answer is fixed before the after hooks run: if one of them copies onto a board at 3,
  // changeCount still returns 3 while the board is at 4.
  auto result = [&] {
    std::lock_guard<std::mutex> guard(s_.mutex);
    auto answer = body(outcome);
    journal(call, outcome, platform::processIdentifier());
    hooks = due(false, call);
    return answer;
  }();
  for (Work& hook : hooks) hook();
  return result;
}

std::int64_t Pasteboards::copy(pid_t pid, std::vector<ItemContents> items, const std::string& name) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  return copyHeld(pid, std::move(items), name);
}

std::int64_t Pasteboards::copyHeld(pid_t pid, std::vector<ItemContents> items, const std::string& name) {
  Board& b = board(name);
  // Raising the count without touching ownedAt ends this process's ownership: after a
  // clearContents leaves both at 5, the count becomes 6 and later writes are refused.
  ++b.changeCount;
  b.items = std::move(items);
  journal(BoardCall::copy, {name, "", true}, pid);
  return b.changeCount;
}

// Stops at the first item, unlike stringForType, which goes on to later ones. It runs no hooks and
// leaves no journal entry.
std::optional<std::string> Pasteboards::textHeld(const std::string& name) {
  Board& b = board(name);
  if (b.items.empty()) return std::nullopt;
  Representation* text = find(b.items.front(), kPlainTextType);
  if (!text || !text->data) return std::nullopt;
  return std::string(text->data->begin(), text->data->end());
}

std::vector<ItemContents> Pasteboards::contents(const std::string& name) const {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const auto found = boards_.find(name);
  return found == boards_.end() ? std::vector<ItemContents>{} : found->second.items;
}

std::int64_t Pasteboards::count(const std::string& name) const {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const auto found = boards_.find(name);
  return found == boards_.end() ? 0 : found->second.changeCount;
}

std::vector<PasteboardCall> Pasteboards::calls() const {
  std::lock_guard<std::mutex> guard(s_.mutex);
  std::vector<PasteboardCall> calls;
  for (const JournalEntry& entry : s_.journal.entries()) {
    if (const auto* call = std::get_if<PasteboardCall>(&entry)) calls.push_back(*call);
  }
  return calls;
}

void Pasteboards::fail(BoardCall call, int times) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  // Replaces what is left of an earlier plan instead of adding to it; 0 cancels it.
  failures_[call] = times;
}

void Pasteboards::before(BoardCall call, int nth, Work action) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  hooks_.push_back({true, call, nth, std::move(action)});
}

void Pasteboards::after(BoardCall call, int nth, Work action) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  hooks_.push_back({false, call, nth, std::move(action)});
}

std::int64_t Pasteboards::changeCount(const platform::Pasteboard& pasteboard) {
  return serve(BoardCall::changeCount, [&](Outcome& outcome) {
    outcome.board = pasteboard.name;
    return board(pasteboard.name).changeCount;
  });
}

std::optional<std::vector<platform::PasteboardItem>> Pasteboards::pasteboardItems(
    const platform::Pasteboard& pasteboard) {
  return serve(BoardCall::pasteboardItems, [&](Outcome& outcome) {
    outcome.board = pasteboard.name;
    std::optional<std::vector<platform::PasteboardItem>> items;
    if (failing(BoardCall::pasteboardItems)) {
      outcome.answered = false;
      return items;
    }
    const Board& b = board(pasteboard.name);
    // From here the result is present even for a board without items, which tells an empty board
    // from a failed listing.
    items.emplace();
    for (const ItemContents& contents : b.items) {
      auto item = std::make_shared<SimItem>();
      item->board = pasteboard.name;
      item->listedAt = b.changeCount;
      // A copy: setString does not raise the count, so an item listed before it still counts as
      // current but shows the data it was listed with.
      item->contents = contents;
      items->push_back(std::move(item));
    }
    return items;
  });
}

std::vector<std::string> Pasteboards::types(const platform::PasteboardItem& item) {
  return serve(BoardCall::types, [&](Outcome& outcome) {
    const SimItem& sim = simItem(item);
    outcome.board = sim.board;
    std::vector<std::string> types;
    for (const Representation& r : sim.contents) types.push_back(r.type);
    return types;
  });
}

std::optional<platform::Bytes> Pasteboards::dataForType(const platform::PasteboardItem& item, const std::string& type) {
  return serve(BoardCall::dataForType, [&](Outcome& outcome) {
    SimItem& sim = simItem(item);
    outcome.board = sim.board;
    outcome.type = type;
    std::optional<platform::Bytes> data;
    const Representation* r = find(sim.contents, type);
    const bool current = sim.ours() || board(sim.board).changeCount == sim.listedAt;
    if (r != nullptr && current) data = r->data;
    outcome.answered = data.has_value();
    return data;
  });
}

platform::PasteboardItem Pasteboards::newItem() {
  return serve(BoardCall::newItem, [](Outcome&) -> platform::PasteboardItem { return std::make_shared<SimItem>(); });
}

bool Pasteboards::setDataForType(const platform::PasteboardItem& item, const platform::Bytes& data,
                                 const std::string& type) {
  return serve(BoardCall::setDataForType, [&](Outcome& outcome) {
    SimItem& sim = simItem(item);
    outcome.board = sim.board;
    outcome.type = type;
    outcome.answered = sim.ours() && !sim.written && !failing(BoardCall::setDataForType);
    if (outcome.answered) put(sim.contents, type, data);
    return outcome.answered;
  });
}

std::int64_t Pasteboards::declareTypes(const platform::Pasteboard& pasteboard, const std::vector<std::string>& types) {
  return serve(BoardCall::declareTypes, [&](Outcome& outcome) {
    outcome.board = pasteboard.name;
    Board& b = board(pasteboard.name);
    ItemContents promised;
    for (const std::string& type : types) promised.push_back({type, std::nullopt});
    b.items = {std::move(promised)};
    // Storing the raised count is what takes ownership: from 3, both become 4.
    b.ownedAt = ++b.changeCount;
    return b.changeCount;
  });
}

bool Pasteboards::setString(const platform::Pasteboard& pasteboard, const std::string& text, const std::string& type) {
  return serve(BoardCall::setString, [&](Outcome& outcome) {
    outcome.board = pasteboard.name;
    outcome.type = type;
    Board& b = board(pasteboard.name);
    // A board this process never took has no ownedAt, so writing is refused even at count 0.
    outcome.answered = b.ownedByUs() && !failing(BoardCall::setString);
    if (outcome.answered) {
      if (b.items.empty()) b.items.emplace_back();
      put(b.items.front(), type, platform::Bytes(text.begin(), text.end()));
    }
    return outcome.answered;
  });
}

std::int64_t Pasteboards::clearContents(const platform::Pasteboard& pasteboard) {
  return serve(BoardCall::clearContents, [&](Outcome& outcome) {
    outcome.board = pasteboard.name;
    Board& b = board(pasteboard.name);
    b.items.clear();
    b.ownedAt = ++b.changeCount;
    return b.changeCount;
  });
}

bool Pasteboards::writeObjects(const platform::Pasteboard& pasteboard,
                               const std::vector<platform::PasteboardItem>& items) {
  return serve(BoardCall::writeObjects, [&](Outcome& outcome) {
    outcome.board = pasteboard.name;
    Board& b = board(pasteboard.name);
    // Checks the whole list before anything is written, so one unfit item leaves the board and the
    // other items untouched. An empty list passes.
    const bool writable = std::all_of(items.begin(), items.end(), [](const platform::PasteboardItem& item) {
      const SimItem& sim = simItem(item);
      return sim.ours() && !sim.written;
    });
    outcome.answered = writable && b.ownedByUs() && !failing(BoardCall::writeObjects);
    if (!outcome.answered) return false;
    for (const platform::PasteboardItem& item : items) {
      SimItem& sim = simItem(item);
      sim.written = true;
      b.items.push_back(sim.contents);
    }
    return true;
  });
}

std::optional<std::string> Pasteboards::stringForType(const platform::Pasteboard& pasteboard, const std::string& type) {
  return serve(BoardCall::stringForType, [&](Outcome& outcome) {
    outcome.board = pasteboard.name;
    outcome.type = type;
    std::optional<std::string> text;
    for (ItemContents& item : board(pasteboard.name).items) {
      const Representation* r = find(item, type);
      // The first item that has the type decides: if its data is only promised, the answer is none
      // even when a later item has some.
      if (r == nullptr) continue;
      if (r->data) text.emplace(r->data->begin(), r->data->end());
      break;
    }
    outcome.answered = text.has_value();
    return text;
  });
}

}  // namespace tolka::sim
