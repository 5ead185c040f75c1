// Events another process addresses to an application about its key window: AppKit's focus-notice
// events where they can be made, synthetic activations as each variant takes them, and clicks addressed
// to a background window.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/events.h"
#include "platform/sim/taps.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

// Checks how a mail app in the background answers events sent to it. The fixture leaves Mail with
// two windows, Front as its key window and Back holding a text field that was focused earlier, so
// a change of key window shows at once. Tests fill an EventRecord and hand it over through post,
// or through arrive when it has to name another source, then sleep on the platform clock and
// compare Mail's own belief with the window server's order and focus. Where several cases share
// one world, each case first undoes what the one before it left.
class SimActivation : public SimFixture {
 protected:
  SimActivation() {
    const Editor made = world_.editor("TextEdit", "com.apple.TextEdit", {0, 30, 600, 400});
    editor_ = made.app;
    back_ = mail_.window("Back", {650, 100, 600, 400});
    front_ = mail_.window("Front", {700, 150, 600, 400});
    field_ = back_.textField("");
    // Back's field takes focus before Front does, so Front ends as Mail's key window while Back
    // keeps a focused field to return to. The honoured activation is later expected to land on
    // that field.
    field_.focus();
    front_.focus();
    editor_.activate();
  }

  // An event this process (neither the window server nor the seller's hardware) posts to the mail app.
  void post(const EventRecord& e) { world_.events().postToPid(mail_.pid(), QuartzEvents::make(e)); }
  // An event that reaches the mail app from `source`: the window server, or 0 for none.
  void arrive(EventRecord e, std::int64_t source) {
    // Written here and sent straight through the taps, because postToPid puts the posting
    // process's own pid in this field and would overwrite a chosen source.
    e.integers[platform::kCGEventSourceUnixProcessID] = source;
    world_.at(now(), [this, e] { world_.taps().send(mail_.pid(), e); });
  }
  // Subtype 1 tells the app that it became active and 2 that it no longer is; field 51 carries the
  // number of the window meant.
  void activation(std::int64_t subtype, std::uint32_t window) {
    EventRecord e;
    e.type = platform::NSEventTypeAppKitDefined;
    e.flags = 0xC0000;
    e.integers[platform::kCGMouseEventSubtype] = subtype;
    e.integers[51] = window;
    post(e);
  }
  void wait(double seconds) { platform::sleepFor(seconds); }

  App editor_;
  App mail_ = world_.app("Mail", "com.apple.mail");
  Node back_;
  Node front_;
  Node field_;
};

TEST_F(SimActivation, AppKitMakesAFocusNoticeEventUnlessOnlyTheDocumentedTypesAre) {
  QuartzEvents& events = world_.events();
  events.setOtherEventTypes(OtherEventTypes::documented);
  for (platform::NSEventType documented : {13u, 14u, 15u, 16u}) {
    EXPECT_NE(events.otherEvent(documented, {0, 0}, 0, 1, 7, 1, 0, 0), nullptr) << documented;
  }
  // Both undocumented types come back null under this setting. The wider setting below lets 21
  // through and still refuses 17, so it opens one type and not the whole range.
  EXPECT_EQ(events.otherEvent(21, {0, 0}, 0, 1, 7, 0x4000, 0, 0), nullptr);
  EXPECT_EQ(events.otherEvent(17, {0, 0}, 0, 1, 7, 0, 0, 0), nullptr);
  events.setOtherEventTypes(OtherEventTypes::withFocusNotice);
  EXPECT_EQ(events.otherEvent(17, {0, 0}, 0, 1, 7, 0, 0, 0), nullptr);
  // 0x8000 does not fit a signed 16-bit argument, so the cast passes -32768. The checks below
  // expect 0x8000 (32768) back, without sign extension, and the 7 back in field 51.
  const platform::AppKitEvent notice = events.otherEvent(21, {0, 0}, 0, 1, 7, static_cast<std::int16_t>(0x8000), 0, 0);
  ASSERT_NE(notice, nullptr);
  const EventRecord made = QuartzEvents::contents(events.cgEvent(notice));
  EXPECT_EQ(made.type, 21u);
  EXPECT_EQ(made.integer(platform::kCGMouseEventSubtype), 0x8000);
  EXPECT_EQ(made.integer(51), 7);
}

TEST_F(SimActivation, AnotherProcesssTypeTwentyOneTellsTheAppItsCodeFromFieldSixtyFourElseItsSubtype) {
  // Negative marks, since 0 is already taken as the source value for an event that comes from no
  // process.
  constexpr std::int64_t kPosted = -2;  // by this process
  constexpr std::int64_t kWindowServer = -1;
  struct Case {
    const char* name;
    std::int64_t source;
    std::int64_t field64;
    std::int64_t subtype;
    bool believes;
  };
  const std::vector<Case> cases = {
      {"a gain in the subtype", kPosted, 0, 0x8000, true},
      {"field 64 over the subtype", kPosted, 0x4000, 0x8000, false},
      {"field 64 alone", kPosted, 0x8000, 0, true},
      {"the window server's notice has no subtype code", kWindowServer, 0, 0x8000, false},
      {"nor the seller's hardware", 0, 0, 0x8000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A loss goes first so that the app's belief is false when the case's own event arrives.
    // Without it, the true left by the first case would carry over and hide a gain that was not
    // taken.
    post([&] {
      EventRecord loss;
      loss.type = 21;
      loss.integers[64] = 0x4000;
      return loss;
    }());
    EventRecord e;
    e.type = 21;
    e.integers[64] = c.field64;
    e.integers[platform::kCGMouseEventSubtype] = c.subtype;
    if (c.source == kPosted) {
      post(e);
    } else {
      arrive(e, c.source == kWindowServer ? world_.windowServerPid() : c.source);
    }
    wait(0.1);
    EXPECT_EQ(mail_.believesActive(), c.believes);
  }
}

// The delay is 0.05 s, so the state is checked at 0.04 s, when nothing may have changed yet, and
// again at 0.06 s, when the variant's effect must show.
TEST_F(SimActivation, SyntheticActivationIsTakenAsTheAppsVariantSays) {
  struct Case {
    SyntheticActivation variant;
    bool keyAndMain;
    std::optional<Node> focused;  // the app's focused element afterwards
  };
  const std::vector<Case> cases = {
      {SyntheticActivation::ignored, false, std::nullopt},
      {SyntheticActivation::honoured, true, field_},
      {SyntheticActivation::windowOnly, true, back_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    // The variants that honour the event leave Back key, so Front is made key again before the
    // window order is recorded.
    front_.focus();
    const std::vector<std::uint32_t> order = world_.windowOrder();
    mail_.setVariants({.activation = c.variant, .activationDelay = 0.05});
    activation(1, back_.number());
    wait(0.04);
    EXPECT_EQ(mail_.focusedWindow(), front_);
    EXPECT_FALSE(mail_.believesActive());
    wait(0.02);
    EXPECT_EQ(mail_.focusedWindow(), c.keyAndMain ? back_ : front_);
    EXPECT_EQ(mail_.mainWindow(), c.keyAndMain ? back_ : front_);
    // An empty entry stands for Front, which the ignoring variant leaves focused. The windowOnly
    // variant ends on Back itself and not on the field inside it.
    EXPECT_EQ(mail_.focusedElement(), c.focused.value_or(front_));
    EXPECT_EQ(mail_.believesActive(), c.keyAndMain);
    // The window server moved nothing.
    EXPECT_EQ(world_.windowOrder(), order);
    EXPECT_EQ(world_.keyFocus().owner, editor_.pid());
    EXPECT_EQ(world_.frontmost(), editor_.pid());
    activation(2, back_.number());
    // The deactivation shows within 0.01 s, well short of the 0.05 s activation delay, and it
    // leaves the key window as it was.
    wait(0.01);
    EXPECT_FALSE(mail_.believesActive());
    EXPECT_EQ(mail_.focusedWindow(), c.keyAndMain ? back_ : front_);
  }
}

TEST_F(SimActivation, HonouredActivationLetsKeysReachTheFocusedFieldAndNamesOnlyTheAppsOwnWindows) {
  mail_.setVariants({.activation = SyntheticActivation::honoured});
  const Node other = editor_.focusedWindow().value();
  // The event goes to Mail but names TextEdit's window, so neither Mail's key window nor its
  // belief changes.
  activation(1, other.number());
  wait(0.1);
  EXPECT_EQ(mail_.focusedWindow(), front_);
  EXPECT_FALSE(mail_.believesActive());
  activation(1, back_.number());
  wait(0.1);
  EventRecord key;
  key.type = platform::kCGEventKeyDown;
  // The event carries a key code and no string; the "a" expected below comes from the code.
  key.integers[platform::kCGKeyboardEventKeycode] = 0;
  post(key);
  wait(0.1);
  EXPECT_EQ(*field_.value().get<std::string>(), "a");
}

// The app works on an honoured activation on its main thread: a press posted right after it, and a read,
// wait their turn and find the window key and the app active. Only a staging lets the press overtake it
// and be swallowed as a first mouse.
TEST_F(SimActivation, WhatArrivesAfterAnHonouredActivationIsTakenAfterIt) {
  struct Case {
    const char* name;
    bool overtaken;
    int presses;
    bool activeAtRead;
    double readAnswered;  // a read sent 10 ms after the activation was posted: seconds from the posting
  };
  // The activation takes 0.05 s and the read is sent at 0.01 s. In turn, the read waits and is
  // answered at 0.05 s by an active app; when overtaken, it is answered at once, at 0.01 s, while
  // the app is still inactive.
  const std::vector<Case> cases = {
      {"in turn", false, 1, true, 0.05},
      {"adversarial: overtaken", true, 0, false, 0.01},
  };
  int presses = 0;
  Node ok = back_.button("OK", Bounds{20, 300, 80, 24});
  ok.onPress([&presses] { ++presses; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    presses = 0;
    // Takes back the belief and key window of the previous case, and the wait lets that finish
    // before the variants are replaced.
    activation(2, back_.number());
    front_.focus();
    wait(0.1);
    mail_.setVariants({.activation = SyntheticActivation::honoured,
                       .activationDelay = 0.05,
                       .adversarialOvertakenActivation = c.overtaken});
    const double start = now();
    activation(1, back_.number());
    for (const platform::CGEventType type : {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp}) {
      EventRecord e;
      e.type = type;
      // The middle of the OK button: 710 - 650 = 60 and 412 - 100 = 312 inside Back, where the
      // button spans 20 to 100 by 300 to 324. Front covers this screen point too, so it is field
      // 51 that picks Back.
      e.location = {710, 412};
      e.windowLocation = platform::Point{60, 312};
      e.integers[51] = back_.number();
      e.integers[platform::kCGMouseEventClickState] = 1;
      post(e);
    }
    wait(0.01);
    EXPECT_EQ(read(mail_.element(), "AXFrontmost"), platform::kAXErrorSuccess);
    EXPECT_NEAR(now() - start, c.readAnswered, 0.001);
    EXPECT_EQ(mail_.believesActive(), c.activeAtRead);
    // Long enough for the delayed activation to finish in both cases, so Back ends key even where
    // the press was lost.
    wait(0.1);
    EXPECT_EQ(presses, c.presses);
    EXPECT_EQ(mail_.focusedWindow(), back_);
    EXPECT_TRUE(mail_.believesActive());
  }
}

TEST_F(SimActivation, AClickAddressedToABackgroundWindowMakesItKeyAndMoreAsTheVariantSays) {
  struct Case {
    AddressedClick variant;
    bool toFront;
    bool activates;
  };
  const std::vector<Case> cases = {
      {AddressedClick::makesKey, false, false},
      {AddressedClick::ordersFront, true, false},
      {AddressedClick::activatesApp, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    // Undoes the earlier variants, which may have brought Back forward or activated Mail. The
    // order is recorded after this, so it describes the state just before the click.
    front_.raise();
    front_.focus();
    editor_.activate();
    mail_.setVariants({.addressedClick = c.variant});
    const std::vector<std::uint32_t> order = world_.windowOrder();
    EventRecord down;
    down.type = platform::kCGEventLeftMouseDown;
    // Near Back's top edge, at 950 - 650 = 300 and 108 - 100 = 8. Front starts at y 150, so it
    // does not cover this point.
    down.location = {950, 108};
    down.windowLocation = platform::Point{300, 8};
    down.integers[51] = back_.number();
    down.integers[platform::kCGMouseEventClickState] = 1;
    post(down);
    wait(0.2);
    EXPECT_EQ(mail_.focusedWindow(), back_);
    EXPECT_EQ(mail_.mainWindow(), back_);
    const std::vector<std::uint32_t> now = world_.windowOrder();
    // windowOrder lists the front window first, so a smaller index means nearer the front.
    const auto rank = [&](std::uint32_t n) { return std::find(now.begin(), now.end(), n) - now.begin(); };
    EXPECT_EQ(rank(back_.number()) < rank(front_.number()), c.toFront);
    if (!c.toFront) {
      EXPECT_EQ(now, order);
    }
    EXPECT_EQ(world_.frontmost(), c.activates ? mail_.pid() : editor_.pid());
  }
}

}  // namespace
}  // namespace tolka::sim
