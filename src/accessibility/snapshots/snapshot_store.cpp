#include "accessibility/snapshots/snapshot_store.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "accessibility/ax_calls.h"
#include "accessibility/snapshots/look_dialogs.h"
#include "accessibility/snapshots/query_words.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "cursor/agent_cursor.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/uuid.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace tolka {

std::set<pid_t> webTreesOn;

namespace {

using platform::Element;
using platform::Rect;

// Steps of the window branch for each step of every other branch, so the window's rows come first when
// time is short.
constexpr int kWindowSteps = 4;
constexpr std::size_t kSnapshotIdLength = 12;

// The look's own deadline, set outright and cleared on every way out.
class LookDeadline {
 public:
  explicit LookDeadline(double seconds) { axDeadline = platform::uptime() + seconds; }
  ~LookDeadline() { axDeadline.reset(); }
  LookDeadline(const LookDeadline&) = delete;
  LookDeadline& operator=(const LookDeadline&) = delete;
};

struct LookArguments {
  std::size_t budget = kDefaultRowBudget;  // "max_elements"
  std::vector<std::string> words;  // "query"
  PrefixWords prefixWords;
  double seconds = kLookSeconds;
  bool screenshot = false;
};

LookArguments readArguments(const Json& arguments) {
  LookArguments look;
  if (const auto budget = intArgument(arguments, "max_elements")) {
    look.budget = static_cast<std::size_t>(std::max<std::int64_t>(*budget, 1));
  }
  const auto query = arguments.find("query");
  if (query != arguments.end() && query->is_string()) {
    look.words = queryWords(query->get<std::string>());
    look.prefixWords = PrefixWords(look.words);
  }
  const auto timeout = arguments.find("timeout_ms");
  if (timeout != arguments.end() && timeout->is_number()) {
    const double seconds = timeout->get<double>() / 1000;
    look.seconds = std::isnan(seconds) ? kLookSeconds : std::min(seconds, kLookSeconds);
  }
  const auto screenshot = arguments.find("include_screenshot");
  look.screenshot = screenshot != arguments.end() && screenshot->is_boolean() && screenshot->get<bool>();
  return look;
}

// A Chromium-family browser builds its web content's accessibility tree only once asked; it is asked
// at its first look.
void switchOnWebContent(pid_t pid) {
  if (webTreesOn.contains(pid)) return;
  const auto application = platform::workspace().runningApplication(pid);
  if (!application || !application->bundleIdentifier) return;
  const std::string bundle = platform::lowercase(*application->bundleIdentifier);
  if (bundle.find("chrome") == std::string::npos && bundle.find("chromium") == std::string::npos) return;
  webTreesOn.insert(pid);
  platform::AXBackend& ax = platform::axBackend();
  const Element app = ax.createApplication(pid);
  if (!app.isNull()) {
    // A hung browser would hold each write for the system's default messaging time-out.
    ax.setMessagingTimeout(app, 1.0f);
    ax.setAttributeValue(app, "AXManualAccessibility", true);
    ax.setAttributeValue(app, "AXEnhancedUserInterface", true);
  }
  platform::sleepFor(kWebTreeSeconds);
}

bool isOnTop(pid_t pid, const WindowInfo& window) {
  const std::optional<pid_t> front = frontPID();
  if (!front || *front != pid) return false;
  const std::optional<std::uint32_t> top = windowOnTop({window.frame.midX(), window.frame.midY()});
  return top && *top == window.id;
}

// Pixels per point of the display under the frame's centre.
double displayScale(const Rect& frame) {
  platform::WindowServerBackend& server = platform::windowServer();
  const std::vector<std::uint32_t> displays = server.displaysWithPoint({frame.midX(), frame.midY()});
  if (displays.empty()) return 1.0;
  const std::optional<platform::DisplayMode> mode = server.displayMode(displays.front());
  if (!mode || mode->width < 1) return 1.0;
  return static_cast<double>(mode->pixelWidth) / static_cast<double>(mode->width);
}

std::string newSnapshotId() {
  std::string id;
  for (const char c : platform::randomUUID()) {
    if (c != '-') id += c;
  }
  id.resize(kSnapshotIdLength);
  return id;
}

std::vector<PicturedDialog> idsAndFrames(const std::vector<WindowInfo>& windows) {
  std::vector<PicturedDialog> reduced;
  for (const WindowInfo& window : windows) reduced.push_back({window.id, window.frame});
  return reduced;
}

}  // namespace

std::optional<std::size_t> snapshotToDrop(const std::vector<KeptLook>& entries, std::size_t cap) {
  if (cap >= entries.size()) return std::nullopt;
  if (entries.size() > 2 * cap) return 0;
  std::unordered_map<std::string, std::size_t> latestPicture;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].hasPicture) latestPicture[entries[i].window] = i;
  }
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    const auto latest = latestPicture.find(entries[i].window);
    if (latest == latestPicture.end() || latest->second != i) return i;
  }
  return std::nullopt;
}

namespace {

using Numbers = std::unordered_map<Element, long, platform::ElementHash>;

// A row's number as it would print, without handing one out.
std::optional<long> unnumbered(const TreeRow& row, const Numbers& numbers, long next) {
  if (!row.element) return std::nullopt;
  const auto found = numbers.find(*row.element);
  return found != numbers.end() ? found->second : next;
}

// The branches of a look as far as they were walked, and what ended the walk short of its end.
struct Walk {
  std::vector<Branch> branches;
  // Per branch, whether each row's content holds a query word; rows past them came after the time ran out.
  std::vector<std::vector<bool>> contentKept;
  bool outOfTime = false;   // the look's deadline, after some rows
  bool overBudget = false;  // the budget, with elements still unread
};

// Matches the query against the rows a step added, within the look's time.
void matchNewRows(const Branch& branch, const std::vector<std::string>& words, std::vector<bool>& kept) {
  while (kept.size() < branch.rows.size()) {
    if (!words.empty() && platform::uptime() >= *axDeadline) throw AXDeadlineReached{};
    kept.push_back(lineMatchesQuery(branch.rows[kept.size()].content, words));
  }
}

// Walks the branches in turns, the window's `kWindowSteps` to every other branch's one, until all are
// done, the budget is met or the look's deadline is reached; reaching it before any row is a refusal.
Walk walk(pid_t pid, const WindowInfo& window, const std::shared_ptr<SnapshotMenus>& menus, std::size_t budget,
          const std::vector<std::string>& words) {
  Walk walked;
  std::vector<Branch>& branches = walked.branches;
  std::size_t produced = 0;
  try {
    const Element app = appElement(pid);
    branches = lookBranches(pid, app, window, menus);
    walked.contentKept.resize(branches.size());
    const auto pending = [](const Branch& branch) { return !branch.pending.empty(); };
    while (std::any_of(branches.begin(), branches.end(), pending)) {
      if (platform::uptime() >= *axDeadline) throw AXDeadlineReached{};
      for (std::size_t i = 0; i < branches.size(); ++i) {
        for (int step = 0; step < (i == 0 ? kWindowSteps : 1); ++step) {
          if (produced >= budget || branches[i].pending.empty()) continue;
          produced += branches[i].step(pid, app, window, menus);
          matchNewRows(branches[i], words, walked.contentKept[i]);
        }
      }
      if (produced >= budget) {
        walked.overBudget = std::any_of(branches.begin(), branches.end(), pending);
        break;
      }
    }
  } catch (const AXDeadlineReached&) {
    if (produced == 0) throw TolkaError{kNoRows};
    walked.outOfTime = true;
  }
  return walked;
}

// The printed lines of a look and its numbered rows.
struct Outline {
  std::vector<std::string> lines;
  std::map<long, RowRef> refs;
  bool overBudget = false;  // a row the query keeps found the lines full
};

// Numbers the rows matched in time (an element keeps the number it had in the pid's earlier looks; `next`
// is the next new one) and keeps the lines within the budget that the query matches. Rows past the budget
// take no number.
Outline numberRows(const Walk& walked, const WindowInfo& window, bool uninterrupted, const LookArguments& look,
                   Numbers& numbers, long& next) {
  Outline outline;
  for (std::size_t b = 0; b < walked.branches.size(); ++b) {
    const std::vector<bool>& contentKept = walked.contentKept[b];
    for (std::size_t r = 0; r < contentKept.size(); ++r) {
      const TreeRow& row = walked.branches[b].rows[r];
      if (row.source.kind == RowSource::Kind::openMenu && !uninterrupted) continue;
      if (outline.lines.size() >= look.budget) {
        outline.overBudget = outline.overBudget || contentKept[r] ||
                             look.prefixWords.matchPrefix(unnumbered(row, numbers, next));
        continue;
      }
      std::optional<long> number;
      if (row.element) {
        const auto [entry, added] = numbers.try_emplace(*row.element, next);
        if (added) ++next;
        number = entry->second;
      }
      if (!contentKept[r] && !look.prefixWords.matchPrefix(number)) {
        // The window's own row stays usable as a token even when the query hides it.
        if (number && *row.element == window.element) {
          outline.refs.insert_or_assign(*number, RowRef{*row.element, row.source});
        }
        continue;
      }
      outline.lines.push_back(rowLine(row, number));
      if (number) outline.refs.insert_or_assign(*number, RowRef{*row.element, row.source});
    }
  }
  return outline;
}

// The line that ends an outline cut short, in the outline's own note form; none for a whole outline.
std::optional<std::string> cutNote(bool outOfTime, bool overBudget) {
  if (!outOfTime && !overBudget) return std::nullopt;
  const char* note = !outOfTime ? kLookOverBudget : overBudget ? kLookOutOfTimeAndBudget : kLookOutOfTime;
  return rowLine(TreeRow{0, noteContent(note), std::nullopt, RowSource::ofWindow()}, std::nullopt);
}

std::vector<PicturedDialog> windowRelative(const std::vector<WindowInfo>& frontToBack, const WindowInfo& window) {
  std::vector<PicturedDialog> backToFront;
  for (auto dialog = frontToBack.rbegin(); dialog != frontToBack.rend(); ++dialog) {
    backToFront.push_back(
        {dialog->id, Rect{{dialog->frame.minX() - window.frame.minX(), dialog->frame.minY() - window.frame.minY()},
                          dialog->frame.size}});
  }
  return backToFront;
}

Json stateResult(const std::vector<std::string>& lines, const Snapshot& stored, long elementCount,
                 const std::optional<Picture>& picture) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  const Rect& frame = stored.window.frame;
  Json result = reply(
      text,
      Json{{"tree_markdown", text},
           {"snapshot_id", stored.id},
           {"element_count", elementCount},
           {"window_id", stored.window.id},
           {"scale", stored.scale},
           {"frame", {{"x", frame.minX()}, {"y", frame.minY()}, {"w", frame.size.width}, {"h", frame.size.height}}}});
  if (picture) {
    result["content"].push_back(
        Json{{"type", "image"}, {"data", platform::base64(picture->data)}, {"mimeType", "image/png"}});
  }
  return result;
}

}  // namespace

Json Snapshots::state(pid_t pid, std::optional<std::uint32_t> windowId, const Json& arguments) {
  switchOnWebContent(pid);
  const LookArguments look = readArguments(arguments);
  std::optional<LookDeadline> deadline(std::in_place, look.seconds);

  WindowInfo window;
  try {
    window = chooseWindow(pid, windowId);
  } catch (const AXDeadlineReached&) {
    throw TolkaError{kWindowTimeout};
  }
  if (window.isOnScreen) AgentCursor::shared().prepare(window.frame);

  const auto menus = std::make_shared<SnapshotMenus>();
  const Walk walked = walk(pid, window, menus,
                          look.words.empty() ? look.budget : std::numeric_limits<std::size_t>::max(), look.words);
  deadline.reset();

  const bool onTop = isOnTop(pid, window);
  std::optional<Picture> picture;
  std::vector<WindowInfo> before;
  if (look.screenshot) {
    if (!onTop) before = lookDialogs(pid, windowInfos(pid).windows, window);
    picture.emplace(window, pid, onTop);
    const WindowInfo again = chooseWindow(pid, window.id);
    if (!(again.element == window.element) || again.frame != window.frame) throw TolkaError{kMovedDuringShot};
  }

  Numbers& numbers = numbers_[pid];
  if (numbers.size() >= kNumbersLimit) numbers.clear();
  long next = nextNumber_[pid];
  Outline outline = numberRows(walked, window, menus->hasObserver() && menus->uninterrupted(), look, numbers, next);
  nextNumber_[pid] = next;
  if (const auto note = cutNote(walked.outOfTime, walked.overBudget || outline.overBudget)) {
    outline.lines.push_back(*note);
  }

  Snapshot snapshot = record(pid, window, std::move(outline.refs), picture);
  if (picture && !onTop) {
    const std::vector<WindowInfo> now = lookDialogs(pid, windowInfos(pid).windows, window);
    if (!sameDialogs(idsAndFrames(before), idsAndFrames(now))) throw TolkaError{kDialogsChanged};
    snapshot.dialogs = windowRelative(now, window);
  }
  kept_.push_back(std::move(snapshot));
  Json result = stateResult(outline.lines, kept_.back(), next, picture);
  evict();
  return result;
}

Snapshot Snapshots::record(pid_t pid, const WindowInfo& window, std::map<long, RowRef> refs,
                           const std::optional<Picture>& picture) const {
  Snapshot snapshot;
  snapshot.id = newSnapshotId();
  snapshot.pid = pid;
  snapshot.window = window;
  snapshot.refs = std::move(refs);
  if (!picture) {
    snapshot.scale = snapshot.scaleY = displayScale(window.frame);
    for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
      if (kept->pid == pid && kept->window.id == window.id && kept->pixels) {
        snapshot.picture = kept->id;
        break;
      }
    }
    return snapshot;
  }
  snapshot.scale = picture->scale;
  snapshot.scaleY = picture->scaleY;
  snapshot.dialogs = picture->dialogs;
  snapshot.pixels = platform::Size{static_cast<double>(picture->width), static_cast<double>(picture->height)};
  snapshot.offset = picture->offset;
  snapshot.picture = snapshot.id;
  return snapshot;
}

void Snapshots::evict() {
  std::vector<KeptLook> entries;
  for (const Snapshot& kept : kept_) {
    entries.push_back({std::to_string(kept.pid) + ":" + std::to_string(kept.window.id), kept.pixels.has_value()});
  }
  if (const std::optional<std::size_t> drop = snapshotToDrop(entries, kKeptSnapshots)) {
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(*drop));
  }
}

}  // namespace tolka
