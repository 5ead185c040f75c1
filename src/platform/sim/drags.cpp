/*
 * Turns the mouse events an app takes into row drags: a left press picks a row, enough movement
 * starts the drag, and a release, a rest or the hardware button ends it with a drop that may
 * rearrange the list. A system drag also gets a session, whose board write and image arrive in
 * lagged callbacks. Rows are kept twice, in the list here and as children of the table element,
 * and layOut brings the second in line with the first.
 */
#include "platform/sim/drags.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/clock.h"
#include "platform/sim/app_model.h"
#include "platform/sim/backends.h"
#include "platform/sim/control_model.h"
#include "platform/sim/pasteboard.h"

namespace tolka::sim {

namespace {

constexpr double kImageWidth = 200;
constexpr double kImageHeight = 24;

bool isMouse(platform::CGEventType type) {
  return type == platform::kCGEventLeftMouseDown || type == platform::kCGEventLeftMouseUp ||
         type == platform::kCGEventMouseMoved || type == platform::kCGEventLeftMouseDragged;
}

// The point in global coordinates: the event's window location within the window it names, else its
// screen location.
platform::Point globalPoint(const World::State& s, std::uint64_t window, const EventRecord& e) {
  // With a window at (100, 50) and a window location of (20, 30) the result is (120, 80). Window
  // 0, or a window without a frame, leaves the event's own screen location.
  const std::optional<platform::Rect> frame = window ? s.frameOf(s.nodes.at(window)) : std::nullopt;
  if (!e.windowLocation || !frame) return e.location;
  return {frame->origin.x + e.windowLocation->x, frame->origin.y + e.windowLocation->y};
}

// The row of the list drawn at the point; 0 for none.
std::uint64_t rowAt(const World::State& s, const Drags::List& list, platform::Point point) {
  for (const Drags::Row& row : list.rows) {
    const std::optional<platform::Rect> frame = s.frameOf(s.nodes.at(row.node));
    if (frame && frame->contains(point)) return row.node;
  }
  return 0;
}

platform::Rect imageAt(platform::Point point) {
  return {{point.x - kImageWidth / 2, point.y - kImageHeight / 2}, {kImageWidth, kImageHeight}};
}

std::size_t indexOf(const Drags::List& list, std::uint64_t node) {
  return static_cast<std::size_t>(
      std::find_if(list.rows.begin(), list.rows.end(), [&](const Drags::Row& r) { return r.node == node; }) -
      list.rows.begin());
}

}  // namespace

bool Drags::take(AppState& a, const EventRecord& e) {
  const auto found = apps.find(a.pid);
  if (found == apps.end() || !isMouse(e.type)) return false;
  AppDrags& d = found->second;
  const std::uint64_t window = namedWindow(s_, a, e);
  const platform::Point point = globalPoint(s_, window, e);
  if (s_.journal.recording()) {
    d.received.push_back({window ? s_.nodes.at(window).window : 0u, e.type, point,
                          e.integer(platform::kCGMouseEventClickState), platform::uptime()});
  }
  if (e.type == platform::kCGEventLeftMouseDown) {
    d.press.reset();
    // The loop does not stop at a hit, so where lists overlap the last one added wins.
    for (std::size_t i = 0; window && i < d.lists.size(); ++i) {
      const NodeState& table = s_.nodes.at(d.lists[i].table);
      if (table.destroyed || s_.windowOf(table) != window) continue;
      const std::uint64_t row = rowAt(s_, d.lists[i], point);
      // A first mouse the table swallows presses no row.
      if (!row || (isFirstMouse(a, window) && !acceptsFirstMouse(s_, a, s_.nodes.at(row)))) continue;
      d.press = Press{i, row, point};
    }
    // The press is remembered but not used up, since it may yet turn out to be a plain click.
    return false;
  }
  if (e.type == platform::kCGEventLeftMouseDragged) {
    dragged(a, d, point);
    return true;
  }
  if (e.type != platform::kCGEventLeftMouseUp || !d.press) return false;
  const Press press = *d.press;
  d.press.reset();
  // A press that stayed under the threshold is an ordinary click, so the release is left to the
  // caller.
  if (!press.dragging) return false;
  // A session that ended by resting is already gone here, so the release drops nothing a second
  // time, yet it is still used up because the press had become a drag.
  if (d.session && !followsWindowServer(d)) endSession(d, point);
  if (d.lists[press.list].variants.kind == DragKind::inApp) drop(d, press.list, press.row, point);
  a.mouseTarget = 0;
  return true;
}

bool Drags::followsWindowServer(const AppDrags& d) const {
  return d.session && d.lists[d.session->list].variants.tracking == SessionTracking::windowServer;
}

void Drags::dragged(AppState& a, AppDrags& d, platform::Point point) {
  if (followsWindowServer(d)) return;
  if (d.session) {
    Session& session = *d.session;
    // The event that began the drag counts as the first, so with restEvents 3 two more at the same
    // point end the session; a different point starts the count again at 1.
    session.resting = point == session.point ? session.resting + 1 : 1;
    session.point = point;
    if (WindowRecord* image = s_.record(session.image)) image->bounds = imageAt(point);
    if (d.lists[session.list].variants.end == SessionEnd::afterRest &&
        session.resting >= d.lists[session.list].variants.restEvents) {
      endSession(d, point);
    }
    return;
  }
  // Once set, dragging stays until the next release or press, so a session that ended by resting
  // is not followed by another from the same press.
  if (!d.press || d.press->dragging) return;
  const double moved = std::hypot(point.x - d.press->point.x, point.y - d.press->point.y);
  // With a threshold of 4, a move of (3, 2) is about 3.6 points and does nothing, while (0, 4) is
  // exactly 4 and begins the drag.
  if (moved < d.lists[d.press->list].variants.threshold) return;
  d.press->dragging = true;
  if (d.lists[d.press->list].variants.kind == DragKind::system) begin(a, d, point);
}

void Drags::begin(AppState& a, AppDrags& d, platform::Point point) {
  const std::uint64_t id = nextSession_++;
  d.session = Session{id, d.press->list, d.press->row, 0, point, 1};
  const DragVariants& v = d.lists[d.press->list].variants;
  // The callbacks carry the pid and the session id, not references, because the session may have
  // ended or been replaced by the time they run. The board is written even then; only the image
  // checks the id.
  s_.afterLag(v.boardDelay, [this, pid = a.pid, id, imageDelay = v.imageDelay] {
    s_.world.pasteboards().copyHeld(pid, {}, platform::NSPasteboardNameDrag);
    s_.afterLag(imageDelay, [this, pid, id] { showImage(pid, id); });
  });
}

void Drags::showImage(pid_t pid, std::uint64_t session) {
  AppDrags& d = apps.at(pid);
  if (!d.session || d.session->id != session) return;
  const AppState* owner = s_.app(pid);
  WindowRecord image;
  image.owner = pid;
  image.ownerName = owner ? owner->name : std::string();
  image.layer = s_.windowServer->windowLevelForKey(platform::kCGDraggingWindowLevelKey);
  image.bounds = imageAt(d.session->point);
  d.session->image = s_.addWindowRecord(std::move(image));
  // The button may have come up before the image was there, and hardwareButton passes over such a
  // session, so it is ended here at the real pointer.
  if (followsWindowServer(d) && !hardwareDown_) endSession(d, s_.pointer);
}

void Drags::hardwareButton(bool down, platform::Point point) {
  hardwareDown_ = down;
  if (down) return;
  for (auto& [pid, d] : apps) {
    if (followsWindowServer(d) && d.session->image) endSession(d, point);
  }
}

void Drags::endSession(AppDrags& d, platform::Point point) {
  const Session session = *d.session;
  d.session.reset();
  drop(d, session.list, session.row, point);
  s_.afterLag(d.lists[session.list].variants.imageLinger, [this, number = session.image] {
    if (s_.record(number)) s_.removeWindowRecord(number);
  });
}

void Drags::drop(AppDrags& d, std::size_t index, std::uint64_t dragged, platform::Point point) {
  List& list = d.lists[index];
  if (s_.nodes.at(list.table).destroyed) return;
  const std::uint64_t target = rowAt(s_, list, point);
  const std::size_t from = indexOf(list, dragged);
  if (!target || target == dragged || from == list.rows.size()) return;
  Row& onto = list.rows[indexOf(list, target)];
  if (onto.drop == DropOnRow::refuses) return;
  if (onto.drop == DropOnRow::into) {
    // The title is saved first: erasing from rows shifts them, after which onto may refer to
    // another row or none. The erase in turn must precede layOut, which would otherwise put the
    // destroyed element back among the table's children.
    onto.contents.push_back(list.rows[from].title);
    s_.destroy(s_.node(dragged));
    list.rows.erase(list.rows.begin() + static_cast<long>(from));
    layOut(list);
    s_.post(s_.nodes.at(list.table).key, "AXRowCountChanged");
    return;
  }
  // The target's frame is read before layOut moves it. A point exactly on the middle line counts
  // as the lower half.
  const std::optional<platform::Rect> frame = s_.frameOf(s_.nodes.at(target));
  const bool after = frame && point.y >= frame->midY();
  Row moving = std::move(list.rows[from]);
  list.rows.erase(list.rows.begin() + static_cast<long>(from));
  // The target is looked up again because the erase may have shifted it. Dragging A onto the lower
  // half of C in A, B, C leaves B, C, where C is at 1, so A goes in at 2 and the order becomes B,
  // C, A.
  const std::size_t at = indexOf(list, target) + (after ? 1 : 0);
  list.rows.insert(list.rows.begin() + static_cast<long>(at), std::move(moving));
  layOut(list);
  s_.post(s_.nodes.at(list.table).key, "AXLayoutChanged");
}

void Drags::layOut(List& list) {
  NodeState& table = s_.node(list.table);
  std::vector<std::uint64_t> order;
  double y = list.frame.y;
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    NodeState& row = s_.node(list.rows[i].node);
    row.frame = Bounds{list.frame.x, y, list.frame.width, list.rows[i].height};
    row.values["AXIndex"] = static_cast<std::int64_t>(i);
    y += list.rows[i].height;
    order.push_back(row.key.id);
  }
  // Rows are taken out and put back at the front in list order; children of other roles keep their
  // order behind them.
  std::erase_if(table.children, [&](std::uint64_t id) { return s_.nodes.at(id).role == "AXRow"; });
  table.children.insert(table.children.begin(), order.begin(), order.end());
}

DragList dragList(Node window, const std::vector<DragRow>& rows, Bounds frame, DragVariants variants) {
  Node table = window.add("AXTable", {}, frame);
  Drags::List list{table.key().id, frame, variants, {}};
  for (const DragRow& r : rows) {
    Node row = table.add("AXRow", "AXTableRow", Bounds{});
    row.add("AXCell").staticText(r.title);
    list.rows.push_back({row.key().id, r.title, r.height, r.drop, {}});
  }
  World::State& s = window.world().state();
  std::lock_guard<std::mutex> guard(s.mutex);
  for (const Drags::Row& r : list.rows) {
    NodeState& row = s.node(r.node);
    row.settable.insert("AXSelected");
    row.values["AXSelected"] = false;
  }
  Drags& drags = *s.drags;
  Drags::AppDrags& app = drags.apps[window.pid()];
  // Lists are referred to by index from here on, so a later push_back that moves them leaves
  // handles, presses and sessions valid. Removing or reordering lists would break that.
  app.lists.push_back(std::move(list));
  drags.layOut(app.lists.back());
  return DragList(&window.world(), window.pid(), app.lists.size() - 1);
}

Node DragList::table() const {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.handle({pid_, s.drags->apps.at(pid_).lists.at(index_).table});
}

std::vector<Node> DragList::rows() const {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  std::vector<Node> found;
  for (const Drags::Row& r : s.drags->apps.at(pid_).lists.at(index_).rows) found.push_back(s.handle({pid_, r.node}));
  return found;
}

std::vector<std::string> DragList::titles() const {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  std::vector<std::string> found;
  for (const Drags::Row& r : s.drags->apps.at(pid_).lists.at(index_).rows) found.push_back(r.title);
  return found;
}

std::vector<std::string> DragList::contents(const std::string& folder) const {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  for (const Drags::Row& r : s.drags->apps.at(pid_).lists.at(index_).rows) {
    // The first row with the title answers, so folders that share one cannot be told apart. An
    // unknown title gives an empty list, like an empty folder.
    if (r.title == folder) return r.contents;
  }
  return {};
}

std::vector<ReceivedMouse> receivedMouse(World& world, pid_t pid) {
  World::State& s = world.state();
  std::lock_guard<std::mutex> guard(s.mutex);
  const auto found = s.drags->apps.find(pid);
  return found == s.drags->apps.end() ? std::vector<ReceivedMouse>{} : found->second.received;
}

std::optional<std::uint32_t> dragImage(World& world, pid_t pid) {
  World::State& s = world.state();
  std::lock_guard<std::mutex> guard(s.mutex);
  const int level = s.windowServer->windowLevelForKey(platform::kCGDraggingWindowLevelKey);
  for (std::uint32_t number : s.order) {
    const WindowRecord& r = s.windows.at(number);
    if (r.owner == pid && r.layer == level && s.isOnScreen(r)) return number;
  }
  return std::nullopt;
}

}  // namespace tolka::sim
