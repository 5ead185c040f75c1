/*
 * Holds the journal's entries in one vector and gives them back whole or by kind. Entries are
 * appended only while recording, and a Request can be completed later through its index and the
 * generation it was added in. The journal has no lock of its own: World's methods take the state
 * mutex around it and return copies.
 */
#include "platform/sim/journal.h"

// GCC 12 at -O3 takes the moves of a JournalEntry for reads of the alternatives it does not hold and
// warns that they may be uninitialized; every alternative's members have initializers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>

#include "platform/sim/backends.h"
#include "platform/sim/events.h"

namespace tolka::sim {

namespace {

std::vector<std::string> split(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = names.find(',', start);
    // For the last name comma is npos, and substr cuts the huge count off at the end of the
    // string. An empty string gives one empty name.
    out.push_back(names.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

bool operator==(const Request& a, const Request& b) {
  return a.call == b.call && a.element == b.element && a.name == b.name && a.timeout == b.timeout &&
         a.prepared == b.prepared && a.time == b.time && a.end == b.end && a.code == b.code;
}

void Journal::record(bool on) {
  recording_ = on;
  entries_ = {};
  lastOrder_ = {};
  // Switching recording either way empties the journal, so indices handed out before must stop
  // matching.
  ++generation_;
}

std::optional<std::size_t> Journal::add(JournalEntry entry) {
  if (!recording_) return std::nullopt;
  entries_.push_back(std::move(entry));
  return entries_.size() - 1;
}

Request* Journal::request(std::optional<std::size_t> index, std::uint64_t generation) {
  // After a clear the same index may hold a different entry, so the generation must match too. The
  // pointer lasts only until the vector next grows or is cleared.
  if (!index || generation != generation_ || *index >= entries_.size()) return nullptr;
  return std::get_if<Request>(&entries_[*index]);
}

void Journal::clearRequests() {
  std::erase_if(entries_, [](const JournalEntry& e) { return std::holds_alternative<Request>(e); });
  // Erasing shifts the entries that stood behind a request, so every index given out earlier is
  // now stale.
  ++generation_;
}

void World::State::journalOrder() {
  // Reads the order and the journal without locking, so the caller must hold the state mutex.
  if (!journal.recording() || journal.lastOrder() == order) return;
  journal.lastOrder() = order;
  journal.add(WindowOrder{platform::uptime(), order});
}

void World::record(bool on) {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->journal.record(on);
  }
  events_->keepPosted(on);
}

std::vector<JournalEntry> World::journal() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->journal.entries();
}

std::vector<Request> World::requests() const {
  std::vector<Request> found;
  std::lock_guard<std::mutex> guard(state_->mutex);
  for (const JournalEntry& entry : state_->journal.entries()) {
    if (const auto* r = std::get_if<Request>(&entry)) found.push_back(*r);
  }
  return found;
}

std::vector<Request> World::requests(Match match) const {
  std::vector<Request> found;
  // The other overload takes the mutex, which is not recursive, so it must not be held here.
  for (const Request& r : requests()) {
    if (match.call && *match.call != r.call) continue;
    if (match.name) {
      const auto names = split(r.name);
      // Whole names are compared: AXMain is found in "AXRole,AXMain" but not in "AXMainWindow".
      if (std::find(names.begin(), names.end(), *match.name) == names.end()) continue;
    }
    found.push_back(r);
  }
  return found;
}

std::vector<Notice> World::notices() const {
  std::vector<Notice> found;
  std::lock_guard<std::mutex> guard(state_->mutex);
  for (const JournalEntry& entry : state_->journal.entries()) {
    if (const auto* n = std::get_if<Notice>(&entry)) found.push_back(*n);
  }
  return found;
}

std::vector<EventPassage> World::eventPassages() const {
  std::vector<EventPassage> found;
  std::lock_guard<std::mutex> guard(state_->mutex);
  for (const JournalEntry& entry : state_->journal.entries()) {
    if (const auto* e = std::get_if<EventPassage>(&entry)) found.push_back(*e);
  }
  return found;
}

void World::clearRequests() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->journal.clearRequests();
}

}  // namespace tolka::sim
