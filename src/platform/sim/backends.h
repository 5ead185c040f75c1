// The platform services the world stands in for, each answering from the world's model.
#pragma once

#include "platform/ax.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/sim/state.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace tolka::sim {

class AXServer : public platform::AXBackend {
 public:
  explicit AXServer(World::State& state) : s_(state) {}

  bool isProcessTrusted() override;
  Element createApplication(pid_t pid) override;
  Element createSystemWide() override;
  AXError setMessagingTimeout(const Element& element, float seconds) override;
  AXError copyAttributeValue(const Element& element, const std::string& name, AXAny& out) override;
  AXError copyMultipleAttributeValues(const Element& element, const std::vector<std::string>& names, int options,
                                      std::optional<AXAny>& out) override;
  AXError getAttributeValueCount(const Element& element, const std::string& name, long& out) override;
  AXError isAttributeSettable(const Element& element, const std::string& name, bool& out) override;
  AXError setAttributeValue(const Element& element, const std::string& name, const AXAny& value) override;
  AXError copyActionNames(const Element& element, AXAny& out) override;
  AXError performAction(const Element& element, const std::string& action) override;
  AXError copyElementAtPosition(const Element& application, float x, float y, Element& out) override;
  AXError getPid(const Element& element, pid_t& out) override;
  AXError getWindow(const Element& element, std::uint32_t& out) override;
  AXError observerCreate(pid_t pid, platform::ObserverCallback callback, platform::Observer& out) override;
  AXError observerAddNotification(const platform::Observer& observer, const Element& element,
                                  const std::string& notification) override;
  AXError observerRemoveNotification(const platform::Observer& observer, const Element& element,
                                     const std::string& notification) override;
  void observerRelease(const platform::Observer& observer) override;

 private:
  struct Kind {
    Call call;
    std::string name;                                     // journaled; batch reads: the names joined by ","
    std::vector<std::string> slots;                       // batch reads: the names, for per-attribute faults and hooks
    bool changes = false;                                 // a write or action: still takes effect after a time-out
    std::map<std::string, AXError>* slotCodes = nullptr;  // batch reads: codes injected per attribute
  };
  AXError request(const Element& element, const Kind& kind, Job::Body body);
  // A call the platform answers in this process without messaging the application.
  AXError local(const Element& element, Call call, double timeout, std::function<AXError()> body);
  // Hands the request to the world's thread and waits there for its code.
  AXError submit(const std::shared_ptr<Job>& job);

  // Items of the world's thread (timeline.cpp).
  void arrive(const std::shared_ptr<Job>& job);
  bool answeredAtOnce(const std::shared_ptr<Job>& job);
  void admit(const std::shared_ptr<Job>& job);  // locked
  void pickFaults(Job& job);                    // locked
  // Locked: what the app does with the request now; false when no answer comes from it.
  bool carryOut(const std::shared_ptr<Job>& job, std::vector<Work>& later);
  void giveUp(const std::shared_ptr<Job>& job);

 public:
  // On the world's thread: the app's main thread has got to the request.
  void serve(const std::shared_ptr<Job>& job);
  // On the world's thread: wakes the callers of settled requests, after the hooks due after them.
  void flush();

 private:
  World::State& s_;
};

class WindowServer : public platform::WindowServerBackend {
 public:
  explicit WindowServer(World::State& state) : s_(state) {}
  std::optional<platform::WindowInfoList> copyWindowInfo(int option, std::uint32_t relativeToWindow) override;
  int windowLevelForKey(int key) override;
  std::vector<std::uint32_t> displaysWithPoint(platform::Point point) override;
  std::optional<platform::DisplayMode> displayMode(std::uint32_t display) override;

 private:
  World::State& s_;
};

class Workspace : public platform::WorkspaceBackend {
 public:
  explicit Workspace(World::State& state) : s_(state) {}
  std::vector<platform::RunningApplication> runningApplications() override;
  std::optional<platform::RunningApplication> runningApplication(pid_t pid) override;
  std::optional<platform::RunningApplication> frontmostApplication() override;
  bool unhide(pid_t pid) override;
  int listAllPids(pid_t* buffer, int capacity) override;
  platform::WorkspaceObserverToken addObserverForName(const std::string& name,
                                                      platform::WorkspaceObserverBlock block) override;
  void removeObserver(platform::WorkspaceObserverToken token) override;

 private:
  World::State& s_;
};

class LaunchServices : public platform::LaunchServicesBackend {
 public:
  explicit LaunchServices(World::State& state) : s_(state) {}
  std::optional<std::string> URLForApplicationWithBundleIdentifier(const std::string& bundleIdentifier) override;
  std::optional<std::string> URLForApplicationToOpenURL(const std::string& url) override;
  std::optional<std::string> bundleIdentifier(const std::string& bundleURL) override;
  std::optional<platform::PlistValue> infoDictionaryValue(const std::string& bundleURL,
                                                          const std::string& key) override;
  void openApplicationAtURL(const std::string& applicationURL, const platform::OpenConfiguration& configuration,
                            platform::OpenCompletion completion) override;
  void openURLs(const std::vector<std::string>& urls, const std::string& applicationURL,
                const platform::OpenConfiguration& configuration, platform::OpenCompletion completion) override;

 private:
  struct Run;
  void open(const std::string& applicationURL, const std::vector<std::string>& urls,
            const platform::OpenConfiguration& configuration, platform::OpenCompletion completion);
  // Locked: the workspace answers the caller with `error` on its own thread.
  void fail(const std::string& applicationURL, platform::OpenError error, platform::OpenCompletion completion);
  // Locked: a running application opens the files (or, without files, shows a window when it has none).
  void openIn(AppState& app, const std::shared_ptr<Run>& run);
  // Locked: the stages of a new process, each on the world's thread at its time.
  void start(const std::shared_ptr<Run>& run);
  void processStarts(const std::shared_ptr<Run>& run);
  void finishes(const std::shared_ptr<Run>& run);
  void crashes(const std::shared_ptr<Run>& run);
  // Without the lock: the app's windows for the run's files, or its first window.
  void showWindows(const std::shared_ptr<Run>& run, pid_t pid);
  // Without the lock: the app comes to the front when asked to, or by itself; then the caller hears.
  void answer(const std::shared_ptr<Run>& run, pid_t pid, LaunchStep step);

  World::State& s_;
};

class FileManager : public platform::FileManagerBackend {
 public:
  explicit FileManager(World::State& state) : s_(state) {}
  std::vector<std::string> URLsForDirectory(int directory, unsigned domainMask) override;
  std::unique_ptr<platform::DirectoryEnumerator> enumeratorAtURL(const std::string& url,
                                                                 const std::vector<std::string>& keys,
                                                                 unsigned options) override;
  std::optional<bool> isDirectory(const std::string& url) override;
  std::optional<std::string> localizedName(const std::string& url) override;

 private:
  World::State& s_;
};

}  // namespace tolka::sim
