/*
 * Runs the Accessibility reads, writes and actions against a simulated desktop and checks their
 * result or error text, the requests that were logged and the simulated time that passed. A test
 * sets up a fault, a delay or an attribute value, makes the call inside outcome, which gives ok or
 * the text of what was thrown, and then looks at the log. The calls share axDeadline, so the table
 * tests on it reset it for each row. The log grows until it is cleared, so loops that count
 * requests clear it in each round.
 */
#include "accessibility/ax_calls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/sentences.h"

namespace tolka {
namespace {

using platform::AXAny;
using platform::AXError;
using platform::Element;

using platform::AXValueBox;
using platform::AXValueType;
using sim::Call;
using sim::Fault;
using sim::Match;
using sim::adversarial::BatchRefusal;

class AxTest : public SimDesktop {
 protected:
  AxTest() {
    app = world().app("TextEdit", "com.apple.TextEdit");
    window = app.window("Untitled", {100, 100, 600, 400});
    button = window.button("OK", sim::Bounds{10, 10, 80, 24});
  }

  std::vector<sim::Request> reads(const std::string& name) {
    return world().requests({Call::copyAttributeValue, name});
  }

  sim::App app;
  sim::Node window;
  sim::Node button;
};

// ---------------------------------------------------------------------------------------------------
// The mapping of codes.

using AxCodes = AxTest;

TEST_F(AxCodes, EachCodeReadsAsNothingOrThrowsItsMessage) {
  struct Row {
    AXError code;
    std::string outcome;  // "nothing" or what the read threw
  };
  // Five codes read as no value, three have a fixed sentence of their own, and the other four put
  // their number into a general sentence. Each row goes through ax and axString, so the two cannot
  // drift apart.
  const std::vector<Row> rows = {
      {-25201, "nothing"},
      {-25205, "nothing"},
      {-25206, "nothing"},
      {-25208, "nothing"},
      {-25212, "nothing"},
      {-25202, kStale},
      {-25211, kAccessibilityOff},
      {-25204, kNoAnswer},
      {-25200, "the app could not complete the Accessibility request (AXError -25200). Look again before retrying."},
      {-25203, "the app could not complete the Accessibility request (AXError -25203). Look again before retrying."},
      {-25207, "the app could not complete the Accessibility request (AXError -25207). Look again before retrying."},
      {-25214, "the app could not complete the Accessibility request (AXError -25214). Look again before retrying."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const sim::FaultId fault = button.inject(Fault::error(row.code, {Call::copyAttributeValue, "AXTitle"}));
    bool found = false;
    std::string result = outcome([&] { found = ax(button.element(), "AXTitle").has_value(); });
    // A normal return without a value counts as nothing. A normal return with a value stays ok,
    // which no row expects, so a fault that did not take effect fails the test.
    EXPECT_EQ(result == "ok" && !found ? "nothing" : result, row.outcome);
    result = outcome([&] { found = axString(button.element(), "AXTitle").has_value(); });
    EXPECT_EQ(result == "ok" && !found ? "nothing" : result, row.outcome);
    world().removeFault(fault);
  }
}

TEST_F(AxCodes, AnUnsupportedAttributeIsNothingForEveryKindOfRead) {
  button.remove("AXDescription");
  const Element element = button.element();
  EXPECT_FALSE(ax(element, "AXDescription"));
  EXPECT_FALSE(axString(element, "AXDescription"));
  EXPECT_FALSE(axElement(element, "AXDescription"));
  EXPECT_FALSE(axCount(element, "AXDescription"));
  EXPECT_FALSE(axSettable(element, "AXDescription"));
  EXPECT_FALSE(axAttributes(element, {"AXRole", "AXDescription"}).contains("AXDescription"));

  button.inject(Fault::error(-25205, Call::copyActionNames));
  EXPECT_TRUE(axActions(element).empty());
}

TEST_F(AxCodes, TypedReadsGiveNothingForAValueOfAnotherType) {
  button.set("AXDescription", AXAny(std::int64_t{7}));
  // The raw read finds the number, so the empty typed reads below come from the type check and not
  // from a missing attribute.
  EXPECT_TRUE(ax(button.element(), "AXDescription"));
  EXPECT_FALSE(axString(button.element(), "AXDescription"));
  EXPECT_FALSE(axElement(button.element(), "AXDescription"));
  EXPECT_EQ(axElement(button.element(), "AXWindow"), window.element());
  EXPECT_EQ(axString(button.element(), "AXTitle"), "OK");
}

TEST_F(AxCodes, ActionNamesMustAllBeStrings) {
  button.setActions({"AXPress", "AXShowMenu"});
  EXPECT_EQ(axActions(button.element()), (std::vector<std::string>{"AXPress", "AXShowMenu"}));
  button.inject(Fault::error(-25212, Call::copyActionNames));
  EXPECT_TRUE(axActions(button.element()).empty());
}

TEST_F(AxCodes, AVanishedElementIsStaleAndADisconnectMakesNoRequest) {
  const Element element = button.element();
  button.destroy();
  EXPECT_EQ(outcome([&] { ax(element, "AXTitle"); }), kStale);

  // An empty log after the read shows that a lost connection is noticed before the first request,
  // the time-out setting included.
  world().clearRequests();
  connection()->leave();
  EXPECT_EQ(outcome([&] { ax(window.element(), "AXTitle"); }), kDisconnected);
  EXPECT_TRUE(world().requests().empty());
}

// The platform leaves open what a process that has ended answers: nothing, or an invalid element.
TEST_F(AxCodes, AnElementOfAnEndedProcessTimesOutOrIsStale) {
  sim::App gone = world().app("Gone", "com.example.gone");
  const Element element = gone.window("W", {0, 0, 100, 100}).element();
  gone.quit();
  double start = now();
  EXPECT_EQ(outcome([&] { ax(element, "AXTitle"); }), kNoAnswer);
  // Without a deadline the read waits out its full one-second time-out; the invalid-element answer
  // below comes with no simulated time passing.
  EXPECT_EQ(now() - start, 1.0);
  world().answerEndedProcesses(sim::World::EndedProcess::invalidElement);
  start = now();
  EXPECT_EQ(outcome([&] { ax(element, "AXTitle"); }), kStale);
  EXPECT_EQ(now(), start);
}

TEST_F(AxCodes, ASoftAnswerToTheTimeOutSettingCannotConfigureTheConnection) {
  // The same code on a read means no value. On the time-out setting it has to stop the read,
  // because a request must not go out without its time limit in place.
  button.inject(Fault::error(-25201, Call::setMessagingTimeout));
  EXPECT_EQ(outcome([&] { ax(button.element(), "AXTitle"); }), kNotConfigured);
  EXPECT_TRUE(reads("AXTitle").empty());
}

// ---------------------------------------------------------------------------------------------------
// The deadline rules.

using AxDeadline = AxTest;

TEST_F(AxDeadline, TheTimeOutIsTheSecondOrTheTimeLeftAndNoTimeLeftMakesNoRequest) {
  struct Row {
    std::optional<double> ahead;   // axDeadline relative to now; none: no deadline
    std::optional<float> timeout;  // the time-out of the read; none: no request at all
  };
  // The time-out is the smaller of one second and the time left: 3.0 ahead gives 1.0 and 0.4 gives
  // 0.4. With 0.0 or -2.0 nothing is left, and not even the time-out setting is sent.
  const std::vector<Row> rows = {
      {std::nullopt, 1.0f}, {3.0, 1.0f},         {1.0, 1.0f},          {0.4, 0.4f},
      {0.7, 0.7f},          {0.0, std::nullopt}, {-2.0, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ahead.value_or(-99));
    // A row without a deadline must not inherit one from the row before it.
    axDeadline.reset();
    if (row.ahead) axDeadline = now() + *row.ahead;
    world().clearRequests();
    const std::string result = outcome([&] { ax(button.element(), "AXTitle"); });
    const auto requests = reads("AXTitle");
    if (row.timeout) {
      EXPECT_EQ(result, "ok");
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(static_cast<float>(requests[0].timeout), *row.timeout);
    } else {
      EXPECT_EQ(result, "AXDeadlineReached");
      EXPECT_TRUE(world().requests().empty());
    }
  }
}

TEST_F(AxDeadline, ASlowAppIsAValueATimeOutOrTheDeadline) {
  struct Row {
    double latency;  // <0: the app hangs
    std::optional<double> ahead;
    std::string outcome;
    double elapsed;
  };
  // The limit that comes first decides the outcome. With an answer after 2.0 s and a deadline 5.0
  // s ahead, the one-second time-out wins and the app gets the blame at 1.0; with the deadline 0.3
  // s ahead, the deadline wins at 0.3.
  const std::vector<Row> rows = {
      {0.5, std::nullopt, "ok", 0.5},       {2.0, std::nullopt, kNoAnswer, 1.0}, {2.0, 5.0, kNoAnswer, 1.0},
      {2.0, 0.3, "AXDeadlineReached", 0.3}, {-1, 0.7, "AXDeadlineReached", 0.7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ahead.value_or(-1) + row.latency * 100);
    // A fresh app each time: an app answers one request after the other, late ones included.
    sim::App slow = world().app("Slow", "com.example.slow");
    const sim::Node field = slow.window("W", {0, 0, 300, 200}).textField("x");
    if (row.latency < 0) {
      slow.hang();
    } else {
      slow.setLatency(row.latency);
    }
    axDeadline.reset();
    if (row.ahead) axDeadline = now() + *row.ahead;
    const Element element = field.element();
    const double start = now();
    EXPECT_EQ(outcome([&] { ax(element, "AXValue"); }), row.outcome);
    EXPECT_NEAR(now() - start, row.elapsed, 1e-6);
    slow.quit();
  }
}

// The time-out handed to the platform is a float, so it can end a hair before the deadline: that
// answer still means the deadline was reached, not that the app failed.
TEST_F(AxDeadline, ATimeOutCutShortByTheDeadlineIsTheDeadlineWhateverTheRounding) {
  app.hang();
  const double deadline = now() + 0.7;
  axDeadline = deadline;
  EXPECT_EQ(outcome([&] { ax(button.element(), "AXTitle"); }), "AXDeadlineReached");
  // The wait ends just short of the deadline, so a plain test of now() against the deadline would
  // not see it as reached.
  EXPECT_LT(now(), deadline);
}

TEST_F(AxDeadline, NarrowingKeepsTheEarlierDeadlineAndRestoresOnEveryExit) {
  {
    NarrowedDeadline narrowed(now() + 2);
    EXPECT_EQ(axDeadline, now() + 2);
    {
      NarrowedDeadline inner(now() + 5);
      // Asking for 5 inside 2 cannot lengthen the wait; the inner object takes over the outer end.
      EXPECT_EQ(inner.end(), now() + 2);
      EXPECT_EQ(axDeadline, now() + 2);
    }
    // An exception has to put the outer deadline back just as a normal end of scope does.
    try {
      NarrowedDeadline inner(now() + 1);
      EXPECT_EQ(axDeadline, now() + 1);
      throw TolkaError{"x"};
    } catch (const TolkaError&) {
    }
    EXPECT_EQ(axDeadline, now() + 2);
  }
  EXPECT_FALSE(axDeadline);
}

// ---------------------------------------------------------------------------------------------------
// Batch reads.

using AxBatch = AxTest;

TEST_F(AxBatch, EveryShapeOfAnswerGivesItsAttributesOrItsError) {
  const std::vector<std::string> names = {"AXRole", "AXTitle", "AXValue"};
  const AXValueBox point{AXValueType::cgPoint, platform::Point{1, 2}};
  struct Row {
    std::string what;
    std::optional<BatchRefusal> refusal;
    std::map<std::string, AXAny> values;
    std::string outcome;
    size_t singleReads;
  };
  // AXValue is asked for too, but the button has none, so a complete answer holds two of the three
  // names.
  const std::map<std::string, AXAny> both = {{"AXRole", "AXButton"}, {"AXTitle", "OK"}};
  // Three shapes give no usable array and fall back to one single read for each name, hence 3. An
  // array is used as it comes, even when short or holding an odd box: the unreadable box is
  // dropped, the readable point is handed on although it is no title. The two hard codes throw at
  // once with no single reads.
  const std::vector<Row> rows = {
      {"accepted", std::nullopt, both, "ok", 0},
      {"soft code", BatchRefusal::soft(-25205), both, "ok", 3},
      {"no answer", BatchRefusal::noAnswer(), both, "ok", 3},
      {"not an array", BatchRefusal::notArray(), both, "ok", 3},
      {"short array", BatchRefusal::shortArray(1), {{"AXRole", "AXButton"}}, "ok", 0},
      {"unreadable box", BatchRefusal::unreadableBox("AXTitle"), {{"AXRole", "AXButton"}}, "ok", 0},
      {"foreign box",
       BatchRefusal::foreignBox("AXTitle", point),
       {{"AXRole", "AXButton"}, {"AXTitle", point}},
       "ok",
       0},
      {"hard code",
       BatchRefusal::hard(-25200),
       {},
       "the app could not complete the Accessibility request (AXError -25200). Look again before retrying.",
       0},
      {"refused connection", BatchRefusal::hard(-25211), {}, kAccessibilityOff, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.refusal) {
      app.refuseBatch(*row.refusal);
    } else {
      app.acceptBatch();
    }
    world().clearRequests();
    std::map<std::string, AXAny> values;
    EXPECT_EQ(outcome([&] { values = axAttributes(button.element(), names); }), row.outcome);
    EXPECT_EQ(values.size(), row.values.size());
    for (const auto& [name, value] : row.values) {
      ASSERT_TRUE(values.contains(name)) << name;
      EXPECT_TRUE(platform::cfEqual(values[name], value)) << name;
    }
    // A refused batch is not sent a second time, even when single reads follow it.
    EXPECT_EQ(world().requests({Call::copyMultipleAttributeValues}).size(), 1u);
    EXPECT_EQ(world().requests({Call::copyAttributeValue}).size(), row.singleReads);
  }
}

TEST_F(AxBatch, ErrorBoxesOfAVanishedElementOrATimeOutThrowAndOthersAreSkipped) {
  struct Row {
    std::optional<AXError> code;  // none: a null answer
    std::string outcome;
  };
  // Here the batch succeeds and one entry holds the error. Codes -25211 and -25200 fail a whole
  // batch in the test above, yet in a single entry they only drop that entry; a vanished element
  // or a time-out still throws.
  const std::vector<Row> rows = {{std::nullopt, "ok"}, {-25212, "ok"},   {-25205, "ok"},     {-25211, "ok"},
                                 {-25200, "ok"},       {-25202, kStale}, {-25204, kNoAnswer}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code.value_or(0));
    button.set("AXTitle", row.code ? AXAny(AXValueBox{AXValueType::axError, *row.code}) : AXAny());
    std::map<std::string, AXAny> values;
    EXPECT_EQ(outcome([&] { values = axAttributes(button.element(), {"AXTitle", "AXRole"}); }), row.outcome);
    if (row.outcome == "ok") {
      EXPECT_EQ(values.size(), 1u);
      EXPECT_TRUE(values.contains("AXRole"));
    }
  }
}

TEST_F(AxBatch, TheFallbackPreparesEachReadAndStopsAtTheDeadline) {
  app.refuseBatch(BatchRefusal::soft(-25205));
  app.setLatency(0.3);
  const double start = now();
  // The refused batch uses 0.3 of the 0.5, so the first single read gets 0.5 - 0.3 = 0.2 as its
  // time-out. The app needs 0.3, so that read ends at the deadline and AXTitle and AXValue are
  // never requested.
  axDeadline = start + 0.5;
  EXPECT_EQ(outcome([&] { axAttributes(button.element(), {"AXRole", "AXTitle", "AXValue"}); }), "AXDeadlineReached");
  EXPECT_NEAR(now() - start, 0.5, 1e-6);
  const auto singles = world().requests({Call::copyAttributeValue});
  ASSERT_EQ(singles.size(), 1u);
  EXPECT_EQ(singles[0].name, "AXRole");
  EXPECT_NEAR(singles[0].timeout, 0.2, 1e-6);
}

// ---------------------------------------------------------------------------------------------------
// Children, frames, elements, the application element.

using AxReads = AxTest;

TEST_F(AxReads, ChildrenComeInNavigationOrderWhenOffered) {
  const sim::Node second = window.button("Cancel");
  EXPECT_EQ(axChildren(window.element()).size(), window.children().size());

  window.setNavigationOrder({second, button});
  // Cancel was added after OK but comes first here, so the offered order was followed.
  EXPECT_EQ(axChildren(window.element()), (std::vector<Element>{second.element(), button.element()}));

  // An empty order is still an answer and is not replaced by the plain children.
  window.setNavigationOrder({});
  EXPECT_TRUE(axChildren(window.element()).empty());

  window.set("AXChildrenInNavigationOrder", "not a list");
  EXPECT_EQ(axChildren(window.element()).size(), window.children().size());
}

TEST_F(AxReads, AFrameNeedsAPointAndAPositiveFiniteSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    std::string what;
    std::optional<AXAny> position;  // none: the model's own
    std::optional<AXAny> size;
    bool removeSize = false;
  };
  // Each row spoils the position or the size and leaves the other as the model has it, so one bad
  // half is enough to lose the frame. The unreadable size is a valid 5 by 5 and fails only through
  // the false in its box.
  const std::vector<Row> rows = {
      {"zero width", std::nullopt, AXValueBox{AXValueType::cgSize, platform::Size{0, 10}}},
      {"negative height", std::nullopt, AXValueBox{AXValueType::cgSize, platform::Size{10, -1}}},
      {"not-a-number x", AXValueBox{AXValueType::cgPoint, platform::Point{nan, 0}}, std::nullopt},
      {"infinite y", AXValueBox{AXValueType::cgPoint, platform::Point{0, INFINITY}}, std::nullopt},
      {"position of the size type", AXValueBox{AXValueType::cgSize, platform::Size{1, 1}}, std::nullopt},
      {"position not a box", "1,2", std::nullopt},
      {"unreadable size", std::nullopt, AXValueBox{AXValueType::cgSize, platform::Size{5, 5}, false}},
      {"no size", std::nullopt, std::nullopt, true},
  };
  const auto own = axFrame(button.element());
  ASSERT_TRUE(own);
  // The window starts at 100, 100 and the button lies at 10, 10 inside it, which gives 110, 110 on
  // the screen.
  EXPECT_EQ(*own, (platform::Rect{{110, 110}, {80, 24}}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sim::Node field = window.textField("f", "", sim::Bounds{10, 50, 80, 24});
    if (row.position) field.set("AXPosition", *row.position);
    if (row.size) field.set("AXSize", *row.size);
    if (row.removeSize) field.remove("AXSize");
    EXPECT_FALSE(axFrame(field.element()));
  }
}

TEST_F(AxReads, ElementsKeepOnlyTheElementsOfAnArray) {
  // A missing value or one that is no array gives no list, while an empty array gives an empty
  // list; callers can tell the two apart.
  EXPECT_FALSE(elements(std::nullopt));
  EXPECT_FALSE(elements(AXAny("AXButton")));
  EXPECT_EQ(elements(AXAny(AXAny::Array{})), std::vector<Element>{});
  const AXAny mixed =
      AXAny::Array{AXAny("x"), AXAny(button.element()), AXAny(std::int64_t{3}), AXAny(window.element())};
  EXPECT_EQ(elements(mixed), (std::vector<Element>{button.element(), window.element()}));
}

TEST_F(AxReads, TheApplicationElementIsOnlyForARunningApp) {
  sim::App quitting = world().app("Quits", "com.example.quits");
  quitting.quit(sim::QuitSeen::terminated);
  // The last pid did belong to an app, so a number that was once good is refused like the invalid
  // ones.
  for (const pid_t pid : {0, -1, 99999, quitting.pid()}) {
    SCOPED_TRACE(pid);
    EXPECT_EQ(outcome([&] { appElement(pid); }), kAppGone);
  }
  world().clearRequests();
  EXPECT_EQ(appElement(app.pid()), app.element());
  const auto prepared = world().requests({Call::setMessagingTimeout});
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(prepared[0].element, app.node().key());
}

// ---------------------------------------------------------------------------------------------------
// Writes and actions pass the focus guard; none is open yet, so every guarded step is refused.

using AxGuard = AxTest;

TEST_F(AxGuard, GuardedWritesAndActionsAreRefusedBeforeReachingTheApp) {
  const sim::Node field = window.textField("before");
  for (const std::string name : {"AXValue", "AXMain", "AXFrontmost", "AXFocused", "AXMinimized"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(outcome([&] { axSet(field.element(), name, AXAny(true)); }), kGuardUnavailable);
  }
  bool asked = false;
  // The check would set asked, so its staying false shows that the guard refuses before the
  // caller's check runs.
  EXPECT_EQ(outcome([&] { axDo(button.element(), "AXPress", [&] { return asked = true; }); }), kGuardUnavailable);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(world().requests({Call::setAttributeValue}).empty());
  EXPECT_TRUE(world().requests({Call::performAction}).empty());
  EXPECT_TRUE(platform::cfEqual(field.value(), AXAny("before")));
}

TEST_F(AxGuard, AnElementWithoutAPidIsStaleBeforeTheGuardIsAsked) {
  // The pid is needed before the guard can be asked, so its failure gives kStale and not the
  // kGuardUnavailable of the test above.
  button.inject(Fault::error(-25202, Call::getPid));
  EXPECT_EQ(outcome([&] { axSet(button.element(), "AXValue", AXAny("x")); }), kStale);
  EXPECT_EQ(outcome([&] { axDo(button.element(), "AXPress"); }), kStale);
}

TEST_F(AxGuard, CancelIsPerformedWithoutTheGuardUnlessItsCheckSaysNo) {
  button.setActions({"AXPress", "AXCancel"});
  // A check that says no makes axDo return false without an error, and the action is not
  // performed.
  EXPECT_FALSE(axDo(button.element(), "AXCancel", [] { return false; }));
  EXPECT_TRUE(world().requests({Call::performAction, "AXCancel"}).empty());

  EXPECT_TRUE(axDo(button.element(), "AXCancel"));
  EXPECT_EQ(world().requests({Call::performAction, "AXCancel"}).size(), 1u);

  // An exception from the check goes through with its own text instead of counting as a no.
  EXPECT_EQ(outcome([&] { axDo(button.element(), "AXCancel", []() -> bool { throw TolkaError{"from the check"}; }); }),
            "from the check");
}

}  // namespace
}  // namespace tolka
