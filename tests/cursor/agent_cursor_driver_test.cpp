// The agent cursor on as the tools use it: a look readies the panel, a click shows the ring where it
// pressed and typing the caret, and every panel is ordered out once the cursor has rested.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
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

TEST_F(AgentCursorDriverDesk, WithTheVariableAtZeroNoToolShowsAnything) {
  const CursorVariable off("0");
  const Json look = driver.call("get_window_state", {{"pid", mail.pid()}, {"window_id", mailWindow.number()}});
  driver.call("click", {{"pid", mail.pid()}, {"element_token", token(look, "Send")}});
  wait(3);
  EXPECT_TRUE(world().overlay().steps().empty());
}

}  // namespace
}  // namespace tolka
