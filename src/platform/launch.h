// Launch services: which application bundle answers to a bundle identifier or opens a file, the bundle
// at a URL, and opening applications and files through the workspace. One function per platform call;
// no policy here. URLs are file URLs, given as their paths ("/Applications/TextEdit.app").
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/workspace.h"

namespace tolka::platform {

// NSWorkspaceOpenConfiguration, with the platform's defaults.
struct OpenConfiguration {
  bool activates = true;
  bool addsToRecentItems = true;
  bool promptsUserIfNeeded = true;
  friend bool operator==(const OpenConfiguration&, const OpenConfiguration&) = default;
};

// The NSError a completion handler receives.
struct OpenError {
  long code = 0;
  std::string localizedDescription;
};

// The completion handler of an open call: the application that opened, or the error. It runs once, on a
// thread of the workspace's own, never on the caller's.
using OpenCompletion =
    std::function<void(const std::optional<RunningApplication>& application, const std::optional<OpenError>& error)>;

// A property-list value, as a bundle's Info.plist holds them.
struct PlistValue {
  using Array = std::vector<PlistValue>;
  using Dictionary = std::map<std::string, PlistValue>;
  std::variant<std::monostate, std::string, std::int64_t, bool, Array, Dictionary> value;
};

class LaunchServicesBackend {
 public:
  virtual ~LaunchServicesBackend() = default;
  // -[NSWorkspace URLForApplicationWithBundleIdentifier:]
  virtual std::optional<std::string> URLForApplicationWithBundleIdentifier(const std::string& bundleIdentifier) = 0;
  // -[NSWorkspace URLForApplicationToOpenURL:]: the default application for the file.
  virtual std::optional<std::string> URLForApplicationToOpenURL(const std::string& url) = 0;
  // [NSBundle bundleWithURL:].bundleIdentifier: none without a bundle there, or without an identifier.
  virtual std::optional<std::string> bundleIdentifier(const std::string& bundleURL) = 0;
  // [NSBundle bundleWithURL:].infoDictionary[key]: none without a bundle there, or without the key.
  virtual std::optional<PlistValue> infoDictionaryValue(const std::string& bundleURL, const std::string& key) = 0;
  // -[NSWorkspace openApplicationAtURL:configuration:completionHandler:]
  virtual void openApplicationAtURL(const std::string& applicationURL, const OpenConfiguration& configuration,
                                    OpenCompletion completion) = 0;
  // -[NSWorkspace openURLs:withApplicationAtURL:configuration:completionHandler:]
  virtual void openURLs(const std::vector<std::string>& urls, const std::string& applicationURL,
                        const OpenConfiguration& configuration, OpenCompletion completion) = 0;
};

LaunchServicesBackend& launchServices();
void installLaunchServices(LaunchServicesBackend* backend);

}  // namespace tolka::platform
