/*
 * Runs scripted tool bodies through `driver.actionFrame` on a simulated desktop and checks what
 * the agent reads, how long the frame lasts and what state it leaves behind. A test first arranges
 * the desk and any hooks that must fire midway, then calls `seen`, which calls `framed`, which
 * hands the body to the frame. The body changes the desk, then returns a reply or throws, and
 * `seen` flattens either outcome into one comparable value. The parameterised table crosses tool
 * endings with guard verdicts; the later tests take single rules, such as opened windows, Return
 * keys and full-screen windows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"
#include "input/guard/focus_guard.h"
#include "input/guard/guard_desk.h"
#include "input/input_events.h"

namespace tolka {
namespace {

using platform::AXAny;
using sim::Call;
using sim::Fault;
using sim::Match;
using sim::Node;
using sim::WindowOptions;

constexpr platform::CGKeyCode kKeyReturn = 36;

const std::string kDone = "done.";
const std::string kTypingFailed = "typing cannot work in this field; paste the text instead.";

// What the agent reads of a framed call: as the line server turns a result or an error into one.
struct Seen {
  // With a result, the last two fields may be filled and the error fields keep their defaults.
  // With an error it is the reverse, so empty `keys` means either an error or a reply without
  // structured content.
  std::string text;
  bool isError = false;
  bool pasteFallback = false;
  std::optional<std::int64_t> changeCount;
  std::set<std::string> keys;  // of "structuredContent"
  Json structured;
};

// Takes a callable so that the throw happens inside the `try`. `TolkaError` has to be caught
// before the catch-all, which would lose its paste fallback and change count.
template <class Body>
Seen seen(Body&& body) {
  Seen s;
  try {
    const Json result = body();
    s.text = result["content"][0]["text"];
    if (result.contains("structuredContent")) {
      s.structured = result["structuredContent"];
      for (const auto& item : s.structured.items()) s.keys.insert(item.key());
    }
  } catch (const TolkaError& error) {
    // Replaces the whole value, so nothing read from a result before the throw can linger beside
    // the error.
    s = Seen{error.message, true, error.pasteFallback, error.changeCount, {}, {}};
  } catch (...) {
    // An exception of another type has no paste fallback or change count to pass on; its text is
    // whatever `errorText` makes of it.
    s = Seen{errorText(std::current_exception()), true, false, std::nullopt, {}, {}};
  }
  return s;
}

// The seller works in their editor, idle for the moment; the agent acts on Mail in the background,
// which keeps changing its title, so that every settle runs its whole time.
class FrameTest : public GuardDesk {
 protected:
  // The count is reduced modulo 2 after being raised, so the title goes "Message 1", "Message 0",
  // "Message 1" and differs from the previous one at each tick of 0.05 s.
  FrameTest() {
    world().every(0.05, [window = mailWindow, count = 0]() mutable {
      window.setTitle("Message " + std::to_string(++count % 2));
    });
  }

  // A dialog that comes up during the action, behind the message so that the message stays focused.
  Node openDialog() {
    // The title and the OK button matter: the frame reports both under "opened_windows", and a
    // test below compares them literally.
    Node dialog = mail.window("Saved", {700, 150, 300, 200}, WindowOptions{}.withSubrole("AXDialog").unfocused());
    dialog.button("OK");
    return dialog;
  }

  // Posts the key-down alone, to Mail's process. Going through `postKey` is what lets a test see
  // the longer settle that follows a Return.
  void sendReturn() { postKey(platform::events().createKeyboardEvent(nullptr, kKeyReturn, true), mail.pid()); }

  // `arguments` is taken by value, so adding the pid leaves the caller's object alone. Tests that
  // need more, such as a "window_id", pass it in and the pid joins it.
  Json framed(const std::string& tool, const std::function<Json()>& body, Json arguments = Json::object()) {
    arguments["pid"] = mail.pid();
    return driver.actionFrame(mail.pid(), tool, arguments, body);
  }

  // GoogleTest builds a new fixture for each test, so a cell edit, Name Box choice or full-screen
  // list set here does not carry over to the next one.
  Driver driver;
};

// ---------------------------------------------------------------------------------------------------
// One table: how the tool ended, crossed with the guard's verdict at its stop.

enum class Ends { success, pasteFallback, otherError };
// A value is both an expectation and an instruction: `stage` brings it about on the desk. A new
// one needs a case there as well as rows in the table.
enum class Verdict { none, notRestored, newerFocus, changedDuring, notConfirmed };

// The first four fields are what the test does, the rest what it expects. Rows are filled by
// position, so a field added in the middle shifts the meaning of those after it.
struct FrameRow {
  Ends ends;
  Verdict verdict;
  std::string tool;
  bool sendsReturn;
  // What the agent reads.
  std::string text;
  bool pasteFallback;
  std::optional<std::int64_t> changeCount;
  std::set<std::string> keys;
  // Seconds the frame must at least last after the tool ended.
  double settle;
};

// GoogleTest finds this by argument type, so it has to stay in the row's own namespace. It makes a
// failing row print as its tool and expected text.
void PrintTo(const FrameRow& row, std::ostream* out) { *out << row.tool << ": " << row.text; }

const std::set<std::string> kNoKeys;
// The first key comes from the tool's own reply, the second is added by the frame for the dialog.
// The table below copies these sets as it is initialised, so they must be defined before it.
const std::set<std::string> kResultKeys = {"cell_editor_window", "opened_windows"};

// Three endings times five verdicts give fifteen rows. A bad verdict replaces a success text but
// is appended to an error text after a space, and it cancels the paste fallback and change count:
// 12 survives just in the row whose verdict is `none`. The settle is 2 where a Return is sent or
// the tool is "invoke_menu", otherwise 1.
const FrameRow kFrameRows[] = {
    {Ends::success, Verdict::none, "click", false, kDone, false, {}, kResultKeys, 1},
    {Ends::success, Verdict::notRestored, "invoke_menu", false, kNotRestored, false, {}, kNoKeys, 2},
    {Ends::success, Verdict::newerFocus, "press_key", true, kNewerFocusKept, false, {}, kNoKeys, 2},
    {Ends::success, Verdict::changedDuring, "click", false, kOwnershipChanged, false, {}, kNoKeys, 1},
    {Ends::success, Verdict::notConfirmed, "type_text", false, kFocusNotRestored, false, {}, kNoKeys, 1},
    {Ends::pasteFallback, Verdict::none, "type_text", true, kTypingFailed, true, 12, kNoKeys, 2},
    {Ends::pasteFallback,
     Verdict::notRestored,
     "type_text",
     false,
     kTypingFailed + " " + kNotRestored,
     false,
     {},
     kNoKeys,
     1},
    {Ends::pasteFallback,
     Verdict::newerFocus,
     "invoke_menu",
     false,
     kTypingFailed + " " + kNewerFocusKept,
     false,
     {},
     kNoKeys,
     2},
    {Ends::pasteFallback,
     Verdict::changedDuring,
     "type_text",
     false,
     kTypingFailed + " " + kOwnershipChanged,
     false,
     {},
     kNoKeys,
     1},
    {Ends::pasteFallback,
     Verdict::notConfirmed,
     "type_text",
     true,
     kTypingFailed + " " + kFocusNotRestored,
     false,
     {},
     kNoKeys,
     2},
    {Ends::otherError, Verdict::none, "invoke_menu", false, kUnexpected, false, {}, kNoKeys, 2},
    {Ends::otherError,
     Verdict::notRestored,
     "press_key",
     true,
     std::string(kUnexpected) + " " + kNotRestored,
     false,
     {},
     kNoKeys,
     2},
    {Ends::otherError,
     Verdict::newerFocus,
     "click",
     false,
     std::string(kUnexpected) + " " + kNewerFocusKept,
     false,
     {},
     kNoKeys,
     1},
    {Ends::otherError,
     Verdict::changedDuring,
     "invoke_menu",
     false,
     std::string(kUnexpected) + " " + kOwnershipChanged,
     false,
     {},
     kNoKeys,
     2},
    {Ends::otherError,
     Verdict::notConfirmed,
     "set_value",
     false,
     std::string(kUnexpected) + " " + kFocusNotRestored,
     false,
     {},
     kNoKeys,
     1},
};

class ActionFrame : public FrameTest, public ::testing::WithParamInterface<FrameRow> {
 protected:
  // What happens while the tool runs that makes the guard's stop give the verdict.
  void stage(Verdict verdict) {
    switch (verdict) {
      case Verdict::none:
        break;
      case Verdict::notRestored:
        // The target is brought forward on purpose, and the editor refuses to come back.
        editor.inject(Fault::error(platform::kAXErrorFailure, Match(Call::setAttributeValue, "AXFrontmost")));
        // The fault has to be in place before this line, since it is the editor's later return to
        // the front that must fail.
        axSet(mail.element(), "AXFrontmost", AXAny(true));
        break;
      case Verdict::newerFocus:
        seller().commandTab();
        performed();
        break;
      case Verdict::changedDuring:
        // A modifier while the keyboard is away: the seller may be typing on.
        axSet(mailField.element(), "AXFocused", AXAny(true));
        // The focus change needs time to take effect first; a modifier pressed sooner would not
        // fall in the time the keyboard is away.
        wait(0.1);
        modifier(platform::kCGEventFlagMaskShift, true);
        modifier(platform::kCGEventFlagMaskShift, false);
        break;
      case Verdict::notConfirmed:
        // The keyboard moves to the field and never comes back to the editor.
        axSet(mailField.element(), "AXFocused", AXAny(true));
        break;
    }
    // Runs for `none` too, so that what was staged plays out before the tool ends. The test reads
    // the clock afterwards, so this wait does not count towards the settle.
    wait(0.1);
  }
};

TEST_P(ActionFrame, GivesTheAgentTheToolsOutcomeOrTheVerdictAndAlwaysCleansUp) {
  const FrameRow& row = GetParam();
  // Planted before the frame so that the end of the test can tell whether the stop dropped it.
  driver.cellEdit = CellEdit{mailField.element(), mailWindow.number(), "B2"};
  std::optional<std::uint32_t> opened;
  double toolEnded = 0;
  const Seen agent = seen([&] {
    return framed(row.tool, [&]() -> Json {
      opened = openDialog().number();
      stage(row.verdict);
      if (row.sendsReturn) sendReturn();
      // Read last, after the staging and the Return, so the times checked below cover the frame's
      // work after the tool and nothing of the tool itself.
      toolEnded = now();
      switch (row.ends) {
        case Ends::success:
          return reply(kDone, Json{{"cell_editor_window", 5}});
        case Ends::pasteFallback:
          // The flag and the count 12 are the values the agent should read back when the verdict
          // is `none`.
          throw TolkaError{kTypingFailed, true, 12};
        case Ends::otherError:
          // "boom" must not reach the agent, whose expected text starts with `kUnexpected`.
          throw std::runtime_error("boom");
      }
      // The three cases above all leave the lambda; this return satisfies the compiler for a value
      // outside the enum.
      return Json();
    });
  });

  EXPECT_EQ(agent.text, row.text);
  EXPECT_EQ(agent.isError, row.ends != Ends::success || row.verdict != Verdict::none);
  EXPECT_EQ(agent.pasteFallback, row.pasteFallback);
  EXPECT_EQ(agent.changeCount, row.changeCount);
  EXPECT_EQ(agent.keys, row.keys);
  // The settle, then the stop's own waits: at most 0.35 s for the seller's application to come back.
  EXPECT_GE(now() - toolEnded, row.settle);
  // The 0.35 s of stop waits plus 0.05 s of slack: a settle of 2 must end in at least 2 s and
  // under 2.4 s. A row of 1 that wrongly settled for 2 would fail here.
  EXPECT_LT(now() - toolEnded, row.settle + 0.4);
  EXPECT_TRUE(cameUpInAction.contains(*opened)) << "noted whether or not the tool succeeded";
  // Depends on the verdict alone: a tool that threw keeps the cell edit as long as the stop went
  // well.
  EXPECT_EQ(driver.cellEdit.has_value(), row.verdict == Verdict::none) << "a failed stop drops the cell edit";
  expectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(Driver, ActionFrame, ::testing::ValuesIn(kFrameRows));

// ---------------------------------------------------------------------------------------------------
// The rest of the frame.

using DriverFrame = FrameTest;

TEST_F(DriverFrame, AResultKeepsItsOwnKeysBesideTheWindowsItOpened) {
  Node dialog;
  const Seen agent = seen([&] {
    return framed("right_click", [&] {
      dialog = openDialog();
      return reply("menu items.", Json{{"items", {"Copy"}}});
    });
  });
  // Compares the whole object, so a lost "items" key, a changed window entry or an extra key would
  // each fail.
  EXPECT_EQ(agent.structured,
            (Json{{"items", {"Copy"}},
                  {"opened_windows", {{{"window_id", dialog.number()}, {"title", "Saved"}, {"buttons", {"OK"}}}}}}));
}

TEST_F(DriverFrame, AWindowThatClosesWhileItsButtonsAreReadIsNotReported) {
  const Seen agent = seen([&] {
    return framed("click", [&] {
      Node dialog = openDialog();
      // The hook fires just before the first bulk attribute read on the button, when the dialog
      // has already been found but its buttons are not yet known. Closing it earlier would test a
      // window that was never seen.
      dialog.children().front().beforeRequest(1, Call::copyMultipleAttributeValues,
                                              [dialog]() mutable { dialog.close(); });
      return reply(kDone);
    });
  });
  EXPECT_EQ(agent.text, kDone);
  EXPECT_TRUE(agent.keys.empty());
  expectAllReleased();
}

TEST_F(DriverFrame, AGuardThatStandsAsideBeforeTheToolKeepsItFromRunningAndStillSettlesAndStops) {
  world().setFrontLags({0, 0, 0});
  sim::App finder = world().app("Finder", "com.apple.finder");
  finder.window("Desktop", {0, 500, 300, 200});
  // Finder comes to the front while the listener is being set up, after the guard began.
  world().afterRequest(1, Call::observerAddNotification, [finder]() mutable { finder.requestActivation(); });
  bool ran = false;
  const double start = now();
  const Seen agent = seen([&] {
    return framed("click", [&] {
      ran = true;
      return reply(kDone);
    });
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(agent.text, std::string(kFocusChanged) + " " + kNewerFocusKept);
  // Timed from before the frame, as the body never runs to note its end. One second is the settle
  // for "click", which is due even though the tool was skipped.
  EXPECT_GE(now() - start, 1.0);
  expectAllReleased();
}

TEST_F(DriverFrame, TheSellersWindowIsKeptAboveTheTargetsWhileTheToolRuns) {
  seen([&] {
    return framed("click", [&] {
      mailWindow.raise();
      wait(0.1);
      return reply(kDone);
    });
  });
  const std::vector<std::uint32_t> order = world().windowOrder();
  // Positions are iterators into one vector, so they can be compared; the smaller one is the
  // window nearer the front.
  const auto at = [&](const Node& window) { return std::find(order.begin(), order.end(), window.number()); };
  EXPECT_LT(at(editor.windows().front()), at(mailWindow));
}

// A Return sent by one action does not lengthen the settle of the next.
TEST_F(DriverFrame, EachActionSettlesByItsOwnReturnOnly) {
  seen([&] {
    return framed("press_key", [&] {
      sendReturn();
      return reply(kDone);
    });
  });
  double toolEnded = 0;
  seen([&] {
    return framed("press_key", [&] {
      toolEnded = now();
      return reply(kDone);
    });
  });
  EXPECT_GE(now() - toolEnded, 1.0);
  // The upper limit is the point of the test: a Return remembered from the first action would
  // stretch this settle to 2 s.
  EXPECT_LT(now() - toolEnded, 1.4);
}

// An action that brought up no titled window says nothing of opened windows.
TEST_F(DriverFrame, NoOpenedWindowsNoOpenedWindowsKey) {
  const Seen agent = seen([&] {
    return framed("click", [&] {
      // A window does come up here, but with an empty title. The key must then be missing
      // altogether, not present with an empty list.
      mail.window("", {700, 150, 300, 200}, WindowOptions{}.unfocused());
      return reply(kDone);
    });
  });
  EXPECT_EQ(agent.text, kDone);
  EXPECT_TRUE(agent.keys.empty());
}

TEST_F(DriverFrame, TheNameBoxChoiceIsTakenByTheCallThatReachesTheTool) {
  // Goes through `driver.call` instead of `framed`, with a token from a look this test never took.
  // The call fails as stale, yet the choice must be used up all the same.
  driver.nameBoxChosen = mailWindow.number();
  EXPECT_EQ(seen([&] {
              return driver.call("scroll", {{"pid", mail.pid()}, {"direction", "down"}, {"element_token", "S:1"}});
            }).text,
            kStale);
  EXPECT_FALSE(driver.nameBoxChosen);
  expectAllReleased();
}

// ---------------------------------------------------------------------------------------------------
// Full screen, inside the frame.

class DriverFrameFullScreen : public FrameTest {
 protected:
  Node fullScreenWindow(const std::string& title) {
    Node window = mail.window(title, {0, 0, 1440, 900}, WindowOptions{}.unfocused());
    // The attribute must read true and be settable, since setting it is how a window is asked to
    // leave full screen.
    window.set("AXFullScreen", true);
    window.setSettable("AXFullScreen", true);
    return window;
  }

  // The message, minimised, comes back one second after the movie is asked to leave full screen.
  void messageComesBackAfterLeaving() {
    Node movie = fullScreenWindow("Movie");
    driver.madeFullScreen = {movie.element()};
    mailWindow.minimize();
    // The hook waits for the driver's own request, so the message returns only if the movie was
    // really asked. The second then counts from that request, not from the start of the test.
    movie.afterRequest(1, {Call::setAttributeValue, "AXFullScreen"}, [this, movie]() mutable {
      movie.unset("AXFullScreen");
      world().after(1, [window = mailWindow]() mutable { window.minimize(false); });
    });
  }

  Json onMessage() const { return Json{{"window_id", mailWindow.number()}}; }
};

// A window leaves the list on a definite no: false, 0, or being gone. An absent, odd or failed
// reading proves nothing, so the window stays and can still be taken out of full screen later. One
// frame prunes all seven, and the vector comparison also checks that the kept ones stay in order.
TEST_F(DriverFrameFullScreen, PruningKeepsOnlyWindowsThatMayStillBeFullScreen) {
  struct Case {
    const char* name;
    std::function<void(Node&)> reads;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"false", [](Node& w) { w.set("AXFullScreen", false); }, false},
      {"the integer 0", [](Node& w) { w.set("AXFullScreen", std::int64_t{0}); }, false},
      {"gone", [](Node& w) { w.close(); }, false},
      {"true", [](Node&) {}, true},
      {"absent", [](Node& w) { w.remove("AXFullScreen"); }, true},
      {"not a Boolean", [](Node& w) { w.set("AXFullScreen", "no"); }, true},
      {"a failed read",
       [](Node& w) { w.inject(Fault::error(platform::kAXErrorFailure, Match::named("AXFullScreen"))); }, true},
  };
  std::vector<platform::Element> expected;
  for (const Case& c : cases) {
    Node window = fullScreenWindow(c.name);
    c.reads(window);
    driver.madeFullScreen.push_back(window.element());
    if (c.kept) expected.push_back(window.element());
  }
  seen([&] { return framed("click", [] { return reply(kDone); }); });
  EXPECT_EQ(driver.madeFullScreen, expected);
}

TEST_F(DriverFrameFullScreen, AnActionOnAWindowItKeptOffScreenActsOnceItIsBackAndSaysSo) {
  messageComesBackAfterLeaving();
  double acted = 0;
  const double start = now();
  const Seen agent = seen([&] {
    return framed(
        "click",
        [&] {
          acted = now();
          return reply(kDone);
        },
        onMessage());
  });
  EXPECT_EQ(
      agent.text,
      "took the window made full screen earlier out of full screen, since it kept this one off the screen. " + kDone);
  // The request goes out almost at once, the message is back at about 1.0 s and the tool runs at
  // about 1.5 s. Acting without the pause would give about 1.0 and fail.
  EXPECT_NEAR(acted - start, 1.5, 0.06) << "one second to come back, then the half-second pause";
}

TEST_F(DriverFrameFullScreen, ACallerGoneDuringThePauseKeepsTheToolFromRunning) {
  messageComesBackAfterLeaving();
  // 1.2 s falls between the window's return at about 1.0 s and the end of the pause at about 1.5
  // s. If either of those times changes, this one must move to stay between them.
  world().after(1.2, [connection = connection()] { connection->leave(); });
  bool ran = false;
  const Seen agent = seen([&] {
    return framed(
        "click",
        [&] {
          ran = true;
          return reply(kDone);
        },
        onMessage());
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(agent.text, kDisconnected);
  expectAllReleased();
}

}  // namespace
}  // namespace tolka
