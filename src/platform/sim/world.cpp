/*
 * Builds and tears down the simulated Mac, and changes the parts of its state that are not tied to
 * one element: processes, displays, system windows, permissions, hooks and faults. The shared data
 * sits in State behind one mutex, which the methods that touch that data here mostly take for
 * their whole body. The constructor hands raw pointers to State's backends to the platform layer,
 * so calls made through that layer reach this world until the destructor clears them. Timed work
 * goes to State's actor instead of running in the caller, which is how a method holding the mutex
 * can still arrange for code that must run without it.
 */
#include "platform/sim/world.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/process.h"
#include "platform/sim/backends.h"
#include "platform/sim/drags.h"
#include "platform/sim/events.h"
#include "platform/sim/hid_state.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/sim/overlay.h"
#include "platform/sim/pasteboard.h"
#include "platform/sim/screenshot_tool.h"
#include "platform/sim/seller.h"
#include "platform/sim/taps.h"

namespace tolka::sim {

// The parts receive a reference to a State that is still being constructed. The key and role of
// systemWide are set in the body, after all of them exist, so their constructors must not read
// either.
World::State::State(World& w)
    : world(w),
      ax(std::make_unique<AXServer>(*this)),
      windowServer(std::make_unique<WindowServer>(*this)),
      workspace(std::make_unique<Workspace>(*this)),
      launchServices(std::make_unique<LaunchServices>(*this)),
      fileManager(std::make_unique<FileManager>(*this)),
      drags(std::make_unique<Drags>(*this)) {
  systemWide.key = {0, kSystemWideId};
  systemWide.role = "AXSystemWide";
}

World::State::~State() = default;

World::World() : state_(std::make_unique<State>(*this)) {
  // The install functions get raw pointers while state_ keeps ownership, so each one needs its
  // matching reset to nullptr in the destructor before state_ goes.
  platform::installAX(state_->ax.get());
  platform::installWindowServer(state_->windowServer.get());
  platform::installWorkspace(state_->workspace.get());
  platform::installLaunchServices(state_->launchServices.get());
  platform::installFileManager(state_->fileManager.get());

  State& s = *state_;
  // The first display takes its id from the same counter addDisplay uses, so later ids continue
  // from it. The pointer starts at its centre: 1440 / 2 = 720 and 900 / 2 = 450.
  s.displays.push_back({s.nextDisplay++, {0, 0, 1440, 900}, 2});
  s.pointer = {720, 450};
  // kernel_task, launchd, the window server.
  for (pid_t pid : {0, 1}) s.processes.insert(pid);
  // Runs before the members below are made. Code reached from here must not call accessors such as
  // hid(), taps() or overlay(), which would dereference a null pointer.
  furnishDesktop(*this);
  screenshots_ = std::make_unique<ScreenshotTool>(*this);
  hid_ = std::make_unique<HIDState>();
  // The order is fixed by the arguments: the taps are built from hid_, and the events from both
  // hid_ and taps_.
  taps_ = std::make_unique<EventTaps>(*state_, *hid_);
  events_ = std::make_unique<QuartzEvents>(*hid_, *taps_);
  keyboard_ = std::make_unique<KeyboardLayouts>();
  seller_ = std::make_unique<Seller>(*this);
  pasteboards_ = std::make_unique<Pasteboards>(*state_);
  overlay_ = std::make_unique<Overlay>(s);
  platform::installOverlay(overlay_.get());
}

Overlay& World::overlay() { return *overlay_; }

ScreenshotTool& World::screenshots() { return *screenshots_; }

QuartzEvents& World::events() { return *events_; }

KeyboardLayouts& World::keyboard() { return *keyboard_; }

HIDState& World::hid() { return *hid_; }

EventTaps& World::taps() { return *taps_; }

LiveTaps World::liveTaps() const { return taps_->live(); }

void World::input(const EventRecord& event) { taps_->input(event); }

void World::inputUnseen(const EventRecord& event) { taps_->input(event, false); }

Seller& World::seller() { return *seller_; }

Pasteboards& World::pasteboards() { return *pasteboards_; }

World::~World() {
  // Stopped before anything else, because scheduled work refers to the State and the backends that
  // are taken away from here on.
  state_->actor.stop();
  platform::installAX(nullptr);
  platform::installWindowServer(nullptr);
  platform::installWorkspace(nullptr);
  platform::installLaunchServices(nullptr);
  platform::installFileManager(nullptr);
  platform::installOverlay(nullptr);
  // The main run loop outlives this world, so sources of observers that nobody released are
  // removed here. Otherwise they would stay registered after their records are gone.
  for (const auto& [id, observer] : state_->observers) platform::RunLoop::main().removeSource(observer.source);
  for (const auto& [token, observer] : state_->workspaceObservers) {
    platform::RunLoop::main().removeSource(observer.source);
  }
}

// Registers the application under one lock, from choosing its pid to its launch notification, and
// returns a handle holding just the world and the pid.
App World::app(std::string name, std::string bundleId, AppOptions options) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  State& s = *state_;
  const pid_t own = platform::processIdentifier();
  // ownProcess wins over an explicit pid, and a fresh one is drawn only when neither is given.
  const pid_t pid = options.ownProcess ? own : options.pid ? *options.pid : s.newPid();
  // Checked before any record is added, so a refused call leaves no half-made app. Pid 1 is
  // refused, for example, as the constructor lists it as a process, and so is a second app with
  // ownProcess.
  if (s.processes.count(pid) || s.apps.count(pid) || (pid == own && !options.ownProcess)) {
    throw std::invalid_argument("pid in use: " + std::to_string(pid));
  }
  // Keeps newPid clear of pids chosen by the caller: an explicit 5000 moves a counter at 600 to
  // 5001, while an explicit 300 leaves it at 600.
  s.nextPid = std::max(s.nextPid, pid + 1);
  AppState a;
  a.pid = pid;
  // Must come before name is moved into the record below, since the default path is made from it.
  // An explicitly empty path means an app without a bundle, which also skips the installation
  // further down.
  a.bundleURL = options.bundlePath.value_or("/Applications/" + name + ".app");
  if (a.bundleURL->empty()) a.bundleURL.reset();
  a.name = std::move(name);
  a.bundleId = std::move(bundleId);
  a.localizedName = options.localizedName;
  a.policy = options.activationPolicy;
  a.listed = options.reported;
  a.element.key = {pid, 0};
  a.element.role = "AXApplication";
  a.element.settable = {"AXFrontmost", "AXHidden"};
  // A bundle already installed at this path keeps its existing record.
  if (a.bundleURL && !s.installed.contains(*a.bundleURL)) s.installBundle({a.name, a.bundleId, a.bundleURL});
  // The pid was checked above, so this inserts. From here on use the stored entry, as a has been
  // moved from.
  AppState& added = s.apps.emplace(pid, std::move(a)).first->second;
  s.launchOrder.push_back(pid);
  s.processes.insert(pid);
  s.addHelperWindow(added);
  if (added.listed) s.notifyWorkspace(platform::NSWorkspaceDidLaunchApplicationNotification, &added);
  return App(this, pid);
}

std::optional<App> World::findApp(pid_t pid) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  if (!state_->app(pid)) return std::nullopt;
  return App(this, pid);
}

// Needs no lock: the handle is made from the constant key that State's constructor gives the
// system-wide element.
Node World::systemWide() { return Node(this, {0, kSystemWideId}); }

// Takes no lock itself; app and addProcess call it with the mutex held. If our own pid is 812 and
// the counter has reached 812, it returns 813 and leaves the counter at 814.
pid_t World::State::newPid() {
  // Our own process id is never the world's: no event of the world passes for one we posted.
  if (nextPid == platform::processIdentifier()) ++nextPid;
  return nextPid++;
}

pid_t World::addProcess() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  const pid_t pid = state_->newPid();
  state_->processes.insert(pid);
  return pid;
}

pid_t World::windowServerPid() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->windowServerPid;
}

void World::setTrusted(bool trusted) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->trusted = trusted;
}

void World::setScreenRecording(bool granted) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->screenRecording = granted;
}

void World::setFullKeyboardAccess(bool on) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->fullKeyboardAccess = on;
}

void World::failListAllPids(bool fail) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->listAllPidsFails = fail;
}

std::uint32_t World::addSystemWindow(SystemWindow w) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  WindowRecord r;
  r.owner = w.owner;
  r.ownerName = std::move(w.ownerName);
  r.name = std::move(w.name);
  r.layer = w.layer;
  r.bounds = w.bounds.rect();
  r.desktopElement = w.desktopElement;
  r.orderedOut = w.orderedOut;
  return state_->addWindowRecord(std::move(r));
}

void World::removeWindow(std::uint32_t number) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->removeWindowRecord(number);
}

std::uint32_t World::addDisplay(Display display) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // Overwrites whatever id the caller filled in. The counter does not go back when a display is
  // removed, so that id is not given out again here.
  display.id = state_->nextDisplay++;
  state_->displays.push_back(display);
  return display.id;
}

void World::removeDisplay(std::uint32_t id) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  std::erase_if(state_->displays, [id](const Display& d) { return d.id == id; });
}

void World::setDisplayScale(std::uint32_t id, double scale) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  for (Display& d : state_->displays) {
    if (d.id == id) d.scale = scale;
  }
}

std::uint32_t World::menuBarWindow() const { return state_->menuBarWindow; }

std::uint32_t World::wallpaperWindow() const { return state_->wallpaperWindow; }

std::vector<std::uint32_t> World::windowOrder() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->order;
}

void World::stageWindowList(ListStaging staging) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->listStaging = std::move(staging);
}

std::vector<LiveObserver> World::liveObservers() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  std::vector<LiveObserver> live;
  for (const auto& [id, observer] : state_->observers) {
    LiveObserver entry{observer.pid, observer.source, {}};
    // A name registered on two elements of one observer appears twice.
    for (const auto& [element, name] : observer.registrations) entry.notifications.push_back(name);
    live.push_back(std::move(entry));
  }
  return live;
}

void World::beforeRequest(int nth, Match match, Work action) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // The leading true marks a hook that runs before the request; afterRequest stores the same entry
  // with false.
  state_->hooks.push_back({true, std::move(match), std::nullopt, nth, std::move(action)});
}

void World::afterRequest(int nth, Match match, Work action) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->hooks.push_back({false, std::move(match), std::nullopt, nth, std::move(action)});
}

// A fault can be held in three places: the general list, an app's notice faults and a request
// hanging in an app's main thread. An id found in none of them changes nothing.
void World::removeFault(FaultId id) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  State& s = *state_;
  std::erase_if(s.faults, [id](const FaultEntry& f) { return f.id == id; });
  for (auto& [pid, a] : s.apps) {
    std::erase_if(a.noticeFaults, [id](const auto& f) { return f.first == id; });
    // A main thread stuck in a request of this fault finishes it now.
    if (a.inHand && a.inHand->hangFault == id) {
      // Cleared so that removing the same id again does not schedule this request a second time.
      a.inHand->hangFault = 0;
      // The request is served later on the actor, not here, where the mutex is held. It still
      // takes its usual latency, counted from now: removed at uptime 12 with a latency of 0.01, it
      // is served at 12.01. The lambda keeps its own copy of inHand, so it serves this request
      // even if the app's field has changed by then.
      s.actor.at(platform::uptime() + a.inHand->latency, [&s, job = a.inHand] { s.ax->serve(job); });
    }
  }
}

void World::answerEndedProcesses(EndedProcess answer) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->endedProcess = answer;
}

void World::seed(std::uint64_t seed) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->random.seed(seed);
}

std::string World::randomUUID() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  std::uniform_int_distribution<int> digit(0, 15);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    // Dashes go in before these digits, giving groups of 8, 4, 4, 4 and 12, so 36 characters in
    // all.
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    // Drawn even for the digit replaced below, so each call makes the same number of draws from
    // the seeded generator.
    int d = digit(state_->random);
    if (i == 12) d = 4;            // version 4
    // Keeps the two low random bits and sets the high ones to 10, so the digit is 8, 9, A or B: a
    // drawn 6 becomes 8 | 2 = 10, written A.
    if (i == 16) d = 8 | (d & 3);  // the variant bits
    out += kHex[d];
  }
  return out;
}

World::ScheduleId World::at(double uptime, Work change) { return state_->actor.at(uptime, std::move(change)); }

World::ScheduleId World::after(double seconds, Work change) {
  // The delay counts from the moment of this call.
  return state_->actor.at(platform::uptime() + seconds, std::move(change));
}

World::ScheduleId World::every(double period, Work change) {
  // The period serves both as the first delay and as the repeat interval: every(0.5, ...) at
  // uptime 10 first runs at 10.5.
  return state_->actor.at(platform::uptime() + period, std::move(change), Actor::Phase::change, period);
}

void World::cancel(ScheduleId id) { state_->actor.cancel(id); }

}  // namespace tolka::sim
