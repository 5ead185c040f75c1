/*
 * Tests how the window server's loosely typed window list becomes typed records, and how covering
 * uses such records to say what lies in front of a window. The first tests pass JSON straight to
 * windowRecords: a bad value empties one field, while an entry that is no dictionary spoils the
 * whole list. The covering tests open windows on a simulated desktop and, where needed, damage the
 * list through stageWindowList before it is read.
 */
#include "accessibility/window_records.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/json.h"
#include "platform/window_server.h"

namespace tolka {
namespace {

using platform::Rect;

// One entry and what each field should read as; nullopt means the value is rejected.
struct ValueRow {
  const char* what;
  Json entry;
  std::optional<std::uint32_t> number;
  std::optional<pid_t> owner;
  std::optional<int> layer;
  std::optional<Rect> bounds;
};

// Takes Json for each part, so a row can put a string, a Boolean or NaN where a number belongs.
Json box(Json x, Json y, Json width, Json height) { return {{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}}; }

Json entry(Json number, Json owner, Json layer, Json bounds) {
  return {{"kCGWindowNumber", number},
          {"kCGWindowOwnerPID", owner},
          {"kCGWindowLayer", layer},
          {"kCGWindowBounds", bounds}};
}

// A field is judged by itself: after a rejected number, the owner, layer and bounds of the same
// entry can still be read.
TEST(WindowRecords, EachValueReadsByOneRule) {
  const Rect rect{{1, 2}, {30, 40}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Whole doubles pass as integers, so 7.0 reads as 7 but 7.5 as none, while bounds may have
  // fractions. The out of range row uses 4294967296 (2^32) and 2147483648 (2^31), each too big for
  // its 32-bit field. Zero is valid as a number or a layer but not as an owner, and one bad part,
  // such as a NaN width, loses the whole bounds.
  const std::vector<ValueRow> rows = {
      {"plain", entry(7, 300, 0, box(1, 2, 30, 40)), 7, 300, 0, rect},
      {"doubles without a fraction", entry(7.0, 300.0, 3.0, box(1.0, 2, 30, 40)), 7, 300, 3, rect},
      {"fractions", entry(7.5, 300.5, 0.5, box(1.5, 2, 30, 40)), std::nullopt, std::nullopt, std::nullopt,
       Rect{{1.5, 2}, {30, 40}}},
      {"strings", entry("7", "300", "0", box("1", 2, 30, 40)), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"Booleans", entry(true, true, false, box(1, 2, true, 40)), std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"out of range", entry(-7, 4294967296.0, 2147483648.0, box(1, 2, nan, 40)), std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      {"owner 0, bounds not a dictionary", entry(4294967295u, 0, -20, Json::array({1, 2, 30, 40})), 4294967295u,
       std::nullopt, -20, std::nullopt},
      {"negative owner, missing bounds part", entry(0, -300, 0, Json{{"X", 1}, {"Y", 2}, {"Width", 30}}), 0,
       std::nullopt, 0, std::nullopt},
      {"nothing", Json::object(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const ValueRow& row : rows) {
    const auto records = windowRecords(Json::array({row.entry}));
    // The record stays in the list even when all its fields are empty, as in the last row.
    ASSERT_TRUE(records && records->size() == 1) << row.what;
    const WindowRecord& record = records->front();
    EXPECT_EQ(record.number, row.number) << row.what;
    EXPECT_EQ(record.owner, row.owner) << row.what;
    EXPECT_EQ(record.layer, row.layer) << row.what;
    EXPECT_EQ(record.bounds, row.bounds) << row.what;
  }
}

// An empty list gives an empty result, which differs from none. One wrong entry gives none
// although the entry before it is good.
TEST(WindowRecords, AListThatIsNotAListOfDictionariesReadsAsNone) {
  const Json good = entry(7, 300, 0, box(1, 2, 30, 40));
  EXPECT_EQ(windowRecords(Json::array({good, good}))->size(), 2u);
  EXPECT_TRUE(windowRecords(Json::array())->empty());
  EXPECT_FALSE(windowRecords(Json::array({good, 42})));
  EXPECT_FALSE(windowRecords(Json::array({good, Json::array()})));
  EXPECT_FALSE(windowRecords(Json::object()));
  EXPECT_FALSE(windowRecords(Json("no list")));
}

// Doc belongs to TextEdit and is the window asked about; Notes supplies the windows of another
// owner.
class WindowCovering : public SimDesktop {
 protected:
  WindowCovering() { doc = textEdit.window("Doc", {100, 100, 400, 300}); }

  // Opens a window on the given layer without giving it the focus.
  sim::WindowOptions layered(int layer) { return sim::WindowOptions{}.withLayer(layer).unfocused(); }

  // Declared before doc and set up by their initialisers, so both apps exist when the constructor
  // body opens Doc.
  sim::App notes = world().app("Notes", "com.apple.Notes");
  sim::App textEdit = world().app("TextEdit", "com.apple.TextEdit");
  sim::Node doc;
};

// Windows are added step by step. Second is TextEdit's own and sets own; Groceries belongs to
// Notes and sets others. Asked for the Notes pid at the end, Groceries is own and Second is among
// the others, so both flags stay true.
TEST_F(WindowCovering, CountsTheWindowsInFrontOnItsLayerOrBelowByOwner) {
  auto cover = covering(doc.number(), textEdit.pid());
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->window.number, doc.number());
  EXPECT_EQ(cover->window.owner, textEdit.pid());
  EXPECT_FALSE(cover->own || cover->others || cover->unread) << "the window is in front";

  // Panels on higher layers stay above it whatever happens: they do not count.
  notes.window("Palette", {0, 0, 50, 50}, layered(3));
  textEdit.window("Inspector", {0, 0, 50, 50}, layered(3));
  cover = covering(doc.number(), textEdit.pid());
  EXPECT_FALSE(cover->own || cover->others || cover->unread);

  textEdit.window("Second", {600, 100, 100, 100});
  cover = covering(doc.number(), textEdit.pid());
  EXPECT_TRUE(cover->own);
  EXPECT_FALSE(cover->others);

  notes.window("Groceries", {600, 400, 100, 100});
  cover = covering(doc.number(), textEdit.pid());
  EXPECT_TRUE(cover->own && cover->others);
  EXPECT_FALSE(cover->unread);

  // Asked for another owner, the same windows count the other way round.
  cover = covering(doc.number(), notes.pid());
  EXPECT_TRUE(cover->own && cover->others);
}

// With both values present, a palette on layer 3 does not count at all, as the test above shows.
// With either one missing it cannot be sorted, so it sets unread, but not own or others.
TEST_F(WindowCovering, ARecordInFrontWithoutOwnerOrLayerIsUnreadWhateverItsLayer) {
  const std::uint32_t palette = notes.window("Palette", {0, 0, 50, 50}, layered(3)).number();
  for (const char* key : {"kCGWindowOwnerPID", "kCGWindowLayer"}) {
    world().stageWindowList([&](int, std::optional<platform::WindowInfoList>& list) {
      for (auto& listed : *list) {
        if (listed["kCGWindowNumber"] == palette) listed.erase(key);
      }
    });
    const auto cover = covering(doc.number(), textEdit.pid());
    ASSERT_TRUE(cover) << key;
    EXPECT_TRUE(cover->unread) << key;
    EXPECT_FALSE(cover->own || cover->others) << key;
  }
}

// Three ways to get none: a number that is not in the list, an on-screen list with an entry that
// is no dictionary, and no list at all.
TEST_F(WindowCovering, NoneWhenTheListCannotBeReadOrLacksTheWindow) {
  EXPECT_FALSE(covering(doc.number() + 1000, textEdit.pid()));
  // Damages the on-screen list alone, so the result also shows that covering depends on that one.
  world().stageWindowList([](int option, std::optional<platform::WindowInfoList>& list) {
    if (option == platform::kCGWindowListOptionOnScreenOnly) list->push_back("no dictionary");
  });
  EXPECT_FALSE(covering(doc.number(), textEdit.pid()));
  world().stageWindowList([](int, std::optional<platform::WindowInfoList>& list) { list.reset(); });
  EXPECT_FALSE(covering(doc.number(), textEdit.pid()));
}

}  // namespace
}  // namespace tolka
