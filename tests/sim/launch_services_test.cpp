// The simulated launch services and disk: the stages of a launch on the clock, files opened in a running
// application, launches that fail, hidden and minimised starts, and what the file manager lists.
#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/files.h"
#include "platform/launch.h"
#include "platform/workspace.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::OpenConfiguration;

// What one completion reported. The time is taken inside the completion, so it is the moment of
// the answer and not of the caller's waking.
struct Answer {
  std::optional<platform::RunningApplication> application;
  std::optional<platform::OpenError> error;
  double time = 0;
};

// Notes plays the seller's application in front, against which the tests judge whether an opened
// application came forward or stayed behind.
class SimLaunch : public SimFixture {
 protected:
  // Asks the workspace and waits for its answer on the clock.
  Answer open(const std::string& application, const std::vector<std::string>& urls = {},
              OpenConfiguration configuration = background()) {
    // Shared between the waiting test and the completion. The completion holds its own reference,
    // so the box lives as long as either side needs it.
    struct Box {
      std::mutex lock;
      Answer answer;
      platform::Semaphore done{0};
    };
    auto box = std::make_shared<Box>();
    auto completion = [box](const std::optional<platform::RunningApplication>& app,
                            const std::optional<platform::OpenError>& error) {
      {
        std::lock_guard<std::mutex> guard(box->lock);
        box->answer = {app, error, platform::uptime()};
      }
      box->done.signal();
    };
    // Without files this is a launch, or a reopen if the application is running; with files they
    // go along in one request.
    if (urls.empty()) {
      platform::launchServices().openApplicationAtURL(application, configuration, completion);
    } else {
      platform::launchServices().openURLs(urls, application, configuration, completion);
    }
    // There is no timeout, so a request that got no answer would hang the test; failed launches
    // have to call the completion too.
    box->done.wait(std::nullopt);
    std::lock_guard<std::mutex> guard(box->lock);
    return box->answer;
  }

  // With all three fields false the request asks for nothing special, so what a test then sees
  // comes from the application's own variant.
  static OpenConfiguration background() { return {false, false, false}; }

  // Looks in the list of process ids, which knows a new process before the workspace does. A count
  // of zero or less is clamped to 0, leaving an empty range and the answer false.
  bool live(pid_t pid) {
    std::vector<pid_t> pids(512, 0);
    const int count = platform::workspace().listAllPids(pids.data(), static_cast<int>(pids.size()));
    return std::find(pids.begin(), pids.begin() + std::max(count, 0), pid) != pids.begin() + std::max(count, 0);
  }
  // The workspace's view, which lags behind live(): between 0.05 and 0.15 seconds into a launch
  // the process exists but is not listed.
  bool listed(pid_t pid) {
    const auto apps = platform::workspace().runningApplications();
    return std::any_of(apps.begin(), apps.end(), [pid](const auto& a) { return a.processIdentifier == pid; });
  }
  std::vector<LaunchStep> steps() {
    std::vector<LaunchStep> found;
    for (const Launch& launch : world_.launches()) found.push_back(launch.step);
    return found;
  }
  // Keeps the order of windows(), in which a newly opened window comes first.
  std::vector<std::string> titles(App& app) {
    std::vector<std::string> found;
    for (const Node& window : app.windows()) found.push_back(window.title());
    return found;
  }

  App seller_ = world_.app("Notes", "com.apple.Notes");
  // An application installed without a path lands in /Applications under its name, and this path
  // relies on that.
  const std::string maps_ = "/Applications/Maps.app";
};

TEST_F(SimLaunch, ALaunchShowsInTheKernelThenTheWorkspaceThenFinishesThenAnswers) {
  seller_.window("Shopping", {0, 0, 300, 300});
  seller_.activate();
  world_.install({.name = "Maps", .bundleId = "com.apple.Maps"});
  const double asked = now();
  std::optional<pid_t> pid;
  // Timed checks have to be set up before open(), because the clock passes these moments while
  // open() waits. 0.06 falls between the process start at 0.05 and the workspace's report at 0.15.
  world_.at(asked + 0.06, [&] {
    pid = world_.launches().back().pid;
    EXPECT_TRUE(live(*pid));
    EXPECT_FALSE(listed(*pid));
  });
  // Just past the report at 0.15. The pid was filled in by the earlier check, so the two must run
  // in this order.
  world_.at(asked + 0.16, [&] { EXPECT_TRUE(listed(*pid)); });
  const Answer answer = open(maps_);
  ASSERT_TRUE(answer.application);
  EXPECT_EQ(answer.application->processIdentifier, pid);
  // The completion comes with the finished step, not with the process start or the report.
  EXPECT_EQ(answer.time, asked + 0.4);
  EXPECT_EQ(answer.application->localizedName, "Maps");
  App maps = *world_.findApp(*pid);
  EXPECT_EQ(titles(maps), std::vector<std::string>{"Untitled"});

  // Busy launching, it answers what was asked meanwhile only once it serves accessibility.
  EXPECT_EQ(read(maps.element(), "AXFocusedWindow", nullptr), platform::kAXErrorSuccess);
  // The read was asked at 0.4 and had to wait until the application began answering at 0.6.
  EXPECT_EQ(world_.requests().back().end, asked + 0.6);

  const std::vector<Launch> launches = world_.launches();
  // The fifth step, answering, is in the log already because the read above carried the clock on
  // to 0.6.
  ASSERT_EQ(launches.size(), 5u);
  const std::vector<std::pair<LaunchStep, double>> expected = {{LaunchStep::asked, 0},
                                                               {LaunchStep::processStarted, 0.05},
                                                               {LaunchStep::reported, 0.15},
                                                               {LaunchStep::finished, 0.4},
                                                               {LaunchStep::answering, 0.6}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(launches[i].step, expected[i].first) << i;
    // The expected times are sums of fractions such as 0.05 that binary cannot hold exactly, hence
    // the comparison with a small tolerance.
    EXPECT_DOUBLE_EQ(launches[i].time, asked + expected[i].second) << i;
    EXPECT_EQ(launches[i].application, maps_);
  }
  EXPECT_EQ(launches[0].configuration, background());
}

TEST_F(SimLaunch, ALaunchedApplicationComesToTheFrontAsItsVariantAndTheRequestSay) {
  // An application that activates itself comes forward without being asked; one that stays behind
  // does so unless the request activates it.
  struct Case {
    LaunchActivation activation;
    bool activates;
    bool inFront;
  };
  for (const Case& c :
       {Case{LaunchActivation::activatesItself, false, true}, Case{LaunchActivation::staysBehind, false, false},
        Case{LaunchActivation::staysBehind, true, true}}) {
    // Each round puts Notes in front again, so the result does not depend on how the round before
    // ended.
    seller_.window("Shopping", {0, 0, 300, 300});
    seller_.activate();
    world_.install({.name = "Maps", .bundleId = "com.apple.Maps", .activation = c.activation});
    OpenConfiguration configuration = background();
    configuration.activates = c.activates;
    const Answer answer = open(maps_, {}, configuration);
    // The front application changes with a lag, so right after the answer the old one could still
    // be reported.
    platform::sleepFor(FrontLags{}.workspace + 0.01);
    EXPECT_EQ(world_.frontmost() == answer.application->processIdentifier, c.inFront) << c.activates;
    // Checked as well as the line above, so that a third application in front would fail the case.
    EXPECT_EQ(world_.frontmost() == seller_.pid(), !c.inFront) << c.activates;
    // The application must be gone before the next round, or open() would reach the running one
    // instead of launching it with the new variant.
    world_.findApp(answer.application->processIdentifier)->quit(QuitSeen::removed);
  }
}

TEST_F(SimLaunch, ARunningApplicationOpensFilesInWindowsOfTheirOwnAndStaysWhereItIs) {
  world_.addFile("/Users/seller/Documents/Letter.rtf", "Dear Sir");
  world_.addFolder("/Users/seller/Documents/Old");
  // Not installed by the test: a running application is found by its bundle path too.
  App textEdit = world_.app("TextEdit", "com.apple.TextEdit");
  seller_.window("Shopping", {0, 0, 300, 300});
  seller_.activate();
  world_.record(true);
  const double asked = now();
  const Answer answer = open("/Applications/TextEdit.app");
  EXPECT_EQ(answer.application->processIdentifier, textEdit.pid());
  // A running application answers after 0.2 seconds, where a fresh launch needs 0.4.
  EXPECT_EQ(answer.time, asked + 0.2);
  EXPECT_EQ(titles(textEdit), std::vector<std::string>{"Untitled"});  // it had none
  // This second reopen finds a window already there and adds none.
  open("/Applications/TextEdit.app");
  EXPECT_EQ(titles(textEdit), std::vector<std::string>{"Untitled"});
  platform::sleepFor(FrontLags{}.workspace + 0.01);
  EXPECT_EQ(world_.frontmost(), seller_.pid());

  const Answer opened =
      open("/Applications/TextEdit.app", {"/Users/seller/Documents/Letter.rtf", "/Users/seller/Documents/Old"});
  EXPECT_EQ(opened.application->processIdentifier, textEdit.pid());
  // The files open in the order given, each in front of the last, so the folder's window ends up
  // first and the old Untitled last.
  EXPECT_EQ(titles(textEdit), (std::vector<std::string>{"Old", "Letter.rtf", "Untitled"}));
  const Node letter = textEdit.windows()[1];
  // The file's text sits two levels below the window, and the value has to be a string before it
  // can be compared.
  const AXAny text = letter.children().at(0).children().at(0).value();
  ASSERT_TRUE(text.get<std::string>());
  EXPECT_EQ(*text.get<std::string>(), "Dear Sir");
  // Each request logs asked and opened, with no process start between them, since the application
  // was already running.
  EXPECT_EQ(steps(), (std::vector<LaunchStep>{LaunchStep::asked, LaunchStep::opened, LaunchStep::asked,
                                              LaunchStep::opened, LaunchStep::asked, LaunchStep::opened}));
  EXPECT_EQ(world_.launches().back().urls.size(), 2u);
  // Files make an application that activates itself come forward; a reopen does not.
  platform::sleepFor(FrontLags{}.workspace + 0.01);
  EXPECT_EQ(world_.frontmost(), textEdit.pid());
}

TEST_F(SimLaunch, AFailedLaunchAnswersAnErrorAndLeavesNoProcess) {
  // The two failures differ in what shows: a refused launch has no process, while a crashing one
  // has a process for a while.
  world_.install({.name = "Broken", .bundleId = "com.example.broken", .failure = LaunchFailure::refused});
  world_.install({.name = "Crasher", .bundleId = "com.example.crasher", .failure = LaunchFailure::crashes});
  world_.install({.name = "Maps", .bundleId = "com.apple.Maps"});
  // The field after is the time from the request to its error in seconds, and processShowed tells
  // whether a process start was logged.
  struct Case {
    std::string application;
    std::vector<std::string> urls;
    long code;
    double after;
    bool processShowed;
  };
  // A missing application, a missing file and a refusal are answered at once. The crash is
  // answered at 0.4, the time at which a good launch would have finished.
  for (const Case& c : {Case{"/Applications/Missing.app", {}, -10814, 0, false},
                        Case{maps_, {"/Users/seller/Nowhere.txt"}, 260, 0, false},
                        Case{"/Applications/Broken.app", {}, -10810, 0, false},
                        Case{"/Applications/Crasher.app", {}, -10810, 0.4, true}}) {
    // Starts the log afresh, so the size checked below counts the steps of this case alone.
    world_.record(true);
    const double asked = now();
    const Answer answer = open(c.application, c.urls);
    EXPECT_FALSE(answer.application) << c.application;
    ASSERT_TRUE(answer.error) << c.application;
    EXPECT_EQ(answer.error->code, c.code);
    EXPECT_FALSE(answer.error->localizedDescription.empty());
    EXPECT_EQ(answer.time, asked + c.after);
    const std::vector<Launch> launches = world_.launches();
    EXPECT_EQ(launches.back().step, LaunchStep::failed);
    // A crash leaves exactly asked, processStarted and failed; only then does the second entry
    // hold a pid worth looking up.
    const bool showed = launches.size() == 3 && launches[1].step == LaunchStep::processStarted;
    EXPECT_EQ(showed, c.processShowed) << c.application;
    if (showed) {
      EXPECT_FALSE(live(launches[1].pid));
    }
  }
}

TEST_F(SimLaunch, HiddenAndMinimisedStarts) {
  // Three ways to start out of sight: hidden but willing to show, hidden and refusing to show, and
  // visible with its windows minimised.
  world_.install({.name = "Hider", .bundleId = "com.example.hider", .launchesHidden = true});
  world_.install(
      {.name = "Stubborn", .bundleId = "com.example.stubborn", .launchesHidden = true, .refusesUnhide = true});
  world_.install({.name = "Docked", .bundleId = "com.example.docked", .windowsMinimized = true});
  seller_.window("Shopping", {0, 0, 300, 300});
  seller_.activate();

  App hider = *world_.findApp(open("/Applications/Hider.app").application->processIdentifier);
  EXPECT_TRUE(hider.isHidden());
  // The window exists from the start; hiding the application merely keeps it off the screen.
  EXPECT_FALSE(hider.windows().at(0).isOnScreen());
  // True means that the request was accepted, not that the application is visible yet.
  EXPECT_TRUE(platform::workspace().unhide(hider.pid()));
  EXPECT_TRUE(hider.isHidden());  // it shows itself a moment later
  platform::sleepFor(FrontLags{}.workspace + 0.01);
  EXPECT_FALSE(hider.isHidden());
  EXPECT_TRUE(hider.windows().at(0).isOnScreen());
  // Showing an application does not bring it to the front.
  EXPECT_EQ(world_.frontmost(), seller_.pid());

  App stubborn = *world_.findApp(open("/Applications/Stubborn.app").application->processIdentifier);
  // A refusal is told by the return value, and the wait that follows makes sure that no late
  // change comes after all.
  EXPECT_FALSE(platform::workspace().unhide(stubborn.pid()));
  platform::sleepFor(FrontLags{}.workspace + 0.01);
  EXPECT_TRUE(stubborn.isHidden());

  App docked = *world_.findApp(open("/Applications/Docked.app").application->processIdentifier);
  AXAny minimized;
  // The window is listed although minimised, so its state has to be read from the attribute.
  EXPECT_EQ(read(docked.windows().at(0).element(), "AXMinimized", &minimized), platform::kAXErrorSuccess);
  EXPECT_EQ(minimized.get<bool>() != nullptr && *minimized.get<bool>(), true);
}

TEST_F(SimLaunch, LaunchServicesFindBundlesAndTheDefaultApplicationOfAFile) {
  // Finder needs its path given, because the default would place it in /Applications.
  world_.app("Finder", "com.apple.finder", AppOptions().withBundlePath("/System/Library/CoreServices/Finder.app"));
  world_.install({.name = "TextEdit", .bundleId = "com.apple.TextEdit", .opens = {"rtf", "txt"}});
  world_.install({.name = "Chrome", .bundleId = "com.google.Chrome", .helpers = {"Chrome Helper"}});
  world_.addFile("/Users/seller/Letter.RTF");
  world_.addFile("/Users/seller/Photo.heic");
  world_.addFolder("/Users/seller/Old");
  auto& ls = platform::launchServices();
  // Bundle identifiers match without regard to case: the installed one is spelled
  // com.apple.TextEdit.
  EXPECT_EQ(ls.URLForApplicationWithBundleIdentifier("com.apple.textedit"), "/Applications/TextEdit.app");
  EXPECT_EQ(ls.URLForApplicationWithBundleIdentifier("com.apple.Notes"), "/Applications/Notes.app");  // running
  EXPECT_EQ(ls.URLForApplicationWithBundleIdentifier("com.example.none"), std::nullopt);
  // Extensions ignore case as well, so RTF finds the application that declared rtf.
  EXPECT_EQ(ls.URLForApplicationToOpenURL("/Users/seller/Letter.RTF"), "/Applications/TextEdit.app");
  // A folder has no extension to go by and opens in Finder.
  EXPECT_EQ(ls.URLForApplicationToOpenURL("/Users/seller/Old"), "/System/Library/CoreServices/Finder.app");
  EXPECT_EQ(ls.URLForApplicationToOpenURL("/Users/seller/Photo.heic"), std::nullopt);
  EXPECT_EQ(ls.bundleIdentifier("/System/Library/CoreServices/Finder.app"), "com.apple.finder");
  // The helper nested in Chrome lies on the disk but has no identifier of its own to report, just
  // like the plain folder below.
  EXPECT_EQ(ls.bundleIdentifier("/Applications/Chrome.app/Contents/Helpers/Chrome Helper.app"), std::nullopt);
  EXPECT_EQ(ls.bundleIdentifier("/Users/seller/Old"), std::nullopt);
}

TEST_F(SimLaunch, TheFileManagerListsFoldersDeeplyAndReadsResourceValues) {
  world_.install({.name = "Chrome", .bundleId = "com.google.Chrome", .helpers = {"Chrome Helper"}});
  // The leading dot makes this bundle a hidden file, which the listings below skip or show by
  // their options.
  world_.install({.name = "Old", .bundleId = "com.example.old", .path = "/Applications/.Old.app"});
  world_.install({.name = "Terminal",
                  .bundleId = "com.apple.Terminal",
                  .path = "/Applications/Utilities/Terminal.app",
                  .displayName = "Terminal Pro"});
  world_.install(
      {.name = "Odd", .bundleId = "com.example.odd", .path = "/Applications/Odd.app", .displayNameUnreadable = true});
  auto& files = platform::fileManager();
  EXPECT_EQ(
      files.URLsForDirectory(platform::NSApplicationDirectory,
                             platform::NSUserDomainMask | platform::NSLocalDomainMask | platform::NSSystemDomainMask),
      (std::vector<std::string>{"/Users/seller/Applications", "/Applications", "/System/Applications"}));
  auto list = [&](unsigned options) {
    std::vector<std::string> items;
    const auto enumerator = files.enumeratorAtURL("/Applications", {platform::NSURLLocalizedNameKey}, options);
    while (auto item = enumerator->nextObject()) items.push_back(*item);
    return items;
  };
  // Chrome's helper is missing because packages are not entered, while Utilities is a plain folder
  // and is. Notes is listed because it is running, without having been installed.
  EXPECT_EQ(
      list(platform::NSDirectoryEnumerationSkipsPackageDescendants | platform::NSDirectoryEnumerationSkipsHiddenFiles),
      (std::vector<std::string>{"/Applications/Chrome.app", "/Applications/Notes.app", "/Applications/Odd.app",
                                "/Applications/Utilities", "/Applications/Utilities/Terminal.app"}));
  // With no options the hidden bundle appears too, first because a dot sorts before the letters,
  // and the listing goes down into packages.
  const std::vector<std::string> everything = list(0);
  EXPECT_EQ(everything.front(), "/Applications/.Old.app");
  EXPECT_NE(
      std::find(everything.begin(), everything.end(), "/Applications/Chrome.app/Contents/Helpers/Chrome Helper.app"),
      everything.end());
  // The direct children alone: the hidden bundle, Chrome, Notes, Odd and Utilities. Terminal lies
  // one level deeper.
  EXPECT_EQ(list(platform::NSDirectoryEnumerationSkipsSubdirectoryDescendants).size(), 5u);
  // A missing folder still gives an enumerator, one that ends at once, so callers can loop without
  // a null check.
  EXPECT_EQ(files.enumeratorAtURL("/Nowhere", {}, 0)->nextObject(), std::nullopt);

  // Three answers are possible: a bundle is a directory, its Info.plist is a file, and a path with
  // nothing there gives no value instead of false.
  EXPECT_EQ(files.isDirectory("/Applications/Chrome.app"), true);
  EXPECT_EQ(files.isDirectory("/Applications/Chrome.app/Contents/Info.plist"), false);
  EXPECT_EQ(files.isDirectory("/Applications/Nowhere.app"), std::nullopt);
  EXPECT_EQ(files.localizedName("/Applications/Utilities/Terminal.app"), "Terminal Pro");
  // An unreadable display name gives no value; it does not fall back to the file name, so callers
  // need a fallback of their own.
  EXPECT_EQ(files.localizedName("/Applications/Odd.app"), std::nullopt);
  EXPECT_EQ(files.localizedName("/Applications/Utilities"), "Utilities");
}

}  // namespace
}  // namespace tolka::sim
