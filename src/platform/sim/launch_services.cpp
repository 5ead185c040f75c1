// The simulated launch services and disk: installed bundles and documents, the default application of a
// file, and launches that go through their stages on the world's thread (world.h lists the times).
#include <algorithm>
#include <stdexcept>

#include "platform/sim/backends.h"
#include "platform/text.h"
#include "platform/url.h"

namespace tolka::sim {

namespace {

constexpr const char* kHome = "/Users/seller";
// Error codes of launch services and of the file system, as the platform reports them.
constexpr long kLSApplicationNotFoundErr = -10814;
constexpr long kLSUnknownErr = -10810;
constexpr long NSFileReadNoSuchFileError = 260;
// Windows of one launch cascade by this much.
constexpr double kCascade = 22;

// The path must contain a slash: "/Applications" gives "/", but a path without one would come back
// unchanged and keep the loop in addDiskItem() from ending.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// The shared answer for an application that refuses to launch, crashes, or is gone before its
// request is done.
platform::OpenError cannotOpen(const std::string& applicationURL) {
  return {kLSUnknownErr,
          "The application " + quoted(platform::nameWithoutExtension(applicationURL)) + " can\u2019t be opened."};
}

}  // namespace

// One request to open an application, from the ask to the answer.
struct LaunchServices::Run {
  // Shared by the closures of all stages, which keep it alive until the last has run. `plan` is a
  // copy, so installing the bundle again does not change a launch under way. `pid` stays 0 until
  // processStarts() or openIn() sets it.
  std::string application;
  std::vector<std::string> urls;
  platform::OpenConfiguration configuration;
  platform::OpenCompletion completion;
  InstalledApp plan;
  pid_t pid = 0;
};

void World::State::addDiskItem(const std::string& path, DiskItem item) {
  // A leading slash is what lets the walk up through the parents end at "/".
  if (!path.starts_with('/') || path.size() < 2) throw std::invalid_argument("not an absolute path: " + path);
  // Fills in missing folders from the bottom up and stops at the first one present, whose own
  // parents were added with it. listBelow() needs this, since it reaches deep items through the
  // entries of their folders. The caller holds the mutex.
  for (std::string folder = parentOf(path); folder != "/" && !disk.contains(folder); folder = parentOf(folder)) {
    disk.emplace(folder, DiskItem{});
  }
  disk.insert_or_assign(path, std::move(item));
}

void World::State::installBundle(InstalledApp a) {
  if (!a.path) a.path = "/Applications/" + a.name + ".app";
  // A copy, because `a` is moved from at the end while the path is still the key.
  const std::string path = *a.path;
  DiskItem bundle{DiskItem::Kind::bundle, {}, a.displayName.value_or(a.name)};
  // With no name stored, localizedName() answers nothing for this bundle although it is on the
  // disk.
  if (a.displayNameUnreadable) bundle.localizedName.reset();
  addDiskItem(path, std::move(bundle));
  addDiskItem(path + "/Contents/Info.plist", {DiskItem::Kind::file, {}, {}});
  addDiskItem(path + "/Contents/MacOS/" + a.name, {DiskItem::Kind::file, {}, {}});
  // Helpers exist on the disk but not in `installed`, so they can be listed, yet have no bundle
  // identifier here and cannot be opened.
  for (const std::string& helper : a.helpers) {
    addDiskItem(path + "/Contents/Helpers/" + helper + ".app", {DiskItem::Kind::bundle, {}, helper});
  }
  // Installing at the same path again replaces the bundle but keeps its place in the order, which
  // decides between several matches in the lookups below.
  if (!installed.contains(path)) installOrder.push_back(path);
  installed.insert_or_assign(path, std::move(a));
}

// The caller holds the mutex for as long as it uses the pointer. An application still busy
// launching counts as running, so a request made then joins it instead of starting a second
// process.
AppState* World::State::runningAt(const std::string& bundlePath) {
  for (pid_t pid : launchOrder) {
    AppState& a = apps.at(pid);
    if (a.alive && !a.terminated && a.bundleURL == bundlePath) return &a;
  }
  return nullptr;
}

// Stamps the time itself, which is why callers pass 0 for it. The caller holds the mutex.
void World::State::journalLaunch(Launch entry) {
  entry.time = platform::uptime();
  journal.add(std::move(entry));
}

// World.

void World::install(InstalledApp app) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->installBundle(std::move(app));
}

void World::addFile(const std::string& path, std::string contents) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->addDiskItem(path, {DiskItem::Kind::file, std::move(contents), {}});
}

void World::addFolder(const std::string& path) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->addDiskItem(path, {});
}

std::vector<Launch> World::launches() const {
  std::vector<Launch> found;
  std::lock_guard<std::mutex> guard(state_->mutex);
  for (const JournalEntry& entry : state_->journal.entries()) {
    if (const auto* l = std::get_if<Launch>(&entry)) found.push_back(*l);
  }
  return found;
}

// Launch services.

std::optional<std::string> LaunchServices::URLForApplicationWithBundleIdentifier(const std::string& bundleIdentifier) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  // Launch services takes bundle identifiers in any case.
  const std::string wanted = platform::lowercase(bundleIdentifier);
  for (const std::string& path : s_.installOrder) {
    const InstalledApp& a = s_.installed.at(path);
    // The check for an empty identifier keeps an application without one from matching an empty
    // request. Of several matches, the first installed wins.
    if (!a.bundleId.empty() && platform::lowercase(a.bundleId) == wanted) return path;
  }
  return std::nullopt;
}

std::optional<std::string> LaunchServices::URLForApplicationToOpenURL(const std::string& url) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  // The item need not exist: an unknown path is still matched by its extension. A bundle is not a
  // folder here and goes by its extension too.
  const auto item = s_.disk.find(url);
  const bool folder = item != s_.disk.end() && item->second.kind == DiskItem::Kind::folder;
  const std::string extension = platform::lowercase(platform::pathExtension(url));
  for (const std::string& path : s_.installOrder) {
    const InstalledApp& a = s_.installed.at(path);
    // The extension was made lower case but the entries of `opens` are compared as they stand, so
    // one spelled with capitals never matches.
    if (folder ? a.bundleId == "com.apple.finder"
               : !extension.empty() && std::find(a.opens.begin(), a.opens.end(), extension) != a.opens.end()) {
      return path;
    }
  }
  return std::nullopt;
}

std::optional<std::string> LaunchServices::bundleIdentifier(const std::string& bundleURL) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const auto found = s_.installed.find(bundleURL);
  if (found == s_.installed.end() || found->second.bundleId.empty()) return std::nullopt;
  return found->second.bundleId;
}

// Only the URL schemes a bundle declares are modelled.
std::optional<platform::PlistValue> LaunchServices::infoDictionaryValue(const std::string& bundleURL,
                                                                        const std::string& key) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const auto found = s_.installed.find(bundleURL);
  if (found == s_.installed.end() || key != "CFBundleURLTypes" || found->second.urlSchemes.empty()) return std::nullopt;
  platform::PlistValue::Array schemes;
  for (const std::string& scheme : found->second.urlSchemes) schemes.push_back({scheme});
  // The result is an array holding one dictionary, whose CFBundleURLSchemes lists all the schemes:
  // "a" and "b" give [{CFBundleURLSchemes: [a, b]}].
  platform::PlistValue::Dictionary type{{"CFBundleURLSchemes", {std::move(schemes)}}};
  return platform::PlistValue{platform::PlistValue::Array{{std::move(type)}}};
}

void LaunchServices::openApplicationAtURL(const std::string& applicationURL,
                                          const platform::OpenConfiguration& configuration,
                                          platform::OpenCompletion completion) {
  // No documents means a plain launch, for which showWindows() makes the first window instead of
  // document windows.
  open(applicationURL, {}, configuration, std::move(completion));
}

void LaunchServices::openURLs(const std::vector<std::string>& urls, const std::string& applicationURL,
                              const platform::OpenConfiguration& configuration, platform::OpenCompletion completion) {
  open(applicationURL, urls, configuration, std::move(completion));
}

void LaunchServices::open(const std::string& applicationURL, const std::vector<std::string>& urls,
                          const platform::OpenConfiguration& configuration, platform::OpenCompletion completion) {
  // Held to the end. fail(), openIn() and start() rely on it and do not lock: they put work on the
  // actor, so the completion does not run inside this call.
  std::lock_guard<std::mutex> guard(s_.mutex);
  s_.journalLaunch({0, LaunchStep::asked, applicationURL, 0, urls, configuration});
  // One missing document fails the whole request before the application is even looked up, so with
  // both missing the caller hears about the document.
  for (const std::string& url : urls) {
    if (!s_.disk.contains(url)) {
      return fail(applicationURL,
                  {NSFileReadNoSuchFileError, "The file " + quoted(platform::lastPathComponent(url)) +
                                                  " couldn\u2019t be opened because there is no such file."},
                  std::move(completion));
    }
  }
  const auto installed = s_.installed.find(applicationURL);
  if (installed == s_.installed.end()) {
    return fail(
        applicationURL,
        {kLSApplicationNotFoundErr, "The application " + quoted(platform::nameWithoutExtension(applicationURL)) +
                                        " can\u2019t be opened because it can\u2019t be found."},
        std::move(completion));
  }
  auto run = std::make_shared<Run>(Run{applicationURL, urls, configuration, std::move(completion), installed->second});
  // Comes before the check for refusal: an application that already runs takes the request even if
  // its plan refuses launches.
  if (AppState* running = s_.runningAt(applicationURL)) return openIn(*running, run);
  if (run->plan.failure == LaunchFailure::refused)
    return fail(applicationURL, cannotOpen(applicationURL), run->completion);
  start(run);
}

// Schedules the answer instead of giving it, so it can be called with the mutex held, as open()
// and answer() do.
void LaunchServices::fail(const std::string& applicationURL, platform::OpenError error,
                          platform::OpenCompletion completion) {
  s_.actor.at(platform::uptime(), [this, applicationURL, error = std::move(error), completion = std::move(completion)] {
    {
      std::lock_guard<std::mutex> guard(s_.mutex);
      s_.journalLaunch({0, LaunchStep::failed, applicationURL, 0, {}, {}});
    }
    // Called after the lock is released: the mutex is not recursive, and a completion that made
    // another launch-services call would deadlock.
    completion(std::nullopt, error);
  });
}

// Keeps the pid, not the reference, since the application may quit during the delay; the closure
// looks it up afresh.
void LaunchServices::openIn(AppState& app, const std::shared_ptr<Run>& run) {
  run->pid = app.pid;
  s_.actor.at(platform::uptime() + run->plan.times.opening, [this, run] {
    {
      std::lock_guard<std::mutex> guard(s_.mutex);
      const AppState* a = s_.app(run->pid);
      if (!a || !a->alive) return fail(run->application, cannotOpen(run->application), run->completion);
    }
    // Outside the lock, because showWindows() and answer() take it themselves.
    showWindows(run, run->pid);
    answer(run, run->pid, LaunchStep::opened);
  });
}

void LaunchServices::start(const std::shared_ptr<Run>& run) {
  // Stage times all count from this one moment, not from the stage before: with process at 0.2 and
  // finished at 1.0, finishing comes 0.8 after the process starts. The process stage has to come
  // first, since the others read the pid it sets.
  const double asked = platform::uptime();
  const LaunchTimes& times = run->plan.times;
  auto stage = [&](double after, void (LaunchServices::*step)(const std::shared_ptr<Run>&)) {
    s_.actor.at(asked + after, [this, run, step] { (this->*step)(run); });
  };
  stage(times.process, &LaunchServices::processStarts);
  // A crashing launch gets a process and then ends at the time it would have finished; it is
  // neither reported nor set to answer requests.
  if (run->plan.failure == LaunchFailure::crashes) return stage(times.finished, &LaunchServices::crashes);
  s_.actor.at(asked + times.reported, [this, run] {
    std::lock_guard<std::mutex> guard(s_.mutex);
    AppState* a = s_.app(run->pid);
    // An application that quit meanwhile is passed over quietly here; finishes() is the stage that
    // reports the failure to the caller.
    if (!a || !a->alive) return;
    a->listed = true;
    s_.journalLaunch({0, LaunchStep::reported, run->application, run->pid, {}, {}});
  });
  stage(times.finished, &LaunchServices::finishes);
  s_.actor.at(asked + times.answering, [this, run] {
    std::lock_guard<std::mutex> guard(s_.mutex);
    AppState* a = s_.app(run->pid);
    if (!a || !a->alive) return;
    // Ends the busy state that processStarts() set with `hung`.
    s_.resume(run->pid);
    s_.journalLaunch({0, LaunchStep::answering, run->application, run->pid, {}, {}});
  });
}

void LaunchServices::processStarts(const std::shared_ptr<Run>& run) {
  const InstalledApp& plan = run->plan;
  // Created unreported; the reported stage marks it as listed later.
  App app = s_.world.app(plan.name, plan.bundleId, AppOptions().withBundlePath(run->application).unreported());
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    run->pid = app.pid();
    AppState& a = *s_.app(run->pid);
    // Busy launching: requests wait until it serves them.
    a.hung = true;
    a.refusesUnhide = plan.refusesUnhide;
    s_.journalLaunch({0, LaunchStep::processStarted, run->application, run->pid, {}, {}});
  }
  // Runs without the lock, so that the set-up can call World methods that take it, such as
  // addFile().
  if (plan.setUp) plan.setUp(app);
}

void LaunchServices::finishes(const std::shared_ptr<Run>& run) {
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    AppState* a = s_.app(run->pid);
    if (!a || !a->alive) return fail(run->application, cannotOpen(run->application), run->completion);
    // Hidden before its windows are made and before answer(), which does not let a hidden
    // application activate itself.
    if (run->plan.launchesHidden) s_.setHidden(*a, true);
  }
  // Windows come before the launch notification, so whoever acts on the notification finds them in
  // place.
  showWindows(run, run->pid);
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    s_.notifyWorkspace(platform::NSWorkspaceDidLaunchApplicationNotification, s_.app(run->pid));
  }
  answer(run, run->pid, LaunchStep::finished);
}

void LaunchServices::crashes(const std::shared_ptr<Run>& run) {
  // The process may already be gone, in which case the failure is still reported. This comes
  // before the lock below is taken.
  if (std::optional<App> app = s_.world.findApp(run->pid)) app->quit(QuitSeen::terminated);
  std::lock_guard<std::mutex> guard(s_.mutex);
  fail(run->application, cannotOpen(run->application), run->completion);
}

void LaunchServices::showWindows(const std::shared_ptr<Run>& run, pid_t pid) {
  std::optional<App> app = s_.world.findApp(pid);
  if (!app) return;
  WindowOptions options;
  if (run->plan.windowsMinimized) options.asMinimized();
  // A local copy, so the cascade starts over with each request: from x = 100, three documents open
  // at 100, 122 and 144, and y moves the same way.
  Bounds bounds = run->plan.windowBounds;
  auto next = [&](const std::string& title) {
    Node window = app->window(title, bounds, options);
    bounds.x += kCascade;
    bounds.y += kCascade;
    return window;
  };
  if (run->urls.empty()) {
    // Windows the application already has, from its set-up or from before, keep a plain open from
    // adding another.
    if (run->plan.firstWindow && app->windows().empty()) next(*run->plan.firstWindow);
    return;
  }
  for (const std::string& url : run->urls) {
    std::optional<std::string> contents;
    {
      std::lock_guard<std::mutex> guard(s_.mutex);
      // at() relies on open() having found every document on the disk. The contents are copied so
      // that the window can be made after the lock is released.
      const DiskItem& item = s_.disk.at(url);
      if (item.kind == DiskItem::Kind::file) contents = item.contents;
    }
    Node window = next(platform::lastPathComponent(url));
    // Folders and bundles get an empty window with their name; an empty file still gets its text
    // area.
    if (contents) window.scrollArea().textArea(*contents);
  }
}

void LaunchServices::answer(const std::shared_ptr<Run>& run, pid_t pid, LaunchStep step) {
  std::optional<platform::RunningApplication> application;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    AppState* a = s_.app(pid);
    // Looked up again because the lock was free while the windows were made. Returning here leaves
    // the answer to fail(), so the completion is not called twice.
    if (!a || !a->alive) return fail(run->application, cannotOpen(run->application), run->completion);
    // An application that activates itself does so when its launch finishes or when it is handed
    // documents; a plain open of one already running leaves it where it is. A request that asks
    // for activation gets it in any case, even for a hidden application.
    const bool itself = run->plan.activation == LaunchActivation::activatesItself && !a->hidden &&
                        (step == LaunchStep::finished || !run->urls.empty());
    if (run->configuration.activates || itself) s_.activate(pid);
    s_.journalLaunch({0, step, run->application, pid, run->urls, {}});
    application = s_.runningApplicationOf(*a);
  }
  run->completion(application, std::nullopt);
}

// The workspace's unhide.

bool Workspace::unhide(pid_t pid) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  AppState* a = s_.app(pid);
  if (!a || !a->alive || a->refusesUnhide) return false;
  // True means the request was accepted, not that the application is visible yet. The change
  // follows after the lag and is dropped if the application has quit by then.
  s_.afterLag(s_.lags.workspace, [this, pid] {
    if (AppState* now = s_.app(pid); now && now->alive) s_.setHidden(*now, false);
  });
  return true;
}

// The file manager.

std::vector<std::string> FileManager::URLsForDirectory(int directory, unsigned domainMask) {
  if (directory != platform::NSApplicationDirectory) return {};
  std::vector<std::string> urls;
  // Domains come in a fixed order whatever the caller asks for, and the paths are given whether or
  // not such a folder is on the disk.
  if (domainMask & platform::NSUserDomainMask) urls.push_back(std::string(kHome) + "/Applications");
  if (domainMask & platform::NSLocalDomainMask) urls.emplace_back("/Applications");
  if (domainMask & platform::NSNetworkDomainMask) urls.emplace_back("/Network/Applications");
  if (domainMask & platform::NSSystemDomainMask) urls.emplace_back("/System/Applications");
  return urls;
}

namespace {

// Walks a list made in advance, so changes to the disk during the walk do not show and no lock is
// needed. Once at the end it keeps answering nothing.
class ListedItems : public platform::DirectoryEnumerator {
 public:
  explicit ListedItems(std::vector<std::string> items) : items_(std::move(items)) {}
  std::optional<std::string> nextObject() override {
    if (next_ == items_.size()) return std::nullopt;
    return items_[next_++];
  }

 private:
  std::vector<std::string> items_;
  std::size_t next_ = 0;
};

// Depth first, each folder's items in name order.
void listBelow(const std::map<std::string, DiskItem>& disk, const std::string& folder, unsigned options,
               std::vector<std::string>& out) {
  // The closing slash keeps a neighbour such as "/Applications2" out of a listing of
  // "/Applications".
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  // The map is sorted by path, so all items below the folder stand together, starting at the lower
  // bound.
  for (auto it = disk.lower_bound(prefix); it != disk.end() && it->first.starts_with(prefix); ++it) {
    const std::string name = it->first.substr(prefix.size());
    // Deeper items fall in the same range but are left to the recursion. With /A/b, /A/b/c and
    // /A/d, the call for /A lists b, the nested call lists c, and this line passes over c on the
    // way to d.
    if (name.find('/') != std::string::npos) continue;
    // Skipping a hidden folder also skips all below it, as the recursion is not reached.
    if (name.starts_with('.') && (options & platform::NSDirectoryEnumerationSkipsHiddenFiles)) continue;
    out.push_back(it->first);
    const DiskItem::Kind kind = it->second.kind;
    const bool descend =
        kind == DiskItem::Kind::folder ||
        (kind == DiskItem::Kind::bundle && !(options & platform::NSDirectoryEnumerationSkipsPackageDescendants));
    if (descend && !(options & platform::NSDirectoryEnumerationSkipsSubdirectoryDescendants)) {
      listBelow(disk, it->first, options, out);
    }
  }
}

}  // namespace

std::unique_ptr<platform::DirectoryEnumerator> FileManager::enumeratorAtURL(const std::string& url,
                                                                            const std::vector<std::string>&,
                                                                            unsigned options) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  std::vector<std::string> items;
  const auto folder = s_.disk.find(url);
  // The options for packages and subfolders apply below the starting point, so a bundle asked for
  // directly is listed. A file or an unknown path gives an enumerator without items, not null.
  if (folder != s_.disk.end() && folder->second.kind != DiskItem::Kind::file) listBelow(s_.disk, url, options, items);
  return std::make_unique<ListedItems>(std::move(items));
}

std::optional<bool> FileManager::isDirectory(const std::string& url) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const auto item = s_.disk.find(url);
  if (item == s_.disk.end()) return std::nullopt;
  // Bundles count as directories, as they do for a real file system.
  return item->second.kind != DiskItem::Kind::file;
}

std::optional<std::string> FileManager::localizedName(const std::string& url) {
  std::lock_guard<std::mutex> guard(s_.mutex);
  const auto item = s_.disk.find(url);
  if (item == s_.disk.end()) return std::nullopt;
  // Empty for a bundle whose name cannot be read, so the caller cannot tell that from an item that
  // does not exist.
  if (item->second.kind == DiskItem::Kind::bundle) return item->second.localizedName;
  return platform::lastPathComponent(url);
}

}  // namespace tolka::sim
