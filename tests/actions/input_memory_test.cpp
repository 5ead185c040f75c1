// Clicks and typed keys through the Driver, hundreds of them on virtual time, leave no memory behind:
// the live heap the sanitizer's allocator counts grows by far less per call than one kept input event.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "input/guard/guard_desk.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOLKA_HEAP_COUNTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLKA_HEAP_COUNTED 1
#endif
#endif

#if defined(TOLKA_HEAP_COUNTED) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#elif defined(TOLKA_HEAP_COUNTED)
// GCC ships the sanitizer runtime without its interface headers.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tolka {
namespace {

// A posted mouse or key event, kept, was about a kilobyte: a call may keep a fifth of one.
constexpr double kBoundPerCall = 200;

std::optional<double> liveHeapBytes() {
#ifdef TOLKA_HEAP_COUNTED
  return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
  return std::nullopt;
#endif
}

class InputMemory : public GuardDesk {
 protected:
  // Mail in the background takes synthetic activations; nothing records, as in the server.
  InputMemory() {
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
    mail.setVariants({.activation = sim::SyntheticActivation::honoured});
    mail.setFocusWrite({sim::FocusWrite::Effect::staysInApp});
    world().record(false);
  }

  // The token of the look's row whose line holds `text`.
  std::string token(const std::string& text) {
    const Json look = driver.call("get_window_state", {{"pid", mail.pid()}, {"window_id", mailWindow.number()}});
    for (const auto& [line, number] : looks::numbersOf(look)) {
      if (line.find(text) != std::string::npos) {
        return look["structuredContent"]["snapshot_id"].get<std::string>() + ":" + std::to_string(number);
      }
    }
    ADD_FAILURE() << "no row holds " << text;
    return "";
  }

  // The reply's text, or the message the call failed with.
  std::string call(const std::string& tool, const Json& arguments) {
    try {
      return driver.call(tool, arguments)["content"][0]["text"].get<std::string>();
    } catch (const TolkaError& error) {
      return error.message;
    }
  }

  // Live heap growth per unit over `count` calls, after `warmUp` calls; every call must reply `reply`.
  double growthPerCall(int warmUp, int count, double unitsPerCall, const std::string& tool, const Json& arguments,
                       const std::string& reply) {
    for (int i = 0; i < warmUp; ++i) EXPECT_EQ(call(tool, arguments), reply);
    settle();
    const double before = *liveHeapBytes();
    for (int i = 0; i < count; ++i) {
      if (call(tool, arguments) != reply) {
        ADD_FAILURE() << "call " << i << " did not reply " << reply;
        break;
      }
    }
    settle();
    return (*liveHeapBytes() - before) / (count * unitsPerCall);
  }

  Driver driver;
};

TEST_F(InputMemory, ATypedKeyKeepsNoMemory) {
  if (!liveHeapBytes()) GTEST_SKIP() << "the allocator counts live bytes only under AddressSanitizer";
  // A field that refuses the text written, its caret before its text, and ignores keys: every character
  // goes as keys, and the field stays as it is.
  sim::Node field = mailWindow.textField("Dear ");
  field.setField(
      {.selectedTextWrite = sim::FieldVariants::SelectedTextWrite::refused, .keys = sim::FieldVariants::Keys::ignored});
  field.set("AXDescription", "Target");
  field.focus();
  const platform::AXAny caretFirst =
      platform::AXValueBox{platform::AXValueType::cfRange, platform::CFRange{0, 0}, true};
  ASSERT_EQ(platform::axBackend().setAttributeValue(field.element(), "AXSelectedTextRange", caretFirst),
            platform::kAXErrorSuccess);
  const std::string text(40, 'k');
  const Json arguments = {{"pid", mail.pid()}, {"element_token", token("Target")}, {"text", text}};
  const double perKey =
      growthPerCall(3, 12, static_cast<double>(text.size()), "type_text", arguments, kEditUnconfirmed);
  EXPECT_EQ(GuardDesk::text(field), "Dear ");
  EXPECT_LT(perKey, kBoundPerCall) << "bytes kept per typed character";
}

TEST_F(InputMemory, AClickKeepsNoMemory) {
  if (!liveHeapBytes()) GTEST_SKIP() << "the allocator counts live bytes only under AddressSanitizer";
  // A point of the window's picture: the click goes by the mouse.
  const Json look = driver.call(
      "get_window_state", {{"pid", mail.pid()}, {"window_id", mailWindow.number()}, {"include_screenshot", true}});
  const Json arguments = {{"pid", mail.pid()},
                          {"window_id", mailWindow.number()},
                          {"snapshot_id", look["structuredContent"]["snapshot_id"]},
                          {"x", 400},
                          {"y", 600}};
  const double perClick = growthPerCall(3, 25, 1, "click", arguments, "clicked.");
  EXPECT_LT(perClick, kBoundPerCall) << "bytes kept per click";
}

}  // namespace
}  // namespace tolka
