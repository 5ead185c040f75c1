/*
 * Opens an application without asking for it to come forward, and keeps a focus guard around the
 * launch. launchApp resolves a bundle identifier or name to a path and checks the files, then
 * guardedOpen runs open, awaitCompletion and finish with one Launch passed between them. protect
 * puts the guard and pid into that Launch wherever the process is first seen: before the request,
 * during the wait or on completion. Failures are held until the guard and the front watch have
 * been stopped, and are then worded by whether the application had opened.
 */
#include "actions/launch_app.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "accessibility/ax_calls.h"
#include "accessibility/running_apps.h"
#include "accessibility/waits.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"
#include "base/tool_result.h"
#include "input/guard/focus_guard.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/text.h"
#include "platform/url.h"

namespace tolka {

using platform::RunningApplication;

namespace {

constexpr double kOpeningWait = 10;
// Bounds how long a lost connection or a newly started process can go unnoticed during the wait.
constexpr double kOpeningSlice = 0.1;
constexpr double kWindowWait = 1;
constexpr double kWindowPoll = 0.03;
constexpr double kSettleAfter = 1;

// What the workspace's completion handler hands over. It may come after the launch gave up, so the
// handler keeps the box alive on its own.
struct Completion {
  // Covers application and error, which the handler writes and open copies out.
  platform::Lock lock;
  std::optional<RunningApplication> application;
  std::optional<platform::OpenError> error;
  platform::Semaphore signalled{0};
};

// The guard of one launch, begun at most once.
struct Launch {
  std::string applicationURL;
  std::shared_ptr<LaunchFront> front;
  std::shared_ptr<FocusGuard> guard;
  // Set right after the guard has begun, so a value here means the launch is guarded and a process
  // seen later must have the same pid.
  std::optional<pid_t> pid;
  std::string name;                // of the application that opened
  bool refusedOnceOpened = false;  // the guard's check refused after the application opened
};

std::string withoutApp(std::string name) {
  // Lowercase serves the test alone; the rest of the name keeps its case. "Notes.APP" has 9
  // characters and is cut to the first 5, "Notes".
  if (platform::lowercase(name).ends_with(".app") && name.size() >= 4) name.resize(name.size() - 4);
  return name;
}

const std::string* stringArgument(const Json& arguments, const char* key) {
  const auto found = arguments.find(key);
  return found != arguments.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The one running application of the bundle; none when none or several run.
std::optional<RunningApplication> runningTarget(const std::string& applicationURL) {
  std::optional<RunningApplication> target;
  for (RunningApplication& application : runningApps()) {
    if (application.bundleURL != applicationURL) continue;
    // With two processes of the bundle there is no telling which one will take the launch, so no
    // guard is begun yet; the completion names the process later.
    if (target) return std::nullopt;
    target = std::move(application);
  }
  return target;
}

// Can be called repeatedly: without an application it does nothing, the first process begins the
// guard, the same pid again changes nothing, and a different pid ends the launch with an error.
void protect(Launch& launch, const std::optional<RunningApplication>& application) {
  if (!application) return;
  const pid_t pid = application->processIdentifier;
  if (!launch.pid) {
    launch.guard = FocusGuard::begin(pid, launch.front);
    launch.pid = pid;
    return;
  }
  if (*launch.pid != pid) throw TolkaError{kChangedWhileOpening};
}

// The paths of the files to open: only an array of strings counts.
std::vector<std::string> filesToOpen(const Json& arguments) {
  const auto urls = arguments.find("urls");
  if (urls == arguments.end() || !urls->is_array()) return {};
  if (!std::all_of(urls->begin(), urls->end(), [](const Json& entry) { return entry.is_string(); })) return {};
  std::vector<std::string> paths;
  for (const Json& entry : *urls) {
    const auto url = platform::URLWithString(entry.get<std::string>());
    if (!url || !url->isFileURL()) throw TolkaError{kUseFileURLs};
    paths.push_back(url->path);
  }
  return paths;
}

// Finder hands documents to their own application, which comes to the front; folders it opens itself.
void requireFoldersForFinder(const std::string& applicationURL, const std::vector<std::string>& files) {
  if (platform::launchServices().bundleIdentifier(applicationURL) != "com.apple.finder") return;
  for (const std::string& file : files) {
    if (platform::fileManager().isDirectory(file) == true) continue;
    const auto handler = platform::launchServices().URLForApplicationToOpenURL(file);
    throw TolkaError{"Finder would hand " + validUTF8(platform::lastPathComponent(file)) + " to " +
                     (handler ? validUTF8(platform::nameWithoutExtension(*handler)) : "the app for its kind") +
                     ", which comes to the front. Open the file in that app instead."};
  }
}

// The first window of the application, as soon as it shows one; failures of the reads mean no window
// yet, since the application is still starting.
std::optional<platform::Element> firstWindow(pid_t pid) {
  const platform::Element app = platform::axBackend().createApplication(pid);
  std::optional<platform::Element> window;
  waitUntil(
      kWindowWait,
      [&] {
        try {
          // The focused window is preferred, then the main one, then the first in the list, so the
          // window that gets unminimized is the one the application itself puts forward.
          window = axElement(app, "AXFocusedWindow");
          if (!window) window = axElement(app, "AXMainWindow");
          if (!window) {
            const auto all = elements(ax(app, "AXWindows"));
            if (all && !all->empty()) window = all->front();
          }
        } catch (const TolkaError& error) {
          // Losing the connection is the one failure that ends the polling; swallowing it would
          // keep waiting for a caller that is gone.
          if (error.message == kDisconnected) throw;
        }
        return window.has_value();
      },
      kWindowPoll);
  return window;
}

// The workspace's answer, or a throw when it does not come in time. The guard begins as soon as the
// application's one process shows.
void awaitCompletion(Launch& launch, Completion& completion) {
  const double deadline = platform::uptime() + kOpeningWait;
  // The wait takes a point in time, not a duration. With a deadline of 110, a slice begun at
  // 109.95 ends at 110 rather than 110.05.
  while (!completion.signalled.wait(std::min(platform::uptime() + kOpeningSlice, deadline))) {
    checkConnected();
    // Skipped once a pid is known; until then each slice looks again for a single process of the
    // bundle.
    if (!launch.pid) protect(launch, runningTarget(launch.applicationURL));
    if (platform::uptime() >= deadline) {
      throw TolkaError{kStillOpening};
    }
  }
}

Json finish(Launch& launch, const RunningApplication& application) {
  const pid_t pid = application.processIdentifier;
  // Begins the guard if the process was not seen during the wait, and otherwise confirms that the
  // workspace opened the same process that is being guarded.
  protect(launch, application);
  // Set before the check below, because guardedOpen quotes the name when that check refuses.
  launch.name = validUTF8(application.localizedName ? *application.localizedName
                                                    : platform::nameWithoutExtension(launch.applicationURL));
  try {
    FocusGuard::checkAction(pid);
  } catch (const TolkaError&) {
    launch.refusedOnceOpened = true;
    throw;
  }
  if (application.isHidden) {
    const bool unhidden =
        FocusGuard::withFocusChange(pid, Activation::background, [pid] { return platform::workspace().unhide(pid); });
    const auto now = platform::workspace().runningApplication(pid);
    // A false result from unhide is not trusted alone: it becomes an error only if a fresh look
    // finds the application gone or still hidden.
    if (!unhidden && (!now || now->isHidden)) throw TolkaError{kNotUnhidden};
  }
  // No window within the wait, or an unreadable minimized state, leaves nothing to undo and still
  // counts as opened.
  if (const auto window = firstWindow(pid); window && booleanOf(ax(*window, "AXMinimized")).value_or(false)) {
    if (!axSet(*window, "AXMinimized", false)) {
      throw TolkaError{kNotUnminimized};
    }
  }
  return reply("opened " + launch.name + ".", Json{{"pid", pid}});
}

Json open(Launch& launch, const std::vector<std::string>& files) {
  // An application that is already running is guarded before the request goes out, since opening
  // it could bring it forward at once.
  protect(launch, runningTarget(launch.applicationURL));
  if (launch.pid) FocusGuard::requireProtectedInput(*launch.pid);
  checkConnected();
  platform::OpenConfiguration configuration;
  configuration.activates = false;
  configuration.addsToRecentItems = false;
  configuration.promptsUserIfNeeded = false;
  // Shared with the handler by value, so an answer arriving after the timeout still writes to live
  // memory.
  auto box = std::make_shared<Completion>();
  auto handler = [box](const std::optional<RunningApplication>& application,
                       const std::optional<platform::OpenError>& error) {
    {
      std::lock_guard<platform::Lock> guard(box->lock);
      box->application = application;
      box->error = error;
    }
    // Signalled after the fields are written and the lock is released, so the waiting side wakes
    // to a complete answer.
    box->signalled.signal();
  };
  if (files.empty()) {
    platform::launchServices().openApplicationAtURL(launch.applicationURL, configuration, handler);
  } else {
    platform::launchServices().openURLs(files, launch.applicationURL, configuration, handler);
  }
  awaitCompletion(launch, *box);
  std::optional<RunningApplication> application;
  std::optional<platform::OpenError> error;
  {
    std::lock_guard<platform::Lock> guard(box->lock);
    application = box->application;
    error = box->error;
  }
  // A live process takes precedence over an error delivered with it; the error text is used only
  // when there is no usable process.
  if (application && !application->isTerminated && application->processIdentifier > 0) {
    return finish(launch, *application);
  }
  if (error) throw TolkaError{validUTF8(error->localizedDescription)};
  throw TolkaError{TolkaError::Kind::appCouldNot, "the app could not be opened. Check the app and file names."};
}

// Opens, then lets the application settle and ends the guard and the watch of the front on every path.
Json guardedOpen(Launch& launch, const std::vector<std::string>& files) {
  // Must exist before open runs, because protect hands it to the guard it begins.
  launch.front = LaunchFront::create();
  std::exception_ptr failure;
  Json result;
  try {
    result = open(launch, files);
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs while the guard is still on, so an application that comes forward late in its start is
  // still covered. Without a known pid there is nothing to settle.
  if (launch.pid) settle(*launch.pid, kSettleAfter, nullptr);
  std::exception_ptr refusal;
  if (launch.guard) {
    try {
      launch.guard->stop();
    } catch (...) {
      refusal = std::current_exception();
    }
  }
  launch.front->stop();
  // An application that comes forward by itself makes the guard stand aside, at its stop or already at
  // the check after the opening: either way the application did open, and the agent keeps its pid.
  if (launch.refusedOnceOpened && !refusal) refusal = failure;
  // The launch failed and the guard objected as well, so both messages are kept; nothing here
  // claims that the application opened.
  if (refusal && failure && !launch.refusedOnceOpened) throw TolkaError{errorText(failure) + " " + errorText(refusal)};
  if (refusal) {
    // Reached only after finish has set the name and pid: either open returned normally, or the
    // guard's check refused after both were filled in.
    TolkaError opened{errorText(refusal) + " " + launch.name + " opened as pid " + std::to_string(*launch.pid) + "."};
    opened.pid = launch.pid;
    throw opened;
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace

std::optional<std::string> applicationURL(const std::string& named) {
  // The wanted name is folded once: a long one would cost its length again for every application.
  const std::string wanted = platform::caselessKey(withoutApp(named));
  const auto isWanted = [&](const std::string& name) { return platform::caselessKey(withoutApp(name)) == wanted; };
  for (const RunningApplication& application : runningApps()) {
    if (!application.localizedName || !isWanted(*application.localizedName)) {
      continue;
    }
    if (application.bundleURL) return application.bundleURL;
    // A running match without a bundle path ends this loop, and the folders are searched for the
    // same name.
    break;
  }
  std::vector<std::string> folders = platform::fileManager().URLsForDirectory(
      platform::NSApplicationDirectory,
      platform::NSUserDomainMask | platform::NSLocalDomainMask | platform::NSSystemDomainMask);
  folders.emplace_back("/System/Applications");
  folders.emplace_back("/System/Library/CoreServices");
  // The order of the folders decides between copies of the same name, since the first match is
  // returned.
  for (const std::string& folder : folders) {
    const auto items = platform::fileManager().enumeratorAtURL(
        folder, {platform::NSURLLocalizedNameKey},
        platform::NSDirectoryEnumerationSkipsPackageDescendants | platform::NSDirectoryEnumerationSkipsHiddenFiles);
    if (!items) continue;
    while (const auto item = items->nextObject()) {
      // Checked for each item because walking the folders can take long, and a caller that has
      // gone should stop it.
      checkConnected();
      if (platform::lowercase(platform::pathExtension(*item)) != "app") continue;
      if (isWanted(platform::lastPathComponent(*item))) return item;
      const auto localized = platform::fileManager().localizedName(*item);
      if (localized && isWanted(*localized)) return item;
    }
  }
  return std::nullopt;
}

Json launchApp(const Json& arguments) {
  const std::string* bundleID = stringArgument(arguments, "bundle_id");
  // "bundle_id" wins when both are given; the name is then not looked at.
  const std::string* name = bundleID ? nullptr : stringArgument(arguments, "name");
  if (!bundleID && !name) throw TolkaError{kSpecifyApp};
  const std::string wanted = name ? platform::caselessKey(*name) : std::string();
  std::optional<RunningApplication> running;
  for (RunningApplication& application : runningApps()) {
    // Here the name must match without its ending being stripped: "Notes.app" misses a running
    // "Notes", but applicationURL below strips ".app" and finds it.
    const bool match = bundleID
                           ? application.bundleIdentifier == *bundleID
                           : application.localizedName && platform::caselessKey(*application.localizedName) == wanted;
    if (match) {
      running = std::move(application);
      break;
    }
  }
  std::optional<std::string> url = running ? running->bundleURL : std::nullopt;
  if (!url)
    url =
        bundleID ? platform::launchServices().URLForApplicationWithBundleIdentifier(*bundleID) : applicationURL(*name);
  if (!url) throw TolkaError{kAppNotFound};
  // The files are checked before anything is launched, so a bad URL or a document meant for Finder
  // fails without opening the application.
  const std::vector<std::string> files = filesToOpen(arguments);
  requireFoldersForFinder(*url, files);
  Launch launch{std::move(*url), nullptr, nullptr, std::nullopt, ""};
  return guardedOpen(launch, files);
}

}  // namespace tolka
