// A fresh simulated Mac on the virtual clock, with the main run loop served by a thread of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/process_state.h"
#include "platform/ax.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/sim/world.h"

namespace tolka::sim {

class SimFixture : public ::testing::Test {
 protected:
  static constexpr double kStart = 1000.0;

  SimFixture() { resetProcessState(); }
  ~SimFixture() override {
    if (mainThread_.joinable()) {
      platform::RunLoop::main().stop();
      mainThread_.join();
    }
    resetProcessState();
  }

  platform::AXBackend& ax() { return platform::axBackend(); }
  double now() const { return platform::uptime(); }
  double elapsed() const { return platform::uptime() - kStart; }

  void serveMainRunLoop() {
    mainThread_ = platform::Thread("main", [] { platform::RunLoop::main().run(); });
  }
  // Everything queued on the main run loop so far has run (or was dropped) when this returns.
  void drainMain() {
    platform::mainSync([] {});
  }

  // A read as a client makes it: the code, and the value on success.
  AXError read(const Element& element, const std::string& name, AXAny* value = nullptr) {
    AXAny out;
    const AXError code = ax().copyAttributeValue(element, name, out);
    if (value) *value = out;
    return code;
  }
  Element readElement(const Element& element, const std::string& name) {
    AXAny out;
    EXPECT_EQ(read(element, name, &out), platform::kAXErrorSuccess) << name;
    const Element* e = out.get<Element>();
    return e ? *e : Element();
  }
  std::vector<Element> readElements(const Element& element, const std::string& name) {
    AXAny out;
    std::vector<Element> list;
    if (read(element, name, &out) != platform::kAXErrorSuccess) return list;
    for (const AXAny& item : *out.get<AXAny::Array>()) list.push_back(*item.get<Element>());
    return list;
  }

  // In this order: the world reads the clock, and the main run loop's thread (joined in the destructor,
  // before these go) runs the world's deliveries.
  platform::VirtualTime time_{kStart};
  World world_;
  platform::Thread mainThread_;
};

}  // namespace tolka::sim
