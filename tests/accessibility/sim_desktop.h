// A simulated Mac on virtual time with its main run loop served, and the process-wide state put back
// between tests. Members are destroyed in reverse order: the main loop's thread is joined (in the
// destructor) before the world it serves goes, and the world before the virtual clock it reads.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "accessibility/ax_calls.h"
#include "accessibility/windows.h"
#include "base/connection.h"
#include "base/tolka_error.h"
#include "input/process_state.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/sim/world.h"

namespace tolka {

inline constexpr double kStart = 1000.0;

class SimDesktop : public ::testing::Test {
 protected:
  SimDesktop() {
    resetProcessState();
    world_.emplace();
    mainLoop_ = platform::Thread("main run loop", [] { platform::RunLoop::main().run(); });
  }

  ~SimDesktop() override {
    platform::RunLoop::main().stop();
    mainLoop_.join();
    world_.reset();
    resetProcessState();
  }

  sim::World& world() { return *world_; }
  static double now() { return platform::uptime(); }

  // What a call came to: "ok", "AXDeadlineReached", or the message it threw.
  template <class Call>
  static std::string outcome(Call&& call) {
    try {
      call();
      return "ok";
    } catch (const TolkaError& error) {
      return error.message;
    } catch (const AXDeadlineReached&) {
      return "AXDeadlineReached";
    }
  }

 private:
  platform::VirtualTime clock_{kStart};
  std::optional<sim::World> world_;
  platform::Thread mainLoop_;
};

}  // namespace tolka
