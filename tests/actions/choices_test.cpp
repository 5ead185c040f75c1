// set_value's choice in a pop-up of Mail, in the background, while the seller works in their editor.
// Each row reads from the world which means made the choice (values written, keys posted, presses on
// the control, menus that came up, items picked), what the control shows afterwards and which items the
// Driver remembers for it; and every row ends with the menus that were open before it, or says to
// dismiss the one it could not close.
#include "actions/choices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "actions/driver.h"
#include "actions/menu_work.h"
#include "base/sentences.h"
#include "input/guard/guard_desk.h"
#include "platform/sim/events.h"
#include "platform/text.h"

namespace tolka {
namespace {

using platform::AXAny;
using sim::Bounds;
using sim::Call;
using sim::Fault;
using sim::Match;
using sim::Node;
using sim::PopUpVariants;
using Strings = std::vector<std::string>;

const Strings kSizes = {"Small", "Medium", "Large"};
// How a call that leaves a menu open ends.
const std::string kDismissIt = "Dismiss it before continuing.";

class ChoiceDesk : public GuardDesk {
 public:
  // Mail takes a synthetic activation and keeps a focus write to itself: keys reach its background
  // window, as in an AppKit application.
  ChoiceDesk() {
    mail.setVariants({.activation = sim::SyntheticActivation::honoured});
    mail.setFocusWrite({sim::FocusWrite::Effect::staysInApp});
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
  }

  // A pop-up of Mail's window showing `shown`; each item notes its picks.
  Node popUp(const Strings& items = kSizes, const std::string& shown = "Small") {
    return noted(mailWindow.popUpButton(shown, items, Bounds{20, 60, 140, 24}));
  }
  Node noted(Node control) {
    for (Node item : control.menu().children()) {
      item.onPress([this, title = item.title()] { picked.push_back(title); });
    }
    return control;
  }
  // A combo box of Mail's window showing "Small", whose text cannot be written as a whole unless told.
  Node combo(sim::ComboVariants variants = {}, bool valueSettable = false) {
    Node control = noted(mailWindow.comboBox("Small", kSizes, Bounds{20, 60, 140, 24}));
    control.setCombo(variants);
    control.setSettable("AXValue", valueSettable);
    return control;
  }
  // A select of a web page in Mail's window.
  Node webSelect(PopUpVariants::Keys keys) {
    Node page = mailWindow.webArea("Shop", Bounds{0, 100, 600, 280});
    pageField = page.textField("", "Coupon");
    Node select = noted(page.popUpButton("Small", kSizes, Bounds{20, 160, 140, 24}));
    keepMenu(select);
    select.setPopUp({.keys = keys});
    return select;
  }

  // The control's menu is its child for good, with the same elements at every opening (as a web page's
  // select shows its options).
  void keepMenu(Node& control) {
    mail.setVariants({.menus = sim::MenuIdentity::kept, .activation = sim::SyntheticActivation::honoured});
    control.hostMenu(sim::MenuHosting::keptExpanded);
  }

  std::vector<std::uint64_t> openMenus() const {
    std::vector<std::uint64_t> ids;
    for (const Node& menu : mail.openMenus()) ids.push_back(menu.key().id);
    return ids;
  }

  // set_value's choice step, as set_value runs it inside an action: "ok" or the message.
  std::string choose(const Node& control, const std::string& value) {
    world().record(true);
    windowsBefore = world().windowOrder();
    postedBefore = world().events().posted().size();
    picked.clear();
    const std::vector<std::uint64_t> before = openMenus();
    const std::shared_ptr<FocusGuard> guard = FocusGuard::begin(mail.pid());
    const std::string answer = outcome([&] {
      withMenuLookup([&] {
        driver.setChoice(mail.pid(), chooseWindow(mail.pid(), mailWindow.number()), control.element(), value);
      });
    });
    stopped = stopping(guard);
    settle();
    // A menu the control does not own is the app's to close.
    if (!answer.ends_with(kDismissIt) && answer != kNotMenuOwner) {
      EXPECT_EQ(openMenus(), before) << "the menus open after the call are those open before it: " << answer;
    }
    EXPECT_EQ(axDeadline, std::nullopt) << "the deadline is put back";
    return answer;
  }

  // Which means the call used, in this order: "write" per value written, "keys <typed>", the actions
  // on the control, "menus <n>" that came up, "pick <title>" per item pressed.
  Strings means(const Node& control) {
    Strings seen;
    for (const sim::Request& r : world().requests({Call::setAttributeValue, "AXValue"})) {
      if (r.element == control.key()) seen.push_back("write");
    }
    std::string keys;
    const std::vector<sim::PostedEvent> posted = world().events().posted();
    for (std::size_t i = postedBefore; i < posted.size(); ++i) {
      const sim::PostedEvent& event = posted[i];
      if (event.pid == mail.pid() && event.event.type == platform::kCGEventKeyDown) {
        keys += platform::fromUtf16(event.event.unicode);
      }
    }
    if (!keys.empty()) seen.push_back("keys " + keys);
    for (const sim::Request& r : world().requests({Call::performAction})) {
      if (r.element == control.key()) seen.push_back(r.name);
    }
    std::set<std::uint32_t> windows(windowsBefore.begin(), windowsBefore.end());
    int menus = 0;
    for (const sim::JournalEntry& entry : world().journal()) {
      if (const auto* order = std::get_if<sim::WindowOrder>(&entry)) {
        for (std::uint32_t number : order->order) menus += windows.insert(number).second ? 1 : 0;
      }
    }
    if (menus) seen.push_back("menus " + std::to_string(menus));
    for (const std::string& title : picked) seen.push_back("pick " + title);
    return seen;
  }

  // The title of the item the control's menu marks as chosen; a combo box's text.
  static std::string shown(const Node& control) {
    if (control.role() == "AXComboBox") {
      const auto value = control.get("AXValue");
      const std::string* text = value ? value->get<std::string>() : nullptr;
      return text ? *text : "";
    }
    for (const Node& item : control.menu().children()) {
      const auto mark = item.get("AXMenuItemMarkChar");
      const std::string* text = mark ? mark->get<std::string>() : nullptr;
      if (text && !text->empty()) return item.title();
    }
    return "";
  }

  Strings kept(const Node& control) {
    Strings titles;
    const auto found = driver.keptChoices.byControl.find(control.element());
    if (found == driver.keptChoices.byControl.end()) return titles;
    for (const auto& item : found->second) titles.push_back(item.title);
    return titles;
  }

  Driver driver;
  std::string stopped;  // the guard's verdict at the end of the latest choice
  Node pageField;
  Strings picked;
  std::vector<std::uint32_t> windowsBefore;
  std::size_t postedBefore = 0;
};

// ---------------------------------------------------------------------------------------------------
// The ladder: pop-up models crossed with values.

struct Rung {
  const char* name;
  std::function<Node(ChoiceDesk&)> control;
  std::string value;
  std::string answer;
  Strings means;
  std::string shown;  // the item marked afterwards
  Strings kept = {};  // the titles remembered for the control afterwards
};

void PrintTo(const Rung& r, std::ostream* out) { *out << r.name; }

class Ladder : public ChoiceDesk, public ::testing::WithParamInterface<Rung> {};

TEST_P(Ladder, ChoosesByTheFirstMeansThatWorks) {
  const Rung& r = GetParam();
  const Node control = r.control(*this);
  EXPECT_EQ(choose(control, r.value), r.answer);
  EXPECT_EQ(stopped, "ok");
  EXPECT_EQ(means(control), r.means);
  EXPECT_EQ(shown(control), r.shown);
  EXPECT_EQ(kept(control), r.kept);
  EXPECT_EQ(GuardDesk::text(editorText), "") << "nothing reached the seller's editor";
}

// How the control hosts its menu, where a row says: kept for good (and the same at every opening), or
// made at its first opening.
enum class Hosting { byDefault, kept, fromFirstOpening };

std::function<Node(ChoiceDesk&)> popUpWith(PopUpVariants variants, Hosting hosting = Hosting::byDefault,
                                           std::function<void(ChoiceDesk&, Node&)> also = {}) {
  return [=](ChoiceDesk& d) {
    Node control = d.popUp();
    control.setPopUp(variants);
    if (hosting == Hosting::kept) d.keepMenu(control);
    if (hosting == Hosting::fromFirstOpening) control.hostMenu(sim::MenuHosting::fromFirstOpening);
    if (also) also(d, control);
    return control;
  };
}

std::function<Node(ChoiceDesk&)> popUpAnd(std::function<void(ChoiceDesk&, Node&)> also) {
  return [=](ChoiceDesk& d) {
    Node control = d.popUp();
    also(d, control);
    return control;
  };
}

// A pop-up chosen once through its menu before the row.
std::function<Node(ChoiceDesk&)> chosenBefore(const std::string& first, Hosting hosting) {
  return [=](ChoiceDesk& d) {
    Node control = d.popUp();
    if (hosting == Hosting::kept) d.keepMenu(control);
    EXPECT_EQ(d.choose(control, first), "ok");
    d.sellerBack();
    return control;
  };
}

// A combo box, its list hung from it as `hosting` says.
std::function<Node(ChoiceDesk&)> comboWith(sim::ComboVariants variants, bool valueSettable = false,
                                           sim::MenuHosting hosting = sim::MenuHosting::keptExpanded) {
  return [=](ChoiceDesk& d) {
    Node control = d.combo(variants, valueSettable);
    control.hostMenu(hosting);
    return control;
  };
}

// A combo box that keeps its caret, chosen once through its list before the row.
std::function<Node(ChoiceDesk&)> comboChosenBefore(const std::string& first) {
  return [=](ChoiceDesk& d) {
    Node control = d.combo({.focusSelectsText = false});
    EXPECT_EQ(d.choose(control, first), "ok");
    d.sellerBack();
    return control;
  };
}

const Hosting kKept = Hosting::kept;
const Strings kMenuPick = {"keys Large", "AXPress", "menus 1", "pick Large"};
const std::string kChooseOne = "choose one of the menu items: Small, Medium, Large.";

INSTANTIATE_TEST_SUITE_P(
    PopUps, Ladder,
    ::testing::Values(
        Rung{"AlreadyShownInAnotherCase", popUpWith({}), "SMALL", "ok", {}, "Small"},
        Rung{"AlreadyShownAsItsItem", popUpWith({.value = PopUpVariants::Value::element}), "small", "ok", {}, "Small"},
        Rung{"AlreadyMarkedWithoutAValue",
             popUpWith({.value = PopUpVariants::Value::absent}, kKept),
             "small",
             "ok",
             {},
             "Small"},
        // With Full Keyboard Access off the pop-up takes no focus: no key is typed, its menu chooses.
        Rung{"WithoutFullKeyboardAccess",
             popUpAnd([](ChoiceDesk& d, Node&) { d.world().setFullKeyboardAccess(false); }),
             "large",
             "ok",
             {"AXPress", "menus 1", "pick Large"},
             "Large",
             kSizes},
        Rung{"AWrittenValue", popUpWith({.valueSettable = true}), "Large", "ok", {"write"}, "Large"},
        Rung{"AWrittenValueNamingNoItem",
             popUpWith({.valueSettable = true}),
             "large",
             "ok",
             {"write", "keys large", "AXPress", "menus 1", "pick Large"},
             "Large",
             kSizes},
        Rung{"AWrittenValueShownLate",
             popUpWith({.valueSettable = true}, Hosting::byDefault,
                       [](ChoiceDesk&, Node& c) {
                         c.inject(Fault::deferred(0.05, Match(Call::setAttributeValue, "AXValue")));
                       }),
             "Large",
             "ok",
             {"write"},
             "Large"},
        Rung{"AWrittenValueIgnored",
             popUpWith({.valueSettable = true}, Hosting::byDefault,
                       [](ChoiceDesk&, Node& c) { c.inject(Fault::ignored(Match(Call::setAttributeValue, "AXValue"))); }),
             "Large",
             "ok",
             {"write", "keys Large", "AXPress", "menus 1", "pick Large"},
             "Large",
             kSizes},
        Rung{"TheMenuByDefault",
             popUpWith({}),
             "large",
             "ok",
             {"keys large", "AXPress", "menus 1", "pick Large"},
             "Large",
             kSizes},
        Rung{"TheMenuShowingItsItem",
             popUpWith({.value = PopUpVariants::Value::element}),
             "Large",
             "ok",
             kMenuPick,
             "Large",
             kSizes},
        Rung{"TheMenuShowingOnlyMarks",
             popUpWith({.value = PopUpVariants::Value::absent}),
             "Large",
             "ok",
             kMenuPick,
             "Large",
             kSizes},
        Rung{"TypeSelect",
             popUpWith({.keys = PopUpVariants::Keys::typeSelect}),
             "large",
             "ok",
             {"keys large"},
             "Large"},
        Rung{"TypeSelectTypesTheListedTitle",
             popUpWith({.keys = PopUpVariants::Keys::typeSelect}, kKept),
             "large",
             "ok",
             {"keys Large"},
             "Large"},
        Rung{"TypingOpensTheMenu",
             popUpWith({.keys = PopUpVariants::Keys::opensMenu}),
             "large",
             "ok",
             {"keys large", "AXPress", "menus 2", "pick Large"},
             "Large",
             kSizes},
        Rung{"ATypedMenuThatWillNotClose",
             popUpWith({.keys = PopUpVariants::Keys::opensMenu}, Hosting::byDefault,
                       [](ChoiceDesk& d, Node&) { d.mail.inject(Fault::ignored(Match(Call::performAction, "AXCancel"))); }),
             "large",
             kMenuStillOpen,
             {"keys large", "menus 1"},
             "Small"},
        Rung{"ARefusedPressShowsTheMenu",
             popUpAnd([](ChoiceDesk&, Node& c) { c.setActions({"AXShowMenu"}); }),
             "Large",
             "ok",
             {"keys Large", "AXPress", "AXShowMenu", "menus 1", "pick Large"},
             "Large",
             kSizes},
        Rung{"NeitherPressNorShowMenu",
             popUpAnd([](ChoiceDesk&, Node& c) { c.setActions({}); }),
             "Large",
             "the app could not open this field's choices. Look again for its menu.",
             {"keys Large", "AXPress", "AXShowMenu"},
             "Small"},
        Rung{"ALineBreakIsNeverTyped", popUpWith({}), "Lar\nge", kChooseOne, {"AXPress", "menus 1"}, "Small", kSizes},
        Rung{"ATabIsNeverTyped", popUpWith({}, kKept), "Large\t", kChooseOne, {"AXPress", "menus 1"}, "Small", kSizes},
        Rung{"ATabIsNeverTypedWhileItsItemsAreUnlisted",
             popUpWith({}),
             "Large\t",
             kChooseOne,
             {"AXPress", "menus 1"},
             "Small",
             kSizes},
        Rung{"NoPrefixMatches", popUpWith({}, kKept), "lar", kChooseOne, {"AXPress", "menus 1"}, "Small", kSizes},
        Rung{"NotTypedWhileAnotherWindowOfTheAppIsKey",
             popUpAnd([](ChoiceDesk& d, Node&) { d.mail.window("Draft", {700, 520, 500, 300}); }),
             "large",
             "ok",
             {"AXPress", "menus 1", "pick Large"},
             "Large",
             kSizes},
        Rung{"NotTypedIntoAMenuThatShowsOnceTheControlHasFocus",
             popUpAnd([](ChoiceDesk& d, Node& c) {
               // The menu comes up once the control holds the keyboard, as the app is next asked for its
               // children.
               c.afterRequest(1, Match(Call::setAttributeValue, "AXFocused"), [&d, c] {
                 d.mail.node().afterRequest(1, Match(Call::copyAttributeValue, "AXChildren"),
                                            [c]() mutable { c.showMenu(); });
               });
             }),
             "large",
             "ok",
             {"AXPress", "menus 2", "pick Large"},
             "Large",
             kSizes},
        Rung{"TypingOpensAnotherControlsMenu",
             popUpAnd([](ChoiceDesk& d, Node&) {
               Node other = d.popUp({"Left", "Right"}, "Left");
               d.mail.afterKeys(1, [other]() mutable { other.showMenu(); });
             }),
             "large",
             kNotMenuOwner,
             {"keys large", "menus 1"},
             "Small"},
        Rung{"TitlesThatDifferInCaseAlone",
             [](ChoiceDesk& d) { return d.popUp({"Copy", "COPY", "Move"}, "Move"); },
             "copy",
             "choose one of the menu items: Copy, COPY, Move.",
             {"keys copy", "AXPress", "menus 1"},
             "Move",
             {"Copy", "COPY", "Move"}},
        Rung{"TitlesThatDifferInCaseAloneListedClosed",
             [](ChoiceDesk& d) {
               Node control = d.popUp({"Copy", "COPY", "Move"}, "Move");
               d.keepMenu(control);
               return control;
             },
             "copy",
             "choose one of the menu items: Copy, COPY, Move.",
             {"AXPress", "menus 1"},
             "Move",
             {"Copy", "COPY", "Move"}},
        // An app may accept the press of a disabled item and ignore it: such a press counts as its pick here.
        Rung{"ADisabledItemIsNotPicked",
             popUpWith({}, kKept,
                       [](ChoiceDesk& d, Node& c) {
                         Node large = c.menu().children().at(2);
                         large.setEnabled(false);
                         large.beforeRequest(1, Match(Call::performAction), [&d] { d.picked.push_back("Large"); });
                       }),
             "large",
             "the app could not choose \"Large\". Look again for an enabled item.",
             {"keys Large", "AXPress", "menus 1"},
             "Small",
             kSizes},
        Rung{"TheRememberedItemPressedClosed",
             chosenBefore("Medium", kKept),
             "LARGE",
             "ok",
             {"pick Large"},
             "Large",
             kSizes},
        Rung{"TheRememberedItemGoneWithItsMenu",
             chosenBefore("Medium", Hosting::byDefault),
             "Large",
             "ok",
             kMenuPick,
             "Large",
             kSizes},
        Rung{"TheRememberedItemMovedUnderAnotherControl",
             [](ChoiceDesk& d) {
               Node control = chosenBefore("Medium", kKept)(d);
               Node other = d.popUp({"Left", "Right"}, "Left");
               d.keepMenu(other);
               control.menu().children().at(2).moveInto(other.menu());
               return control;
             },
             "Large",
             "choose one of the menu items: Small, Medium.",
             {"AXPress", "menus 1"},
             "Medium",
             {"Small", "Medium"}},
        Rung{"ARememberedItemThatFailedIsForgotten",
             [](ChoiceDesk& d) {
               Node control = chosenBefore("Medium", kKept)(d);
               control.menu().children().at(2).inject(
                   Fault::error(platform::kAXErrorActionUnsupported, Match(Call::performAction)));
               control.setActions({});
               return control;
             },
             "Large",
             "the app could not open this field's choices. Look again for its menu.",
             {"keys Large", "AXPress", "AXShowMenu"},
             "Medium"},
        Rung{"AKeptMenuThatOpensLateIsPickedOnlyOnceShown",
             popUpWith({}, kKept,
                       [](ChoiceDesk&, Node& c) {
                         c.inject(Fault::deferred(0.2, Match(Call::performAction, "AXPress")));
                       }),
             "Large",
             "ok",
             kMenuPick,
             "Large",
             kSizes},
        Rung{"AMenuKeptWithoutExpandedCannotBeConfirmedClosed",
             popUpWith({}, Hosting::fromFirstOpening),
             "Large",
             kMenuNotClosed,
             kMenuPick,
             "Large",
             kSizes},
        Rung{"AMenuButton",
             [](ChoiceDesk& d) { return d.noted(d.mailWindow.menuButton("Actions", {"Rename", "Delete"})); },
             "delete",
             "ok",
             {"keys delete", "AXPress", "menus 1", "pick Delete"},
             "",
             {"Rename", "Delete"}},
        Rung{"AWebSelectThatTypeSelects",
             [](ChoiceDesk& d) { return d.webSelect(PopUpVariants::Keys::typeSelect); },
             "large",
             "ok",
             {"keys Large"},
             "Large"},
        Rung{"AWebSelectThatIgnoresTyping",
             [](ChoiceDesk& d) { return d.webSelect(PopUpVariants::Keys::ignored); },
             "large",
             "typing \"Large\" did not select it; its choices are: Small, Medium, Large. Look at the field again.",
             {"keys Large"},
             "Small"},
        Rung{"AWebSelectBehindAFocusedTextField",
             [](ChoiceDesk& d) {
               Node select = d.webSelect(PopUpVariants::Keys::typeSelect);
               d.pageField.focus();
               select.inject(Fault::ignored(Match(Call::setAttributeValue, "AXFocused")));
               return select;
             },
             "large",
             "a text field kept the keyboard, so the choice was not typed into it. Look at the field again.",
             {},
             "Small"},
        Rung{"AWebSelectBehindAFocusedButton",
             [](ChoiceDesk& d) {
               Node select = d.webSelect(PopUpVariants::Keys::typeSelect);
               d.mailWindow.button("Send").focus();
               select.inject(Fault::ignored(Match(Call::setAttributeValue, "AXFocused")));
               return select;
             },
             "large",
             kRowRefused,
             {},
             "Small"},
        // Typing selects one of the select's items: a choice none of them carries gets no key, however long.
        Rung{"AWebSelectGetsNoKeysForAChoiceItDoesNotList",
             [](ChoiceDesk& d) { return d.webSelect(PopUpVariants::Keys::typeSelect); },
             "Lar",
             "typing \"Lar\" did not select it; its choices are: Small, Medium, Large. Look at the field again.",
             {},
             "Small"},
        Rung{"AWebSelectGetsNoKeysForALongChoice",
             [](ChoiceDesk& d) { return d.webSelect(PopUpVariants::Keys::typeSelect); },
             std::string(3000, 'L'),
             "typing \"" + std::string(3000, 'L') +
                 "\" did not select it; its choices are: Small, Medium, Large. Look at the field again.",
             {},
             "Small"},
        Rung{"AWebSelectGetsALineBreakByItsMenu",
             [](ChoiceDesk& d) { return d.webSelect(PopUpVariants::Keys::typeSelect); },
             "Large\n",
             kChooseOne,
             {"AXPress", "menus 1"},
             "Small",
             kSizes}),
    [](const ::testing::TestParamInfo<Rung>& info) { return std::string(info.param.name); });

const sim::ComboVariants kKeepsCaret = {.focusSelectsText = false};

INSTANTIATE_TEST_SUITE_P(
    ComboBoxes, Ladder,
    ::testing::Values(Rung{"AlreadyShownInAnotherCase", comboWith({}), "small", "ok", {}, "Small"},
                      Rung{"AWrittenText", comboWith({}, true), "Large", "ok", {"write"}, "Large"},
                      Rung{"TypedOverItsSelectedText", comboWith({}), "large", "ok", {"keys Large"}, "Large"},
                      Rung{"TypedWithItsListMadeAtEachOpening",
                           comboWith({}, false, sim::MenuHosting::eachOpening),
                           "large",
                           "ok",
                           {"keys large"},
                           "large"},
                      Rung{"KeepingItsCaretTheListIsUsed",
                           comboWith(kKeepsCaret),
                           "large",
                           "ok",
                           {"keys Large", "AXPress", "AXShowMenu", "menus 1", "pick Large"},
                           "Large",
                           kSizes},
                      Rung{"KeepingItsCaretAListMadeAtEachOpening",
                           comboWith(kKeepsCaret, false, sim::MenuHosting::eachOpening),
                           "Large",
                           "ok",
                           {"keys Large", "AXPress", "AXShowMenu", "menus 1", "pick Large"},
                           "Large",
                           kSizes},
                      Rung{"TheRememberedItemPressedClosed",
                           comboChosenBefore("Medium"),
                           "large",
                           "ok",
                           {"pick Large"},
                           "Large",
                           kSizes},
                      Rung{"ALineBreakIsNeverTyped",
                           comboWith({}),
                           "Large\n",
                           kChooseOne,
                           {"AXPress", "AXShowMenu", "menus 1"},
                           "Small",
                           kSizes}),
    [](const ::testing::TestParamInfo<Rung>& info) { return std::string(info.param.name); });

// A menu already open in the app is left to the agent: nothing is tried.
TEST_F(ChoiceDesk, RefusesWhileAMenuIsOpen) {
  const Node control = popUp();
  Node other = popUp({"Left", "Right"}, "Left");
  other.showMenu();
  const auto open = openMenus();
  EXPECT_EQ(choose(control, "Large"), kMenuAlreadyOpen);
  EXPECT_EQ(means(control), Strings{});
  EXPECT_EQ(openMenus(), open);
}

// The store of remembered choices is bounded: keeping a 65th control, even one it holds, starts afresh.
TEST(KeptChoices, KeepsAtMost64ControlsAndMatchesOneTitleIgnoringCase) {
  KeptChoices<int, int> store;
  for (int control = 0; control < 64; ++control) store.keep(control, {{"Small", control}});
  EXPECT_EQ(store.byControl.size(), 64u);
  store.keep(7, {{"Large", 1}, {"LARGE", 2}, {"Stra\u00dfe", 3}});
  EXPECT_EQ(store.byControl.size(), 1u);
  EXPECT_EQ(store.item(7, "large"), std::nullopt) << "two titles match";
  EXPECT_EQ(store.item(7, "STRASSE"), 3);
  EXPECT_EQ(store.item(8, "Small"), std::nullopt);
  store.forget(7);
  EXPECT_TRUE(store.byControl.empty());
}

// The one test of success: the value when it is a text or a titled item, else the item's own mark.
TEST_F(ChoiceDesk, ShowsChoiceByTheValueElseByTheItemsMark) {
  Node control = popUp();
  keepMenu(control);
  const Node small = control.menu().children().at(0);
  Node large = control.menu().children().at(2);
  const auto shows = [&](const std::string& title, const Node& item) {
    return showsChoice(control.element(), title, item.element());
  };
  EXPECT_TRUE(shows("SMALL", large)) << "the value decides";
  EXPECT_FALSE(shows("Large", large));
  large.set("AXSelected", AXAny(true));
  EXPECT_FALSE(shows("Large", large)) << "a text value is the only word";
  control.setPopUp({.value = PopUpVariants::Value::element});
  EXPECT_TRUE(shows("small", large));
  control.setPopUp({.value = PopUpVariants::Value::absent});
  EXPECT_TRUE(shows("Large", large)) << "selected";
  EXPECT_TRUE(shows("anything", small)) << "marked";
  EXPECT_FALSE(showsChoice(control.element(), "Small", std::nullopt));
  large.set("AXSelected", AXAny(std::int64_t{0}));
  EXPECT_FALSE(shows("Large", large));
  large.set("AXMenuItemMarkChar", std::string());
  EXPECT_FALSE(shows("Large", large)) << "an empty mark is no mark";
  large.inject(Fault::error(platform::kAXErrorFailure));
  EXPECT_FALSE(shows("Large", large)) << "an item that cannot be read shows nothing";
}

// A slow app: each request takes 0.4 s, so the choice runs out of its menu time; the deadline of the
// action is as it was.
TEST_F(ChoiceDesk, ASlowAppRunsOutOfTheMenuTime) {
  const Node control = popUp();
  mail.setLatency(0.4);
  const double start = now();
  EXPECT_EQ(choose(control, "Large"), kMenuTimeout);
  EXPECT_LE(now() - start, kMenuLookupSeconds + kMenuCleanupSeconds + 0.5);
  EXPECT_EQ(shown(control), "Small");
}

// The seller types on in their editor while a pop-up's or a combo box's choice is made in Mail: every key
// reaches the editor, none reaches Mail, and the steps that would move focus wait for the seller's pause, so the choice
// is refused and its menu closed.
TEST_F(ChoiceDesk, TheSellersTypingIsKept) {
  for (const Node& control : {popUp(), combo()}) {
    SCOPED_TRACE(control.role());
    seller().type("thanks, see you");
    EXPECT_EQ(choose(control, "Large"), kRecentInput);
    performed();
    EXPECT_EQ(GuardDesk::text(editorText), "thanks, see you");
    EXPECT_EQ(means(control), Strings{});
    EXPECT_EQ(shown(control), "Small");
    editorText.setValue(std::string());
    sellerBack();
  }
}

// The seller types "m" and Return in their editor once the pop-up's menu is up for the choice. Where the
// seller's keys still go to the app in front, the editor gets them and the choice waits for the seller's
// pause: it is refused. Where the open menu takes them, as by default, "m" highlights Medium and Return
// picks it; the agent is told that the keyboard focus changed and the menu may be open, not that the
// seller chose Medium.
TEST_F(ChoiceDesk, TheSellerTypingWhileThePopUpsMenuIsUp) {
  struct Case {
    sim::OpenMenuInput input;
    std::string answer;
    std::string editor;
    Strings picked;
    std::string shown;
  };
  for (const Case& c : {Case{sim::OpenMenuInput::queued, kRecentInput, "m\n", {}, "Small"},
                        Case{sim::OpenMenuInput::takesHardware,
                             std::string(kFocusChanged) + " " + kMenuNotClosed,
                             "",
                             {"Medium"},
                             "Medium"}}) {
    SCOPED_TRACE(static_cast<int>(c.input));
    mail.setVariants({.activation = sim::SyntheticActivation::honoured, .openMenuInput = c.input});
    const Node control = popUp();
    world().afterRequest(1, Match(Call::performAction, "AXPress"), [this] { seller().type("m\n"); });
    EXPECT_EQ(choose(control, "Large"), c.answer);
    performed();
    settle();
    EXPECT_EQ(GuardDesk::text(editorText), c.editor);
    EXPECT_EQ(picked, c.picked);
    EXPECT_EQ(shown(control), c.shown);
    editorText.setValue(std::string());
    sellerBack();
  }
}

}  // namespace
}  // namespace tolka
