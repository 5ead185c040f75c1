/*
 * Saves, writes and restores a simulated pasteboard through ClipboardSnapshots while a second app,
 * the seller, copies at chosen moments. A save yields a token, an agent's write yields a change
 * count, and a restore needs both: the token picks the saved copy, and the count shows that nobody
 * has copied since. The fixture turns replies and thrown errors into one Answer, so the tables can
 * compare both alike. Hooks on single pasteboard calls place the seller's copy or a failure
 * between two steps of an operation. Counts are checked relative to an earlier copy or write,
 * because the table rows run one after another on the same board.
 */
#include "actions/clipboard_snapshots.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/connection.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"
#include "platform/sim/pasteboard.h"

namespace tolka {
namespace {

using platform::Bytes;
using sim::BoardCall;
using sim::ItemContents;
using sim::kPlainTextType;
using sim::kRichTextType;
using sim::Representation;
using sim::textAs;
using Board = std::vector<ItemContents>;

// Every kind of item a board holds: several ordered types with text, rich text and binary data of a
// custom type, an image, a password manager's concealed copy, and a type whose data is empty.
const Board kEveryKind = {
    {textAs(kPlainTextType, "Grüße"),
     textAs(kRichTextType, R"({\rtf1 Gr\'fc\'dfe})"),
     {"com.example.custom", Bytes{0, 255, 10, 0, 13}}},
    {{"public.png", Bytes{137, 80, 78, 71, 13, 10, 26, 10}}},
    sim::concealed("hunter2"),
    {{"com.example.marker", Bytes{}}},
};
const Board kSellers = {{textAs(kPlainTextType, "seller")}};
const Board kNewer = {{textAs(kPlainTextType, "newer")}};
// Must match the text "agent" that the tests pass to write, since the board is compared with this
// whole value.
const Board kAgents = {{textAs(kPlainTextType, "agent")}};
// What declaring plain text leaves before the text is set.
const Board kDeclared = {ItemContents{Representation{kPlainTextType, std::nullopt}}};

// What a call came to: its result, or its failure with the change count it carries.
struct Answer {
  std::string text;
  Json structured;
  // Set only from a thrown error. A successful reply leaves it empty and carries its count inside
  // structured.
  std::optional<std::int64_t> errorCount;
};

class Clipboard : public SimDesktop {
 protected:
  sim::Pasteboards& pasteboards() { return world().pasteboards(); }
  Board board() { return pasteboards().contents(); }
  std::int64_t count() { return pasteboards().count(); }
  std::int64_t sellerCopies(Board items) { return pasteboards().copy(seller.pid(), std::move(items)); }
  // Holds its own copy of the items, because the hook runs them later, in the middle of a
  // clipboard call. Building it copies nothing to the board yet.
  std::function<void()> sellerCopiesLater(Board items) {
    return [this, items] { sellerCopies(items); };
  }

  // Catches only TolkaError; another exception still fails the test. A reply without
  // structuredContent gives a null Json, the same as a failure does.
  static Answer answer(const std::function<Json()>& call) {
    try {
      const Json result = call();
      return {result["content"][0]["text"], result.value("structuredContent", Json()), std::nullopt};
    } catch (const TolkaError& error) {
      return {error.message, Json(), error.changeCount};
    }
  }
  // Calls save directly, not through answer, so a save that fails unexpectedly ends the test here
  // instead of passing on an error text as a token.
  std::string saveToken() { return clipboard.save()["structuredContent"]["token"]; }
  std::int64_t write(const std::string& text) {
    return clipboard.write({{"text", text}})["structuredContent"]["change_count"];
  }
  Answer restore(const std::string& token, Json count) {
    return answer([&] { return clipboard.restore({{"token", token}, {"if_change_count", count}}); });
  }
  bool journaled(BoardCall call) {
    for (const sim::PasteboardCall& entry : pasteboards().calls()) {
      if (entry.call == call) return true;
    }
    return false;
  }

  ClipboardSnapshots clipboard;
  sim::App seller = world().app("Notes", "com.apple.Notes");
};

TEST_F(Clipboard, RestoresEveryItemAndTypeByteForByteAfterTheAgentsWrite) {
  const std::int64_t copied = sellerCopies(kEveryKind);
  const Json saved = clipboard.save();
  EXPECT_EQ(saved["content"][0]["text"], kSavedClipboard);
  EXPECT_EQ(saved["structuredContent"]["change_count"], copied);
  const std::string token = saved["structuredContent"]["token"];
  // The shape of an upper-case random UUID: the fixed 4 is the version digit, and 8, 9, A or B is
  // the variant digit.
  EXPECT_TRUE(
      std::regex_match(token, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << token;
  // A second save of the same board gets its own token and leaves the first one valid, as the
  // restore below shows.
  EXPECT_NE(saveToken(), token);

  const std::int64_t written = write("agent");
  EXPECT_EQ(written, copied + 1);
  EXPECT_EQ(board(), kAgents);
  // The count goes in as a floating-point JSON number, so restore has to accept a whole number in
  // that form as well as an integer.
  const Json restored = clipboard.restore({{"token", token}, {"if_change_count", static_cast<double>(written)}});
  // A restore raises the count by one in total: the clear takes that step and writing the items
  // adds none.
  EXPECT_EQ(restored, reply(kRestoredClipboard, Json{{"restored", true}, {"change_count", written + 1}}));
  EXPECT_EQ(board(), kEveryKind);
  EXPECT_EQ(count(), written + 1);
  // The count passed is the current one, so the refusal can only come from the token.
  EXPECT_EQ(restore(token, written + 1).text, kUnknownClipboardToken) << "a token is used once";
}

TEST_F(Clipboard, AnEmptyClipboardIsSavedAndRestoredEmpty) {
  const Json saved = clipboard.save();
  EXPECT_EQ(saved["structuredContent"]["change_count"], 0);
  const std::int64_t copied = sellerCopies(kSellers);
  // The guard is the count of the copy about to be replaced, not the count at the time of the
  // save, which was 0 here.
  const Answer restored = restore(saved["structuredContent"]["token"], copied);
  EXPECT_EQ(restored.structured, (Json{{"restored", true}, {"change_count", copied + 1}}));
  EXPECT_TRUE(board().empty());
  EXPECT_FALSE(journaled(BoardCall::writeObjects)) << "an empty copy writes nothing";
}

TEST_F(Clipboard, SaveKeepsNothingItCannotCopyWhole) {
  struct Case {
    std::string name;
    Board items;
    std::function<void()> stage;
    std::string text;
  };
  const Representation promised{"com.example.promised", std::nullopt};
  // Rows differ in where the seller's copy falls. Before the first count read, save sees only the
  // newer board and succeeds; after it, the save is refused as changed, even where an item without
  // types would otherwise be the reason. The seventh data read is the last for kEveryKind: three
  // types in the first item, one in the second, two in the concealed one and one in the marker.
  const std::vector<Case> cases = {
      {"the item list is missing", kSellers, [&] { pasteboards().fail(BoardCall::pasteboardItems); },
       kNoClipboardItems},
      {"an item without types", {{textAs(kPlainTextType, "a")}, {}}, {}, kItemWithoutTypes},
      {"a type whose data reads as nothing", {{textAs(kPlainTextType, "a"), promised}}, {}, kTypeNotSaved},
      {"a refused copy of a type", kSellers, [&] { pasteboards().fail(BoardCall::setDataForType); }, kTypeNotSaved},
      {"the seller copies after the items were listed", kSellers,
       [&] { pasteboards().after(BoardCall::pasteboardItems, 1, sellerCopiesLater(kNewer)); }, kChangedWhileSaving},
      {"the seller copies while an item without types waits",
       {{textAs(kPlainTextType, "a")}, {}},
       [&] { pasteboards().after(BoardCall::dataForType, 1, sellerCopiesLater(kNewer)); },
       kChangedWhileSaving},
      {"the seller copies after the last type was read", kEveryKind,
       [&] { pasteboards().after(BoardCall::dataForType, 7, sellerCopiesLater(kNewer)); }, kChangedWhileSaving},
      {"the seller copies before the count is read", kSellers,
       [&] { pasteboards().before(BoardCall::changeCount, 1, sellerCopiesLater(kNewer)); }, kSavedClipboard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sellerCopies(c.items);
    // Staged after the seller's first copy, so the fault meets the save. A row with {} holds an
    // empty function, and calling that would throw.
    if (c.stage) c.stage();
    const Answer saved = answer([&] { return clipboard.save(); });
    EXPECT_EQ(saved.text, c.text);
    EXPECT_EQ(saved.errorCount, std::nullopt);
  }
}

TEST_F(Clipboard, WriteNeverWritesOverANewerCopyItKnowsOf) {
  struct Case {
    std::string name;
    std::optional<int> ifChangeCount;  // from the seller's copy: 0 the current count
    std::function<void()> stage;
    std::string text;
    std::optional<std::int64_t> count;  // reported, from the seller's copy
    Board after;
  };
  // With a seller's copy at count 5, offset 0 sends 5 and the write reports 6; offset -1 sends 4
  // and is refused before the board is declared, so the seller's text stays. Setting the text adds
  // no further step, which is why a refused text also reports 6, the count of the declaration.
  const std::vector<Case> cases = {
      {"without a count", std::nullopt, {}, kCopied, 1, kAgents},
      {"with the current count", 0, {}, kCopied, 1, kAgents},
      {"with a stale count", -1, {}, kChangedBeforeWrite, std::nullopt, kSellers},
      {"the seller copies between declaring and writing", 0,
       [&] { pasteboards().after(BoardCall::declareTypes, 1, sellerCopiesLater(kNewer)); }, kTextNotWritten,
       std::nullopt, kNewer},
      {"the seller copies after the write", 0,
       [&] { pasteboards().after(BoardCall::setString, 1, sellerCopiesLater(kNewer)); }, kTextNotWritten, std::nullopt,
       kNewer},
      // The declaration has emptied the board already; the agent was told the count.
      {"the text is refused", 0, [&] { pasteboards().fail(BoardCall::setString); }, kTextNotWritten, 1, kDeclared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t copied = sellerCopies(kSellers);
    if (c.stage) c.stage();
    Json arguments = {{"text", "agent"}};
    if (c.ifChangeCount) arguments["if_change_count"] = copied + *c.ifChangeCount;
    const Answer written = answer([&] { return clipboard.write(arguments); });
    EXPECT_EQ(written.text, c.text);
    // The count sits in the error after a failure and in the structured reply after a success, so
    // both places are read.
    std::optional<std::int64_t> reported = written.errorCount;
    if (written.structured.contains("change_count")) reported = written.structured["change_count"];
    // When the seller's copy got in, no count is reported, so the agent is not handed one that
    // would let it overwrite that copy.
    EXPECT_EQ(reported, c.count ? std::optional<std::int64_t>(copied + *c.count) : std::nullopt);
    EXPECT_EQ(board(), c.after);
  }
}

TEST_F(Clipboard, RestoreKeepsTheSellersNewerCopyAndLetsTheSavedOneGo) {
  struct Case {
    std::string name;
    std::function<void()> stage;
    std::int64_t ifChangeCount;  // from the agent's write
    bool restored;
    std::int64_t count;  // reported, from the agent's write
    Board after;
  };
  // With the agent's write at count 2, a copy by the seller makes it 3, and restore reports 3
  // without touching the board. If the seller copies just after the clear, the clear is 3 and
  // their copy 4, hence the offset 2. A stale count changes nothing and reports 2.
  const std::vector<Case> cases = {
      {"nothing copied since the write", {}, 0, true, 1, kSellers},
      {"the seller copied after the write", sellerCopiesLater(kNewer), 0, false, 1, kNewer},
      {"the count given is not the write's", {}, -1, false, 0, kAgents},
      {"the seller copies between clearing and restoring",
       [&] { pasteboards().after(BoardCall::clearContents, 1, sellerCopiesLater(kNewer)); }, 0, false, 2, kNewer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sellerCopies(kSellers);
    const std::string token = saveToken();
    const std::int64_t written = write("agent");
    if (c.stage) c.stage();
    const Answer restored = restore(token, written + c.ifChangeCount);
    EXPECT_EQ(restored.text, c.restored ? kRestoredClipboard : kKeptNewerCopy);
    EXPECT_EQ(restored.structured, (Json{{"restored", c.restored}, {"change_count", written + c.count}}));
    EXPECT_EQ(board(), c.after);
    // Holds for the refused rows too: keeping a newer copy also uses up the token.
    EXPECT_EQ(restore(token, count()).text, kUnknownClipboardToken);
  }
}

TEST_F(Clipboard, ARefusedRestoreKeepsTheCopyForARetryWithTheClearedCount) {
  sellerCopies(kEveryKind);
  const std::string token = saveToken();
  const std::int64_t written = write("agent");
  // The failure is spent on one call, so the retry below can write.
  pasteboards().fail(BoardCall::writeObjects);
  const Answer refused = restore(token, written);
  EXPECT_EQ(refused.text, kItemsNotRestored);
  // The clear has already happened, so the old count no longer matches. The error hands over the
  // new one: written at 2, cleared at 3, and the retry's own clear makes 4.
  EXPECT_EQ(refused.errorCount, written + 1);
  EXPECT_TRUE(board().empty());
  EXPECT_EQ(restore(token, written + 1).structured, (Json{{"restored", true}, {"change_count", written + 2}}));
  EXPECT_EQ(board(), kEveryKind);
}

// The seller copies after the board was cleared for the restore: their copy stays, with their count, and
// the saved copy is let go, whether there was nothing to write or its write was refused for it.
TEST_F(Clipboard, ACopyAfterTheClearIsKeptWhetherOrNotTheRestoreWrites) {
  struct Case {
    std::string name;
    Board saved;
    BoardCall copiesAfter;
  };
  // Both rows end at written + 2, one step for the clear and one for the seller's copy. They
  // differ in what restore meets next: nothing left to write, or a write that is refused.
  const std::vector<Case> cases = {
      {"an empty saved copy, the seller copying right after the clear", {}, BoardCall::clearContents},
      {"the seller copying after the count is read again, so the write is refused", kSellers, BoardCall::changeCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pasteboards().copy(seller.pid(), c.saved);
    const std::string token = saveToken();
    const std::int64_t written = write("agent");
    // The count is read once before the clear and once after it.
    pasteboards().after(c.copiesAfter, c.copiesAfter == BoardCall::changeCount ? 2 : 1, sellerCopiesLater(kNewer));
    const Answer restored = restore(token, written);
    EXPECT_EQ(restored.text, kKeptNewerCopy);
    EXPECT_EQ(restored.structured, (Json{{"restored", false}, {"change_count", written + 2}}));
    // A write refused because of a newer copy is an ordinary reply, unlike a write that fails on
    // an unchanged board, which throws and keeps the token.
    EXPECT_EQ(restored.errorCount, std::nullopt);
    EXPECT_EQ(board(), kNewer);
    EXPECT_EQ(restore(token, count()).text, kUnknownClipboardToken);
  }
}

TEST_F(Clipboard, ACountThatCannotGuardTheRestoreLetsTheCopyGoWithoutWriting) {
  // A negative, a missing and a text count. These are rejected as unusable, whereas a valid but
  // outdated number is answered as a newer copy being kept.
  for (const Json& arguments : {Json{{"if_change_count", -1}}, Json::object(), Json{{"if_change_count", "1"}}}) {
    SCOPED_TRACE(arguments.dump());
    Json call = arguments;
    call["token"] = saveToken();
    EXPECT_EQ(answer([&] { return clipboard.restore(call); }).text, kNoRestoreCount);
    EXPECT_EQ(restore(call["token"], count()).text, kUnknownClipboardToken);
  }
  EXPECT_EQ(restore("not a saved token", count()).text, kUnknownClipboardToken);
  // The journal covers the whole test, so none of these refusals got as far as emptying the board.
  EXPECT_FALSE(journaled(BoardCall::clearContents));
}

TEST_F(Clipboard, ADisconnectBeforeTheBoardIsTouchedKeepsTheCopy) {
  sellerCopies(kSellers);
  const std::string token = saveToken();
  const std::int64_t written = write("agent");
  connection()->leave();
  EXPECT_EQ(restore(token, written).text, kDisconnected);
  EXPECT_EQ(answer([&] { return clipboard.write({{"text", "late"}}); }).text, kDisconnected);
  EXPECT_EQ(answer([&] { return clipboard.save(); }).text, kDisconnected);
  EXPECT_EQ(board(), kAgents);
  resetConnection();
  // The same token and count still work, which shows that the refused calls neither used up the
  // copy nor moved the count.
  EXPECT_EQ(restore(token, written).text, kRestoredClipboard);
  EXPECT_EQ(board(), kSellers);
}

TEST_F(Clipboard, WorksOnTheBoardItIsGiven) {
  const platform::Pasteboard find{"Apple CFPasteboard find"};
  // The lambda refers to find, so find has to outlive other.
  ClipboardSnapshots other([&] { return find; });
  sellerCopies(kSellers);
  const std::string token = other.save()["structuredContent"]["token"];
  other.write({{"text", "agent"}});
  EXPECT_EQ(pasteboards().contents(find.name), kAgents);
  EXPECT_EQ(board(), kSellers);
  other.restore({{"token", token}, {"if_change_count", pasteboards().count(find.name)}});
  // The seller's copy went to the general board, so the find board was empty when saved and is
  // empty again after the restore.
  EXPECT_TRUE(pasteboards().contents(find.name).empty());
}

}  // namespace
}  // namespace tolka
