// The platform services the world stands in for, each answering from the world's model.
#pragma once

#include "platform/ax.h"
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
  // What a request does once the application gets to it (under the world's lock): its code, with
  // reactions to run after the lock is released in `later`.
  using Body = std::function<AXError(World::State&, NodeState&, std::vector<Work>& later)>;
  struct Kind {
    Call call;
    std::string name;                                     // logged; batch reads: the names joined by ","
    std::vector<std::string> slots;                       // batch reads: the names, for per-attribute faults and hooks
    bool changes = false;                                 // a write or action: still takes effect after a time-out
    std::map<std::string, AXError>* slotCodes = nullptr;  // batch reads: codes injected per attribute
  };
  AXError request(const Element& element, const Kind& kind, const Body& body);
  // A call the platform answers in this process without messaging the application.
  AXError local(const ElementKey& key, Call call, const std::string& name, double timeout, bool prepared,
                const std::function<AXError()>& body);
  std::vector<Work> dueHooks(bool before, Call call, const ElementKey& key, const std::vector<std::string>& names);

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
  int listAllPids(pid_t* buffer, int capacity) override;
  platform::WorkspaceObserverToken addObserverForName(const std::string& name,
                                                      platform::WorkspaceObserverBlock block) override;
  void removeObserver(platform::WorkspaceObserverToken token) override;

 private:
  World::State& s_;
};

}  // namespace tolka::sim
