// The agent cursor on as the tools use it: a look readies the panel, a click shows the ring where it
// pressed and typing the caret, and every panel is ordered out once the cursor has rested.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "base/json.h"
#include "cursor/cursor_variable.h"
#include "input/guard/guard_desk.h"
#include "platform/sim/overlay.h"

namespace tolka {
namespace {

class AgentCursorDriverDesk : public GuardDesk {
 protected:
  AgentCursorDriverDesk() {
    send = mailWindow.button("Send", sim::Bounds{20, 40, 100, 24});
    mailWindow.textField("Recipient", "", sim::Bounds{20, 80, 200, 24});
  }

  std::string token(const Json& look, const std::string& text) {
    for (const auto& [line, number] : looks::numbersOf(look)) {
      if (line.find(text) != std::string::npos) {
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + std::to_string(number);
      }
    }
    ADD_FAILURE() << "no row holds " << text;
    return {};
  }
  std::optional<sim::OverlayStep> step(const std::string& what, double after) {
    for (const sim::OverlayStep& s : world().overlay().steps()) {
      if (s.time >= after && s.what.find(what) != std::string::npos) return s;
    }
    return std::nullopt;
  }

  Driver driver;
  sim::Node send;
};

TEST_F(AgentCursorDriverDesk, AClickShowsItsRingWhereItPressedAndTheOverlayGoesAfterwards) {
  const Json look = driver.call("get_window_state", {{"pid", mail.pid()}, {"window_id", mailWindow.number()}});
  wait(0.1);
  ASSERT_EQ(world().overlay().panels().size(), 1u);
  EXPECT_TRUE(world().overlay().visiblePanels().empty());

  const double start = now();
  driver.call("click", {{"pid", mail.pid()}, {"element_token", token(look, "Send")}});
  // The button's middle, in AppKit's space of the 900-point screen.
  const std::optional<sim::OverlayStep> arrow = step("root/0 position 720,748", start);
  const std::optional<sim::OverlayStep> ring = step("animation expand", start);
  const std::optional<sim::OverlayStep> front = step("front", start);
  ASSERT_TRUE(arrow && ring && front);
  EXPECT_EQ(front->time, arrow->time);

  wait(3);
  const std::optional<sim::OverlayStep> out = step("out", start);
  ASSERT_TRUE(out);
  EXPECT_DOUBLE_EQ(out->time - arrow->time, 2.25);
  EXPECT_TRUE(world().overlay().visiblePanels().empty());
  EXPECT_EQ(world().overlay().panels().size(), 1u);
}

TEST_F(AgentCursorDriverDesk, TypingShowsTheCaretCueAtTheField) {
  const double start = now();
  const Json look = driver.call("get_window_state", {{"pid", mail.pid()}, {"window_id", mailWindow.number()}});
  // Whether the seller's focus came back is the guard's concern; the caret shows either way.
  outcome([&] {
    driver.call("type_text", {{"pid", mail.pid()}, {"element_token", token(look, "Recipient")}, {"text", "Hi"}});
  });
  EXPECT_TRUE(step("animation pulse opacity 1,1,0 at 0,0.52,1 for 0.62", start));
  wait(3);
  EXPECT_TRUE(world().overlay().visiblePanels().empty());
}

// Hover shows the arrow at its spot; scroll without a row or pixels where it acts: the middle of the
// area's visible part, the bar it moves, else the window's middle.
// Positions are in AppKit's space of the 900-point screen.
TEST_F(AgentCursorDriverDesk, HoverAndScrollShowTheArrowWhereTheyAct) {
  sim::Node reading = mail.window("Reading", {100, 480, 400, 300});
  reading.scrollArea(sim::Bounds{0, 40, 400, 260});
  sim::Node pictures = mail.window("Pictures", {700, 520, 400, 300});
  sim::Node area = pictures.scrollArea();
  area.remove("AXPosition");
  area.remove("AXSize");
  const sim::Node bar = area.scrollBar(true, 0.2);
  const platform::Point barAt = std::get<platform::Point>(bar.get("AXPosition")->get<platform::AXValueBox>()->payload);
  const platform::Size barSize = std::get<platform::Size>(bar.get("AXSize")->get<platform::AXValueBox>()->payload);
  const auto appKit = [](double x, double y) {
    return std::to_string(std::lround(x)) + "," + std::to_string(std::lround(900 - y));
  };
  const auto scrollIn = [&](const sim::Node& window) {
    return [&] { driver.call("scroll", {{"pid", mail.pid()}, {"window_id", window.number()}, {"direction", "down"}}); };
  };
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string step;
  };
  const Case cases[] = {
      {"hover, at the button's middle",
       [&] {
         const Json look = driver.call("get_window_state", {{"pid", mail.pid()}, {"window_id", mailWindow.number()}});
         driver.call("hover", {{"pid", mail.pid()}, {"element_token", token(look, "Send")}, {"ms", 0}});
       },
       "root/0 position 720,748"},
      {"scroll, at the middle of the area's visible part", scrollIn(reading), "root/0 position 300,250"},
      {"scroll, at the bar of a frameless area", scrollIn(pictures),
       "root/0 position " + appKit(barAt.x + barSize.width / 2, barAt.y + barSize.height / 2)},
      {"scroll, at the window's middle without an area", scrollIn(mailWindow), "root/0 position 950,600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double start = now();
    outcome(c.call);
    wait(0.1);
    EXPECT_TRUE(step(c.step, start)) << c.step;
    wait(3);
  }
}

TEST_F(AgentCursorDriverDesk, WithTheVariableAtZeroNoToolShowsAnything) {
  const CursorVariable off("0");
  const Json look = driver.call("get_window_state", {{"pid", mail.pid()}, {"window_id", mailWindow.number()}});
  driver.call("click", {{"pid", mail.pid()}, {"element_token", token(look, "Send")}});
  wait(3);
  EXPECT_TRUE(world().overlay().steps().empty());
}

}  // namespace
}  // namespace tolka
