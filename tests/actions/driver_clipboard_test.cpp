// The clipboard tools as the Driver serves them: without a pid, outside the action frame, and never
// reading out what a password manager copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"
#include "platform/sim/pasteboard.h"

namespace tolka {
namespace {

using sim::BoardCall;
using sim::ItemContents;
using sim::kPlainTextType;
using sim::textAs;
using Board = std::vector<ItemContents>;

// Drives the clipboard tools through a Driver against simulated pasteboards, checking both what
// each call answers and which pasteboard calls it made. The seller app puts items on the board,
// the driver then reads, saves, writes or restores them, and the recorded calls show how far a
// read went. Hooks on single pasteboard calls let the board fail or change in the middle of a
// read.
class DriverClipboard : public SimDesktop {
 protected:
  sim::Pasteboards& pasteboards() { return world().pasteboards(); }
  void sellerCopies(const Board& items) { pasteboards().copy(seller.pid(), items); }
  std::vector<BoardCall> calls() {
    std::vector<BoardCall> calls;
    for (const sim::PasteboardCall& entry : pasteboards().calls()) calls.push_back(entry.call);
    return calls;
  }

  Driver driver;
  sim::App seller = world().app("Notes", "com.apple.Notes");
};

TEST_F(DriverClipboard, ReadAnswersThePlainTextUnlessAConcealedItemIsThere) {
  struct Case {
    std::string name;
    Board board;
    Json arguments;
    std::string outcome;  // "ok" or the failure
    std::string text;
  };
  const Board password = {sim::concealed("hunter2")};
  // The concealed item comes second, so a check of the first item alone would miss it.
  const Board passwordSecond = {{textAs(sim::kRichTextType, "{\\rtf1 a}")}, sim::concealed("hunter2")};
  const std::vector<Case> cases = {
      {"plain text", {{textAs(kPlainTextType, "milk")}}, Json::object(), "ok", "milk"},
      {"plain text, asked for", {{textAs(kPlainTextType, "milk")}}, {{"include_text", true}}, "ok", "milk"},
      {"rich text only", {{textAs(sim::kRichTextType, "{\\rtf1 milk}")}}, Json::object(), "ok", ""},
      {"nothing", {}, Json::object(), "ok", ""},
      {"a password", password, Json::object(), kConcealedItem, ""},
      {"a password behind another item", passwordSecond, Json::object(), kConcealedItem, ""},
      {"a password, text not asked for", password, {{"include_text", false}}, "ok", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sellerCopies(c.board);
    // Recording starts after the seller's copy, just before the tool call. The last case expects
    // no calls at all, so nothing may carry over from the cases before it.
    world().record(true);
    Json result;
    EXPECT_EQ(outcome([&] { result = driver.call("clipboard_read", c.arguments); }), c.outcome);
    // A board without plain text still counts as a success: rich text alone and an empty board
    // both answer an empty string.
    if (c.outcome == "ok") {
      EXPECT_EQ(result, reply("", Json{{"text", c.text}}));
    }
    const std::vector<BoardCall> made = calls();
    EXPECT_EQ(std::count(made.begin(), made.end(), BoardCall::dataForType), 0);
    if (c.outcome != "ok") {
      EXPECT_EQ(std::count(made.begin(), made.end(), BoardCall::stringForType), 0) << "a concealed text is not read";
    }
    // A missing include_text counts as true here, so only the last case gets in. With no text
    // wanted the board isn't touched, which is why the password there gives "ok".
    if (c.arguments.value("include_text", true) == false) {
      EXPECT_TRUE(made.empty());
    }
  }
}

TEST_F(DriverClipboard, ReadGivesNoTextWhenTheClipboardCannotBeCheckedOrChangesMeanwhile) {
  sellerCopies({{textAs(kPlainTextType, "milk")}});
  // The failure must not outlast this one read, as the reads below expect a different message.
  pasteboards().fail(BoardCall::pasteboardItems);
  EXPECT_EQ(outcome([&] { driver.call("clipboard_read", Json::object()); }), kNoClipboardItems);
  // A password copied after the check and before the text is read.
  pasteboards().after(BoardCall::types, 1, [&] { sellerCopies({sim::concealed("hunter2")}); });
  EXPECT_EQ(outcome([&] { driver.call("clipboard_read", Json::object()); }), kChangedWhileReading);
  // The hook left the password on the board; without this copy the next read would stop at the
  // concealed item instead of reaching the text.
  sellerCopies({{textAs(kPlainTextType, "milk")}});
  // The swap lands right before the text is fetched, later than in the case above.
  pasteboards().before(BoardCall::stringForType, 1, [&] { sellerCopies({sim::concealed("hunter2")}); });
  EXPECT_EQ(outcome([&] { driver.call("clipboard_read", Json::object()); }), kChangedWhileReading);
}

TEST_F(DriverClipboard, TheToolsNeedNoPidAndTouchNoApplication) {
  sellerCopies({{textAs(kPlainTextType, "seller")}});
  // Drops requests made so far, so the emptiness check at the end covers the tool calls alone.
  world().clearRequests();
  const Json saved = driver.call("clipboard_save", {{"include_text", true}});
  const Json written = driver.call("clipboard_write", {{"text", "agent"}});
  // Each change adds one to the count: the seller's copy makes it 1, this write 2, the restore 3.
  EXPECT_EQ(written, reply(kCopied, Json{{"change_count", 2}}));
  EXPECT_EQ(driver.call("clipboard_read", Json::object()), reply("", Json{{"text", "agent"}}));
  // The condition holds because the read in between leaves the count at 2.
  const Json restored =
      driver.call("clipboard_restore", {{"token", saved["structuredContent"]["token"]}, {"if_change_count", 2}});
  EXPECT_EQ(restored, reply(kRestoredClipboard, Json{{"restored", true}, {"change_count", 3}}));
  EXPECT_EQ(driver.call("clipboard_read", Json::object()), reply("", Json{{"text", "seller"}}));
  EXPECT_TRUE(world().requests().empty());
  EXPECT_EQ(now(), kStart) << "no settle follows";
}

}  // namespace
}  // namespace tolka
