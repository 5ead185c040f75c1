// type_text through the Driver, on the simulated Mac: the seller works in their editor while the agent
// types into Mail in the background. Each case reads what the agent reads (the reply, or the error and
// its paste fall-back flag) and what the world shows: the field's value, the keys posted to Mail, the
// text written into the field through accessibility, and the virtual time it took.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "actions/mail_desk.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"
#include "platform/sim/events.h"
#include "platform/text.h"

namespace tolka {
namespace {

using platform::AXAny;
using platform::AXValueBox;
using platform::AXValueType;
using platform::CFRange;
using sim::Call;
using sim::Fault;
using sim::Node;
using Strings = std::vector<std::string>;

AXAny range(long location, long length) { return AXValueBox{AXValueType::cfRange, CFRange{location, length}, true}; }

// What the agent reads of one call.
struct Answer {
  std::string text;
  bool pasteFallback = false;
  friend bool operator==(const Answer&, const Answer&) = default;
};

void PrintTo(const Answer& a, std::ostream* out) { *out << a.text << (a.pasteFallback ? " [paste]" : ""); }

class DriverTextEntry : public MailDesk {
 protected:
  // type_text for the app (Mail by default).
  Answer type(Json arguments, std::optional<pid_t> pid = std::nullopt) {
    arguments["pid"] = pid.value_or(mail.pid());
    try {
      const Json result = driver.call("type_text", arguments);
      return {result["content"][0]["text"].get<std::string>(), false};
    } catch (const TolkaError& error) {
      return {error.message, error.pasteFallback};
    }
  }

  // The text attributes written into the field, in order.
  Strings textWrites(const Node& field) {
    Strings names;
    for (const sim::Request& request : world().requests({Call::setAttributeValue})) {
      if (request.element == field.key() && request.name != "AXFocused") names.push_back(request.name);
    }
    return names;
  }
};

// ---------------------------------------------------------------------------------------------------
// One table: field behaviours crossed with texts, typed into the row named by its token or into the
// window's focused field.

struct Entry {
  const char* name;
  std::function<Node(DriverTextEntry&)> field;  // built in Mail's window, focused there
  std::string text;
  bool named;
  Answer answer;
  std::string value;  // the field's final value
  std::string keys;   // posted to Mail
  Strings writes;     // text written into the field through accessibility
  // What a focus write on a control of Mail does to the keyboard.
  sim::FocusWrite::Effect focusWrite = sim::FocusWrite::Effect::staysInApp;
  std::string marker = "Target";      // on the row's line in the look
  std::string sellerNext = "thanks";  // what the seller's editor holds once they type "thanks"
  sim::AppVariants mailVariants = {.activation = sim::SyntheticActivation::honoured};
};

void PrintTo(const Entry& e, std::ostream* out) { *out << e.name; }

using Keys = sim::FieldVariants::Keys;
using Write = sim::FieldVariants::SelectedTextWrite;

// A text field of Mail's window, holding `value` with the caret at `caret` (its end by default).
std::function<Node(DriverTextEntry&)> field(std::string value, sim::FieldVariants variants = {},
                                            std::optional<long> caret = std::nullopt, bool area = false) {
  return [=](DriverTextEntry& d) {
    Node made = area ? d.mailWindow.textArea(value) : d.mailWindow.textField(value);
    made.setField(variants);
    if (caret) {
      EXPECT_EQ(platform::axBackend().setAttributeValue(made.element(), "AXSelectedTextRange", range(*caret, 0)),
                platform::kAXErrorSuccess);
    }
    return made;
  };
}
std::function<Node(DriverTextEntry&)> area(std::string value, sim::FieldVariants variants = {}) {
  return field(std::move(value), variants, std::nullopt, true);
}
std::function<Node(DriverTextEntry&)> selected(std::string value, long location, long length) {
  return [=](DriverTextEntry& d) {
    Node made = d.mailWindow.textField(value);
    platform::axBackend().setAttributeValue(made.element(), "AXSelectedTextRange", range(location, length));
    return made;
  };
}
// A field that shows another text of its own when the text is written into it.
std::function<Node(DriverTextEntry&)> changing() {
  return [](DriverTextEntry& d) {
    Node made = d.mailWindow.textField("Dear ");
    made.setField({.selectedTextWrite = sim::FieldVariants::SelectedTextWrite::ignored});
    made.afterRequest(1, {Call::setAttributeValue, "AXSelectedText"},
                      [made]() mutable { made.setValue(std::string("Dear Madam")); });
    return made;
  };
}
std::function<Node(DriverTextEntry&)> custom(bool secure) {
  return [=](DriverTextEntry& d) { return d.mailWindow.customTextView(secure); };
}
std::function<Node(DriverTextEntry&)> button() {
  return [](DriverTextEntry& d) { return d.mailWindow.button("Target"); };
}
// A "Back" button, as a new user might take it for a place to type.
std::function<Node(DriverTextEntry&)> back() {
  return [](DriverTextEntry& d) { return d.mailWindow.button("Back"); };
}
// A cell of a table whose cells hold text fields.
std::function<Node(DriverTextEntry&)> cell(sim::FieldVariants variants) {
  return [=](DriverTextEntry& d) {
    Node table = d.mailWindow.table({.columns = {"Item"}, .rows = {{"Pen"}}, .textFieldColumn = 0});
    Node made = table.children().front().children().front().children().front();
    made.setField(variants);
    platform::axBackend().setAttributeValue(made.element(), "AXSelectedTextRange", range(0, 0));
    return made;
  };
}

// A text field whose value cannot be read or written through accessibility; its caret can.
std::function<Node(DriverTextEntry&)> valueHidden(std::string value, long caret) {
  return [=](DriverTextEntry& d) {
    Node made = field(value, {.selectedTextWrite = Write::refused}, caret)(d);
    made.inject(Fault::error(platform::kAXErrorAttributeUnsupported, sim::Match::named("AXValue")));
    return made;
  };
}

const sim::FieldVariants kRefused{.selectedTextWrite = Write::refused};
const sim::FieldVariants kIgnoredWrite{.selectedTextWrite = Write::ignored};
sim::FieldVariants refusedWith(Keys keys) { return {.selectedTextWrite = Write::refused, .keys = keys}; }

const Strings kSelectedText = {"AXSelectedText"};
const Strings kAppended = {"AXSelectedText", "AXValue"};
const Strings kNone;
const std::string kPair = "a\U0001F600b";
const std::string kZwj = "\U0001F469\u200D\U0001F4BB";
// One character of 26 UTF-16 units, and what an app that takes 20 of them holds.
std::string combining(int marks) {
  std::string text = "e";
  for (int i = 0; i < marks; ++i) text += "\u0301";
  return text;
}
const sim::AppVariants kTranslating{.activation = sim::SyntheticActivation::honoured,
                                    .keyText = sim::KeyText::translatesKeyCode};
const sim::AppVariants kCapped{.activation = sim::SyntheticActivation::honoured, .keyStringCap = 20};
const auto kStays = sim::FocusWrite::Effect::staysInApp;

const Entry kEntries[] = {
    // Through accessibility, without a key.
    {"usual field", field("Dear "), "Sir", true, {kTyped}, "Dear Sir", "", kSelectedText},
    {"usual field, focused", field("Dear "), "Sir", false, {kTyped}, "Dear Sir", "", kSelectedText},
    {"usual field, a pair and a ZWJ sequence",
     field("x"),
     kPair + kZwj,
     true,
     {kTyped},
     "x" + kPair + kZwj,
     "",
     kSelectedText},
    {"the selection already held the text",
     selected("Dear Sir", 5, 3),
     "Sir",
     true,
     {kTyped},
     "Dear Sir",
     "",
     kSelectedText},
    {"write ignored, caret at the end",
     field("Dear ", kIgnoredWrite),
     "Sir",
     true,
     {kTyped},
     "Dear Sir",
     "",
     kAppended},
    {"write refused, caret at the end", field("Dear ", kRefused), "Sir", true, {kTyped}, "Dear Sir", "", kAppended},
    {"write refused, empty field", field("", kRefused), "Sir", false, {kTyped}, "Sir", "", kAppended},
    {"the value changed without the text",
     changing(),
     "Sir",
     true,
     {kWordsUnconfirmed},
     "Dear Madam",
     "",
     kSelectedText},
    // By keys, checked afterwards.
    {"write ignored, caret inside",
     field("Dear ,", kIgnoredWrite, 5),
     "Sir",
     true,
     {kTyped},
     "Dear Sir,",
     "Sir",
     kSelectedText},
    {"write refused, caret inside",
     field("Dear ,", kRefused, 5),
     kPair,
     false,
     {kTyped},
     "Dear " + kPair + ",",
     kPair,
     kSelectedText},
    {"a tab, typed in an area", area("x"), "a\tb", true, {kSentText}, "xa\tb", "a\tb", kNone},
    {"a line break, typed in an area", area(""), "one\ntwo", false, {kSentText}, "one\ntwo", "one\rtwo", kNone},
    {"CRLF, typed in an area", area(""), "one\r\ntwo", false, {kSentText}, "one\ntwo", "one\rtwo", kNone},
    // Every line break is a Return, by keys; never inserted as it is.
    {"a vertical tab", area(""), "one\vtwo", true, {kSentText}, "one\ntwo", "one\rtwo", kNone},
    {"a form feed, write refused", area("", kRefused), "one\ftwo", false, {kSentText}, "one\ntwo", "one\rtwo", kNone},
    {"a next line", area(""), "one\u0085two", false, {kSentText}, "one\ntwo", "one\rtwo", kNone},
    {"a line separator", area(""), "one\u2028two", true, {kSentText}, "one\ntwo", "one\rtwo", kNone},
    {"a paragraph separator, write refused",
     area("", kRefused),
     "one\u2029two",
     true,
     {kSentText},
     "one\ntwo",
     "one\rtwo",
     kNone},
    {"secure field hiding everything", custom(true), "s3cret", true, {kSentText}, "s3cret", "s3cret", kNone},
    {"hiding everything, not secure", custom(false), "s3cret", true, {kHidesText, true}, "", "", kAppended},
    {"hiding everything, focused", custom(false), "s3cret", false, {kHidesText, true}, "", "", kAppended},
    {"an editor of its own",
     field("Dear ", refusedWith(Keys::separateEditor), 0),
     "Sir",
     true,
     {kOwnField},
     "Dear ",
     "Sir",
     kSelectedText},
    {"a cell's editor",
     cell(refusedWith(Keys::heldUntilReturn)),
     "Ink",
     true,
     {kOwnField},
     "Pen",
     "Ink",
     kSelectedText},
    {"a cell ignoring keys", cell(refusedWith(Keys::ignored)), "Ink", true, {kCellHolds}, "Pen", "Ink", kSelectedText},
    {"a cell filtering keys",
     cell(refusedWith(Keys::filtered)),
     "ink",
     true,
     {kCellHolds},
     "INKPen",
     "ink",
     kSelectedText},
    {"ignoring keys",
     field("Dear ", refusedWith(Keys::ignored), 0),
     "Sir",
     true,
     {kEditUnconfirmed},
     "Dear ",
     "Sir",
     kSelectedText},
    {"filtering keys",
     field("x", refusedWith(Keys::filtered), 0),
     "abc",
     true,
     {kInsertionUnverified},
     "ABCx",
     "abc",
     kSelectedText},
    {"a focused button, no field", button(), "ok", false, {kSentBlind}, "", "ok", kAppended},
    {"a button named", button(), "ok", true, {kNotEditable}, "", "", kAppended},
    {"a Back button named, focus write stays in the app",
     back(),
     "ok",
     true,
     {kNotEditable},
     "",
     "",
     kAppended,
     sim::FocusWrite::Effect::staysInApp,
     "Back"},
    // The row is given focus before it is looked at: where that write takes the keyboard, the seller's
    // keys follow it into Mail.
    {"a Back button named, focus write takes the keyboard",
     back(),
     "ok",
     true,
     {std::string(kNotEditable) + " " + kFocusNotRestored},
     "",
     "",
     kAppended,
     sim::FocusWrite::Effect::takesKeyFocus,
     "Back",
     ""},
    // An app that translates the key code types the key (code 0: "a") and not the character sent; one
    // that caps a key's string takes only its first 20 units.
    {"translating key codes, caret inside",
     field("Dear ,", kRefused, 5),
     "Sir",
     true,
     {kInsertionUnverified},
     "Dear aaa,",
     "Sir",
     kSelectedText,
     kStays,
     "Target",
     "thanks",
     kTranslating},
    {"capped strings, caret inside",
     field("Dear ,", kRefused, 5),
     combining(25),
     true,
     {kInsertionUnverified},
     "Dear " + combining(19) + ",",
     combining(25),
     kSelectedText,
     kStays,
     "Target",
     "thanks",
     kCapped},
    // Where no read-back is made (a line break or tab, a secure field) or only the caret is read back,
    // the reply does not tell that the field holds other text than was sent.
    {"translating key codes, a line break",
     area(""),
     "one\ntwo",
     false,
     {kSentText},
     "aaa\naaa",
     "one\rtwo",
     kNone,
     kStays,
     "Target",
     "thanks",
     kTranslating},
    {"capped strings, a tab",
     area(""),
     combining(25) + "\t",
     true,
     {kSentText},
     combining(19) + "\t",
     combining(25) + "\t",
     kNone,
     kStays,
     "Target",
     "thanks",
     kCapped},
    {"translating key codes, a secure field",
     custom(true),
     "s3cret",
     true,
     {kSentText},
     "aaaaaa",
     "s3cret",
     kNone,
     kStays,
     "Target",
     "thanks",
     kTranslating},
    {"translating key codes, only the caret readable",
     valueHidden("Dear ,", 5),
     "Sir",
     true,
     {kTyped},
     "Dear aaa,",
     "Sir",
     kAppended,
     kStays,
     "Target",
     "thanks",
     kTranslating},
    {"only the caret readable", valueHidden("Dear ,", 5), "Sir", true, {kTyped}, "Dear Sir,", "Sir", kAppended},
};

class DriverTextEntryTable : public DriverTextEntry, public ::testing::WithParamInterface<Entry> {};

TEST_P(DriverTextEntryTable, RepliesAndLeavesTheFieldAsItSays) {
  const Entry& e = GetParam();
  mail.setVariants(e.mailVariants);
  mail.setFocusWrite({e.focusWrite});
  Node target = e.field(*this);
  target.set("AXDescription", "Target");
  target.focus();
  Json arguments = {{"text", e.text}};
  if (e.named) arguments["element_token"] = token(e.marker);
  world().clearRequests();
  EXPECT_EQ(type(arguments), e.answer);
  EXPECT_EQ(text(target), e.value);
  EXPECT_EQ(keysTo(), e.keys);
  EXPECT_EQ(textWrites(target), e.writes);
  EXPECT_EQ(text(editorText), "") << "the seller's editor got nothing";
  seller().type("thanks");
  performed();
  EXPECT_EQ(text(editorText), e.sellerNext) << "the seller's next keys";
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverTextEntryTable, ::testing::ValuesIn(kEntries));

// ---------------------------------------------------------------------------------------------------
// The rest of the call.

TEST_F(DriverTextEntry, AnEmptyTextSendsNothingOnceTheTargetResolves) {
  mailField.set("AXDescription", "Target");
  const std::string named = token("Target");
  mailWindow.close();
  world().clearRequests();
  EXPECT_EQ(type({{"text", ""}, {"element_token", named}}), Answer{kStale});
  Node window = mail.window("Reply", {650, 100, 600, 400});
  Node field = window.textField("kept");
  field.focus();
  EXPECT_EQ(type({{"text", ""}}), Answer{kTyped});
  EXPECT_EQ(type({{"text", ""}, {"window_id", window.number()}}), Answer{kTyped});
  EXPECT_EQ(text(field), "kept");
  EXPECT_EQ(keysTo(), "");
  EXPECT_TRUE(textWrites(field).empty());
}

// The point under screenshot pixels names the field; an empty text still resolves it.
TEST_F(DriverTextEntry, TypesIntoTheFieldUnderScreenshotPixels) {
  Node target = mailWindow.textField("Dear ", {}, sim::Bounds{20, 60, 300, 24});
  const Json look = driver.call(
      "get_window_state", {{"pid", mail.pid()}, {"window_id", mailWindow.number()}, {"include_screenshot", true}});
  const Json at = {{"window_id", mailWindow.number()},
                   {"snapshot_id", look["structuredContent"]["snapshot_id"]},
                   {"x", 2 * 170},
                   {"y", 2 * 72}};
  Json typing = at;
  typing["text"] = "Sir";
  EXPECT_EQ(type(typing), Answer{kTyped});
  EXPECT_EQ(text(target), "Dear Sir");
  typing["text"] = "";
  EXPECT_EQ(type(typing), Answer{kTyped});
  typing["snapshot_id"] = "000000000000";
  EXPECT_NE(type(typing), Answer{kTyped});
  EXPECT_EQ(text(target), "Dear Sir");
}

// Inside a guard opened by hand, so that the call's own time shows without the frame's settling.
TEST_F(DriverTextEntry, AccessibilityInsertionWaitsOnlyWhereAWriteWentUnseen) {
  struct Case {
    const char* name;
    std::function<Node(DriverTextEntry&)> field;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"seen at once", field("Dear "), 0.05},
      {"refused: no wait for it", field("Dear ", kRefused), 0.05},
      {"ignored, then appended", field("Dear ", kIgnoredWrite), 0.55},
      {"the selection held the text", selected("Dear Sir", 5, 3), 0.55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node target = c.field(*this);
    target.focus();
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    const double start = now();
    EXPECT_EQ(outcome([&] { driver.act("type_text", {{"text", "Sir"}}, mail.pid()); }), "ok");
    EXPECT_NEAR(now() - start, c.seconds, 0.005);
    EXPECT_EQ(outcome([&] { guard->stop(); }), "ok");
    EXPECT_EQ(text(target), "Dear Sir");
    target.destroy();
  }
}

TEST_F(DriverTextEntry, TheDeliveryCheckReadsFifteenTimesOverAlmostHalfASecond) {
  Node target = field("Dear ", refusedWith(Keys::ignored), 0)(*this);
  target.focus();
  const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
  world().clearRequests();
  EXPECT_EQ(outcome([&] { driver.act("type_text", {{"text", "Sir"}}, mail.pid()); }), kEditUnconfirmed);
  const double end = now();
  double lastKey = 0;
  for (const sim::PostedEvent& posted : world().events().posted()) {
    if (posted.pid == mail.pid()) lastKey = posted.time;
  }
  std::vector<double> reads;
  for (const sim::Request& request : world().requests({Call::copyMultipleAttributeValues})) {
    if (request.element == target.key() && request.time >= lastKey) reads.push_back(request.time);
  }
  ASSERT_EQ(reads.size(), 15u);
  EXPECT_NEAR(reads.back() - reads.front(), 14 * 0.035, 1e-6);
  EXPECT_NEAR(end, reads.back(), 0.005);
  EXPECT_EQ(keysTo(), "Sir");
  outcome([&] { guard->stop(); });
}

// A table: the seller types in the editor while the agent types into Mail by keys and through
// accessibility; nothing of either goes astray.
TEST_F(DriverTextEntry, TheSellerTypingMeanwhileLosesNothing) {
  struct Case {
    const char* name;
    sim::FieldVariants variants;
    double sellerFrom;  // after the call starts: the agent's focus change comes while the seller pauses
  };
  for (const Case& c : {Case{"through accessibility", {}, 0}, Case{"by keys", kRefused, 0.2}}) {
    SCOPED_TRACE(c.name);
    Node target = field(",", c.variants, 0)(*this);
    target.focus();
    const double start = now();
    world().seller().at(start + c.sellerFrom).type("hello world");
    EXPECT_EQ(type({{"text", "Dear Sir, thank you"}}), Answer{kTyped});
    performed();
    wait(start + 2 - now());
    EXPECT_EQ(text(editorText), "hello world");
    EXPECT_EQ(text(target), "Dear Sir, thank you,");
    editorText.setValue(std::string());
    target.destroy();
    sellerBack();
  }
}

// Mail's focus write takes the keyboard from the seller's editor, and the seller types on: what they
// type lands in the editor, which is told of its loss only at the end.
TEST_F(DriverTextEntry, TheSellerTypingWhileTheFieldTakesTheKeyboardLosesNothing) {
  mail.setFocusWrite({sim::FocusWrite::Effect::takesKeyFocus});
  Node target = field(",", {}, 0)(*this);
  target.focus();
  target.afterRequest(1, {Call::setAttributeValue, "AXFocused"},
                      [this] { world().seller().at(platform::uptime() + 0.1).type("hi"); });
  const Answer answer = type({{"text", "Dear Sir"}});
  performed();
  EXPECT_EQ(text(editorText), "hi");
  EXPECT_EQ(text(target), "Dear Sir,");
  EXPECT_EQ(answer, Answer{kFocusNotRestored});
}

// The seller clicks into Mail just after the agent gave the field focus: the guard stands aside and no
// text is written after that.
TEST_F(DriverTextEntry, NoDirectWriteAfterTheSellerTookOver) {
  Node target = mailWindow.textField("Dear ");
  target.focus();
  target.afterRequest(1, {Call::setAttributeValue, "AXFocused"}, [this] {
    world().seller().at(platform::uptime()).click({900, 300});
  });
  world().clearRequests();
  EXPECT_EQ(type({{"text", "Sir"}}), Answer{std::string(kFocusChanged) + " " + kNewerFocusKept});
  EXPECT_EQ(text(target), "Dear ");
  EXPECT_EQ(textWrites(target), kNone);
}

// The field ignores the insertion, and the seller clicks into Mail meanwhile: the text is not appended
// behind their back either.
TEST_F(DriverTextEntry, NoAppendAfterTheSellerTookOver) {
  Node target = mailWindow.textField("Dear ");
  target.focus();
  target.setField({.selectedTextWrite = Write::ignored});
  target.afterRequest(1, {Call::setAttributeValue, "AXSelectedText"}, [this] {
    world().seller().at(platform::uptime()).click({900, 300});
  });
  world().clearRequests();
  EXPECT_EQ(type({{"text", "Sir"}}), Answer{std::string(kFocusChanged) + " " + kNewerFocusKept});
  EXPECT_EQ(text(target), "Dear ");
  EXPECT_EQ(textWrites(target), Strings{"AXSelectedText"});
}

TEST_F(DriverTextEntry, LibreOfficeFieldsGetKeysNeverAnAccessibilityWrite) {
  sim::App office = world().app("LibreOffice", "org.libreoffice.script");
  inBackground(office);
  Node dialog = office.window("Find", {100, 500, 400, 200});
  Node search = dialog.textField("red ");
  search.focus();
  editor.activate();
  world().clearRequests();
  EXPECT_EQ(type({{"text", "shoes"}}, office.pid()), Answer{kTyped});
  EXPECT_EQ(text(search), "red shoes");
  EXPECT_TRUE(textWrites(search).empty());
  EXPECT_EQ(keysTo(office.pid()), "shoes");
}

// ---------------------------------------------------------------------------------------------------
// Browsers.

class DriverTextEntryBrowser : public DriverTextEntry {
 protected:
  DriverTextEntryBrowser() : browser(world().browser("Safari", "com.apple.Safari")) {
    inBackground(browser.app);
    browser.address.setValue(std::string("https://shop.example/"));
    editor.activate();
  }

  sim::Browser browser;
};

TEST_F(DriverTextEntryBrowser, TheAddressFieldTakesTheWholeValueAndAFinalLineFeedPressesReturn) {
  struct Case {
    const char* name;
    std::string text;
    bool focusPage;
    std::optional<Fault> fault;
    Answer answer;
    std::string address;
    std::string keys;
    std::string page;  // the window's title: the page shown
  };
  const std::vector<Case> cases = {
      {"a value", "example.com", false, std::nullopt, {kTyped}, "example.com", "", "New Tab"},
      {"refused",
       "example.com",
       false,
       Fault::error(platform::kAXErrorIllegalArgument, {Call::setAttributeValue, "AXValue"}),
       {kAddressNotTaken},
       "https://shop.example/",
       "",
       "New Tab"},
      {"a failure",
       "example.com",
       false,
       Fault::error(-25200, {Call::setAttributeValue, "AXValue"}),
       {"the app could not complete the Accessibility request (AXError -25200). Look again before retrying."},
       "https://shop.example/",
       "",
       "New Tab"},
      {"ignored",
       "example.com\n",
       false,
       Fault::ignored({Call::setAttributeValue, "AXValue"}),
       {kAddressNotTaken},
       "https://shop.example/",
       "",
       "New Tab"},
      {"the page's field", "hello", true, std::nullopt, {kTyped}, "https://shop.example/", "", "New Tab"},
      {"a line feed inside: keys at the caret",
       "red\nshoes",
       false,
       std::nullopt,
       {kSentText},
       "https://shop.example/red",
       "red\rshoes",
       "https://shop.example/red"},
      {"two words and a line feed",
       "red shoes\n",
       false,
       std::nullopt,
       {kTypedAndReturned},
       "red shoes",
       "[36]",
       "red shoes"},
      {"a line separator inside: keys at the caret",
       "red\u2028shoes",
       false,
       std::nullopt,
       {kSentText},
       "https://shop.example/red",
       "red\rshoes",
       "https://shop.example/red"},
      {"a final line separator is no line feed",
       "red\u2028",
       false,
       std::nullopt,
       {kSentText},
       "https://shop.example/red",
       "red\r",
       "https://shop.example/red"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browser.address.setValue(std::string("https://shop.example/"));
    (c.focusPage ? browser.pageField : browser.address).focus();
    const sim::FaultId fault = c.fault ? browser.address.inject(*c.fault) : 0;
    const std::size_t before = keysTo(browser.app.pid()).size();
    EXPECT_EQ(type({{"text", c.text}}, browser.app.pid()), c.answer);
    EXPECT_EQ(text(browser.address), c.address);
    EXPECT_EQ(keysTo(browser.app.pid()).substr(before), c.keys);
    EXPECT_EQ(browser.window.title(), c.page);
    if (c.focusPage) {
      EXPECT_EQ(text(browser.pageField), c.text);
    }
    if (fault) world().removeFault(fault);
    sellerBack();
  }
}

// A browser whose own interface is web content: its first text field is the page's, and takes the text
// at its caret like any field.
TEST_F(DriverTextEntry, ABrowserDrawnAsWebContentHasNoAddressRoute) {
  world().install({.name = "Pages Browser", .bundleId = "com.example.pages", .urlSchemes = {"https"}});
  sim::App app = world().app("Pages Browser", "com.example.pages");
  inBackground(app);
  Node window = app.window("Start", {100, 100, 800, 600});
  Node search = window.webArea("Start", sim::Bounds{0, 40, 800, 560}).textField("red ");
  search.focus();
  editor.activate();
  EXPECT_EQ(Driver::addressField(app.pid(), chooseWindow(app.pid(), window.number())), std::nullopt);
  EXPECT_EQ(type({{"text", "shoes"}}, app.pid()), Answer{kTyped});
  EXPECT_EQ(text(search), "red shoes");
}

}  // namespace
}  // namespace tolka
