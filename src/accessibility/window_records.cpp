/*
 * Reads the window server's list of dictionaries into typed records and works out from their order
 * what lies in front of a window. One windowRecords fetches a list and passes it to the other,
 * which builds each record through recordOf; covering then scans the on-screen records. A field
 * that does not read stays empty in its record, but an entry that is not a dictionary voids the
 * whole list.
 */
#include "accessibility/window_records.h"

#include <algorithm>

#include "base/json.h"

namespace tolka {

namespace {

// The bounds dictionary as a rectangle; bounds that are not finite are refused, so that no such number
// reaches a result.
std::optional<platform::Rect> boundsOf(const Json& entry) {
  const auto bounds = entry.find("kCGWindowBounds");
  if (bounds == entry.end() || !bounds->is_object()) return std::nullopt;
  double parts[4];
  const char* keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    const auto part = bounds->find(keys[i]);
    if (part == bounds->end() || !part->is_number()) return std::nullopt;
    parts[i] = part->get<double>();
  }
  const platform::Rect rect{{parts[0], parts[1]}, {parts[2], parts[3]}};
  if (!rect.isFinite()) return std::nullopt;
  return rect;
}

WindowRecord recordOf(const Json& entry) {
  WindowRecord record;
  record.number = exactIntegerAt<std::uint32_t>(entry, "kCGWindowNumber");
  const std::optional<pid_t> owner = exactIntegerAt<pid_t>(entry, "kCGWindowOwnerPID");
  // An empty optional compares less than any number, so an unread pid fails this test just as 0
  // and negative ones do.
  if (owner > 0) record.owner = owner;
  record.layer = exactIntegerAt<int>(entry, "kCGWindowLayer");
  record.bounds = boundsOf(entry);
  return record;
}

}  // namespace

std::optional<std::vector<WindowRecord>> windowRecords(const platform::WindowInfoList& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<WindowRecord> records;
  for (const Json& entry : list) {
    if (!entry.is_object()) return std::nullopt;
    records.push_back(recordOf(entry));
  }
  return records;
}

std::optional<std::vector<WindowRecord>> windowRecords(int option, std::uint32_t relativeTo) {
  const std::optional<platform::WindowInfoList> list = platform::windowServer().copyWindowInfo(option, relativeTo);
  if (!list) return std::nullopt;
  return windowRecords(*list);
}

std::optional<Covering> covering(std::uint32_t number, pid_t owner) {
  const std::optional<std::vector<WindowRecord>> records = windowRecords(platform::kCGWindowListOptionOnScreenOnly);
  if (!records) return std::nullopt;
  const auto window = std::find_if(records->begin(), records->end(),
                                   [&](const WindowRecord& record) { return record.number == number; });
  if (window == records->end()) return std::nullopt;
  Covering cover{*window};
  // A window whose own layer does not read is compared as if on layer 0.
  const int layer = window->layer.value_or(0);
  // The scan ends at the window itself, since what follows lies behind it. For a window on layer
  // 0, a record on layer 0 or -1 sets own or others, and one on layer 3 sets nothing.
  for (auto record = records->begin(); record != window; ++record) {
    if (!record->owner || !record->layer) {
      cover.unread = true;
    } else if (*record->layer <= layer) {
      (*record->owner == owner ? cover.own : cover.others) = true;
    }
  }
  return cover;
}

}  // namespace tolka
