// Pasteboards looked up by name, as far as the system reads them: the change count of the one named for
// dragging, which moves when an application begins a drag-and-drop operation. One function per
// platform call.
#pragma once

#include <cstdint>
#include <string>

namespace tolka::platform {

// NSPasteboardNameDrag.
inline constexpr const char* NSPasteboardNameDrag = "Apple CFPasteboard drag";

class NamedPasteboardsBackend {
 public:
  virtual ~NamedPasteboardsBackend() = default;
  // [[NSPasteboard pasteboardWithName:name] changeCount].
  virtual std::int64_t changeCount(const std::string& name) = 0;
};

// The backend in force (installed by the server's start-up or a test fixture).
NamedPasteboardsBackend& namedPasteboards();
void installNamedPasteboards(NamedPasteboardsBackend* backend);

}  // namespace tolka::platform
