// The click and double_click tools on a file browser in the background, while the seller works in their
// editor: which route each kind of element takes (the accessibility actions performed, or the exact mouse
// events), the replies, the pointing targets by row and by screenshot pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"
#include "input/guard/guard_desk.h"
#include "input/posted_gestures.h"

namespace tolka {
namespace {

using platform::Point;
using sim::Bounds;
using sim::Call;
using sim::Node;
using Strings = std::vector<std::string>;

// A desk with one file browser window holding one control for each route a click can take. A test
// looks first to get a snapshot id, passes a row token or pixels to call(), then reads the reply,
// events() and acts(). Handlers on the Archive item and the first row count in `archived` and
// `opened`, so a test can tell an action that took effect from one that was merely sent.
class DriverClickDesk : public GuardDesk {
 public:
  DriverClickDesk() {
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
    files = world().app("Finder", "com.apple.finder");
    // Where a focus write leaves the window server's keyboard focus is the guard's concern, tested there.
    files.setFocusWrite({sim::FocusWrite::Effect::staysInApp});
    // Controls inside take bounds relative to this window, in points. Send at 20, 40 with size 100
    // by 24 has its middle at 70, 52 in the window, which is 730, 532 on screen. Later tests rely
    // on these numbers, so moving the window or Send means changing them too.
    window = files.window("Documents", {660, 480, 700, 380});
    // The browser takes the synthetic activation at once and believes it is active, so mouse clicks reach its controls.
    files.setVariants({.activation = sim::SyntheticActivation::honoured, .activationDelay = 0});
    send = window.button("Send", Bounds{20, 40, 100, 24});
    label(send, "Send");
    label(window.button("", Bounds{140, 40, 100, 24}), "empty");
    Node untitled = window.button("Untitled", Bounds{260, 40, 100, 24});
    // An absent title and an empty one are different cases. The empty one is quoted in the reply
    // as pressed "", while the absent one gets the reply without a title.
    untitled.remove("AXTitle");
    label(untitled, "untitled");
    label(window.textField("focusable", "", Bounds{20, 80, 200, 24}), "focusable");
    Node fixed = window.textField("fixed", "", Bounds{240, 80, 200, 24});
    // With the focus attribute not settable, the click must go to the mouse without a focus write
    // being tried first.
    fixed.setSettable("AXFocused", false);
    label(fixed, "fixed");
    label(window.popUpButton("Small", {"Small", "Large"}, Bounds{460, 80, 120, 24}), "pop-up");
    Node tile = window.group("Tile", Bounds{20, 120, 100, 30});
    // A group that offers AXPress still gets a mouse click, which shows that offering the action
    // alone does not choose the press route.
    tile.setActions({"AXPress"});
    label(tile, "Tile");
    Node caption = window.staticText("Caption", Bounds{140, 120, 100, 20});
    // Its one action is not AXPress, so there is nothing to press and the click falls to the
    // mouse.
    caption.setActions({"AXShowMenu"});
    label(caption, "Caption");
    // The window itself needs a label, or the AXRaise performed on it would be missing from
    // acts().
    label(window, "Documents");
    sim::TableData data{{"Name", "Size"}, {{"Invoice.pdf", "2 KB"}, {"Notes.txt", "1 KB"}}};
    // Labels find an element by its id, so a row has to stay the same element from this
    // constructor to the requests a click makes later.
    data.rowIdentity = sim::RowIdentity::kept;
    std::vector<Node> rows = window.scrollArea(Bounds{0, 160, 700, 150}).table(data).children();
    label(rows[0], "row");
    label(rows[1], "selected row");
    // The second row starts out selected, so a click on it has nothing to write and posts no
    // events.
    rows[1].set("AXSelected", true);
    rows[0].onDoubleClick([this] { ++opened; });
    Node archive = files.menuBar().menuBarItem("File").menu().menuItem("Archive");
    archive.onPress([this] { ++archived; });
    label(archive, "Archive");
  }

  // Files the name under the element's id, the key by which acts() finds it. An element without a
  // label is left out of acts(), so a new control whose actions matter must be labelled here
  // first. Labelling an element again replaces its name.
  void label(const Node& node, std::string name) { labels[node.key().id] = std::move(name); }

  // Works on its own copy of the arguments, so the same Json can be used for several calls.
  Json withPid(Json arguments) const {
    arguments["pid"] = files.pid();
    return arguments;
  }
  // Goes to the driver directly and not through call(), so the marks for events() and acts() stay
  // put. Each look gives the snapshot id that tokens and pixel arguments must carry.
  Json look(bool screenshot = false) {
    return driver.call("get_window_state",
                       withPid({{"window_id", window.number()}, {"include_screenshot", screenshot}}));
  }
  // The token of the first row of the look whose text holds `text`.
  static std::string tokenOf(const Json& look, const std::string& text) {
    // A token is the snapshot id, a colon and the row number, so row 9 of snapshot S is "S:9". If
    // no row holds the text, the failure is recorded but the test runs on with an empty token.
    for (const auto& [line, number] : looks::numbersOf(look)) {
      if (line.find(text) != std::string::npos) {
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + std::to_string(number);
      }
    }
    ADD_FAILURE() << "no row holds " << text;
    return {};
  }

  // The call's reply text, or the message it failed with; the events and actions since it began.
  std::string call(const std::string& tool, const Json& arguments) {
    // Both marks are taken just before the tool runs, so requests made by an earlier look or by
    // the staging of a fault do not count as the click's own.
    from = world().events().posted().size();
    requestsFrom = world().requests().size();
    std::string answer;
    try {
      answer = driver.call(tool, withPid(arguments)).at("content").at(0).at("text").get<std::string>();
    } catch (const TolkaError& error) {
      answer = error.message;
    }
    // Settling comes after success and failure alike, so late effects of the call are in place
    // before a test reads the counters, events or actions.
    settle();
    return answer;
  }
  // Keeps the events that went to the browser's process since the mark. Events posted to another
  // process do not show up here.
  Strings events() { return shownGestures(gesturesTo(world().events().posted(), files.pid(), from)); }
  // The actions performed and attributes written on the browser's labelled elements: "AXPress Send".
  Strings acts() {
    Strings found;
    const std::vector<sim::Request> all = world().requests();
    for (std::size_t i = requestsFrom; i < all.size(); ++i) {
      const sim::Request& r = all[i];
      const auto labelled = labels.find(r.element.id);
      // The process is compared as well as the id, because the labels hold ids of the browser's
      // elements and say nothing about another app's.
      if (r.element.pid != files.pid() || labelled == labels.end()) continue;
      if (r.call == Call::performAction) found.push_back(r.name + " " + labelled->second);
      if (r.call == Call::setAttributeValue) found.push_back("set " + r.name + " " + labelled->second);
    }
    return found;
  }

  Driver driver;
  sim::App files;
  Node window;
  Node send;
  // Element id to the name that the expected actions use.
  std::map<std::uint64_t, std::string> labels;
  int opened = 0;
  int archived = 0;
  // Both marks stay 0 until the first call(), so events() or acts() read before that would cover
  // everything since the desk was built.
  std::size_t from = 0;
  std::size_t requestsFrom = 0;
};

// Row numbers of the first look at the browser's window.
enum RowNumber {
  // The numbers follow the order in which the constructor builds the controls. Adding or moving a
  // control there shifts all rows after it and must be matched here.
  sendButton = 1,
  emptyTitledButton = 2,
  untitledButton = 3,
  focusableField = 4,
  fixedField = 5,
  popUp = 6,
  tile = 7,
  caption = 8,
  firstRow = 9,
  firstRowsCell = 10,
  // The first row is 9 and its two cells, Name and Size, take 10 and 11, so the second row is 12.
  selectedRow = 12,
  archiveItem = 16,
};

// Also serves as the empty list of actions, since both kinds of list are plain strings.
const Strings kNoEvents = {};
const Strings kSingle = {"move c0 @0", "down c1 @12", "up c1 @22"};
// The second click repeats the steps of the first from where that ended: released at 22, pressed
// 12 later at 34, released 10 later at 44. Its press and release carry c2.
const Strings kPlainDouble = {"move c0 @0", "down c1 @12", "up c1 @22", "move c0 @22", "down c2 @34", "up c2 @44"};
// Differs from the plain double in one place: the first release carries c0 where the plain one
// carries c1. The order and the times are the same.
const Strings kBackgroundRowDouble = {"move c0 @0",  "down c1 @12", "up c0 @22",
                                      "move c0 @22", "down c2 @34", "up c2 @44"};

// One case of the ladder: the row to click, what to stage after the look, and the reply, actions
// and mouse events expected. The name becomes part of the test's name, so it must be unique and
// hold no spaces or punctuation. A null stage leaves the desk as built, and an empty action leaves
// that argument out of the call.
struct Rung {
  const char* name;
  std::string tool;
  int row;
  std::function<void(DriverClickDesk&)> stage;
  std::string reply;
  Strings acts;
  Strings events;
  std::string action = {};
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const Rung& r, std::ostream* os) { *os << r.name; }

class DriverClickLadder : public DriverClickDesk, public ::testing::WithParamInterface<Rung> {};

// Checks each case from three sides: what the tool said, what it did to the browser, and what came
// of it. The counters catch a click that reports success without effect, and one that sets off a
// handler it should not.
TEST_P(DriverClickLadder, TakesTheRouteOfTheElementsKind) {
  const Rung& r = GetParam();
  const std::string token =
      look().at("structuredContent").at("snapshot_id").get<std::string>() + ":" + std::to_string(r.row);
  // Staged after the look, so an injected fault meets the click's own requests and the row numbers
  // are those of the undisturbed window.
  if (r.stage) r.stage(*this);
  Json arguments = {{"element_token", token}};
  if (!r.action.empty()) arguments["action"] = r.action;
  EXPECT_EQ(call(r.tool, arguments), r.reply);
  EXPECT_EQ(acts(), r.acts);
  EXPECT_EQ(events(), r.events);
  EXPECT_EQ(archived, r.row == archiveItem ? 1 : 0);
  EXPECT_EQ(opened, r.tool == "double_click" && r.row == firstRow ? 1 : 0);
  EXPECT_EQ(text(editorText), "") << "nothing reached the seller's editor";
}

// The write is accepted but changes nothing, so the click has to notice that focus did not arrive
// and go on to the mouse. The attempted write still shows in acts().
void focusNeverArrives(DriverClickDesk& d) {
  d.files.inject(sim::Fault::ignored(sim::Match(Call::setAttributeValue, "AXFocused")));
}

// 0.18 seconds is just inside the fifth of a second the click waits, so focus still counts as
// arrived and no mouse event follows.
void focusLate(DriverClickDesk& d) {
  d.files.inject(sim::Fault::deferred(0.18, sim::Match(Call::setAttributeValue, "AXFocused")));
}

void selectionLate(DriverClickDesk& d) {
  d.files.inject(sim::Fault::deferred(0.18, sim::Match(Call::setAttributeValue, "AXSelected")));
}

void selectionIgnored(DriverClickDesk& d) {
  d.files.inject(sim::Fault::ignored(sim::Match(Call::setAttributeValue, "AXSelected")));
}

// The selection never takes, but the first write of it brings up a sheet. The click must report
// the sheet and not fall back to the mouse, whose click would come on top of what the write
// already set off.
void selectionOpensASheet(DriverClickDesk& d) {
  selectionIgnored(d);
  d.world().afterRequest(1, sim::Match(Call::setAttributeValue, "AXSelected"), [&d] { d.window.sheet("Rename"); });
}

INSTANTIATE_TEST_SUITE_P(
    DriverClick, DriverClickLadder,
    ::testing::Values(
        Rung{"MenuItem", "click", archiveItem, nullptr, kPickedMenuItem, {"AXPress Archive"}, kNoEvents},
        Rung{"PopUp", "click", popUp, nullptr, kPopUp, {}, kNoEvents},
        Rung{"FocusableField", "click", focusableField, nullptr, kFocusedIt, {"set AXFocused focusable"}, kNoEvents},
        Rung{"FieldWhoseFocusNeverArrives",
             "click",
             focusableField,
             focusNeverArrives,
             kClicked,
             {"set AXFocused focusable"},
             kSingle},
        Rung{"FieldWhoseFocusComesWithinTheFifthOfASecond",
             "click",
             focusableField,
             focusLate,
             kFocusedIt,
             {"set AXFocused focusable"},
             kNoEvents},
        Rung{"FieldThatTakesNoFocus", "click", fixedField, nullptr, kClicked, {}, kSingle},
        Rung{"Button", "click", sendButton, nullptr, "pressed \"Send\".", {"AXPress Send"}, kNoEvents},
        Rung{"ButtonWithAnEmptyTitle",
             "click",
             emptyTitledButton,
             nullptr,
             "pressed \"\".",
             {"AXPress empty"},
             kNoEvents},
        Rung{"ButtonWithoutATitle", "click", untitledButton, nullptr, kPressed, {"AXPress untitled"}, kNoEvents},
        Rung{"Row", "click", firstRow, nullptr, kSelectedRow, {"set AXSelected row"}, kNoEvents},
        Rung{"RowWhoseSelectionOpensASheet",
             "click",
             firstRow,
             selectionOpensASheet,
             kSheetOpened,
             {"set AXSelected row"},
             kNoEvents},
        // The press selects the row as a native table does; the release completes the click.
        Rung{"RowThatIgnoresTheSelection",
             "click",
             firstRow,
             selectionIgnored,
             kClicked,
             {"set AXSelected row"},
             kSingle},
        Rung{"RowWhoseSelectionComesWithinTheFifthOfASecond",
             "click",
             firstRow,
             selectionLate,
             kSelectedRow,
             {"set AXSelected row"},
             kNoEvents},
        Rung{"SelectedRow", "click", selectedRow, nullptr, kAlreadySelected, {}, kNoEvents},
        Rung{"Cell", "click", firstRowsCell, nullptr, kSelectedRow, {"set AXSelected row"}, kNoEvents},
        Rung{"GroupWithAXPress", "click", tile, nullptr, kClicked, {}, kSingle},
        Rung{"ElementWithoutAXPress", "click", caption, nullptr, kClicked, {}, kSingle},
        Rung{"RaiseWithNothingInFront", "click", sendButton, nullptr, kRaised, {}, kNoEvents, "raise"},
        Rung{"DoubleOnAButton", "double_click", sendButton, nullptr, kDoubleClicked, {}, kPlainDouble},
        Rung{"DoubleOnAField", "double_click", focusableField, nullptr, kDoubleClicked, {}, kPlainDouble},
        Rung{"DoubleOnARow", "double_click", firstRow, nullptr, kDoubleClicked, {}, kBackgroundRowDouble}),
    [](const ::testing::TestParamInfo<Rung>& info) { return std::string(info.param.name); });

TEST_F(DriverClickDesk, AMenuItemThatTakesNoPressIsNotReportedPicked) {
  const std::string token =
      look().at("structuredContent").at("snapshot_id").get<std::string>() + ":" + std::to_string(archiveItem);
  // Injected after the look, so it is the press itself that fails. The Archive handler does not
  // run, and the reply must not claim that the item was picked.
  files.inject(sim::Fault::error(platform::kAXErrorActionUnsupported, sim::Match(Call::performAction, "AXPress")));
  EXPECT_EQ(call("click", {{"element_token", token}}), kMenuItemNotSelected);
  EXPECT_EQ(archived, 0);
}

// Where the browser takes no click the agent posts, the tool still answers as if the click had landed:
// nothing reads back what a mouse click did.
TEST_F(DriverClickDesk, AClickTheBrowserSwallowsIsStillAnsweredAsDone) {
  // Each case changes how the browser treats activation or posted events, and none of them lets
  // the double click open the row.
  struct Case {
    const char* name;
    sim::AppVariants variants;
  };
  const std::vector<Case> cases = {
      {"it ignores the synthetic activation: every press is a first mouse", {}},
      {"adversarial: the press overtakes the activation, which takes effect 50 ms later",
       {.activation = sim::SyntheticActivation::honoured, .adversarialOvertakenActivation = true}},
      {"it ignores posted mouse events",
       {.activation = sim::SyntheticActivation::honoured,
        .activationDelay = 0,
        .postedMouse = sim::PostedMouse::ignored}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.setVariants(c.variants);
    const std::string token =
        look().at("structuredContent").at("snapshot_id").get<std::string>() + ":" + std::to_string(firstRow);
    EXPECT_EQ(call("double_click", {{"element_token", token}}), "double-clicked.");
    // The events are the same as for the double click that does open the row, so the difference
    // lies wholly in how the browser receives them.
    EXPECT_EQ(events(), kBackgroundRowDouble);
    // The counter is not reset between cases, which works because it must stay 0 through all of
    // them.
    EXPECT_EQ(opened, 0);
    sellerBack();
  }
}

// ---------------------------------------------------------------------------------------------------
// The "raise" action.

TEST_F(DriverClickDesk, RaisesOnlyWhereTheAppsOwnWindowsAloneLieInFront) {
  struct Case {
    const char* name;
    bool ownOver;
    bool targetInFront;  // else the seller's editor is, kept above the target's windows
    std::string reply;
    Strings acts;
  };
  const std::vector<Case> cases = {
      {"nothing in front of it", false, false, kRaised, {}},
      {"its own window in front, its app in front", true, true, kRaised, {"AXRaise Documents"}},
      {"its own window and the seller's in front", true, false, kInFront, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This has to come before the Info window opens, or raising the target would put it over the
    // window meant to cover it.
    if (c.targetInFront) {
      files.activate();
      window.raise();
    }
    std::optional<Node> info;
    // Info spans 700 to 1000 across and 500 to 700 down, so it covers the middle of Send at 730,
    // 532.
    if (c.ownOver) info = files.window("Info", {700, 500, 300, 200});
    const std::string token = tokenOf(look(), "AXButton \"Send\"");
    EXPECT_EQ(call("click", {{"element_token", token}, {"action", "raise"}}), c.reply);
    EXPECT_EQ(acts(), c.acts);
    EXPECT_EQ(events(), kNoEvents);
    if (info) {
      const std::vector<std::uint32_t> order = world().windowOrder();
      // The order lists the front window first, so the target was raised when it is found before
      // Info.
      const bool raised = std::find(order.begin(), order.end(), window.number()) <
                          std::find(order.begin(), order.end(), info->number());
      EXPECT_EQ(raised, !c.acts.empty());
      // Closed so that the next case does not start with a leftover window in front.
      info->close();
    }
    sellerBack();
  }
}

// ---------------------------------------------------------------------------------------------------
// The full-screen button.

TEST_F(DriverClickDesk, RecordsTheWindowThatItsFullScreenButtonPutIntoFullScreenWithinThreeSeconds) {
  // Steps through the three second limit from both sides. The click reply is the same in all
  // cases, and only the record in madeFullScreen tells whether the driver saw the window arrive in
  // time.
  Node button = window.fullScreenButton();
  button.set("AXDescription", "full screen");
  label(button, "full screen");
  struct Case {
    const char* name;
    double slowness;  // before the window starts to go into full screen
    bool recorded;
  };
  const std::vector<Case> cases = {
      {"at once", 0, true},
      {"at 2.9 s", 2.9 - sim::kFullScreenAnimation, true},
      {"at 3.1 s", 3.1 - sim::kFullScreenAnimation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one driver, so a window recorded by an earlier case would otherwise still be
    // in the list.
    driver.madeFullScreen.clear();
    // Going into full screen brings the browser forward; in front already, the guard has nothing to say.
    files.activate();
    if (c.slowness > 0)
      files.inject(sim::Fault::deferred(c.slowness, sim::Match(Call::performAction, "AXPress")).times(1));
    const std::string token = tokenOf(look(), "full screen");
    EXPECT_EQ(call("click", {{"element_token", token}}), kPressed);
    // What is recorded is the window's element and not the button's.
    EXPECT_EQ(driver.madeFullScreen,
              c.recorded ? std::vector<platform::Element>{window.element()} : std::vector<platform::Element>{});
    // In the last case the click has stopped watching at 3 s and the window arrives at 3.1 s. The
    // extra second lets it get there, which proves that the press worked and was merely too late
    // to be recorded.
    wait(1);
    EXPECT_TRUE(window.isFullScreen());
    // Taken out again so that the next case presses the button on a window that is not yet in full
    // screen.
    window.setFullScreen(false);
    sellerBack();
  }
}

// The window answers no value for full screen once its button is pressed: nothing says it went into full
// screen, so it is not the agent's to take out again.
TEST_F(DriverClickDesk, AWindowThatCannotSayItIsFullScreenIsNotRecorded) {
  Node button = window.fullScreenButton();
  button.set("AXDescription", "full screen");
  files.activate();
  const std::string token = tokenOf(look(), "full screen");
  // The first read is answered, so the driver knows the window was not in full screen and tracks
  // the press. From the second read on there is no value, so nothing confirms the change.
  files.inject(sim::Fault::error(platform::kAXErrorNoValue, sim::Match::named("AXFullScreen")).fromCall(2));
  EXPECT_EQ(call("click", {{"element_token", token}}), kPressed);
  EXPECT_EQ(driver.madeFullScreen, std::vector<platform::Element>{});
}

// Unreadable from the first read: whether the window is in full screen already is not known, so the
// press is not tracked and the click answers without the three seconds' wait.
TEST_F(DriverClickDesk, AWindowThatCannotSayItIsFullScreenBeforeThePressIsNotWaitedFor) {
  Node button = window.fullScreenButton();
  button.set("AXDescription", "full screen");
  files.activate();
  const std::string token = tokenOf(look(), "full screen");
  // With no call number given the fault holds from the first read, unlike in the test above.
  files.inject(sim::Fault::error(platform::kAXErrorNoValue, sim::Match::named("AXFullScreen")));
  const double start = now();
  EXPECT_EQ(call("click", {{"element_token", token}}), kPressed);
  // The bound lies below the three seconds, so a click that waited out the full time would fail
  // here. It leaves room for the settling that call() does after the reply.
  EXPECT_LT(now() - start, 2.5);
  EXPECT_EQ(driver.madeFullScreen, std::vector<platform::Element>{});
}

// ---------------------------------------------------------------------------------------------------
// Pointing targets.

TEST_F(DriverClickDesk, ClicksByPixelsOfTheLatestScreenshot) {
  const Json shot = look(true);
  const std::string id = shot.at("structuredContent").at("snapshot_id");
  // Pixels of the middle of the caption, and of the first row's name.
  const Json onCaption = {{"x", (190 - 0.0) * 2}, {"y", (130 - 0.0) * 2}, {"snapshot_id", id}};
  // This one names its window as well, while the caption's pixels do without, so both forms are
  // covered.
  const Json onRow = {{"x", 175 * 2}, {"y", 174 * 2}, {"snapshot_id", id}, {"window_id", window.number()}};
  EXPECT_EQ(call("click", onCaption), kClicked);
  EXPECT_EQ(events(), kSingle);
  EXPECT_EQ(acts(), kNoEvents);
  sellerBack();
  EXPECT_EQ(call("double_click", onRow), kDoubleClicked);
  // Pixels on a row give the same events as the row's token does, so the special first release
  // depends on the element found at the spot and not on how it was pointed at.
  EXPECT_EQ(events(), kBackgroundRowDouble);
  EXPECT_EQ(opened, 1);
}

// Each way of pointing is either refused with its own message or resolved to the middle of Send.
// Row and pixels must agree on the same point, window and element.
TEST_F(DriverClickDesk, TargetsAnswerWhatTheyCannotResolve) {
  const Json shot = look(true);
  const std::string id = shot.at("structuredContent").at("snapshot_id");
  const std::string sendRow = tokenOf(shot, "AXButton \"Send\"");
  struct Case {
    const char* name;
    Json arguments;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"neither a row nor pixels", Json::object(), kUseRowOrPixels},
      {"x alone", {{"x", 10}}, kUseRowOrPixels},
      {"x and y as text", {{"x", "10"}, {"y", "10"}}, kUseRowOrPixels},
      {"pixels without a snapshot", {{"x", 10}, {"y", 10}}, kNoSnapshotId},
      {"a row of another window", {{"element_token", sendRow}, {"window_id", mailWindow.number()}}, kStale},
      {"a row that is gone", {{"element_token", id + ":99"}}, kStale},
      {"a row", {{"element_token", sendRow}}, "ok"},
      {"a row and its window", {{"element_token", sendRow}, {"window_id", window.number()}}, "ok"},
      {"pixels", {{"x", 140}, {"y", 104}, {"snapshot_id", id}}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spot spot;
    EXPECT_EQ(outcome([&] { spot = driver.target(files.pid(), withPid(c.arguments)); }), c.outcome);
    // A refused target leaves `spot` unfilled, so there is nothing more to check.
    if (c.outcome != "ok") continue;
    EXPECT_EQ(spot.point, (Point{730, 532})) << "the middle of Send";
    EXPECT_EQ(spot.window.id, window.number());
    // Starts empty, so a hit test that fails cannot pass the comparison with Send below.
    std::optional<platform::Element> hit;
    EXPECT_EQ(outcome([&] { hit = driver.hit(files.pid(), withPid(c.arguments), std::nullopt).first; }), "ok");
    EXPECT_EQ(hit, send.element());
  }
}

// Another window of the browser came over the spot since the screenshot: what lies there now is not the
// screenshot's window's.
TEST_F(DriverClickDesk, TheHitTestRefusesWhatLiesInAnotherWindowNow) {
  const Json shot = look(true);
  const std::string id = shot.at("structuredContent").at("snapshot_id");
  // Opens at the same corner as the screenshot's window. Its Close button spans 20 to 220 across
  // and 20 to 120 down, so it lies over 70, 52, where the screenshot shows Send.
  Node info = files.window("Info", {660, 480, 300, 200});
  info.button("Close", Bounds{20, 20, 200, 100});
  const Json onSend = {{"x", 140}, {"y", 104}, {"snapshot_id", id}, {"window_id", window.number()}};
  // The pixels and the snapshot are still valid by themselves. The refusal comes from what the hit
  // test finds on screen now, and the reply sends the caller to the row instead.
  EXPECT_EQ(outcome([&] { driver.hit(files.pid(), withPid(onSend), std::nullopt); }), kUseRowAtPoint);
}

}  // namespace
}  // namespace tolka
