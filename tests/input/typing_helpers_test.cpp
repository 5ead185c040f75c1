// The small helpers of the typing tools: which applications take text written through accessibility,
// and whether an element lies in web content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessibility/sim_desktop.h"
#include "base/sentences.h"
#include "input/typing.h"

namespace tolka {
namespace {

// The members are initialised in the order they are declared, and each is made from the one
// before, so the order must stay.
class TypingHelpers : public SimDesktop {
 protected:
  sim::App app = world().app("Mail", "com.apple.mail");
  sim::Node window = app.window("Message", {650, 100, 600, 400});
  sim::Node field = window.textField("");
};

// The cases pin down a plain prefix match: "org.libreofficeX" is refused as well, while
// "org.libre.office" is not. An empty bundle id, or a process that is no application, counts as
// taking text.
TEST_F(TypingHelpers, OnlyLibreOfficeTakesNoTextWrittenThroughAccessibility) {
  struct Case {
    std::string bundleId;
    bool writes;
  };
  const std::vector<Case> cases = {
      {"org.libreoffice.script", false}, {"org.libreofficeX", false},  {"org.libreoffice", false},
      {"org.libre.office", true},        {"com.apple.TextEdit", true}, {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundleId);
    const sim::App app = world().app("App " + c.bundleId, c.bundleId);
    EXPECT_EQ(writesTextByAX(app.pid()), c.writes);
  }
  EXPECT_TRUE(writesTextByAX(world().addProcess()));
}

TEST_F(TypingHelpers, WebContentIsAWebAreaAmongTheElementAndItsThirtyNineAncestors) {
  const sim::Node web = window.webArea("Page");
  std::vector<sim::Node> chain = {web};
  // `chain[i]` ends up i levels below the web area, so from `chain[39]` the area is the 39th
  // ancestor and still found, and from `chain[40]` it is one step too far.
  for (int i = 0; i < 40; ++i) chain.push_back(chain.back().group());
  struct Case {
    const char* name;
    sim::Node element;
    bool inWeb;
  };
  const std::vector<Case> cases = {
      {"the web area itself", web, true},
      {"its 39th descendant", chain[39], true},
      {"its 40th descendant", chain[40], false},
      {"outside it", field, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inWebContent(c.element.element()), c.inWeb);
  }
  // Done after the cases, because their deepest elements hang below this one. A destroyed element
  // must be reported as stale, not answered with false.
  sim::Node gone = chain[3];
  gone.destroy();
  EXPECT_EQ(outcome([&] { inWebContent(gone.element()); }), kStale);
}

}  // namespace
}  // namespace tolka
