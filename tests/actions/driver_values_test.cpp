// set_value through the Driver, on the simulated Mac: the seller works in their editor while the agent
// sets checkboxes, sliders, steppers and text fields in Mail's window in the background. Each case reads
// what the agent reads and what the world shows: the control's value, the keys posted to Mail, the
// attributes written to the control, and the virtual time it took.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "actions/mail_desk.h"
#include "base/json.h"
#include "base/sentences.h"
#include "platform/sim/events.h"
#include "platform/text.h"

namespace tolka {
namespace {

using platform::AXAny;
using sim::Call;
using sim::Fault;
using sim::Match;
using sim::Node;
using Strings = std::vector<std::string>;
using Format = sim::FieldVariants::Format;
using SelectAll = sim::FieldVariants::SelectAll;
using Write = sim::FieldVariants::SelectedTextWrite;

constexpr const char* kFailure =
    "the app could not complete the Accessibility request (AXError -25200). Look again before retrying.";

std::string nearest(const std::string& number) {
  return "set to " + number + ", the nearest value this control takes.";
}

std::string notKept(const std::string& value, const std::string& shown) {
  return "the field did not keep \"" + value + "\"; it shows \"" + shown + "\". Click it and type the text instead.";
}

class DriverValues : public MailDesk {
 public:
  // set_value on Mail: the reply, or the message it failed with. The deadline is always put back.
  std::string set(Json arguments) {
    arguments["pid"] = mail.pid();
    std::string answer;
    try {
      answer = driver.call("set_value", arguments)["content"][0]["text"].get<std::string>();
    } catch (const TolkaError& error) {
      answer = error.message;
    }
    EXPECT_EQ(axDeadline, std::nullopt);
    return answer;
  }
  std::string set(const std::string& marker, const Json& value) {
    return set({{"element_token", token(marker)}, {"value", value}});
  }

  // The attributes written to the control, in order.
  Strings writes(const Node& control) {
    Strings names;
    for (const sim::Request& request : world().requests({Call::setAttributeValue})) {
      if (request.element == control.key()) names.push_back(request.name);
    }
    return names;
  }

  // What the control holds, as a row shows it.
  static std::string shown(const Node& control) {
    const AXAny value = control.get("AXValue").value_or(AXAny());
    if (const auto* text = value.get<std::string>()) return *text;
    if (const auto* integer = value.get<std::int64_t>()) return std::to_string(*integer);
    if (const auto* number = value.get<double>()) return std::to_string(*number);
    return "";
  }
};

// ---------------------------------------------------------------------------------------------------
// One table: controls of every kind, each given one value.

struct ValueCase {
  const char* name;
  std::function<Node(DriverValues&)> control;  // built in Mail's window, labelled "Target"
  Json value;
  std::string answer;
  std::string shown;  // what the control holds afterwards
  Strings writes;     // the attributes written to it
  std::string keys = "";
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

std::function<Node(DriverValues&)> checkbox(bool checked, std::optional<Fault> fault = std::nullopt) {
  return [=](DriverValues& d) {
    Node box = d.mailWindow.checkbox("Target", checked);
    box.setSettable("AXValue", true);
    if (fault) box.inject(*fault);
    return box;
  };
}
std::function<Node(DriverValues&)> slider(std::optional<Fault> fault = std::nullopt) {
  return [=](DriverValues& d) {
    Node made = d.mailWindow.slider(10, 0, 2000, 10);
    if (fault) made.inject(*fault);
    return made;
  };
}
std::function<Node(DriverValues&)> stepper(std::optional<Fault> fault = std::nullopt) {
  return [=](DriverValues& d) {
    Node made = d.mailWindow.stepper(1, 1, 20);
    if (fault) made.inject(*fault);
    return made;
  };
}
// A text field; `valueSettable` false: its whole value cannot be written, as in most web pages.
std::function<Node(DriverValues&)> field(std::string value, sim::FieldVariants variants = {}, bool valueSettable = true,
                                         std::vector<Fault> faults = {}) {
  return [=](DriverValues& d) {
    Node made = d.mailWindow.textField(value);
    made.setField(variants);
    made.setSettable("AXValue", valueSettable);
    for (const Fault& fault : faults) made.inject(fault);
    return made;
  };
}
// The same, whose selected text cannot be written either: the text goes by keys.
std::function<Node(DriverValues&)> keyedField(std::string value, sim::FieldVariants variants = {},
                                              std::vector<Fault> faults = {}) {
  return [=](DriverValues& d) {
    Node made = field(value, variants, false, faults)(d);
    made.setSettable("AXSelectedText", false);
    return made;
  };
}
// A field that keeps its text whatever it is given: writes and keys change nothing.
std::function<Node(DriverValues&)> stubborn(std::string value) {
  return field(value, {.selectedTextWrite = Write::ignored, .keys = sim::FieldVariants::Keys::ignored}, true,
               {Fault::ignored({Call::setAttributeValue, "AXValue"})});
}

const Fault kIllegal = Fault::error(platform::kAXErrorIllegalArgument, {Call::setAttributeValue, "AXValue"});
const Fault kNoRangeWrite = Fault::ignored({Call::setAttributeValue, "AXSelectedTextRange"});
const Strings kDirect = {"AXValue"};
const Strings kByRange = {"AXValue", "AXFocused", "AXSelectedTextRange", "AXSelectedText"};
const Strings kRangeThenKeys = {"AXFocused", "AXSelectedTextRange"};

const ValueCase kCases[] = {
    // Checkboxes: a Boolean, words and digits, written as 0 or 1 and answered on acceptance.
    {"checkbox, true", checkbox(false), true, kSet, "1", kDirect},
    {"checkbox, Off", checkbox(true), "Off", kSet, "0", kDirect},
    {"checkbox, ON", checkbox(false), "ON", kSet, "1", kDirect},
    {"checkbox, 0", checkbox(true), 0, kSet, "0", kDirect},
    {"checkbox, yes", checkbox(false), "yes", kCheckedOrNot, "0", {}},
    {"checkbox, 2", checkbox(false), 2, kCheckedOrNot, "0", {}},
    {"checkbox refusing the write", checkbox(false, kIllegal), "1", kCouldNotSet, "0", kDirect},
    {"checkbox failing the write", checkbox(false, Fault::error(-25200, {Call::setAttributeValue})), "1", kFailure, "0",
     kDirect},
    // Sliders and steppers: a whole decimal number, written as a number; the control keeps its bounds.
    {"slider, 1e3", slider(), "1e3", kSet, "1000.000000", kDirect},
    {"slider, +5", slider(), "+5", kSet, "5.000000", kDirect},
    {"slider, .5", slider(), ".5", kSet, "0.500000", kDirect},
    {"slider, a JSON 12.0", slider(), 12.0, kSet, "12.000000", kDirect},
    {"slider, a JSON 2.5", slider(), 2.5, kSet, "2.500000", kDirect},
    {"slider, above its maximum", slider(), 5000, nearest("2000"), "2000.000000", kDirect},
    {"slider, a leading space", slider(), " 5", kGiveNumber, "10.000000", {}},
    {"slider, a trailing space", slider(), "5 ", kGiveNumber, "10.000000", {}},
    {"slider, inf", slider(), "inf", kGiveNumber, "10.000000", {}},
    {"slider, nan", slider(), "nan", kGiveNumber, "10.000000", {}},
    {"slider, hexadecimal", slider(), "0x10", kGiveNumber, "10.000000", {}},
    {"slider, too large for a double", slider(), "1e400", kGiveNumber, "10.000000", {}},
    {"slider, a bare point", slider(), ".", kGiveNumber, "10.000000", {}},
    {"slider, a Boolean", slider(), true, kSet, "1.000000", kDirect},
    {"slider refusing the write", slider(kIllegal), "5", kCouldNotSet, "10.000000", kDirect},
    {"stepper, 7", stepper(), 7, kSet, "7.000000", kDirect},
    {"stepper, below its minimum", stepper(), "-3", nearest("1"), "1.000000", kDirect},
    {"stepper, a word", stepper(), "seven", kGiveNumber, "1.000000", {}},
    // Numbers turned into text: no fraction when integral, no exponent.
    {"text, 1e21", field("0"), 1e21, kSet, "1000000000000000000000", kDirect},
    {"text, 1e-7", field("0"), 1e-7, kSet, "0.0000001", kDirect},
    {"text, 12.0", field("0"), 12.0, kSet, "12", kDirect},
    {"text, 0.1", field("0"), 0.1, kSet, "0.1", kDirect},
    {"text, false", field("x"), false, kSet, "0", kDirect},
    // Text fields: written whole, else selected and replaced, and read back.
    {"a field taking its value: never focused, no key", field("Dear Madam"), "Dear Sir", kSet, "Dear Sir", kDirect},
    {"a formatter adding a unit", field("0", {.format = Format::withUnit}), 1234.5, kSet, "1234.5 kr", kDirect},
    {"a formatter grouping thousands", field("0", {.format = Format::grouped}), 1234.5, kSet, "1234.5", kByRange},
    {"a combo box taking its value",
     [](DriverValues& d) {
       return d.mailWindow.comboBox("Red", {"Red", "Blue"});
     },
     "Green", kSet, "Green", kDirect},
    {"selected by range, replaced through accessibility",
     field("Dear Madam", {}, false),
     "Dear Sir",
     kSet,
     "Dear Sir",
     {"AXFocused", "AXSelectedTextRange", "AXSelectedText"}},
    {"selected by command+A",
     field("Dear Madam", {}, false, {kNoRangeWrite}),
     "Dear Sir",
     kSet,
     "Dear Sir",
     {"AXFocused", "AXSelectedTextRange", "AXSelectedText"},
     "[55][0]"},
    {"command+A ignored", field("Dear Madam", {.selectAll = SelectAll::ignored}, false, {kNoRangeWrite}), "Dear Sir",
     kNotAllSelected, "Dear Madam", kRangeThenKeys, "[55][0]"},
    {"command+A ignored, the field already shows the value",
     field("Dear Sir", {.selectAll = SelectAll::ignored}, false, {kNoRangeWrite}), " Dear Sir\n", kSet, "Dear Sir",
     kRangeThenKeys, "[55][0]"},
    {"command+A ignored, the field already shows the number with its unit",
     field("1234.5 kr", {.selectAll = SelectAll::ignored}, false, {kNoRangeWrite}), "1234.5", kSet, "1234.5 kr",
     kRangeThenKeys, "[55][0]"},
    {"command+A selecting one paragraph",
     field("Dear Madam\nBest", {.selectAll = SelectAll::paragraph}, false, {kNoRangeWrite}), "Dear Sir",
     kNotAllSelected, "Dear Madam\nBest", kRangeThenKeys, "[55][0]"},
    {"selected text refused",
     field("Dear Madam", {.selectedTextWrite = Write::refused}, false),
     "Dear Sir",
     kFailure,
     "Dear Madam",
     {"AXFocused", "AXSelectedTextRange", "AXSelectedText"}},
    {"selected text unsupported",
     field("Dear Madam", {}, false,
           {Fault::error(platform::kAXErrorAttributeUnsupported, {Call::setAttributeValue, "AXSelectedText"})}),
     "Dear Sir",
     notKept("Dear Sir", "Dear Madam"),
     "Dear Madam",
     {"AXFocused", "AXSelectedTextRange", "AXSelectedText"}},
    {"by keys", keyedField("Dear Madam"), "Dear Sir", kSet, "Dear Sir", kRangeThenKeys, "Dear Sir"},
    {"by keys, an empty value into an empty field", keyedField(""), "", kSet, "", kRangeThenKeys},
    {"by keys, an empty value deletes the text", keyedField("Dear Madam"), "", kSet, "", kRangeThenKeys, "[51]"},
    {"by keys, command+A selecting all", keyedField("Dear Madam", {}, {kNoRangeWrite}), "Dear Sir", kSet, "Dear Sir",
     kRangeThenKeys, "[55][0]Dear Sir"},
    // Only numbers are matched as numbers: "." and "-" are shown only by the same text.
    {"a point against Mr. Smith", stubborn("Mr. Smith"), ".", notKept(".", "Mr. Smith"), "Mr. Smith", kByRange},
    {"a minus against well-known", stubborn("well-known"), "-", notKept("-", "well-known"), "well-known", kByRange},
    {"a number shown with its unit", stubborn("1234.5 kr"), "1234.5", kSet, "1234.5 kr", kDirect},
    {"a number in other digits shown with its unit", stubborn("\u0661\u0662 kr"), "\u0661\u0662", kSet,
     "\u0661\u0662 kr", kDirect},
    {"a number shown grouped", stubborn("1,234.50"), "1234.5", notKept("1234.5", "1,234.50"), "1,234.50", kByRange},
    {"a field holding a number, named as a row shows it",
     [](DriverValues& d) {
       Node made = stubborn("")(d);
       made.set("AXValue", std::int64_t{1200});
       return made;
     },
     "999", notKept("999", "1200"), "1200", kByRange},
    // Choices: pop-ups, menu buttons and combo boxes that take no text go to the choice step at once (a
    // choice already shown is left as it is; a menu button's is typed); a combo box whose text write
    // fails, after the late check. A combo box's focus selects its text, so the choice typed replaces it.
    {"a pop-up",
     [](DriverValues& d) {
       return d.mailWindow.popUpButton("Large", {"Small", "Large"});
     },
     "large",
     kSet,
     "Large",
     {}},
    {"a menu button",
     [](DriverValues& d) {
       return d.mailWindow.menuButton("Target", {"Name", "Date"});
     },
     "Date",
     kSet,
     "",
     {"AXFocused"},
     "Date"},
    {"a combo box without a settable value",
     [](DriverValues& d) {
       Node combo = d.mailWindow.comboBox("Red", {"Red", "Blue"});
       combo.setSettable("AXValue", false);
       return combo;
     },
     "Blue",
     kSet,
     "Blue",
     {"AXFocused"},
     "Blue"},
    {"a combo box refusing its text",
     [](DriverValues& d) {
       Node combo = d.mailWindow.comboBox("Red", {"Red", "Blue"});
       combo.inject(kIllegal);
       return combo;
     },
     "Blue",
     kSet,
     "Blue",
     {"AXValue", "AXFocused", "AXValue"},
     "Blue"},
    {"a combo box refusing its text and keeping its caret: its list",
     [](DriverValues& d) {
       Node combo = d.mailWindow.comboBox("Red", {"Red", "Blue"});
       combo.setCombo({.focusSelectsText = false});
       combo.inject(kIllegal);
       return combo;
     },
     "Blue",
     kSet,
     "Blue",
     {"AXValue", "AXFocused", "AXValue"},
     "Blue"},
    {"a combo box whose text shows late: no list",
     [](DriverValues& d) {
       Node combo = d.mailWindow.comboBox("Red", {"Red", "Blue"});
       combo.inject(Fault::deferred(1.5, {Call::setAttributeValue}));
       return combo;
     },
     "Blue",
     kSet,
     "Blue",
     {"AXValue", "AXFocused"}},
    // Neither a text role, nor a selection, nor a count, nor a settable selected text.
    {"a button",
     [](DriverValues& d) { return d.mailWindow.button("Target"); },
     "OK",
     kNotReplaceable,
     "",
     {"AXFocused"}},
};

class DriverValueTable : public DriverValues, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(DriverValueTable, SetsTheControlAsItSays) {
  const ValueCase& c = GetParam();
  Node target = c.control(*this);
  target.set("AXDescription", "Target");
  const std::string row = token("Target");
  world().clearRequests();
  EXPECT_EQ(set({{"element_token", row}, {"value", c.value}}), c.answer);
  EXPECT_EQ(shown(target), c.shown);
  EXPECT_EQ(writes(target), c.writes);
  EXPECT_EQ(keysTo(), c.keys);
  EXPECT_EQ(text(editorText), "") << "the seller's editor got nothing";
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverValueTable, ::testing::ValuesIn(kCases));

// ---------------------------------------------------------------------------------------------------
// The rest of the call.

TEST_F(DriverValues, ArgumentsAndRowsAreCheckedFirst) {
  Node target = mailWindow.textField("kept");
  target.set("AXDescription", "Target");
  const std::string row = token("Target");
  EXPECT_EQ(set({{"value", "x"}}), kChooseRow);
  EXPECT_EQ(set({{"element_token", 7}, {"value", "x"}}), kChooseRow);
  EXPECT_EQ(set({{"element_token", row}}), kGiveValue);
  EXPECT_EQ(set({{"element_token", row}, {"value", Json::array()}}), kGiveValue);
  target.destroy();
  EXPECT_EQ(set({{"element_token", row}, {"value", "x"}}), kStale);
}

// An element that no longer names its role once its row is resolved is set as text.
TEST_F(DriverValues, AnElementWithoutARoleIsSetAsText) {
  Node target = mailWindow.textField("Dear Madam");
  target.set("AXDescription", "Target");
  const std::string row = token("Target");
  target.inject(Fault::error(platform::kAXErrorNoValue, {Call::copyAttributeValue, "AXRole"}).fromCall(2));
  world().clearRequests();
  EXPECT_EQ(set({{"element_token", row}, {"value", "Dear Sir"}}), kSet);
  EXPECT_EQ(text(target), "Dear Sir");
  EXPECT_EQ(writes(target), kDirect);
}

// A field whose app applies every write late, in order: the whole-value write shows only after the
// checks of both routes have failed (focus, written late too, is not confirmed 0.76 s in, after the 0.05 s
// Mail's main thread spends on the synthetic activation). A value that
// shows within the 2 s after that failure is set; one that comes later leaves its error.
TEST_F(DriverValues, AFieldThatUpdatesLateIsGivenTwoSeconds) {
  struct Case {
    double late;
    std::string answer;
    double seconds;  // from the call's start to its answer, without the frame's settle
  };
  for (const Case& c : {Case{1.5, kSet, 1.5}, Case{2.7, kSet, 2.7}, Case{2.85, kRowRefused, 2.81}}) {
    SCOPED_TRACE(c.late);
    Node target = mailWindow.textField("Dear Madam");
    target.inject(Fault::deferred(c.late, {Call::setAttributeValue}));
    target.set("AXDescription", "Target");
    const std::string row = token("Target");
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    const double start = now();
    EXPECT_EQ(outcome([&] {
                driver.act("set_value", {{"element_token", row}, {"value", "Dear Sir"}}, mail.pid());
              }),
              c.answer == kSet ? "ok" : c.answer);
    EXPECT_NEAR(now() - start, c.seconds, 0.01);
    EXPECT_EQ(outcome([&] { guard->stop(); }), "ok");
    wait(3);
    EXPECT_EQ(text(target), "Dear Sir");
    target.destroy();
  }
}

// A checkbox, slider or stepper is read back after an accepted write, every 0.03 s for 0.5 s. A web
// page's checkbox takes no value write (the app answers success and changes nothing) and is pressed once;
// a slider or stepper keeps its bounds and the answer names the number it holds.
TEST_F(DriverValues, ACheckboxSliderOrStepperIsReadBack) {
  struct Case {
    const char* name;
    std::function<Node(DriverValues&)> control;
    Json value;
    std::string answer;
    std::string shown;
    Strings presses;  // the actions performed on the control
    double seconds;   // from the call's start to its answer, without the frame's settle
  };
  const auto web = [](bool checked, Strings actions = {"AXPress"}, std::optional<Fault> fault = std::nullopt) {
    return [=](DriverValues& d) {
      Node box = d.mailWindow.checkbox("Target", checked);
      box.setActions(actions);
      if (fault) box.inject(*fault);
      return box;
    };
  };
  const Fault late = Fault::deferred(0.2, {Call::setAttributeValue, "AXValue"});
  const Fault noNumber = Fault::error(platform::kAXErrorNoValue, {Call::copyAttributeValue, "AXValue"});
  const Case cases[] = {
      {"a checkbox taking the value", checkbox(false), true, kSet, "1", {}, 0},
      {"a checkbox taking the value late", checkbox(false, late), true, kSet, "1", {}, 0.21},
      {"a web checkbox ignoring the write, checked by its press", web(false), true, kSet, "1", {"AXPress"}, 0.5},
      {"a web checkbox ignoring the write, unchecked by its press", web(true), "off", kSet, "0", {"AXPress"}, 0.5},
      {"a web checkbox already showing the value", web(true), "on", kSet, "1", {}, 0},
      {"a checkbox ignoring the write without a press", web(false, {}), true, kCouldNotSet, "0", {}, 0.5},
      {"a web checkbox whose press changes nothing either",
       web(false, {"AXPress"}, Fault::ignored({Call::performAction, "AXPress"})),
       true,
       kCouldNotSet,
       "0",
       {"AXPress"},
       1.0},
      {"a slider taking the value", slider(), 1500, kSet, "1500.000000", {}, 0},
      {"a slider taking the value late", slider(late), "12.5", kSet, "12.500000", {}, 0.21},
      {"a slider above its maximum", slider(), 5000, nearest("2000"), "2000.000000", {}, 0.5},
      {"a stepper above its maximum", stepper(), 25, nearest("20"), "20.000000", {}, 0.5},
      {"a stepper below its minimum", stepper(), "-3", nearest("1"), "1.000000", {}, 0.5},
      {"a slider that shows no number", slider(noNumber), 5, kCouldNotSet, "5.000000", {}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node target = c.control(*this);
    target.set("AXDescription", "Target");
    const std::string row = token("Target");
    world().clearRequests();
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    const double start = now();
    std::string answer;
    try {
      answer = driver.act("set_value", {{"element_token", row}, {"value", c.value}}, mail.pid())["content"][0]["text"];
    } catch (const TolkaError& error) {
      answer = error.message;
    }
    EXPECT_NEAR(now() - start, c.seconds, 0.02);
    EXPECT_EQ(outcome([&] { guard->stop(); }), "ok");
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(shown(target), c.shown);
    Strings presses;
    for (const sim::Request& request : world().requests({Call::performAction})) {
      if (request.element == target.key()) presses.push_back(request.name);
    }
    EXPECT_EQ(presses, c.presses);
    target.destroy();
  }
}

// A password field hides its text: one whole-value write, answered unverified, or a refusal that points
// to type_text and repeats neither the value nor what the field holds.
TEST_F(DriverValues, APasswordFieldIsWrittenOnce) {
  struct Case {
    const char* name;
    std::string held;
    std::optional<Fault> fault;
    bool settable;
    std::string answer;
    std::string after;
    Strings writes;
  };
  const Case cases[] = {
      {"empty, write accepted", "", std::nullopt, true, kSentText, "hunter2", kDirect},
      {"holding text, write accepted", "swordfish", std::nullopt, true, kSentText, "hunter2", kDirect},
      {"empty, write refused", "", kIllegal, true, kHiddenNotSet, "", kDirect},
      {"holding text, write refused", "swordfish", kIllegal, true, kHiddenNotSet, "swordfish", kDirect},
      {"holding text, value not settable", "swordfish", std::nullopt, false, kHiddenNotSet, "swordfish", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node target = mailWindow.secureField(c.held);
    target.set("AXDescription", "Target");
    target.setSettable("AXValue", c.settable);
    if (c.fault) target.inject(*c.fault);
    const std::string row = token("Target");
    world().clearRequests();
    const std::string answer = set({{"element_token", row}, {"value", "hunter2"}});
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(answer.find("hunter2"), std::string::npos);
    EXPECT_TRUE(c.held.empty() || answer.find(c.held) == std::string::npos);
    EXPECT_EQ(text(target), c.after);
    EXPECT_EQ(writes(target), c.writes);
    EXPECT_EQ(keysTo(), "");
    target.destroy();
  }
}

// A key for the row never goes into the field that holds the keyboard when the row cannot take it.
TEST_F(DriverValues, ARowThatCannotTakeFocusGetsNoKeys) {
  mailField.setValue(std::string("draft"));
  mailField.focus();
  Node target = keyedField("Dear Madam", {}, {Fault::ignored({Call::setAttributeValue, "AXFocused"})})(*this);
  target.set("AXDescription", "Target");
  EXPECT_EQ(set("Target", "Dear Sir"), kRowRefused);
  EXPECT_EQ(keysTo(), "");
  EXPECT_EQ(text(mailField), "draft");
  EXPECT_EQ(text(target), "Dear Madam");
}

// Focus leaves the field between its selection and the keys: nothing is typed.
TEST_F(DriverValues, FocusLostBeforeTheKeysStopsTheReplacement) {
  Node target = keyedField("Dear Madam")(*this);
  target.set("AXDescription", "Target");
  target.afterRequest(1, {Call::setAttributeValue, "AXSelectedTextRange"}, [this] { mailField.focus(); });
  EXPECT_EQ(set("Target", "Dear Sir"), kFocusLeft);
  EXPECT_EQ(keysTo(), "");
  EXPECT_EQ(text(mailField), "");
  EXPECT_EQ(text(target), "Dear Madam");
}

// An app that turns slow (every request 0.4 s) once the row is resolved (its window read): its waits run
// out, and the accessibility deadline is put back afterwards (checked by `set`).
TEST_F(DriverValues, ASlowAppGetsItsDeadlinePutBack) {
  Node target = keyedField("Dear Madam")(*this);
  target.set("AXDescription", "Target");
  const std::string row = token("Target");
  target.afterRequest(1, {Call::copyAttributeValue, "AXWindow"}, [this] { mail.setLatency(0.4); });
  EXPECT_EQ(set({{"element_token", row}, {"value", "Dear Sir"}}), kAddressedInput);
  mail.setLatency(0);
  EXPECT_EQ(keysTo(), "");
  EXPECT_EQ(text(target), "Dear Madam");
}

// The seller types in their editor while the agent's keys replace a field's text, or choose in a combo box,
// in Mail.
TEST_F(DriverValues, TheSellerTypingMeanwhileLosesNothing) {
  struct Case {
    Node target;
    std::string value;
  };
  Node combo = mailWindow.comboBox("Red", {"Red", "Blue"});
  combo.setSettable("AXValue", false);
  std::vector<Case> cases = {{keyedField("Dear Madam")(*this), "Dear Sir, thank you"}, {combo, "Blue"}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.value);
    c.target.set("AXDescription", "Target");
    const std::string row = token("Target");
    world().seller().at(now() + 0.2).type("hello world");
    EXPECT_EQ(set({{"element_token", row}, {"value", c.value}}), kSet);
    performed();
    EXPECT_EQ(text(editorText), "hello world");
    EXPECT_EQ(shown(c.target), c.value);
    editorText.setValue(std::string());
    c.target.destroy();
    sellerBack();
  }
}

}  // namespace
}  // namespace tolka
