// The action frame: every acting tool runs between the focus guard's begin and stop, with the keyboard
// lent and the application listened to, and leaves behind the windows it brought up.
#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

#include "accessibility/ax_calls.h"
#include "actions/driver.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "input/guard/focus_guard.h"
#include "input/input_events.h"
#include "input/seller_on_top.h"

namespace tolka {

using platform::AXAny;
using platform::Element;

namespace {

// A tool result or an error.
struct Outcome {
  std::optional<Json> result;
  std::exception_ptr error = std::make_exception_ptr(TolkaError{"the action did not run."});

  void succeed(Json value) {
    result = std::move(value);
    error = nullptr;
  }
  void fail(std::exception_ptr thrown) {
    result.reset();
    error = std::move(thrown);
  }
};

constexpr double kFullScreenWait = 5.0;
constexpr double kFullScreenPoll = 0.05;
// Leaving full screen animates; the tool acts once the desktop is still.
constexpr double kAfterFullScreen = 0.5;
constexpr double kAfterReturn = 2.0;
constexpr std::size_t kWalkedElements = 200;
constexpr std::size_t kButtonLabels = 8;
constexpr const char* kFullScreenNote =
    "took the window made full screen earlier out of full screen, since it kept this one off the screen. ";

// The window numbers of the application; none when they cannot be read.
std::optional<std::set<std::uint32_t>> windowNumbers(pid_t pid) {
  try {
    std::set<std::uint32_t> numbers;
    for (const WindowInfo& window : windowInfos(pid).windows) numbers.insert(window.id);
    return numbers;
  } catch (...) {
    return std::nullopt;
  }
}

const std::string* stringAt(const std::vector<std::optional<AXAny>>& values, std::size_t index) {
  return values[index] ? values[index]->get<std::string>() : nullptr;
}

// The labels of the window's plain buttons, breadth-first, as far as the walk's bounds reach.
Json labelsOfButtons(const Element& window) {
  Json labels = Json::array();
  std::deque<Element> queue{window};
  std::size_t taken = 0;
  while (!queue.empty() && taken < kWalkedElements && labels.size() < kButtonLabels) {
    const Element element = std::move(queue.front());
    queue.pop_front();
    ++taken;
    const auto values = axValues(element, {"AXRole", "AXSubrole", "AXTitle", "AXDescription"});
    const std::string* role = stringAt(values, 0);
    const std::string* subrole = stringAt(values, 1);
    if (role && *role == "AXButton" && (!subrole || subrole->empty())) {
      const std::string* title = stringAt(values, 2);
      const std::string* description = stringAt(values, 3);
      const std::string* label = title && !title->empty() ? title : description;
      if (label && !label->empty()) labels.push_back(validUTF8(*label));
    }
    for (Element& child : axChildren(element)) queue.push_back(std::move(child));
  }
  return labels;
}

void addOpenedWindows(Json& result, Json opened) {
  Json& structured = result["structuredContent"];
  if (!structured.is_object()) structured = Json::object();
  structured["opened_windows"] = std::move(opened);
}

Json withFullScreenNote(Json result) {
  const auto content = result.find("content");
  if (content == result.end() || !content->is_array() || content->empty()) return result;
  Json& first = content->front();
  if (!first.is_object()) return result;
  const auto text = first.find("text");
  if (text != first.end() && text->is_string()) *text = kFullScreenNote + text->get<std::string>();
  return result;
}

// Forgets the windows made full screen that are no longer full screen, or gone.
void pruneMadeFullScreen(std::vector<Element>& madeFullScreen) {
  std::erase_if(madeFullScreen, [](const Element& window) {
    try {
      return booleanOf(ax(window, "AXFullScreen")) == false;
    } catch (const TolkaError& error) {
      return error.message == kStale;
    } catch (...) {
      return false;
    }
  });
}

// The frame's body: never throws, whatever the tool does lands in `outcome`.
void frameBody(Driver& driver, pid_t pid, double settleFor, const Json& arguments, const std::function<Json()>& tool,
               const Heard& heard, Outcome& outcome) {
  try {
    FocusGuard::checkAction(pid);
    pruneMadeFullScreen(driver.madeFullScreen);
    if (!driver.madeFullScreen.empty() && driver.leaveOwnFullScreen(pid, arguments)) {
      sleepConnected(kAfterFullScreen);
      outcome.succeed(withFullScreenNote(tool()));
    } else {
      outcome.succeed(tool());
    }
  } catch (...) {
    outcome.fail(std::current_exception());
  }
  // A Return often opens or closes a window, which takes longer to settle.
  settle(pid, sentReturn ? std::max(settleFor, kAfterReturn) : settleFor, &heard);
}

}  // namespace

Json Driver::actionFrame(pid_t pid, const std::string& name, const Json& arguments, const std::function<Json()>& tool) {
  const double settleFor = toolRow(name).settle;
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(pid);
  Outcome outcome;
  // From here the guard is stopped on every way out: nothing below may skip the stop.
  try {
    sentReturn = false;
    FocusGuard::lendKeyboard(pid, Lend::begin);
    std::optional<std::set<std::uint32_t>> before;
    {
      const Heard listener(pid);
      before = windowNumbers(pid);
      whileWatchingSellerOnTop(pid, [&] { frameBody(*this, pid, settleFor, arguments, tool, listener, outcome); });
    }
    if (before) {
      if (const auto after = windowNumbers(pid)) {
        for (std::uint32_t number : *after) {
          if (!before->contains(number)) cameUpInAction.insert(number);
        }
      }
      if (outcome.result) {
        try {
          Json opened = openedWindows(pid, *before);
          if (!opened.empty()) addOpenedWindows(*outcome.result, std::move(opened));
        } catch (...) {
        }
      }
    }
  } catch (...) {
    outcome.fail(std::current_exception());
  }
  FocusGuard::lendKeyboard(pid, Lend::end);
  try {
    guard->stop();
  } catch (...) {
    const std::exception_ptr verdict = std::current_exception();
    cellEdit.reset();
    if (outcome.result) std::rethrow_exception(verdict);
    throw TolkaError{errorText(outcome.error) + " " + errorText(verdict)};
  }
  if (outcome.result) return std::move(*outcome.result);
  std::rethrow_exception(outcome.error);
}

bool Driver::leaveOwnFullScreen(pid_t pid, const Aim& aim) {
  std::optional<WindowInfo> target;
  if (aim.token) {
    try {
      target = snapshots.row(pid, *aim.token).second;
    } catch (...) {
    }
  }
  try {
    if (!target) target = chooseWindow(pid, aim.window);
  } catch (...) {
    return false;
  }
  if (target->isOnScreen) return false;
  for (const Element& window : madeFullScreen) {
    // Straight to the application: the guard's checks have just passed, and this is the agent undoing
    // its own earlier step.
    try {
      axPrepare(window);
      platform::axBackend().setAttributeValue(window, "AXFullScreen", AXAny(false));
    } catch (...) {
    }
  }
  try {
    return waitUntil(
        kFullScreenWait, [&] { return chooseWindow(pid, target->id).isOnScreen; }, kFullScreenPoll);
  } catch (...) {
    return false;
  }
}

Json Driver::openedWindows(pid_t pid, const std::set<std::uint32_t>& before) {
  Json opened = Json::array();
  for (const WindowInfo& window : windowInfos(pid).windows) {
    if (before.contains(window.id) || !window.isOnScreen) continue;
    const std::optional<std::string> title = axString(window.element, "AXTitle");
    if (!title || title->empty()) continue;
    opened.push_back(
        Json{{"window_id", window.id}, {"title", validUTF8(*title)}, {"buttons", labelsOfButtons(window.element)}});
  }
  return opened;
}

}  // namespace tolka
