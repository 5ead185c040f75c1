// Chromium-family browsers show their web content to accessibility only once asked for it.
#include "platform/sim/web_content.h"

#include "sim_fixture.h"

namespace tolka::sim {
namespace {

// Builds a browser window holding a web area with one button, then reads it through the
// accessibility calls as a client would. Child lists and hit tests are compared before and after a
// switch attribute is set on the application element. The fixture's own browser never goes through
// makeChromiumFamily, so it shows the ordinary behaviour.
class SimWebContent : public SimFixture {
 protected:
  SimWebContent() {
    window_ = browser_.window("Shop", {100, 100, 600, 400});
    page_ = window_.webArea("Order", Bounds{0, 40, 600, 360});
    submit_ = page_.button("Submit", Bounds{20, 60, 100, 30});
  }

  App browser_ = world_.app("Chromium", "org.chromium.Chromium");
  Node window_;
  Node page_;
  Node submit_;
};

TEST_F(SimWebContent, WebAreasShowTheirContentOnlyOnceEitherSwitchIsOn) {
  for (const char* name : {"AXManualAccessibility", "AXEnhancedUserInterface"}) {
    SCOPED_TRACE(name);
    App browser = world_.app("Chromium", "org.chromium.Chromium");
    // The gating comes from this call, not from the name or bundle id: browser_ has the same ones
    // and shows its button at once.
    makeChromiumFamily(browser);
    Node page = browser.window("Shop", {100, 100, 600, 400}).webArea("Order", Bounds{0, 40, 600, 360});
    Node submit = page.button("Submit", Bounds{20, 60, 100, 30});
    AXAny value;
    ASSERT_EQ(read(browser.element(), name, &value), platform::kAXErrorSuccess);
    ASSERT_TRUE(value.get<bool>());
    EXPECT_FALSE(*value.get<bool>());
    EXPECT_TRUE(readElements(page.element(), "AXChildren").empty());
    Element hit;
    // The button's bounds count from the window's corner, so it spans 120 to 220 across and 160 to
    // 190 down; (170, 175) is its centre.
    ASSERT_EQ(ax().copyElementAtPosition(browser.element(), 170, 175, hit), platform::kAXErrorSuccess);
    EXPECT_EQ(hit, page.element()) << "the hit test stops at the web area";

    ASSERT_EQ(ax().setAttributeValue(browser.element(), name, true), platform::kAXErrorSuccess);
    EXPECT_EQ(readElements(page.element(), "AXChildren"), std::vector<Element>{submit.element()});
    ASSERT_EQ(ax().copyElementAtPosition(browser.element(), 170, 175, hit), platform::kAXErrorSuccess);
    EXPECT_EQ(hit, submit.element());
    // Each switch gets a new app, so the second starts with its content hidden again.
    browser.quit();
  }
}

TEST_F(SimWebContent, OtherApplicationsShowTheirWebContentAndRefuseTheSwitches) {
  EXPECT_EQ(readElements(page_.element(), "AXChildren"), std::vector<Element>{submit_.element()});
  EXPECT_EQ(ax().setAttributeValue(browser_.element(), "AXEnhancedUserInterface", true),
            platform::kAXErrorAttributeUnsupported);
}

}  // namespace
}  // namespace tolka::sim
