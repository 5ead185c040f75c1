// The world's model, shared by the simulated platform services. Every member is guarded by `mutex`;
// functions marked "locked" expect the caller to hold it. Nothing here blocks.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sim/actor.h"
#include "platform/sim/world.h"
#include "platform/workspace.h"

namespace tolka::sim {

struct AppModel;
struct ControlModel;
class Drags;
struct CalcState;

// What a table with recycled rows shows: every row's cell texts, and which rows are selected.
struct TableContent {
  std::vector<std::vector<std::string>> rows;
  std::set<std::size_t> selected;
};

// One accessibility element. The application element of a pid has id 0.
struct NodeState {
  ElementKey key;
  std::string role;
  std::string subrole;
  std::optional<std::uint64_t> parent;  // 0: the application element; none for the application element
  std::vector<std::uint64_t> children;
  std::optional<std::vector<std::uint64_t>> navigationOrder;
  std::map<std::string, AXAny> values;     // the element's own attributes (title, value, ...)
  std::map<std::string, AXAny> overrides;  // staged answers
  std::set<std::string> removed;           // staged as unsupported
  std::set<std::string> settable;
  std::vector<std::string> actions;
  std::optional<Bounds> frame;                      // relative to the enclosing window
  std::uint32_t window = 0;                         // windows and sheets: the window server's number
  std::uint64_t firstResponder = 0;                 // windows: the element with keyboard focus in it
  std::uint64_t menu = 0;                           // the menu it opens: a menu bar item's, a pop-up's, a submenu
  std::uint64_t contextMenu = 0;                    // its context menu (a menu whose parent is the application)
  std::uint64_t openedOver = 0;                     // context menus: the window last opened over ("AXWindow")
  MenuHosting hosting = MenuHosting::keptExpanded;  // controls: how their menu hangs from them
  PopUpVariants popUp;                              // pop-up buttons: what they show and take
  ComboVariants combo;                              // combo boxes: how their text takes the focus
  std::string typedAhead;                           // pop-up buttons: the letters type-select has taken
  double typedAt = 0;                               // ... and when the latest came
  std::vector<std::uint64_t> lateItems;             // menus of an app that fills them late: items still to come
  double scrollY = 0;                               // scroll areas: how far the content is scrolled
  std::vector<platform::Point> wheels;              // scroll areas: pixel wheel deltas received (x: wheel 2)
  std::optional<std::uint32_t> stagedNumber;        // what _AXUIElementGetWindow answers instead
  bool destroyed = false;
  Work onPress;
  Work onDoubleClick;
  EditAction sends = EditAction::none;  // menu items: what they ask of the focused control

  // Control models (control_model.h).
  const ControlModel* model = nullptr;    // none: looked up by role and subrole
  double step = 1;                        // sliders and steppers: what "AXIncrement" adds
  std::shared_ptr<TableContent> content;  // tables whose rows are recycled: every row's texts
  std::size_t shownRow = 0;               // a recycled row: the row of the content it shows
  FieldVariants field;                    // text fields and areas: how they differ from the standard one
  std::uint64_t edits = 0;                // an app's own editor (FieldVariants::Keys): the field it edits
  std::vector<std::string> undo;          // text fields and areas: the texts typing replaced, latest last
  bool typing = false;                    // the latest undo group is still open to more typing
};

// A nested loop the app's main thread runs for a request (menu tracking, a modal window): the request
// is answered when it ends.
struct Loop {
  enum class Kind { menuTracking, modal };
  Kind kind = Kind::menuTracking;
  std::uint64_t window = 0;  // modal: the window whose closing ends it
};

// One accessibility request on its way through the world. Made by the caller's thread, which then only
// waits for `done`; every other field is touched under the world's lock.
struct Job {
  // Runs the request once the app gets to it (under the lock): its code; reactions go to `later`.
  using Body = std::function<AXError(World::State&, NodeState&, std::vector<Work>& later)>;

  Call call;
  ElementKey key;
  std::string name;
  std::vector<std::string> slots;  // batch reads: the names
  bool changes = false;            // a write or action: still takes effect after its caller gave up
  bool delivery = false;           // a delivered event the app takes in turn: nobody waits, no hooks
  bool local = false;              // answered without messaging the app
  Body body;
  std::function<AXError()> localBody;  // local calls
  std::optional<float> ownTimeout;     // the handle's own, when set
  std::map<std::string, AXError>* slotCodes = nullptr;

  // Settled at arrival.
  double start = 0;
  double timeout = 0;
  bool prepared = false;
  pid_t app = 0;  // whose main thread serves it; 0: none
  double latency = 0;
  FaultId hangFault = 0;  // the main thread is stuck in it while this fault stands
  std::optional<AXError> injected;
  bool ignore = false;
  std::optional<double> effectAfter;
  std::optional<double> answerAfter;
  std::optional<std::size_t> entry;  // its journal entry
  std::uint64_t generation = 0;

  std::optional<Loop> loop;  // the nested loop it started
  AXError answer = 0;        // held while its loop runs or its answer is late
  bool settled = false;      // its caller has a code (the answer or -25204)
  AXError code = 0;
  bool abandoned = false;  // its caller gave up
  Actor::Id giveUp = 0;
  std::vector<Work> after;  // hooks due after it, run before its caller wakes
  platform::Semaphore done;
};

struct AppState {
  pid_t pid = 0;
  std::string name;
  std::string bundleId;
  std::optional<std::string> bundleURL;
  bool localizedName = true;
  int policy = platform::NSApplicationActivationPolicyRegular;
  bool hidden = false;
  bool alive = true;        // in the kernel's process list
  bool terminated = false;  // isTerminated, as the workspace reports it
  bool listed = true;       // in the workspace's runningApplications
  bool refusesUnhide = false;

  // The main thread's timeline.
  double latency = 0;
  bool hung = false;
  std::deque<std::shared_ptr<Job>> waiting;  // requests it has not got to, in order
  std::shared_ptr<Job> inHand;               // the request it works on
  std::vector<std::shared_ptr<Job>> loops;   // requests whose nested loop runs, innermost last
  std::vector<std::pair<FaultId, NoticeFault>> noticeFaults;
  std::set<std::tuple<pid_t, std::uint64_t, std::string>> coalescing;  // notifications held by a coalesce fault
  std::uint64_t focusedWindow = 0;
  std::uint64_t mainWindow = 0;
  std::uint64_t menuBar = 0;
  std::vector<std::uint64_t> openMenus;  // the open menu and its open submenus, outermost first
  std::uint64_t highlighted = 0;         // the item of the innermost open menu that type-select chose
  std::optional<adversarial::BatchRefusal> batch;
  AXError observerRefusal = 0;
  NodeState element;

  // Window server, focus and activation.
  std::uint32_t helperWindow = 0;  // a tiny window of its own, as most apps have
  bool chromiumFamily = false;
  FocusWrite focusWrite;

  // Application model (app_model.h): none is a generic application.
  const AppModel* model = nullptr;
  AppVariants variants;
  std::shared_ptr<CalcState> calc;  // LibreOffice Calc's own state (calc_model.h)

  // What the app makes of delivered events (delivery.cpp).
  bool believesActive = false;                 // told by its activation and by focus notices
  std::uint64_t mouseTarget = 0;               // the element a left button went down on: it takes the release
  std::int64_t mouseDownCount = 0;             // that press's click count
  std::int64_t mouseDownNumber = 0;            // that press's event number: its release carries the same
  std::vector<std::pair<int, Work>> keyHooks;  // App::afterKeys: key-downs still to take, and the change
};

// An item on the simulated disk.
struct DiskItem {
  enum class Kind { folder, file, bundle };
  Kind kind = Kind::folder;
  std::string contents;                      // files: the text a document window shows
  std::optional<std::string> localizedName;  // bundles: none when it cannot be read
};

struct WindowRecord {
  std::uint32_t number = 0;
  pid_t owner = 0;
  std::string ownerName;
  std::string name;
  int layer = 0;
  platform::Rect bounds;
  bool minimized = false;
  int space = 1;
  bool desktopElement = false;
  bool orderedOut = false;     // kept by its owner but not shown
  std::uint64_t node = 0;      // the accessibility element, if any
  bool fullScreen = false;     // on a space of its own, as large as the display
  platform::Rect savedBounds;  // full screen: where it was before, and on which desktop
  int savedSpace = 1;
};

struct FaultEntry {
  FaultId id = 0;
  pid_t pid = 0;
  std::optional<std::uint64_t> element;  // none: every element of the app
  Fault fault;
};

struct Hook {
  bool before = true;
  Match match;
  std::optional<ElementKey> element;
  int remaining = 1;
  Work action;
};

struct WorkspaceObserverState {
  std::string name;
  platform::WorkspaceObserverBlock block;
  platform::RunLoop::SourceId source = 0;
};

struct ObserverState {
  pid_t pid = 0;
  platform::ObserverCallback callback;
  platform::RunLoop::SourceId source = 0;
  std::vector<std::pair<ElementKey, std::string>> registrations;
};

class AXServer;
class WindowServer;
class Workspace;
class LaunchServices;
class FileManager;

// Whether a lookup finds destroyed elements too.
enum class Lookup { liveOnly, evenDestroyed };
// Whether a window made key becomes its app's main window too (when it can be one).
enum class Becomes { key, keyAndMain };
// Whether an app's windows are listed with their sheets.
enum class Sheets { excluded, included };
// Whether a hook runs before its request is answered or after.
enum class HookTime { before, after };

// A help tag on the screen, and the element whose tooltip it shows.
struct ShownHelpTag {
  ElementKey tag;
  ElementKey owner;
  std::uint32_t window = 0;  // its window on the screen, in the window form
};

struct World::State {
  explicit State(World& world);
  ~State();

  World& world;
  mutable std::mutex mutex;

  // Processes and the workspace.
  std::map<pid_t, AppState> apps;
  std::vector<pid_t> launchOrder;  // the workspace's order
  std::set<pid_t> processes;       // the kernel's list
  pid_t nextPid = 300;
  pid_t windowServerPid = 0;
  bool listAllPidsFails = false;

  // The three notions of "in front" (focus.cpp), and the workspace's notifications.
  std::optional<pid_t> active;              // the window server's active app: its menu bar, "AXFrontmost"
  KeyFocus keyFocus;                        // where hardware keys go
  std::optional<pid_t> focusedApplication;  // the system-wide "AXFocusedApplication"
  std::optional<pid_t> frontmost;           // NSWorkspace frontmostApplication
  FrontLags lags;
  bool focusedApplicationFailsForChromium = true;
  int focusLossCode = kFocusLossCode;
  std::vector<FocusChange> focusChanges;
  std::function<void(const FocusChange&)> onFocusChange;
  bool settingUp = false;             // a scene's set-up moves the focus: no notices
  std::vector<pid_t> recentlyActive;  // apps the window server activated, the most recent first

  // Focus notices and the workspace's reports, in the order NoticeTiming asks (focus_notices.cpp).
  struct HeldReport {
    const char* name;
    std::optional<platform::RunningApplication> application;
  };
  struct HeldNotices {
    double due = 0;
    std::vector<std::pair<pid_t, EventRecord>> notices;
  };
  NoticeTiming noticeTiming;
  int noticesInFlight = 0;   // batches scheduled that have not passed their taps yet
  int keyFocusStepsDue = 0;  // activation steps of the keyboard focus not yet taken
  int workspaceStepsDue = 0;
  std::vector<HeldReport> heldReports;
  std::vector<HeldNotices> heldNotices;
  std::map<platform::WorkspaceObserverToken, WorkspaceObserverState> workspaceObservers;
  platform::WorkspaceObserverToken nextWorkspaceObserver = 1;

  // The seller's real pointer and the help tag it brought up (tooltips.cpp).
  platform::Point pointer;
  std::uint64_t pointerMoves = 0;
  std::optional<ShownHelpTag> helpTag;
  // Locked: the pointer moved to `to` (global); a help tag follows it.
  void movePointer(platform::Point to);

  // Permissions.
  bool trusted = true;
  bool screenRecording = true;
  bool fullKeyboardAccess = true;

  // Elements.
  std::map<std::uint64_t, NodeState> nodes;
  std::uint64_t nextNode = 1;
  NodeState systemWide;
  float globalTimeout = 6.0f;

  // Window server.
  std::map<std::uint32_t, WindowRecord> windows;
  std::vector<std::uint32_t> order;  // front to back; higher layers first
  std::uint32_t nextWindow = 1;
  std::vector<Display> displays;
  std::uint32_t nextDisplay = 1;
  int currentSpace = 1;
  int nextFullScreenSpace = 100;  // each window put into full screen gets a space of its own
  ListStaging listStaging;
  std::uint32_t menuBarWindow = 0;
  std::uint32_t wallpaperWindow = 0;

  // Requests.
  std::vector<FaultEntry> faults;
  FaultId nextFault = 1;
  std::vector<Hook> hooks;
  Journal journal;
  World::EndedProcess endedProcess = World::EndedProcess::timesOut;
  std::mt19937_64 random{0x5eed};
  std::shared_ptr<Job> serving;               // the request whose body or reactions run now
  std::vector<std::shared_ptr<Job>> settled;  // settled, for the actor to hand to their callers
  std::map<std::uint64_t, ObserverState> observers;
  std::uint64_t nextObserver = 1;

  Actor actor;
  std::unique_ptr<AXServer> ax;
  std::unique_ptr<WindowServer> windowServer;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<LaunchServices> launchServices;
  std::unique_ptr<FileManager> fileManager;
  std::unique_ptr<Drags> drags;  // drags.h: the drag lists, their sessions and the pasteboards by name

  // Launch services and the disk (launch_services.cpp).
  std::map<std::string, DiskItem> disk;           // by path
  std::map<std::string, InstalledApp> installed;  // by bundle path
  std::vector<std::string> installOrder;          // bundle paths, as installed

  // A pid for a new process (locked).
  pid_t newPid();

  // Lookups (locked). `find` answers null for unknown keys, and for destroyed elements unless asked to
  // find them too.
  AppState* app(pid_t pid);
  const AppState* app(pid_t pid) const;
  NodeState* find(const ElementKey& key, Lookup lookup = Lookup::liveOnly);
  const NodeState* find(const ElementKey& key, Lookup lookup = Lookup::liveOnly) const;
  NodeState& node(std::uint64_t id);  // id 0 is not valid here
  Node handle(const ElementKey& key) { return Node(&world, key); }
  bool isLive(const NodeState& node) const;  // not destroyed and its process alive

  // The element model (locked; element_model.cpp).
  Node addNode(const ElementKey& parent, std::string role, std::string subrole, std::optional<Bounds> frame);
  // The value of one attribute as the app answers it: 0 with `out`, or a code.
  AXError read(const NodeState& node, const std::string& name, AXAny& out) const;
  bool supports(const NodeState& node, const std::string& name) const;
  bool isSettable(const NodeState& node, const std::string& name) const;
  std::vector<std::string> actionsOf(const NodeState& node) const;
  // Writes and actions with their effects; an action's reactions, to run once the lock is released, go
  // to `later`.
  AXError write(NodeState& node, const std::string& name, const AXAny& value);
  AXError perform(NodeState& node, const std::string& action, std::vector<Work>& later);
  std::optional<Node> elementAt(pid_t pid, platform::Point point, bool anyApp);
  // The deepest element of `top`'s own subtree drawn at `point` (global); `top` itself when none is.
  std::uint64_t deepestAt(std::uint64_t top, platform::Point point) const;
  std::optional<platform::Rect> frameOf(const NodeState& node) const;
  // Where the generic element lays a child out: at its own frame in its window, else in rows inside its
  // parent; a child placed outside any window at its own frame, global.
  std::optional<platform::Rect> layoutFrame(const NodeState& node) const;
  std::uint64_t windowOf(const NodeState& node) const;    // the enclosing "AXWindow"; 0 none
  std::uint64_t topLevelOf(const NodeState& node) const;  // the enclosing window or sheet; 0 none
  void destroy(NodeState& node);
  // A web area of a Chromium-family app whose web content is not switched on (web_content.cpp).
  bool webContentHidden(const NodeState& node) const;
  AXAny fresh(const AXAny& value) const;  // new handles for every element inside

  // Control and application models (locked; control_model.h, app_model.h).
  const ControlModel& modelOf(const NodeState& node) const;
  const AppModel& appModelOf(pid_t pid) const;
  // A menu of an app that rebuilds its menus: replaced by a copy with new identities (items and
  // submenus too), the old elements gone. Answers the menu to open.
  NodeState& rebuildMenu(NodeState& menu);
  // A scroll area scrolled: the recycled rows inside show the rows now in view.
  void rebindRows(NodeState& scrollArea);

  // Focus and activation (locked; focus.cpp).
  // "AXFocused" = true written on a control: focus moves inside its app, and a background app may take
  // the keyboard focus as its `focusWrite` says.
  void focusElement(NodeState& node);
  // The app moves its own keyboard focus; the window server's stays where it is.
  void focusInApp(NodeState& node);
  void focusWindow(AppState& app, std::uint64_t window, Becomes becomes);
  // The window server is asked to activate the app: each notion of "in front" follows after its lag.
  void activate(pid_t pid);
  // All three at once, as a scene starts.
  void activateAtOnce(std::optional<pid_t> pid);
  void setHidden(AppState& app, bool hidden);
  void setMinimized(NodeState& window, bool minimized);
  // A window goes into full screen (its app comes to the front on the window's new space) or back.
  void setFullScreen(NodeState& window, bool on);
  // The display shows the space of the app's main (else focused) window when that one is full screen,
  // and leaves a full-screen space for the desktop of a window that is not.
  void showSpaceOf(const AppState& app);
  // The frontmost app went away (hidden, quit): the app of the front-most visible window takes over.
  void activateFrontWindowOwner();
  // The process of `app` ended; `seen`: the workspace reports it terminated.
  void quitFront(AppState& app, bool seen);
  // Steps of an activation.
  void activateWindowServer(std::optional<pid_t> pid);  // the active app and keyboard focus
  void setWorkspaceFront(std::optional<pid_t> pid);     // with its notifications
  void resign();                                        // the active app stops being active
  void moveKeyFocus(KeyFocus to);                       // recorded, and noticed to both apps
  KeyFocus keyFocusOf(const AppState& app) const;
  void followKeyWindow(const AppState& app);  // the key window follows the keyboard-focus owner's focus
  // Runs `change` under the lock `seconds` from now; at once without a lag.
  void afterLag(double seconds, std::function<void()> change);
  // The answer of the system-wide element to "AXFocusedApplication" and "AXFocusedUIElement".
  AXError readSystemWide(const std::string& name, AXAny& out) const;
  // The application whose pace the system-wide element answers at; null for none.
  AppState* systemWideTarget();

  // Focus notices (locked; focus_notices.cpp). The notices of a change go to the actor, or wait for the
  // workspace; the workspace's reports wait for notices, as NoticeTiming orders them.
  void noticeFocusChange(const FocusChange& change);
  void sendNotices(HeldNotices notices);
  bool reportsWait() const;
  void releaseReports();
  void releaseNotices();

  // The workspace (locked; running_apps.cpp).
  platform::RunningApplication runningApplicationOf(const AppState& app) const;
  // Queues `name` for every observer of it, to run on the main thread (once notices let it).
  void notifyWorkspace(const char* name, const AppState* app);
  void report(const char* name, const std::optional<platform::RunningApplication>& application);
  // A window leaves (minimised, closed): the app's next window takes its focus and main roles.
  void dropWindowFocus(AppState& app, std::uint64_t window);
  // The app's focused element: its key window's focused control, that window, or the app element.
  ElementKey focusedElementOf(const AppState& app) const;
  // Posts "AXFocusedUIElementChanged" when the focused element is no longer `before`.
  void announceFocus(const AppState& app, const ElementKey& before);
  std::vector<std::uint64_t> windowsOf(const AppState& app, Sheets sheets) const;  // front to back

  // Menus (locked; menus.cpp). Opening a menu closes the other open menus of its app, except the
  // menus it is a submenu of.
  void openMenu(NodeState& menu);
  void closeMenus(AppState& app, std::size_t keep = 0);  // keeps the `keep` outermost
  bool isOpen(const NodeState& menu) const;
  // The control or item whose menu this is; 0 for context menus and menus without an owner.
  std::uint64_t menuOwner(const NodeState& menu) const;
  // Elements of role AXTable, AXOutline and AXList: the children that meet their scroll area's frame.
  std::vector<std::uint64_t> visibleChildren(const NodeState& node) const;

  // Notifications (locked; notices.cpp): queued for every observer registered for them, as the app's
  // notification faults let them through.
  void post(const ElementKey& element, const std::string& notification);
  void deliver(const ElementKey& element, const std::string& notification);

  // Main-thread timelines (locked; timeline.cpp).
  // Marks the request being served as one that started a nested loop: its answer waits for the loop's end.
  // Control models call it from perform; reactions through Node::runModal.
  void enterLoop(Loop loop);
  void pump(AppState& app);                                    // the main thread takes up the next request, if it can
  void resume(pid_t pid);                                      // a hung main thread goes on with its backlog
  void settle(const std::shared_ptr<Job>& job, AXError code);  // its caller gets `code`, once
  void endLoops();                                             // answers the requests whose nested loops have ended
  void journalOrder();                                         // journals the window order when it changed
  std::vector<Work> dueHooks(HookTime when, Call call, const ElementKey& key, const std::vector<std::string>& names);

  // Delivered events (locked; delivery.cpp): the event joins the app's main-thread queue, behind the
  // requests and events before it, and the app's model takes it in turn.
  void takeEvent(pid_t pid, const EventRecord& event);
  // The window server tells the app that it is active, by an event its main thread takes in turn.
  void tellActive(AppState& app);
  // Work the app's main thread takes in turn, as it takes a delivered event.
  void queueOnMain(AppState& app, std::function<void(World::State&, AppState&, std::vector<Work>&)> take);
  // From the main thread's current work: it goes on for `seconds` before anything queued, then does `take`.
  void workOnMain(AppState& app, double seconds,
                  std::function<void(World::State&, AppState&, std::vector<Work>&)> take);

  // Window server (locked; window_list.cpp).
  std::uint32_t addWindowRecord(WindowRecord record);
  void raise(std::uint32_t number);
  void sendBack(std::uint32_t number);
  void removeWindowRecord(std::uint32_t number);
  bool isOnScreen(const WindowRecord& record) const;
  const WindowRecord* windowAt(platform::Point point) const;  // the topmost on screen there; null for none
  WindowRecord* record(std::uint32_t number);
  platform::WindowInfoList windowList(int option, std::uint32_t relativeTo) const;
  void placeInFront(std::uint32_t number, std::uint32_t of);  // sheets: right in front of their window
  void addHelperWindow(AppState& app);

  // Launch services (locked; launch_services.cpp).
  void addDiskItem(const std::string& path, DiskItem item);  // with the folders above it
  void installBundle(InstalledApp app);
  // The running application of a bundle, the first when several run; null for none.
  AppState* runningAt(const std::string& bundlePath);
  void journalLaunch(Launch entry);

  // Faults and hooks (locked).
  std::vector<FaultEntry*> faultsFor(pid_t pid, std::optional<std::uint64_t> element, Call call,
                                     const std::string* name);
};

// The system's own processes and windows of a fresh world (window_list.cpp).
void furnishDesktop(World& world);

}  // namespace tolka::sim
