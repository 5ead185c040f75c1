// Fields that hold values as applications show them: a number formatter that shows a number written
// as the field's value in its own form, and a select-all (command+A) that selects all, nothing, or only
// the paragraph at the caret.
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/events.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::CFRange;

class SimValueFields : public SimFixture {
 protected:
  SimValueFields() {
    window_ = app_.window("Form", {100, 100, 600, 400});
    app_.editMenu();  // its Select All takes command-A
    app_.activate();
  }

  static std::string text(const Node& node) {
    const AXAny value = node.value();
    const std::string* s = value.get<std::string>();
    return s ? *s : std::string();
  }
  CFRange selection(const Node& node) {
    AXAny value;
    EXPECT_EQ(read(node.element(), "AXSelectedTextRange", &value), platform::kAXErrorSuccess);
    const auto* box = value.get<platform::AXValueBox>();
    return box ? std::get<CFRange>(box->payload) : CFRange{-1, -1};
  }
  // Command+A addressed to the app, as the key a carries it: the Edit menu's Select All.
  void commandA() {
    for (platform::CGEventType type : {platform::kCGEventKeyDown, platform::kCGEventKeyUp}) {
      EventRecord e;
      e.type = type;
      e.flags = platform::kCGEventFlagMaskCommand;
      e.unicode = u"a";
      world_.events().postToPid(app_.pid(), QuartzEvents::make(e));
    }
    platform::sleepFor(1);
  }

  App app_ = world_.app("Numbers", "com.example.numbers");
  Node window_;
};

TEST_F(SimValueFields, AFormatterShowsANumberWrittenAsTheValueInItsOwnForm) {
  struct Case {
    FieldVariants::Format format;
    std::string written;
    std::string shown;
  };
  using Format = FieldVariants::Format;
  const std::vector<Case> cases = {
      {Format::withUnit, "1234.5", "1234.5 kr"}, {Format::withUnit, "-0.25", "-0.25 kr"},
      {Format::grouped, "1234.5", "1,234.50"},   {Format::grouped, "-1234567", "-1,234,567.00"},
      {Format::grouped, "12", "12.00"},          {Format::grouped, "twelve", "twelve"},
      {Format::withUnit, "12 kr", "12 kr"},      {Format::none, "1234.5", "1234.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Node field = window_.textField("");
    field.setField({.format = c.format});
    ASSERT_EQ(ax().setAttributeValue(field.element(), "AXValue", c.written), platform::kAXErrorSuccess);
    EXPECT_EQ(text(field), c.shown);
    // What is inserted at the selection is edited text: the formatter leaves it as it comes.
    ASSERT_EQ(ax().setAttributeValue(field.element(), "AXSelectedTextRange",
                                     platform::AXValueBox{platform::AXValueType::cfRange,
                                                          CFRange{0, static_cast<long>(c.shown.size())}, true}),
              platform::kAXErrorSuccess);
    ASSERT_EQ(ax().setAttributeValue(field.element(), "AXSelectedText", c.written), platform::kAXErrorSuccess);
    EXPECT_EQ(text(field), c.written);
    field.destroy();
  }
}

TEST_F(SimValueFields, CommandASelectsAsTheFieldDoes) {
  struct Case {
    FieldVariants::SelectAll selectAll;
    long caret;
    CFRange selected;
  };
  using SelectAll = FieldVariants::SelectAll;
  const std::vector<Case> cases = {
      {SelectAll::all, 3, {0, 15}},        {SelectAll::ignored, 3, {3, 0}},     {SelectAll::paragraph, 3, {0, 10}},
      {SelectAll::paragraph, 12, {11, 4}}, {SelectAll::paragraph, 10, {0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caret);
    Node area = window_.textArea("Dear Madam\nBest");
    area.setField({.selectAll = c.selectAll});
    area.focus();
    ASSERT_EQ(ax().setAttributeValue(area.element(), "AXSelectedTextRange",
                                     platform::AXValueBox{platform::AXValueType::cfRange, CFRange{c.caret, 0}, true}),
              platform::kAXErrorSuccess);
    commandA();
    EXPECT_EQ(selection(area), c.selected);
    EXPECT_EQ(text(area), "Dear Madam\nBest");
    area.destroy();
  }
}

}  // namespace
}  // namespace tolka::sim
