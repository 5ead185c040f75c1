// A look at the demo desktop's Budget workbook, whose sheet has more cells than a default look shows: the
// outline says that it stopped short, and why.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "accessibility/snapshots/snapshot_store.h"
#include "base/json.h"
#include "base/sentences.h"
#include "input/process_state.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/sim/demo_desktop.h"
#include "platform/workspace.h"

namespace tolka {
namespace {

using looks::linesOf;

std::string noteLine(const char* note) { return std::string("- AXStaticText \"(") + note + ")\""; }

class DemoBudgetLook : public ::testing::Test {
 protected:
  DemoBudgetLook() {
    mainLoop_ = platform::Thread("main run loop", [] { platform::RunLoop::main().run(); });
  }
  ~DemoBudgetLook() override {
    platform::RunLoop::main().stop();
    mainLoop_.join();
    world_.reset();
    resetProcessState();
  }

  std::vector<std::string> look(const Json& arguments) {
    pid_t calc = 0;
    for (const auto& app : platform::workspace().runningApplications()) {
      if (app.bundleIdentifier == "org.libreoffice.script") calc = app.processIdentifier;
    }
    return linesOf(store_.state(calc, std::nullopt, arguments));
  }

  // First, so that the desktop below starts on a fresh process.
  const bool fresh_ = (resetProcessState(), true);
  platform::VirtualTime clock_{1000.0};
  std::unique_ptr<sim::World> world_ = sim::makeDemoDesktop();
  platform::Thread mainLoop_;
  Snapshots store_;
};

std::size_t indexOf(const std::vector<std::string>& lines, const std::string& part) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(part) != std::string::npos) return i;
  }
  return lines.size();
}

// The default budget ends the window's rows inside the sheet's cells, at H31; the note that ends the
// outline says so, and a look with room for every row has no note.
TEST_F(DemoBudgetLook, ADefaultLookSaysItStoppedAtTheBudgetInsideTheSheet) {
  const std::vector<std::string> cut = look(Json::object());
  ASSERT_EQ(cut.size(), 501u);
  EXPECT_EQ(cut.back(), noteLine(kLookOverBudget));
  EXPECT_LT(indexOf(cut, "\"H31\""), cut.size());
  EXPECT_EQ(indexOf(cut, "\"I31\""), cut.size());
  EXPECT_EQ(indexOf(cut, "\"N32\""), cut.size());
  const std::vector<std::string> whole = look({{"max_elements", 5000}});
  EXPECT_EQ(indexOf(whole, "AXStaticText \"(max_elements"), whole.size());
  EXPECT_EQ(indexOf(whole, "AXStaticText \"(the look ran out of time"), whole.size());
  EXPECT_LT(indexOf(whole, "\"I31\""), indexOf(whole, "\"N32\""));
  EXPECT_LT(indexOf(whole, "\"N32\""), whole.size());
}

}  // namespace
}  // namespace tolka
