// Mail in the background beside the seller's editor, as the tools that type and set values meet it: it
// takes input while it stays behind, as AppKit applications do, a look at its window names rows by
// token, and the keys posted to it can be read back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "base/json.h"
#include "input/guard/guard_desk.h"
#include "platform/sim/events.h"
#include "platform/text.h"

namespace tolka {

class MailDesk : public GuardDesk {
 public:
  // Mail follows a synthetic activation, AppKit makes focus notices for other processes, and a focus
  // write moves only Mail's own focus: the variants under which keys reach a background field.
  MailDesk() {
    inBackground(mail);
    // Its fields select all, copy and paste through its Edit menu, as an app's text fields do.
    mail.editMenu();
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
  }

  static void inBackground(sim::App& app) {
    app.setVariants({.activation = sim::SyntheticActivation::honoured});
    app.setFocusWrite({sim::FocusWrite::Effect::staysInApp});
  }

  // The token of the look's row whose line holds `marker`.
  std::string token(const std::string& marker) {
    const Json look = driver.call("get_window_state", {{"pid", mail.pid()}, {"window_id", mailWindow.number()}});
    for (const auto& [line, number] : looks::numbersOf(look)) {
      if (line.find(marker) != std::string::npos) {
        return look["structuredContent"]["snapshot_id"].get<std::string>() + ":" + std::to_string(number);
      }
    }
    ADD_FAILURE() << "no row holds " << marker;
    return "";
  }

  // The text of the key-downs posted to the app (Mail by default), a key that types nothing as its code
  // in brackets.
  std::string keysTo(std::optional<pid_t> pid = std::nullopt) {
    std::string keys;
    for (const sim::PostedEvent& posted : world().events().posted()) {
      if (posted.pid != pid.value_or(mail.pid()) || posted.event.type != platform::kCGEventKeyDown) continue;
      const std::u16string& text = posted.event.unicode;
      keys += text.empty() ? "[" + std::to_string(posted.event.integer(platform::kCGKeyboardEventKeycode)) + "]"
                           : platform::fromUtf16(text);
    }
    return keys;
  }

  Driver driver;
};

}  // namespace tolka
