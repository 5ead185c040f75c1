// The hover tool: the one tool that brings the application to the front and moves the seller's real
// pointer, since help tags and hover states answer only the real pointer over the front application.
// So it starts only while the seller is idle, gives up when they start while the application comes
// forward, and then reads the texts of the help tags and high-level windows that came up.
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "accessibility/ax_calls.h"
#include "actions/driver.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/hid.h"
#include "platform/launch.h"
#include "platform/workspace.h"

namespace tolka {

namespace {

using platform::AXAny;
using platform::Element;
using Texts = std::vector<std::string>;

// The seller's input that a hover would disturb: moves, drags, presses, scrolls, keys and modifiers.
constexpr std::array<platform::CGEventType, 7> kSellerActivity = {
    platform::kCGEventMouseMoved,    platform::kCGEventLeftMouseDragged, platform::kCGEventRightMouseDragged,
    platform::kCGEventLeftMouseDown, platform::kCGEventScrollWheel,      platform::kCGEventKeyDown,
    platform::kCGEventFlagsChanged};
constexpr double kIdle = 2.0;
constexpr double kWiggle = 4;
constexpr double kMovePause = 0.03;
constexpr double kFrontWait = 0.3;
constexpr double kRelaunchWait = 1.5;
constexpr double kDefaultRest = 1500;
constexpr int kWalkDepth = 5;
constexpr std::size_t kHelpTexts = 5;
constexpr std::size_t kOverlayTexts = 5;
constexpr int kOverlayLayer = 100;

constexpr const char* kPointed = "pointed at it: the app is in front and the pointer rests there.";

// Idle for at least the seconds (an input exactly that far back counts), or for longer than them.
enum class Idle { atLeast, longerThan };

// Whether the seller's last input of every watched kind lies far enough back, `idle` saying how far.
bool idleFor(double seconds, Idle idle) {
  return std::all_of(kSellerActivity.begin(), kSellerActivity.end(), [&](platform::CGEventType type) {
    const double since = platform::hid().secondsSinceLastEventType(platform::kCGEventSourceStateHIDSystemState, type);
    return idle == Idle::atLeast ? since >= seconds : since > seconds;
  });
}

// The pointer comes in from the side of the window with more room, so that it arrives moving.
double wiggle(platform::Point point, const platform::Rect& window) {
  const double right = window.maxX() - point.x;
  const double left = point.x - window.minX();
  return right > left ? std::min(right * 0.5, kWiggle) : -std::min(left * 0.5, kWiggle);
}

// Whether the application owns keyboard focus now, after asking it to come forward, and after asking
// the workspace to open it again when it did not.
bool bringForward(pid_t pid, const Element& app) {
  const auto front = [pid] { return frontPID() == pid; };
  if (platform::axBackend().setAttributeValue(app, "AXFrontmost", AXAny(true)) == platform::kAXErrorSuccess &&
      waitUntil(kFrontWait, front)) {
    return true;
  }
  const std::optional<platform::RunningApplication> running = platform::workspace().runningApplication(pid);
  if (!running || !running->bundleURL) return false;
  platform::launchServices().openApplicationAtURL(*running->bundleURL, {.activates = true, .addsToRecentItems = false},
                                                  [](const auto&, const auto&) {});
  return waitUntil(kRelaunchWait, front);
}

// The pointer moved at the HID level, where it moves the seller's pointer; skipped when no event can be
// made.
void movePointer(platform::Point to) {
  platform::EventsBackend& events = platform::events();
  const platform::Event move =
      events.createMouseEvent(nullptr, platform::kCGEventMouseMoved, to, platform::kCGMouseButtonLeft);
  if (move) events.post(platform::kCGHIDEventTap, move);
}

// The value, title or description of an element, its children, read in one request; none on a failure.
struct Shown {
  Texts texts;  // the non-empty ones, in that order
  std::vector<Element> children;
};
std::optional<Shown> shown(const Element& element) {
  const auto values = orNone([&] { return axValues(element, {"AXValue", "AXTitle", "AXDescription", "AXChildren"}); });
  if (!values) return std::nullopt;
  Shown found;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string* text = (*values)[i] ? (*values)[i]->get<std::string>() : nullptr;
    if (text && !text->empty()) found.texts.push_back(*text);
  }
  found.children = elements((*values)[3]).value_or(std::vector<Element>{});
  return found;
}

// A walk of help tags: each element gives its first text.
void walkHelpTag(const Element& element, int depth, Texts& texts) {
  if (depth > kWalkDepth || texts.size() >= kHelpTexts) return;
  const std::optional<Shown> here = shown(element);
  if (!here) return;
  if (!here->texts.empty()) texts.push_back(here->texts.front());
  for (const Element& child : here->children) walkHelpTag(child, depth + 1, texts);
}

// A walk of an overlay window: each element gives its first text not yet collected.
void walkOverlay(const Element& element, int depth, Texts& texts) {
  if (depth > kWalkDepth || texts.size() > kOverlayTexts) return;
  const std::optional<Shown> here = shown(element);
  if (!here) return;
  const auto fresh = std::find_if(here->texts.begin(), here->texts.end(), [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) == texts.end();
  });
  if (fresh != here->texts.end()) texts.push_back(*fresh);
  for (const Element& child : here->children) walkOverlay(child, depth + 1, texts);
}

Texts helpTags(const Element& app) {
  Texts texts;
  for (const Element& child : orNone([&] { return axChildren(app); }).value_or(std::vector<Element>{})) {
    const auto role = orNone([&] { return axString(child, "AXRole"); });
    const auto subrole = orNone([&] { return axString(child, "AXSubrole"); });
    if (role == "AXHelpTag" || subrole == "AXHelpTag") walkHelpTag(child, 0, texts);
  }
  return texts;
}

// The application's windows as the accessibility interface lists them; none on any failure.
std::optional<std::vector<Element>> windowElements(pid_t pid) {
  return orNone([&]() -> std::optional<std::vector<Element>> {
    const Element app = appElement(pid);
    const Prepared prepared = axPrepare(app);
    AXAny windows;
    if (!checkedAX(platform::axBackend().copyAttributeValue(app, "AXWindows", windows), prepared)) return std::nullopt;
    const auto* list = windows.get<AXAny::Array>();
    if (!list) return std::nullopt;
    std::vector<Element> found;
    for (const AXAny& item : *list) {
      const Element* element = item.get<Element>();
      if (!element) return std::nullopt;
      found.push_back(*element);
    }
    return found;
  });
}

Texts overlayTexts(pid_t pid) {
  std::map<std::uint32_t, int> layers;
  for (const CGWindowRecord& record : cgWindows(pid)) layers.emplace(record.id, record.layer);
  Texts texts;
  for (const Element& window : windowElements(pid).value_or(std::vector<Element>{})) {
    std::uint32_t number = 0;
    if (platform::axBackend().getWindow(window, number) != platform::kAXErrorSuccess) continue;
    const auto layer = layers.find(number);
    if (layer != layers.end() && layer->second >= kOverlayLayer) walkOverlay(window, 0, texts);
  }
  return texts;
}

// hover's work before its settle: the application forward, the real pointer at the target and at rest
// there, the texts that came up.
Json pointAndRest(Driver& driver, pid_t pid, const Json& arguments) {
  const Spot spot = driver.target(pid, arguments);
  const double dx = wiggle(spot.point, spot.window.frame);
  const double start = platform::uptime();
  if (!idleFor(kIdle, Idle::atLeast)) {
    throw TolkaError{
        "the seller is working right now, and a hover brings the app forward and moves their pointer. Do the job "
        "with rows instead, or hover once they pause."};
  }
  if (windowOnTop(spot.point) != spot.window.id) {
    throw TolkaError{
        "another window covers that spot, and a hover moves the real pointer there. Ask the seller to bring the "
        "window up, or act on the row instead."};
  }
  const Element app = appElement(pid);
  if (frontPID() != pid && !bringForward(pid, app)) throw TolkaError{"the app did not come forward for the hover."};
  orNone([&] { axPrepare(spot.window.element); });
  platform::axBackend().setAttributeValue(spot.window.element, "AXMain", AXAny(true));
  platform::axBackend().performAction(spot.window.element, "AXRaise");
  if (!idleFor(platform::uptime() - start, Idle::longerThan)) {
    throw TolkaError{
        "the seller started working while the app came forward, so their pointer was left where it is. Hover once "
        "they pause."};
  }
  AgentCursor::shared().show(spot.point, AgentCursor::Cue::point);
  movePointer({spot.point.x + dx, spot.point.y});
  sleepConnected(kMovePause);
  movePointer({spot.point.x + dx * 0.5, spot.point.y});
  sleepConnected(kMovePause);
  movePointer(spot.point);
  const auto rest = arguments.find("ms");
  sleepConnected((rest != arguments.end() && rest->is_number() ? rest->get<double>() : kDefaultRest) / 1000);
  std::set<std::string> texts;
  for (const std::string& text : helpTags(app)) texts.insert(text);
  for (const std::string& text : overlayTexts(pid)) texts.insert(text);
  if (texts.empty()) return reply(kPointed);
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : " | ") + text;
  return reply(std::string(kPointed) + " tooltip: " + joined);
}

}  // namespace

Json Driver::hover(const ToolCall& call) {
  Json result = pointAndRest(*this, call.pid, call.arguments);
  // The pointer's rest may bring up a tooltip or a menu: give the application the time an action gets.
  settle(call.pid, 1.0, nullptr);
  return result;
}

}  // namespace tolka
