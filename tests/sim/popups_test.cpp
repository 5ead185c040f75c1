// Pop-up buttons of the simulated Mac: the chosen item carries the check mark; "AXValue" shows it as a
// title, as the item, or not at all; a written value takes an item's title; keys while the button holds
// the focus with its menu closed choose by the beginning of a title, open the menu, or do nothing.
#include "platform/events.h"
#include "platform/sim/seller.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

class SimPopUps : public SimFixture {
 protected:
  SimPopUps() { app_.activate(); }

  // The titles of the pop-up's items that carry a mark.
  std::vector<std::string> marked() {
    std::vector<std::string> titles;
    for (const Node& item : popUp_.menu().children()) {
      const auto mark = item.get("AXMenuItemMarkChar");
      if (mark && mark->get<std::string>() && !mark->get<std::string>()->empty()) titles.push_back(item.title());
    }
    return titles;
  }
  void type(const std::string& text) {
    world_.seller().at(now()).type(text);
    platform::sleepFor(world_.seller().time() - now() + 0.01);
  }

  App app_ = world_.app("Mail", "com.apple.mail");
  Node window_ = app_.window("Message", {100, 100, 600, 400});
  Node popUp_ = window_.popUpButton("Small", {"Small", "Medium", "Large", "Larger"}, Bounds{20, 60, 140, 24});
};

TEST_F(SimPopUps, APickMarksTheItemAndTheValueShowsItAsTheButtonSays) {
  EXPECT_EQ(marked(), std::vector<std::string>{"Small"});
  AXAny value;
  EXPECT_EQ(read(popUp_.element(), "AXValue", &value), platform::kAXErrorSuccess);
  EXPECT_EQ(*value.get<std::string>(), "Small");
  EXPECT_TRUE(popUp_.children().empty()) << "the menu is its child only while open";

  popUp_.setPopUp({.value = PopUpVariants::Value::element});
  popUp_.showMenu();
  const Node large = popUp_.children().at(0).children().at(2);
  EXPECT_EQ(ax().performAction(large.element(), "AXPress"), platform::kAXErrorSuccess);
  EXPECT_EQ(marked(), std::vector<std::string>{"Large"});
  EXPECT_EQ(readElement(popUp_.element(), "AXValue"), popUp_.menu().children().at(2).element());

  popUp_.setPopUp({.value = PopUpVariants::Value::absent});
  EXPECT_EQ(read(popUp_.element(), "AXValue"), platform::kAXErrorAttributeUnsupported);
}

TEST_F(SimPopUps, AWrittenValueTakesOnlyAnItemsTitle) {
  EXPECT_EQ(ax().setAttributeValue(popUp_.element(), "AXValue", AXAny("Large")), platform::kAXErrorSuccess);
  EXPECT_EQ(marked(), std::vector<std::string>{"Small"}) << "not settable unless told";
  popUp_.setPopUp({.valueSettable = true});
  bool settable = false;
  EXPECT_EQ(ax().isAttributeSettable(popUp_.element(), "AXValue", settable), platform::kAXErrorSuccess);
  EXPECT_TRUE(settable);
  EXPECT_EQ(ax().setAttributeValue(popUp_.element(), "AXValue", AXAny("large")), platform::kAXErrorIllegalArgument);
  EXPECT_EQ(ax().setAttributeValue(popUp_.element(), "AXValue", AXAny("Large")), platform::kAXErrorSuccess);
  EXPECT_EQ(marked(), std::vector<std::string>{"Large"});
  EXPECT_EQ(*popUp_.value().get<std::string>(), "Large");
}

TEST_F(SimPopUps, KeysWhileFocusedAndClosedDoWhatTheButtonSays) {
  popUp_.focus();
  type("l");
  EXPECT_EQ(marked(), std::vector<std::string>{"Small"}) << "keys do nothing unless told";

  popUp_.setPopUp({.keys = PopUpVariants::Keys::typeSelect});
  type("LARGER");
  EXPECT_EQ(marked(), std::vector<std::string>{"Larger"});
  platform::sleepFor(1.0);
  type("m");
  EXPECT_EQ(marked(), std::vector<std::string>{"Medium"}) << "after a pause the letters start a new title";
  EXPECT_TRUE(app_.openMenus().empty());

  popUp_.setPopUp({.keys = PopUpVariants::Keys::opensMenu});
  type("s");
  EXPECT_EQ(app_.openMenus().size(), 1u);
  EXPECT_EQ(marked(), std::vector<std::string>{"Medium"});
}

}  // namespace
}  // namespace tolka::sim
