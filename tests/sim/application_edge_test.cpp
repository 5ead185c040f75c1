// Where the simulated Mac differed from macOS at the application's edge of keyboard input and
// activation: key equivalents, secure keyboard input, the app switcher, activation told on the main
// thread, menu tracking after a press on a menu-bar item, and where a key's text comes from. One row
// each, through the seam.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/events.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/sim/seller.h"
#include "platform/taps.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Event;
using platform::TapPort;

constexpr platform::CGEventFlags kCommand = platform::kCGEventFlagMaskCommand;
constexpr platform::CGEventFlags kShift = platform::kCGEventFlagMaskShift;
constexpr platform::CGEventFlags kControl = platform::kCGEventFlagMaskControl;
constexpr platform::CGKeyCode kA = 0;
constexpr platform::CGKeyCode kS = 1;
constexpr platform::CGKeyCode kX = 7;
constexpr platform::CGKeyCode kZ = 6;
constexpr platform::CGKeyCode kK = 40;
constexpr platform::CGKeyCode kF5 = 96;
constexpr platform::CGEventMask kKeys =
    platform::eventMaskBit(platform::kCGEventKeyDown) | platform::eventMaskBit(platform::kCGEventKeyUp);

EventRecord keyDown(platform::CGKeyCode code, platform::CGEventFlags flags, std::u16string text = {}) {
  EventRecord e;
  e.type = platform::kCGEventKeyDown;
  e.integers[platform::kCGKeyboardEventKeycode] = code;
  e.flags = flags;
  e.unicode = std::move(text);
  return e;
}

class SimApplicationEdge;

struct Row {
  const char* divergence;
  void (*check)(SimApplicationEdge&);
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.divergence; }

class SimApplicationEdge : public SimFixture, public ::testing::WithParamInterface<Row> {
 public:
  SimApplicationEdge() {
    serveMainRunLoop();
    Node bar = te_.menuBar();
    Node file = bar.menuBarItem("File");
    file.menuItem("Save", "s").onPress([this] { ran_.push_back("Save"); });
    file.menuItem("Save As…", "S", 1).onPress([this] { ran_.push_back("Save As"); });
    file.menuItem("Reload", "", 0).set("AXMenuItemCmdVirtualKey", std::int64_t{kF5});
    Node reload = file.menu().children().back();
    reload.onPress([this] { ran_.push_back("Reload"); });
    Node edit = bar.menuBarItem("Edit");
    edit.menuItem("Select All", "a");  // sent to the first responder: no reaction of its own
    Node cut = edit.menuItem("Cut", "x");
    cut.onPress([this] { ran_.push_back("Cut"); });
    cut.setEnabled(false);
    edit.menuItem("Kill Line", "k", 12).onPress([this] { ran_.push_back("Kill Line"); });
    text_ = doc_.textArea("hello");
    text_.focus();
    te_.activate();
  }
  ~SimApplicationEdge() override {
    for (platform::RunLoop::SourceId source : sources_) platform::RunLoop::main().removeSource(source);
  }

  void post(const App& app, const EventRecord& e) { world_.events().postToPid(app.pid(), QuartzEvents::make(e)); }
  void settle() { platform::sleepFor(1); }
  std::string text() { return *text_.value().get<std::string>(); }
  platform::CFRange selection() {
    AXAny out;
    EXPECT_EQ(read(text_.element(), "AXSelectedTextRange", &out), platform::kAXErrorSuccess);
    return std::get<platform::CFRange>(out.get<platform::AXValueBox>()->payload);
  }
  // A tap at `location` (of process `pid` when given) whose source is on the main run loop; what its
  // callout sees goes to seen_.
  TapPort tap(platform::CGEventTapLocation location, std::string name, platform::CGEventMask mask = kKeys,
              std::optional<pid_t> pid = {}) {
    platform::TapCallback callout = [this, name](platform::CGEventType type, const Event& e) {
      seen_.push_back(name + ":" + std::to_string(type));
      return e;
    };
    auto& taps = platform::taps();
    TapPort port = pid ? taps.tapCreateForPid(*pid, platform::kCGTailAppendEventTap,
                                              platform::kCGEventTapOptionListenOnly, mask, callout)
                       : taps.tapCreate(location, platform::kCGTailAppendEventTap,
                                        platform::kCGEventTapOptionListenOnly, mask, callout);
    const platform::RunLoop::SourceId source = platform::taps().createRunLoopSource(port);
    platform::RunLoop::main().addSource(source);
    sources_.push_back(source);
    ports_.push_back(port);
    return port;
  }
  std::vector<EventPassage> delivered(pid_t pid) {
    std::vector<EventPassage> found;
    for (const EventPassage& p : world_.eventPassages()) {
      if (p.step == EventStep::delivered && p.pid == pid) found.push_back(p);
    }
    return found;
  }

  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node doc_ = te_.window("Doc", {100, 100, 400, 300});
  App notes_ = world_.app("Notes", "com.apple.Notes");
  Node note_ = notes_.window("Note", {600, 100, 300, 300});
  Node text_;
  using SimFixture::ax;
  using SimFixture::now;
  World& world() { return world_; }
  std::vector<std::string> ran_;
  std::vector<std::string> seen_;
  std::vector<platform::RunLoop::SourceId> sources_;
  std::vector<TapPort> ports_;  // the platform keeps no tap alive for its maker
};

TEST_P(SimApplicationEdge, ShowsThePlatformsBehaviourThroughTheSeam) { GetParam().check(*this); }

const Row kRows[] = {
    {"a command chord runs the menu item whose shortcut it is, not the field",
     [](SimApplicationEdge& f) {
       f.post(f.te_, keyDown(kS, kCommand, u"s"));
       f.settle();
       EXPECT_EQ(f.ran_, std::vector<std::string>{"Save"});
       EXPECT_EQ(f.text(), "hello");
     }},
    {"the item's shortcut decides: its character without case, its modifiers, a virtual key, enabled only",
     [](SimApplicationEdge& f) {
       struct Case {
         EventRecord key;
         const char* runs;  // "" for none
       };
       const Case cases[] = {
           {keyDown(kS, kCommand | kShift, u"S"), "Save As"},
           {keyDown(kS, kCommand), "Save"},  // no string of its own: the key's character under command
           {keyDown(kF5, kCommand), "Reload"},
           {keyDown(kK, kControl, u"k"), "Kill Line"},
           {keyDown(kK, kControl | kCommand, u"k"), ""},
           {keyDown(kX, kCommand, u"x"), ""},  // Cut is disabled
           {keyDown(kS, kControl, u"s"), ""},
       };
       for (const Case& c : cases) {
         f.ran_.clear();
         f.post(f.te_, c.key);
         f.settle();
         EXPECT_EQ(f.ran_, std::string(c.runs).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.runs})
             << c.key.flags << " " << c.key.integer(platform::kCGKeyboardEventKeycode);
       }
       EXPECT_EQ(f.text(), "hello");
     }},
    {"a chord no item takes goes to the field's standard bindings: select all, then undo of the typing",
     [](SimApplicationEdge& f) {
       f.post(f.te_, keyDown(kA, kCommand, u"a"));
       f.settle();
       EXPECT_EQ(f.selection().location, 0);
       EXPECT_EQ(f.selection().length, 5);
       f.post(f.te_, keyDown(kX, 0, u"y"));
       f.post(f.te_, keyDown(kX, 0, u"o"));
       f.settle();
       EXPECT_EQ(f.text(), "yo");
       f.post(f.te_, keyDown(kZ, kCommand, u"z"));
       f.settle();
       EXPECT_EQ(f.text(), "hello");
       EXPECT_TRUE(f.ran_.empty());
     }},
    {"an app that does not believe it is active runs no key equivalent",
     [](SimApplicationEdge& f) {
       f.notes_.activate();
       f.post(f.te_, keyDown(kS, kCommand, u"s"));
       f.settle();
       EXPECT_TRUE(f.ran_.empty());
     }},
    {"a secure field of the active app holding focus hides keys from every tap, not clicks",
     [](SimApplicationEdge& f) {
       f.tap(platform::kCGSessionEventTap, "session", kKeys | platform::eventMaskBit(platform::kCGEventLeftMouseDown));
       f.tap(platform::kCGAnnotatedSessionEventTap, "annotated");
       Node secret = f.doc_.secureField("");
       secret.focus();
       f.world().seller().type("pw").click({300, 300});
       f.settle();
       EXPECT_EQ(f.seen_, std::vector<std::string>{"session:1"});
       EXPECT_EQ(*secret.value().get<std::string>(), "pw");
       f.seen_.clear();
       f.text_.focus();
       f.world().seller().type("a");
       f.settle();
       EXPECT_EQ(f.seen_, (std::vector<std::string>{"session:10", "annotated:10", "session:11", "annotated:11"}));
     }},
    {"command-Tab passes the session taps, then the switcher takes it: no app, and the last app activates",
     [](SimApplicationEdge& f) {
       f.notes_.activate();
       f.te_.activate();
       f.tap(platform::kCGSessionEventTap, "session");
       f.tap(platform::kCGAnnotatedSessionEventTap, "annotated");
       f.tap(platform::kCGAnnotatedSessionEventTap, "TextEdit", kKeys, f.te_.pid());
       f.world().seller().commandTab();
       f.settle();
       EXPECT_EQ(f.seen_, (std::vector<std::string>{"session:10", "annotated:10", "session:11", "annotated:11"}));
       for (const EventPassage& p : f.delivered(f.te_.pid())) {
         EXPECT_NE(p.event.integer(platform::kCGKeyboardEventKeycode), Seller::kTab) << p.event.type;
       }
       EXPECT_TRUE(f.notes_.isActive());
     }},
    {"activation reaches the app as an event its main thread takes in turn",
     [](SimApplicationEdge& f) {
       f.notes_.hang();
       f.notes_.requestActivation();
       f.settle();
       EXPECT_TRUE(f.notes_.isActive());
       EXPECT_FALSE(f.notes_.believesActive());
       f.notes_.unhang();
       f.settle();
       EXPECT_TRUE(f.notes_.believesActive());
     }},
    {"a press on a menu-bar item enters menu tracking: answered when the menus close",
     [](SimApplicationEdge& f) {
       const Node file = f.te_.menuBar().children().front();
       const Element item = file.element();
       EXPECT_EQ(f.ax().setMessagingTimeout(item, 0.5f), platform::kAXErrorSuccess);
       const double start = f.now();
       EXPECT_EQ(f.ax().performAction(item, "AXPress"), platform::kAXErrorCannotComplete);
       EXPECT_DOUBLE_EQ(f.now() - start, 0.5);
       EXPECT_EQ(f.te_.openMenus().size(), 1u);
     }},
    {"an app whose menu-bar press answers at once (variant)",
     [](SimApplicationEdge& f) {
       f.te_.setVariants({.menuBarPress = MenuBarPress::answersAtOnce});
       const Node file = f.te_.menuBar().children().front();
       const double start = f.now();
       EXPECT_EQ(f.ax().performAction(file.element(), "AXPress"), platform::kAXErrorSuccess);
       EXPECT_DOUBLE_EQ(f.now(), start);
       EXPECT_EQ(f.te_.openMenus().size(), 1u);
     }},
    {"an app types the string a key event carries, whatever its key code",
     [](SimApplicationEdge& f) {
       f.post(f.te_, keyDown(kA, 0, u"\u00e9"));
       f.post(f.te_, keyDown(kX, kShift, u"\u00df"));
       f.settle();
       EXPECT_EQ(f.text(), "hello\u00e9\u00df");
     }},
    {"an app that translates the key code types the key on the current layout, not the string (variant)",
     [](SimApplicationEdge& f) {
       f.te_.setVariants({.keyText = KeyText::translatesKeyCode});
       f.post(f.te_, keyDown(kA, 0, u"\u00e9"));
       f.post(f.te_, keyDown(kX, kShift, u"\u00df"));
       f.settle();
       f.world().keyboard().select(KeyboardLayout::german());
       f.post(f.te_, keyDown(kZ, 0, u"z"));
       f.settle();
       EXPECT_EQ(f.text(), "helloaXy");
     }},
    {"an app that caps a key event's string takes only its first units (variant)",
     [](SimApplicationEdge& f) {
       f.te_.setVariants({.keyStringCap = 20});
       f.post(f.te_, keyDown(kA, 0, u"abcdefghijklmnopqrstuvwxyz"));
       f.settle();
       EXPECT_EQ(f.text(), "helloabcdefghijklmnopqrst");
       f.text_.setValue(std::string());
       f.post(f.te_, keyDown(kA, 0, std::u16string(19, u'x') + u"\U0001F600"));  // cut inside the pair
       f.settle();
       EXPECT_EQ(f.text(), std::string(19, 'x') + "\uFFFD");
     }},
};

INSTANTIATE_TEST_SUITE_P(Divergences, SimApplicationEdge, ::testing::ValuesIn(kRows));

}  // namespace
}  // namespace tolka::sim
