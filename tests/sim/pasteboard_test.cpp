// The simulated pasteboards as macOS has them: change counts, who may write, what listed items answer.
#include "platform/sim/pasteboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Bytes;
using platform::Pasteboard;

// The tests work one simulated world from two sides: boards() makes the calls of this process,
// while model() copies in the name of other processes, sets faults and hooks, and reads back the
// contents and the journal.
class PasteboardModel : public SimFixture {
 protected:
  platform::PasteboardBackend& boards() { return platform::pasteboards(); }
  Pasteboards& model() { return world_.pasteboards(); }
  static Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

  const Pasteboard general = platform::generalPasteboard();
  // A process of the world other than this one, so a copy made in its name takes the board away
  // from this process.
  const pid_t seller = world_.addProcess();
};

// The count runs 0, then 1 by the seller's copy, 2 by clearContents, still 2 after a string and an
// item are written, and 3 by declareTypes. The calls that change the owner return the new count
// themselves.
TEST_F(PasteboardModel, OnlyAChangeOfOwnerMovesTheChangeCount) {
  EXPECT_EQ(boards().changeCount(general), 0);
  EXPECT_EQ(model().copy(seller, {{textAs(kPlainTextType, "a")}}), 1);
  EXPECT_EQ(boards().clearContents(general), 2);
  // This succeeds only because clearContents just made this process the owner; the seller held the
  // board before.
  EXPECT_TRUE(boards().setString(general, "b", kPlainTextType));
  const platform::PasteboardItem item = boards().newItem();
  EXPECT_TRUE(boards().setDataForType(item, bytes("c"), kRichTextType));
  EXPECT_TRUE(boards().writeObjects(general, {item}));
  EXPECT_EQ(boards().changeCount(general), 2) << "writing data is no change of owner";
  EXPECT_EQ(boards().declareTypes(general, {kPlainTextType}), 3);
  EXPECT_EQ(boards().changeCount(general), 3);
  EXPECT_EQ(boards().changeCount({platform::NSPasteboardNameDrag}), 0) << "each board counts for itself";
}

TEST_F(PasteboardModel, WritesAreTheOwnersUntilAnotherAppCopies) {
  // Nobody has taken the board yet, and even then a write is refused: clearContents or
  // declareTypes has to come first.
  EXPECT_FALSE(boards().setString(general, "never cleared", kPlainTextType));
  // Kept as the base for the last count. The seller's copy is the one change of owner that
  // follows, so the count must end at declared + 1, with the refused writes leaving it alone.
  const std::int64_t declared = boards().declareTypes(general, {kPlainTextType});
  EXPECT_EQ(boards().stringForType(general, kPlainTextType), std::nullopt) << "declared, no data yet";
  model().copy(seller, {{textAs(kPlainTextType, "seller")}});
  EXPECT_FALSE(boards().setString(general, "late", kPlainTextType));
  // An item can be made and filled while another process owns the board; the owner is checked in
  // writeObjects. The refusal does not use the item up, so the same one is written further down,
  // once clearContents has taken the board back.
  const platform::PasteboardItem item = boards().newItem();
  boards().setDataForType(item, bytes("late"), kPlainTextType);
  EXPECT_FALSE(boards().writeObjects(general, {item}));
  EXPECT_EQ(model().contents(), std::vector<ItemContents>{{textAs(kPlainTextType, "seller")}});
  EXPECT_EQ(model().count(), declared + 1);

  boards().clearContents(general);
  EXPECT_TRUE(boards().writeObjects(general, {item}));
  EXPECT_FALSE(boards().writeObjects(general, {item})) << "an item goes onto a board once";
  EXPECT_FALSE(boards().setDataForType(item, bytes("x"), kRichTextType)) << "nor changes once written";
  EXPECT_EQ(model().contents(), std::vector<ItemContents>{{textAs(kPlainTextType, "late")}});
}

TEST_F(PasteboardModel, ListedItemsKeepTheirTypesAndLoseTheirDataWhenTheBoardChanges) {
  // A type without data: it is listed among the item's types, but reading it gives nullopt.
  const Representation promised{"com.example.promise", std::nullopt};
  // Two items, the second without any type. The empty one still counts, so the list has size 2 and
  // its types are empty.
  model().copy(seller, {{textAs(kPlainTextType, "one"), promised}, {}});
  const auto items = boards().pasteboardItems(general);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ(boards().types(items->at(0)), (std::vector<std::string>{kPlainTextType, "com.example.promise"}));
  EXPECT_TRUE(boards().types(items->at(1)).empty());
  EXPECT_EQ(boards().dataForType(items->at(0), kPlainTextType), bytes("one"));
  EXPECT_EQ(boards().dataForType(items->at(0), "com.example.promise"), std::nullopt);

  // The new copy offers plain text again, yet the old item must answer nullopt and not "two": a
  // listed item belongs to the contents it was listed from. Only the board itself gives the new
  // text.
  model().copy(seller, {{textAs(kPlainTextType, "two")}});
  EXPECT_EQ(boards().types(items->at(0)).size(), 2u);
  EXPECT_EQ(boards().dataForType(items->at(0), kPlainTextType), std::nullopt);
  EXPECT_EQ(boards().stringForType(general, kPlainTextType), "two");
  EXPECT_FALSE(boards().writeObjects(general, *items)) << "a board's items are not this process's to write";
}

TEST_F(PasteboardModel, FaultsAndHooksTakeTheNthCallOfTheirKindAndAreJournaled) {
  // Without a number the fault takes the first call of its kind, so the first listing fails and
  // the second succeeds.
  model().fail(BoardCall::pasteboardItems);
  // Calls are counted by kind: the two pasteboardItems calls do not bring this hook nearer. It
  // runs ahead of the second changeCount, which therefore reads 1 where the first read 0.
  model().before(BoardCall::changeCount, 2, [&] { model().copy(seller, {{textAs(kPlainTextType, "x")}}); });
  // A copy of no items is a change of owner too: clearContents returns 2, then this hook moves the
  // count to 3.
  model().after(BoardCall::clearContents, 1, [&] { model().copy(seller, {}); });
  EXPECT_FALSE(boards().pasteboardItems(general));
  EXPECT_TRUE(boards().pasteboardItems(general));
  EXPECT_EQ(boards().changeCount(general), 0);
  EXPECT_EQ(boards().changeCount(general), 1) << "the copy came before the second read";
  EXPECT_EQ(boards().clearContents(general), 2) << "the call answers before the hook after it runs";
  EXPECT_EQ(boards().changeCount(general), 3);

  const pid_t own = platform::processIdentifier();
  const std::string g = platform::NSPasteboardNameGeneral;
  // The journal keeps the order in which calls took effect: the hook's copy stands before the
  // changeCount that set it off, and the other copy after clearContents. The number in each row is
  // the change count once that call was done, and the last field is false for the failed listing.
  // All rows carry kStart because nothing here lets time pass.
  EXPECT_EQ(model().calls(), (std::vector<PasteboardCall>{
                                 {kStart, BoardCall::pasteboardItems, g, own, "", 0, false},
                                 {kStart, BoardCall::pasteboardItems, g, own, "", 0, true},
                                 {kStart, BoardCall::changeCount, g, own, "", 0, true},
                                 {kStart, BoardCall::copy, g, seller, "", 1, true},
                                 {kStart, BoardCall::changeCount, g, own, "", 1, true},
                                 {kStart, BoardCall::clearContents, g, own, "", 2, true},
                                 {kStart, BoardCall::copy, g, seller, "", 3, true},
                                 {kStart, BoardCall::changeCount, g, own, "", 3, true},
                             }));
}

}  // namespace
}  // namespace tolka::sim
