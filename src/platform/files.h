// The file manager and URL resource values: standard folders, deep enumeration of a folder, and what a
// file URL's resource values say. One function per platform call; no policy here. URLs are file URLs,
// given as their paths.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolka::platform {

// NSSearchPathDirectory.
inline constexpr int NSApplicationDirectory = 1;

// NSSearchPathDomainMask.
inline constexpr unsigned NSUserDomainMask = 1;
inline constexpr unsigned NSLocalDomainMask = 2;
inline constexpr unsigned NSNetworkDomainMask = 4;
inline constexpr unsigned NSSystemDomainMask = 8;

// NSDirectoryEnumerationOptions.
inline constexpr unsigned NSDirectoryEnumerationSkipsSubdirectoryDescendants = 1;
inline constexpr unsigned NSDirectoryEnumerationSkipsPackageDescendants = 2;
inline constexpr unsigned NSDirectoryEnumerationSkipsHiddenFiles = 4;

// NSURL resource keys.
inline constexpr const char* NSURLIsDirectoryKey = "NSURLIsDirectoryKey";
inline constexpr const char* NSURLLocalizedNameKey = "NSURLLocalizedNameKey";

// NSDirectoryEnumerator: the items below a folder, one at a time.
class DirectoryEnumerator {
 public:
  virtual ~DirectoryEnumerator() = default;
  // -nextObject: the next item's URL; none at the end.
  virtual std::optional<std::string> nextObject() = 0;
};

class FileManagerBackend {
 public:
  virtual ~FileManagerBackend() = default;
  // -[NSFileManager URLsForDirectory:inDomains:]
  virtual std::vector<std::string> URLsForDirectory(int directory, unsigned domainMask) = 0;
  // -[NSFileManager enumeratorAtURL:includingPropertiesForKeys:options:errorHandler:] without an error
  // handler, so that items that cannot be read are passed over.
  virtual std::unique_ptr<DirectoryEnumerator> enumeratorAtURL(const std::string& url,
                                                               const std::vector<std::string>& keys,
                                                               unsigned options) = 0;
  // -[NSURL getResourceValue:forKey:error:] for NSURLIsDirectoryKey: none when it cannot be read.
  virtual std::optional<bool> isDirectory(const std::string& url) = 0;
  // The same for NSURLLocalizedNameKey.
  virtual std::optional<std::string> localizedName(const std::string& url) = 0;
};

FileManagerBackend& fileManager();
void installFileManager(FileManagerBackend* backend);

}  // namespace tolka::platform
