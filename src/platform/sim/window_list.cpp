// The simulated window server: numbered windows of every process in one front-to-back order (higher
// layers always in front), on-screen state, the window list options, displays, and the system's own
// windows that a real list holds beside the apps' (status items, helpers, desktop elements).
#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "platform/sim/backends.h"

namespace tolka::sim {

namespace {

// The most keys one window's entry holds in a list.
constexpr std::size_t kEntryKeys = 8;
// X, Y, Width and Height. It only sizes the reserved room.
constexpr std::size_t kBoundsKeys = 4;

// Where a window of `layer` enters the order when it comes to the front of its layer.
std::size_t frontOfLayer(const World::State& s, int layer) {
  // The order runs front to back, so the higher layers are passed and the first window of the same
  // or a lower layer marks the place. With layers 25, 24, 0, 0 a window of layer 0 enters at index
  // 2 and one of layer 24 at index 1. Every number in `order` must have a record, or `windows.at`
  // throws.
  std::size_t i = 0;
  while (i < s.order.size() && s.windows.at(s.order[i]).layer > layer) ++i;
  return i;
}

}  // namespace

WindowRecord* World::State::record(std::uint32_t number) {
  auto it = windows.find(number);
  return it == windows.end() ? nullptr : &it->second;
}

// The number is given here, whatever `r` held before. The new window goes to the front of its
// layer, not of the whole screen.
std::uint32_t World::State::addWindowRecord(WindowRecord r) {
  r.number = nextWindow++;
  const std::uint32_t number = r.number;
  const std::size_t at = frontOfLayer(*this, r.layer);
  windows.emplace(number, std::move(r));
  order.insert(order.begin() + static_cast<long>(at), number);
  journalOrder();
  return number;
}

// Takes the number out of both `order` and `windows`, which must always name the same windows. An
// unknown number removes nothing.
void World::State::removeWindowRecord(std::uint32_t number) {
  order.erase(std::remove(order.begin(), order.end(), number), order.end());
  windows.erase(number);
  journalOrder();
}

// Moves the window to the front of its layer and brings its sheets along. With A in layer 25 and B
// and C in layer 0, raising C turns A, B, C into A, C, B.
void World::State::raise(std::uint32_t number) {
  WindowRecord* r = record(number);
  if (!r) return;
  if (r->node && nodes.at(r->node).role == "AXSheet") {
    // A sheet goes with its window.
    const NodeState& parent = nodes.at(*nodes.at(r->node).parent);
    // Raising the parent also places its sheets, this one included, in the loop at the end.
    return raise(parent.window);
  }
  order.erase(std::remove(order.begin(), order.end(), number), order.end());
  order.insert(order.begin() + static_cast<long>(frontOfLayer(*this, r->layer)), number);
  journalOrder();
  // Windows without an element, such as helper windows, have no sheets to bring along.
  if (!r->node) return;
  for (std::uint64_t child : nodes.at(r->node).children) {
    const NodeState& c = nodes.at(child);
    // Each sheet goes directly in front of the window, so with two sheets the first child ends up
    // frontmost: first, second, window.
    if (c.role == "AXSheet" && !c.destroyed) placeInFront(c.window, number);
  }
}

void World::State::sendBack(std::uint32_t number) {
  WindowRecord* r = record(number);
  if (!r) return;
  order.erase(std::remove(order.begin(), order.end(), number), order.end());
  // Passes windows of the same layer too, unlike frontOfLayer, so the window lands behind its
  // peers but still in front of lower layers. With layers 25, 0, 0, -20 left in the order, a
  // window of layer 0 enters at index 3.
  std::size_t at = 0;
  while (at < order.size() && windows.at(order[at]).layer >= r->layer) ++at;
  order.insert(order.begin() + static_cast<long>(at), number);
  journalOrder();
}

// Goes by the position of `of` alone and does not look at layers. If `of` is not in the order, the
// window goes to the very back. The search comes after the erase, which would invalidate an
// iterator found earlier.
void World::State::placeInFront(std::uint32_t number, std::uint32_t of) {
  order.erase(std::remove(order.begin(), order.end(), number), order.end());
  auto it = std::find(order.begin(), order.end(), of);
  order.insert(it, number);
  journalOrder();
}

// A window whose owner is no simulated app has only the first test to pass; one of an app also
// needs that app alive and not hidden.
bool World::State::isOnScreen(const WindowRecord& r) const {
  if (r.minimized || r.orderedOut || r.space != currentSpace) return false;
  const AppState* owner = app(r.owner);
  return !owner || (owner->alive && !owner->hidden);
}

// The order is front to back, so the first hit is the topmost window. Windows off the screen are
// skipped and let the point through.
const WindowRecord* World::State::windowAt(platform::Point point) const {
  for (std::uint32_t number : order) {
    const WindowRecord& r = windows.at(number);
    if (isOnScreen(r) && r.bounds.contains(point)) return &r;
  }
  return nullptr;
}

platform::WindowInfoList World::State::windowList(int option, std::uint32_t relativeTo) const {
  // These three bits choose the scope, and 0 means all windows, on the screen or not. The other
  // two options are read apart because they combine with any scope.
  const int which =
      option & (platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListOptionOnScreenAboveWindow |
                platform::kCGWindowListOptionOnScreenBelowWindow);
  const bool including = (option & platform::kCGWindowListOptionIncludingWindow) != 0;
  const bool noDesktop = (option & platform::kCGWindowListExcludeDesktopElements) != 0;
  auto relative = std::find(order.begin(), order.end(), relativeTo);
  platform::WindowInfoList list = platform::WindowInfoList::array();
  list.get_ref<platform::WindowInfoList::array_t&>().reserve(order.size());
  // Above and below have no meaning without a known window to compare with, so the list is empty.
  if (which != 0 && which != platform::kCGWindowListOptionOnScreenOnly && relative == order.end()) return list;
  for (auto it = order.begin(); it != order.end(); ++it) {
    const WindowRecord& r = windows.at(*it);
    bool keep = false;
    // The named window is kept even when it is minimized or hidden; the on-screen tests apply to
    // the others.
    if (including && it == relative) {
      keep = true;
    } else if (which == 0) {
      // The including option alone, with a window number, lists just that window. With number 0 it
      // lists everything, as if the option were not set.
      keep = !(including && relativeTo != 0);
    } else if (which == platform::kCGWindowListOptionOnScreenOnly) {
      keep = isOnScreen(r);
    } else if (which == platform::kCGWindowListOptionOnScreenAboveWindow) {
      // An earlier position is further in front. With the order 7, 5, 9, all on screen, and 5 as
      // the relative window, this scope gives 7 and the one below gives 9; the including option
      // adds 5 to either.
      keep = it < relative && isOnScreen(r);
    } else if (which == platform::kCGWindowListOptionOnScreenBelowWindow) {
      keep = it > relative && isOnScreen(r);
    }
    // Leaving out desktop elements outranks everything above: even the window named by the
    // including option is dropped if it is one.
    if (!keep || (noDesktop && r.desktopElement)) continue;
    // Filled key by key into room made beforehand: a list is read every few milliseconds while the agent
    // acts, and a nested initializer list copies every value it holds.
    platform::WindowInfoList entry = platform::WindowInfoList::object();
    entry.get_ref<platform::WindowInfoList::object_t&>().reserve(kEntryKeys);
    entry["kCGWindowNumber"] = r.number;
    entry["kCGWindowOwnerPID"] = r.owner;
    entry["kCGWindowOwnerName"] = r.ownerName;
    entry["kCGWindowLayer"] = r.layer;
    // The reference points at the value inside `entry`, so the bounds are written in place. They
    // are filled before further keys go in, since a growing entry could move them.
    platform::WindowInfoList& bounds = entry["kCGWindowBounds"] = platform::WindowInfoList::object();
    bounds.get_ref<platform::WindowInfoList::object_t&>().reserve(kBoundsKeys);
    bounds["X"] = r.bounds.origin.x;
    bounds["Y"] = r.bounds.origin.y;
    bounds["Width"] = r.bounds.size.width;
    bounds["Height"] = r.bounds.size.height;
    entry["kCGWindowAlpha"] = 1.0;
    // Without Screen Recording the titles of other processes' windows are withheld.
    if (!r.name.empty() && screenRecording) entry["kCGWindowName"] = r.name;
    // The key is left out for a window off the screen, never set to false, so readers have to
    // treat its absence as false.
    if (isOnScreen(r)) entry["kCGWindowIsOnscreen"] = true;
    list.push_back(std::move(entry));
  }
  return list;
}

// A new record enters at the front of its layer, so this one-by-one window is sent back at once,
// behind the others of its layer.
void World::State::addHelperWindow(AppState& a) {
  WindowRecord r;
  r.owner = a.pid;
  r.ownerName = a.name;
  r.bounds = {{0, 0}, {1, 1}};
  a.helperWindow = addWindowRecord(std::move(r));
  sendBack(a.helperWindow);
}

std::uint32_t App::helperWindow() const {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.app(pid_)->helperWindow;
}

// The lock is held only where the state's own fields are touched, at the start and at the end. The
// calls on `world` between them run with it released, as a std::mutex cannot be locked twice by
// one thread.
void furnishDesktop(World& world) {
  // The usual pids of the system's processes; one that is this process's own moves 50 up, so that
  // nothing of the world passes for an event this process posted.
  const pid_t own = platform::processIdentifier();
  // If this process has pid 160, the Dock gets 210. The shifted pids lie between 200 and 214, so
  // they cannot meet another of the usual ones, 150 to 164.
  const auto systemPid = [own](pid_t usual) { return usual == own ? usual + 50 : usual; };
  const pid_t windowServer = systemPid(150);
  const pid_t dock = systemPid(160);
  const pid_t finder = systemPid(161);
  const pid_t systemUIServer = systemPid(162);
  const pid_t controlCenter = systemPid(163);
  const pid_t notificationCenter = systemPid(164);
  World::State& s = world.state();
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    // The window server and the Finder are entered as bare processes; the other four are made
    // accessory apps below.
    s.processes.insert(windowServer);
    s.processes.insert(finder);
    s.windowServerPid = windowServer;
  }
  auto accessory = [&](pid_t pid, const char* name, const char* bundleId, const char* path) {
    world.app(
        name, bundleId,
        AppOptions().withPid(pid).withPolicy(platform::NSApplicationActivationPolicyAccessory).withBundlePath(path));
  };
  accessory(dock, "Dock", "com.apple.dock", "/System/Library/CoreServices/Dock.app");
  accessory(systemUIServer, "SystemUIServer", "com.apple.systemuiserver",
            "/System/Library/CoreServices/SystemUIServer.app");
  accessory(controlCenter, "Control Center", "com.apple.controlcenter",
            "/System/Library/CoreServices/ControlCenter.app");
  accessory(notificationCenter, "Notification Center", "com.apple.notificationcenterui",
            "/System/Library/CoreServices/NotificationCenter.app");
  const std::uint32_t bar =
      world.addSystemWindow({windowServer, "Window Server", "Menubar", 24, {0, 0, 1440, 25}, false, false});
  // The four status items stand side by side up to the right edge of the 1440-wide screen: 1240 +
  // 30, 1270 + 30, 1300 + 36 and 1336 + 104 = 1440. Changing one width means moving its
  // neighbours.
  world.addSystemWindow({systemUIServer, "SystemUIServer", "", 25, {1240, 0, 30, 24}, false, false});
  world.addSystemWindow({systemUIServer, "SystemUIServer", "", 25, {1270, 0, 30, 24}, false, false});
  world.addSystemWindow({controlCenter, "Control Center", "BentoBox", 25, {1300, 0, 36, 24}, false, false});
  world.addSystemWindow({controlCenter, "Control Center", "Clock", 25, {1336, 0, 104, 24}, false, false});
  world.addSystemWindow(
      {notificationCenter, "Notification Center", "Notification Center", 23, {1040, 25, 400, 875}, false, true});
  world.addSystemWindow({dock, "Dock", "Dock", 20, {0, 830, 1440, 70}, false, false});
  world.addSystemWindow({finder, "Finder", "", kDesktopIconLevel, {0, 0, 1440, 900}, true, false});
  const std::uint32_t wallpaper =
      world.addSystemWindow({dock, "Dock", "Desktop Picture", kDesktopWindowLevel, {0, 0, 1440, 900}, true, false});
  std::lock_guard<std::mutex> guard(s.mutex);
  s.menuBarWindow = bar;
  s.wallpaperWindow = wallpaper;
}

// The staging callback is copied under the lock but called after its release, so it can use the
// world without a deadlock. It gets the finished list before the caller does.
std::optional<platform::WindowInfoList> WindowServer::copyWindowInfo(int option, std::uint32_t relativeToWindow) {
  std::optional<platform::WindowInfoList> list;
  World::ListStaging staging;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    list = s_.windowList(option, relativeToWindow);
    staging = s_.listStaging;
  }
  if (staging) staging(option, list);
  return list;
}

// Reads no state of the world and so takes no lock.
int WindowServer::windowLevelForKey(int key) {
  // Levels by key, as the platform defines them; keys whose level is not known here answer 0.
  static const std::map<int, int> levels = {{2, kDesktopWindowLevel},
                                            {3, -20},
                                            {4, 0},
                                            {5, 3},
                                            {6, 3},
                                            {7, 20},
                                            {8, 24},
                                            {9, 25},
                                            {10, 8},
                                            {11, 101},
                                            {12, 500},
                                            {13, 1000},
                                            {15, 102},
                                            {16, 200},
                                            {17, 19},
                                            {18, kDesktopIconLevel},
                                            {20, 1500}};
  auto it = levels.find(key);
  // 0 is also the true level of key 4, so the answer alone does not tell an unknown key, such as
  // 14, from a known one.
  return it == levels.end() ? 0 : it->second;
}

// Displays whose bounds overlap are all listed; a point outside every display gives an empty list.
std::vector<std::uint32_t> WindowServer::displaysWithPoint(platform::Point point) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  std::vector<std::uint32_t> ids;
  for (const Display& d : s_.displays) {
    if (d.bounds.rect().contains(point)) ids.push_back(d.id);
  }
  return ids;
}

std::optional<platform::DisplayMode> WindowServer::displayMode(std::uint32_t display) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  for (const Display& d : s_.displays) {
    if (d.id == display) {
      // The first number is the width in pixels, the second in points: a display 1440 wide at
      // scale 2 gives 2880 and 1440. The casts cut off fractions.
      return platform::DisplayMode{static_cast<std::size_t>(d.bounds.width * d.scale),
                                   static_cast<std::size_t>(d.bounds.width)};
    }
  }
  return std::nullopt;
}

}  // namespace tolka::sim
