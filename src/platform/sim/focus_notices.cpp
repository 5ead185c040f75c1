// The window server's focus notices: for each move of the keyboard focus from one application to
// another, a loss to the one that had it and a gain to the one that takes it, each through its
// receiver's taps only, in the event stream; a receiver that has ended by its notice's turn there gets
// nothing. Whichever of the notices and the workspace's reports of the activation comes second by
// NoticeTiming waits here for the first.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/state.h"
#include "platform/sim/taps.h"

namespace tolka::sim {

namespace {

constexpr platform::CGEventType kFocusNotice = 21;
constexpr platform::CGEventField kNoticeCode = 64;
constexpr platform::CGEventField kOtherSide = 73;
// Only the low 16 bits of the code field name the notice; the rest is not left empty.
constexpr std::int64_t kNoticeCodeUpperBits = 0x10000;

EventRecord notice(pid_t receiver, pid_t otherSide, int code, pid_t windowServer) {
  EventRecord e;
  e.type = kFocusNotice;
  e.timestamp = platform::uptimeNanoseconds();
  e.integers[platform::kCGEventTargetUnixProcessID] = receiver;
  e.integers[platform::kCGEventSourceUnixProcessID] = windowServer;
  e.integers[platform::kCGEventSourceStateID] = platform::kCGEventSourceStateCombinedSessionState;
  e.integers[kNoticeCode] = kNoticeCodeUpperBits | (code & 0xFFFF);
  e.integers[kOtherSide] = otherSide;
  return e;
}

}  // namespace

void World::State::noticeFocusChange(const FocusChange& change) {
  const pid_t from = change.from.owner;
  const pid_t to = change.to.owner;
  if (from == to) return;
  if (change.setUp) {
    // As if the notices had come and been taken long ago.
    if (AppState* loser = app(from)) loser->believesActive = false;
    if (AppState* gainer = app(to)) gainer->believesActive = true;
    return;
  }
  HeldNotices batch{change.time + noticeTiming.delay, {}};
  if (from) batch.notices.emplace_back(from, notice(from, to, change.lossCode, windowServerPid));
  if (to) batch.notices.emplace_back(to, notice(to, from, kFocusGainCode, windowServerPid));
  if (noticeTiming.order == NoticeTiming::Order::workspaceFirst && workspaceStepsDue > 0) {
    heldNotices.push_back(std::move(batch));
    return;
  }
  sendNotices(std::move(batch));
}

void World::State::sendNotices(HeldNotices batch) {
  ++noticesInFlight;
  actor.at(std::max(batch.due, platform::uptime()), [this, notices = std::move(batch.notices)] {
    const auto passed = [this] {
      std::lock_guard<std::mutex> guard(mutex);
      --noticesInFlight;
      releaseReports();
    };
    if (notices.empty()) return passed();
    // Whether each receiver still lives is asked when its notice's turn in the event stream comes.
    for (std::size_t i = 0; i < notices.size(); ++i) {
      world.taps().send(notices[i].first, notices[i].second,
                        i + 1 == notices.size() ? platform::Work(passed) : nullptr);
    }
  });
}

bool World::State::reportsWait() const {
  return noticeTiming.order == NoticeTiming::Order::noticesFirst && (noticesInFlight > 0 || keyFocusStepsDue > 0);
}

void World::State::releaseReports() {
  if (reportsWait()) return;
  for (const HeldReport& held : std::exchange(heldReports, {})) report(held.name, held.application);
}

void World::State::releaseNotices() {
  if (workspaceStepsDue > 0) return;
  for (HeldNotices& batch : std::exchange(heldNotices, {})) sendNotices(std::move(batch));
}

void World::setNoticeTiming(NoticeTiming timing) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->noticeTiming = timing;
  state_->releaseReports();
  state_->releaseNotices();
}

}  // namespace tolka::sim
