// Where the simulated Mac differed from macOS at the application's edge of keyboard input and
// activation: key equivalents, secure keyboard input, the app switcher, activation told on the main
// thread, menu tracking after a press on a menu-bar item, and where a key's text comes from; and of mouse
// input: the first mouse, and apps that ignore posted mouse events. One row each, through the seam.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/events.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/sim/pasteboard.h"
#include "platform/sim/seller.h"
#include "platform/taps.h"
#include "sim/sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::Event;
using platform::TapPort;

// Drives a TextEdit with File and Edit menus and a Notes app through keys, clicks and
// accessibility calls, and checks who acts on them. Each row of kRows is a description and a
// function that gets its own fresh fixture, so rows depend on no order. A row usually posts events
// to one app or plays the seller's hardware, calls settle so the app can work through them, and
// then reads the results. Menu actions and counted buttons append to ran_, tap callouts append to
// seen_, and text and selection are read from the field.
constexpr platform::CGEventFlags kCommand = platform::kCGEventFlagMaskCommand;
constexpr platform::CGEventFlags kShift = platform::kCGEventFlagMaskShift;
constexpr platform::CGEventFlags kControl = platform::kCGEventFlagMaskControl;
constexpr platform::CGKeyCode kA = 0;
constexpr platform::CGKeyCode kS = 1;
constexpr platform::CGKeyCode kX = 7;
// Key codes stand for places on the keyboard, not letters: under the German layout this one types
// y.
constexpr platform::CGKeyCode kZ = 6;
constexpr platform::CGKeyCode kK = 40;
constexpr platform::CGKeyCode kC = 8;
constexpr platform::CGKeyCode kReturnKey = 36;
constexpr platform::CGKeyCode kV = 9;
constexpr platform::CGKeyCode kF5 = 96;
constexpr platform::CGKeyCode kEscape = 53;
constexpr platform::CGEventMask kKeys =
    platform::eventMaskBit(platform::kCGEventKeyDown) | platform::eventMaskBit(platform::kCGEventKeyUp);

// Left empty, text makes an event without a string of its own, so the app has to work out the
// character from the key code.
EventRecord keyDown(platform::CGKeyCode code, platform::CGEventFlags flags, std::u16string text = {}) {
  EventRecord e;
  e.type = platform::kCGEventKeyDown;
  e.integers[platform::kCGKeyboardEventKeycode] = code;
  e.flags = flags;
  e.unicode = std::move(text);
  return e;
}

// Row's function pointer mentions the fixture and the fixture takes Row as its parameter, so one
// of them must be declared ahead.
class SimApplicationEdge;

struct Row {
  const char* divergence;
  // A plain function pointer, so the lambdas in the table capture nothing and reach everything
  // through the fixture argument. That is why the fixture's members are public.
  void (*check)(SimApplicationEdge&);
};

// GoogleTest finds this by its name and namespace, and prints the row's description instead of its
// raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.divergence; }

class SimApplicationEdge : public SimFixture, public ::testing::WithParamInterface<Row> {
 public:
  // Builds the menus the rows rely on, then leaves TextEdit active with the caret in a text area
  // that holds "hello". Notes starts in the background with no text field.
  SimApplicationEdge() {
    serveMainRunLoop();
    Node bar = te_.menuBar();
    Node file = bar.menuBarItem("File");
    file.menuItem("Save", "s").onPress([this] { ran_.push_back("Save"); });
    // The 1 adds shift to the default command, so this item and Save share a letter and differ by
    // modifier.
    file.menuItem("Save As…", "S", 1).onPress([this] { ran_.push_back("Save As"); });
    // This item has no shortcut character; it is matched by its virtual key.
    file.menuItem("Reload", "", 0).set("AXMenuItemCmdVirtualKey", std::int64_t{kF5});
    // Fetches Reload as the last item of the File menu, so no item may be added between this line
    // and the one above.
    Node reload = file.menu().children().back();
    reload.onPress([this] { ran_.push_back("Reload"); });
    Node edit = bar.menuBarItem("Edit");
    // Items made with sends act on the focused field and leave nothing in ran_.
    edit.menuItem("Undo", "z").sends(EditAction::undo);
    edit.menuItem("Copy", "c").sends(EditAction::copy);
    edit.menuItem("Paste", "v").sends(EditAction::paste);
    edit.menuItem("Select All", "a").sends(EditAction::selectAll);
    Node cut = edit.menuItem("Cut", "x");
    // Cut gets a handler although it is disabled, so that running it by mistake would show in
    // ran_.
    cut.onPress([this] { ran_.push_back("Cut"); });
    cut.setEnabled(false);
    // With 12 the shortcut is control without command: control-K runs it, and command-control-K
    // does not.
    edit.menuItem("Kill Line", "k", 12).onPress([this] { ran_.push_back("Kill Line"); });
    text_ = doc_.textArea("hello");
    text_.focus();
    te_.activate();
  }
  ~SimApplicationEdge() override {
    // The callouts hold this, so their sources must leave the main run loop before the members go.
    for (platform::RunLoop::SourceId source : sources_) platform::RunLoop::main().removeSource(source);
  }

  void post(const App& app, const EventRecord& e) { world_.events().postToPid(app.pid(), QuartzEvents::make(e)); }
  void settle() { platform::sleepFor(1); }
  std::string text() { return *text_.value().get<std::string>(); }
  platform::CFRange selection() {
    // Reads the range through the accessibility interface, as another process would, and unpacks
    // the boxed value.
    AXAny out;
    EXPECT_EQ(read(text_.element(), "AXSelectedTextRange", &out), platform::kAXErrorSuccess);
    return std::get<platform::CFRange>(out.get<platform::AXValueBox>()->payload);
  }
  // A tap at `location` (of process `pid` when given) whose source is on the main run loop; what its
  // callout sees goes to seen_.
  TapPort tap(platform::CGEventTapLocation location, std::string name, platform::CGEventMask mask = kKeys,
              std::optional<pid_t> pid = {}) {
    platform::TapCallback callout = [this, name](platform::CGEventType type, const Event& e) {
      // An entry is the tap's name and the event type, such as "session:10" for a key down,
      // "session:11" for a key up and "session:1" for a left press.
      seen_.push_back(name + ":" + std::to_string(type));
      return e;
    };
    auto& taps = platform::taps();
    // With a pid the tap belongs to that process and location is not used.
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
  // A left click at the middle of `control`, posted to its app (`posted`) or the seller's.
  void click(const Node& control, bool posted = true) {
    // The position is read at the time of the click, so a control that has moved is still hit.
    const platform::Point at = middleOf(control);
    if (!posted) {
      // The seller's click goes in as hardware input, so the window server decides who gets it; a
      // posted one goes straight to the control's app.
      world_.seller().at(now()).click(at);
      return settle();
    }
    // The press and release of one click share this number, and the next click gets a new one.
    ++clicks_;
    for (platform::CGEventType type : {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp}) {
      EventRecord e;
      e.type = type;
      e.location = at;
      e.integers[platform::kCGMouseEventClickState] = 1;
      e.integers[platform::kCGMouseEventNumber] = clicks_;
      platform::events().postToPid(control.pid(), QuartzEvents::make(e));
    }
    settle();
  }
  static platform::Point middleOf(const Node& node) {
    const auto origin = std::get<platform::Point>(node.get("AXPosition")->get<platform::AXValueBox>()->payload);
    const auto size = std::get<platform::Size>(node.get("AXSize")->get<platform::AXValueBox>()->payload);
    // For a button at 20, 200 of 80 by 24 in the Notes window at 600, 100, the origin is 620, 300
    // and the middle 660, 312.
    return {origin.x + size.width / 2, origin.y + size.height / 2};
  }
  // A control of the notes window that counts its presses under `name` in ran_.
  Node counted(Node control, std::string name) {
    control.onPress([this, name] { ran_.push_back(name); });
    // Returned so that a call can be nested inside click.
    return control;
  }
  std::vector<EventPassage> delivered(pid_t pid) {
    std::vector<EventPassage> found;
    for (const EventPassage& p : world_.eventPassages()) {
      // Keeps just the passages that ended in delivery to this process, leaving out the other
      // steps an event goes through.
      if (p.step == EventStep::delivered && p.pid == pid) found.push_back(p);
    }
    return found;
  }

  // The order of these members matters: a window's initializer uses the app declared before it.
  // text_ stays empty until the constructor body fills it.
  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node doc_ = te_.window("Doc", {100, 100, 400, 300});
  App notes_ = world_.app("Notes", "com.apple.Notes");
  Node note_ = notes_.window("Note", {600, 100, 300, 300});
  Node text_;
  using SimFixture::ax;
  using SimFixture::now;
  // Opens the protected world_ of the base fixture to the row functions, which are not members.
  World& world() { return world_; }
  // Titles and names in the order their actions ran, so a row can check for extra runs as well as
  // missing ones.
  std::vector<std::string> ran_;
  std::vector<std::string> seen_;
  std::vector<platform::RunLoop::SourceId> sources_;
  std::vector<TapPort> ports_;  // the platform keeps no tap alive for its maker
  std::int64_t clicks_ = 0;
};

TEST_P(SimApplicationEdge, ShowsThePlatformsBehaviourThroughTheSeam) { GetParam().check(*this); }

const Row kRows[] = {
    {"a command chord runs the menu item whose shortcut it is, not the field",
     [](SimApplicationEdge& f) {
       // The event carries "s", which the field would type if the chord got past the menu, hence
       // the check that the text is unchanged.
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
       // Covers matches and near misses. Shift tells Save As from Save, F5 matches by virtual key,
       // and control-S runs nothing because Save wants command.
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
         // Clears the earlier case's run, since the cases share one fixture.
         f.ran_.clear();
         f.post(f.te_, c.key);
         f.settle();
         // An empty name has to become an empty list; a list holding "" would have one entry and
         // never match.
         EXPECT_EQ(f.ran_, std::string(c.runs).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.runs})
             << c.key.flags << " " << c.key.integer(platform::kCGKeyboardEventKeycode);
       }
       // The chords that ran nothing typed nothing either, not even those carrying a letter.
       EXPECT_EQ(f.text(), "hello");
     }},
    {"the Edit menu's Select All and Undo act on the focused field: select all, then undo of the typing",
     [](SimApplicationEdge& f) {
       f.post(f.te_, keyDown(kA, kCommand, u"a"));
       f.settle();
       EXPECT_EQ(f.selection().location, 0);
       EXPECT_EQ(f.selection().length, 5);
       // Both events use the X key but carry "y" and "o". The first replaces the selected "hello"
       // and the second follows it, giving "yo".
       f.post(f.te_, keyDown(kX, 0, u"y"));
       f.post(f.te_, keyDown(kX, 0, u"o"));
       f.settle();
       EXPECT_EQ(f.text(), "yo");
       // One undo brings back "hello", so the two letters and the text they replaced count as a
       // single step.
       f.post(f.te_, keyDown(kZ, kCommand, u"z"));
       f.settle();
       EXPECT_EQ(f.text(), "hello");
       EXPECT_TRUE(f.ran_.empty());
     }},
    {"an app without an Edit menu: its field takes no command-A, -Z, -C or -V of its own",
     [](SimApplicationEdge& f) {
       Node field = f.note_.textField("plain");
       field.focus();
       f.notes_.activate();
       const std::int64_t count = f.world().pasteboards().count();
       for (auto [code, text] : {std::pair{kA, u"a"}, {kC, u"c"}, {kV, u"v"}, {kZ, u"z"}}) {
         f.post(f.notes_, keyDown(code, kCommand, text));
       }
       // If command-A had selected the text, this x would have replaced it; "plainx" shows that it
       // did not.
       f.post(f.notes_, keyDown(kX, 0, u"x"));  // nothing was selected: it types at the caret
       f.settle();
       EXPECT_EQ(*field.value().get<std::string>(), "plainx");
       // An unchanged count shows that command-C wrote nothing to the pasteboard.
       EXPECT_EQ(f.world().pasteboards().count(), count);
     }},
    {"command-C copies the selection onto the general pasteboard, a new owner; command-V pastes it",
     [](SimApplicationEdge& f) {
       const std::int64_t count = f.world().pasteboards().count();
       // The caret has no selection yet, so the copy must not clear the pasteboard or take
       // ownership of it.
       f.post(f.te_, keyDown(kC, kCommand, u"c"));  // nothing selected: nothing copied
       f.settle();
       EXPECT_EQ(f.world().pasteboards().count(), count);
       f.post(f.te_, keyDown(kA, kCommand, u"a"));
       f.post(f.te_, keyDown(kC, kCommand, u"c"));
       f.settle();
       // Exactly one more than before: the copy with a selection counts once and the empty one not
       // at all.
       EXPECT_EQ(f.world().pasteboards().count(), count + 1);
       EXPECT_EQ(f.world().pasteboards().contents(), std::vector<ItemContents>{{textAs(kPlainTextType, "hello")}});
       EXPECT_EQ(f.world().pasteboards().calls().back().pid, f.te_.pid());
       // The first paste replaces the selected "hello" with the same text, and the second goes in
       // at the caret, giving "hellohello".
       f.post(f.te_, keyDown(kV, kCommand, u"v"));
       f.post(f.te_, keyDown(kV, kCommand, u"v"));
       f.settle();
       EXPECT_EQ(f.text(), "hellohello");
       // Takes back the second paste alone, which leaves "hello" from the first.
       f.post(f.te_, keyDown(kZ, kCommand, u"z"));
       f.settle();
       EXPECT_EQ(f.text(), "hello") << "each paste is an undo step";
     }},
    {"Paste picked from the menu puts the pasteboard's text in place of the field's selection",
     [](SimApplicationEdge& f) {
       f.world().pasteboards().copy(f.notes_.pid(), {{textAs(kPlainTextType, "bread")}});
       // Found by position: Edit is the second menu, and Paste follows Undo and Copy. The title
       // check stops the row if that order changes.
       Node paste = f.te_.menuBar().children()[1].menu().children()[2];
       ASSERT_EQ(paste.title(), "Paste");
       ASSERT_EQ(f.ax().performAction(paste.element(), "AXPress"), platform::kAXErrorSuccess);
       f.settle();
       // Nothing was selected, so "bread" goes in at the caret after "hello".
       EXPECT_EQ(f.text(), "hellobread");
     }},
    {"Cut picked from the menu puts the field's selection on the general pasteboard and takes it out",
     [](SimApplicationEdge& f) {
       Node field = f.note_.textField("bread and milk");
       field.focus();
       Node cut;
       // Found by title, because this menu is not the one the constructor built and its order is
       // not fixed here.
       for (const Node& item : f.notes_.editMenu().children()) {
         if (item.title() == "Cut") cut = item;
       }
       const platform::AXAny first =
           platform::AXValueBox{platform::AXValueType::cfRange, platform::CFRange{0, 6}, true};
       ASSERT_EQ(f.ax().setAttributeValue(field.element(), "AXSelectedTextRange", first), platform::kAXErrorSuccess);
       const std::int64_t count = f.world().pasteboards().count();
       ASSERT_EQ(f.ax().performAction(cut.element(), "AXPress"), platform::kAXErrorSuccess);
       f.settle();
       EXPECT_EQ(*field.value().get<std::string>(), "and milk");
       EXPECT_EQ(f.world().pasteboards().count(), count + 1);
       EXPECT_EQ(f.world().pasteboards().contents(), std::vector<ItemContents>{{textAs(kPlainTextType, "bread ")}});
       EXPECT_EQ(f.world().pasteboards().calls().back().pid, f.notes_.pid());
     }},
    {"a secure field lets Copy take nothing, and takes a paste",
     [](SimApplicationEdge& f) {
       Node secret = f.doc_.secureField("hidden");
       secret.focus();
       const std::int64_t count = f.world().pasteboards().count();
       // The selection is made before the copy, so the unchanged count comes from the field being
       // secure and not from an empty selection.
       f.post(f.te_, keyDown(kA, kCommand, u"a"));
       f.post(f.te_, keyDown(kC, kCommand, u"c"));
       f.settle();
       EXPECT_EQ(f.world().pasteboards().count(), count);
       f.world().pasteboards().copy(f.notes_.pid(), {{textAs(kPlainTextType, "pw")}});
       // The text is still selected, so the paste replaces "hidden"; without the selection the
       // value would be longer than "pw".
       f.post(f.te_, keyDown(kV, kCommand, u"v"));
       f.settle();
       EXPECT_EQ(*secret.value().get<std::string>(), "pw");
     }},
    {"an open menu takes every key until Escape closes it, in an app in the background too",
     [](SimApplicationEdge& f) {
       Node file = f.te_.menuBar().children().front();
       file.showMenu();
       // Neither the plain letter nor the Save chord gets through: the field stays "hello",
       // nothing runs, and the menu stays open.
       f.post(f.te_, keyDown(kX, 0, u"x"));
       f.post(f.te_, keyDown(kS, kCommand, u"s"));
       f.settle();
       EXPECT_TRUE(f.ran_.empty());
       EXPECT_EQ(f.text(), "hello");
       EXPECT_EQ(f.te_.openMenus().size(), 1u);
       // Escape closes the menu even with shift held.
       f.post(f.te_, keyDown(kEscape, kShift));
       f.post(f.te_, keyDown(kX, 0, u"x"));
       f.settle();
       EXPECT_TRUE(f.te_.openMenus().empty());
       EXPECT_EQ(f.text(), "hellox") << "keys reach the field again";
       // Repeats the Escape with Notes active, to show that the posted key still finds TextEdit's
       // menu.
       f.notes_.activate();
       file.showMenu();
       f.post(f.te_, keyDown(kEscape, 0));
       f.settle();
       EXPECT_TRUE(f.te_.openMenus().empty());
     }},
    {"a background app's open menu takes the seller's input: letters select, Return picks, the active app "
     "gets no key",
     [](SimApplicationEdge& f) {
       Node field = f.note_.textField("");
       field.focus();
       f.notes_.activate();
       f.settle();
       Node file = f.te_.menuBar().children().front();
       file.showMenu();
       // No item starts with x, so it selects nothing; s selects Save, r moves on to Reload, and
       // Return picks it. That is why Reload alone appears in ran_.
       f.world().seller().at(f.now()).type("xsr").press(kReturnKey);
       f.settle();
       EXPECT_EQ(f.ran_, std::vector<std::string>{"Reload"}) << "r chose Reload, the item after Save";
       EXPECT_TRUE(f.te_.openMenus().empty());
       EXPECT_EQ(*field.value().get<std::string>(), "");
       EXPECT_EQ(f.text(), "hello");
       // The same typing after the menu has closed, which shows that the open menu was what kept
       // the keys from Notes.
       f.world().seller().at(f.now()).type("ok");
       f.settle();
       EXPECT_EQ(*field.value().get<std::string>(), "ok") << "once it closed, the keys go to the active app again";
     }},
    {"a background app's open menu that leaves the seller's keys to the active app (variant)",
     [](SimApplicationEdge& f) {
       // With this variant the r reaches the Notes field and the Return picks nothing, so the menu
       // is still open at the end.
       f.te_.setVariants({.openMenuInput = OpenMenuInput::queued});
       Node field = f.note_.textField("");
       field.focus();
       f.notes_.activate();
       f.settle();
       f.te_.menuBar().children().front().showMenu();
       f.world().seller().at(f.now()).type("r").press(kReturnKey);
       f.settle();
       EXPECT_TRUE(f.ran_.empty());
       EXPECT_EQ(f.te_.openMenus().size(), 1u);
       EXPECT_EQ(*field.value().get<std::string>(), "r");
     }},
    {"the seller's press outside a background app's open menu closes it and reaches no window",
     [](SimApplicationEdge& f) {
       Node send = f.counted(f.note_.button("Send", Bounds{20, 200, 80, 24}), "Send");
       f.notes_.activate();
       f.settle();
       f.te_.menuBar().children().front().showMenu();
       // The button lies outside the menu, so this press is spent on closing it. Notes remains
       // frontmost and Send does not run.
       f.click(send, false);
       EXPECT_TRUE(f.te_.openMenus().empty());
       EXPECT_TRUE(f.ran_.empty());
       EXPECT_EQ(f.world().frontmost(), f.notes_.pid());
       f.click(send, false);
       EXPECT_EQ(f.ran_, std::vector<std::string>{"Send"}) << "the next press reaches the window";
     }},
    {"with Full Keyboard Access off (variant) a focus write on a button, check box or pop-up answers success "
     "and moves no focus",
     [](SimApplicationEdge& f) {
       f.world().setFullKeyboardAccess(false);
       const std::vector<Node> controls = {f.doc_.button("OK"), f.doc_.checkbox("Bold"),
                                           f.doc_.popUpButton("Small", {"Small", "Large"})};
       for (const Node& control : controls) {
         // Success here does not mean that focus moved, so the focused element is read back after
         // each write.
         EXPECT_EQ(f.ax().setAttributeValue(control.element(), "AXFocused", true), platform::kAXErrorSuccess);
         EXPECT_EQ(f.te_.focusedElement()->key(), f.text_.key()) << control.role();
       }
       Node field = f.doc_.textField("");
       EXPECT_EQ(f.ax().setAttributeValue(field.element(), "AXFocused", true), platform::kAXErrorSuccess);
       EXPECT_EQ(f.te_.focusedElement()->key(), field.key()) << "a text field still takes it";
       // The same write on the same button works once the setting is on, so the setting made the
       // difference and not the control.
       f.world().setFullKeyboardAccess(true);
       EXPECT_EQ(f.ax().setAttributeValue(controls[0].element(), "AXFocused", true), platform::kAXErrorSuccess);
       EXPECT_EQ(f.te_.focusedElement()->key(), controls[0].key());
     }},
    {"a synthetic activation naming a minimised window neither makes it key nor brings it back",
     [](SimApplicationEdge& f) {
       f.notes_.setVariants({.activation = SyntheticActivation::honoured});
       // Both windows open unfocused, so that Note is still the key window when the first event
       // arrives.
       Node away = f.notes_.window("Away", {600, 420, 300, 200}, WindowOptions().unfocused());
       Node other = f.notes_.window("Other", {620, 440, 300, 200}, WindowOptions().unfocused());
       away.minimize();
       const auto activate = [&f](const Node& window) {
         EventRecord e;
         e.type = platform::NSEventTypeAppKitDefined;
         e.flags = 0xC0000;
         e.integers[platform::kCGMouseEventSubtype] = 1;
         e.integers[kWindowNumberField] = window.number();
         f.post(f.notes_, e);
         f.settle();
       };
       activate(away);
       EXPECT_EQ(f.notes_.focusedWindow()->key(), f.note_.key());
       EXPECT_FALSE(away.isOnScreen());
       // The same event naming a window on screen does work, so the refusal above comes from the
       // window being minimised.
       activate(other);
       EXPECT_EQ(f.notes_.focusedWindow()->key(), other.key()) << "a window on screen is made key";
     }},
    {"an app that does not believe it is active runs no key equivalent",
     [](SimApplicationEdge& f) {
       // Activating Notes takes the active state from TextEdit; the chord is then posted to
       // TextEdit all the same.
       f.notes_.activate();
       f.post(f.te_, keyDown(kS, kCommand, u"s"));
       f.settle();
       EXPECT_TRUE(f.ran_.empty());
     }},
    {"a secure field of the active app holding focus hides keys from every tap, not clicks",
     [](SimApplicationEdge& f) {
       // This tap also asks for left presses, so the row can tell hidden keys from a tap that sees
       // nothing.
       f.tap(platform::kCGSessionEventTap, "session", kKeys | platform::eventMaskBit(platform::kCGEventLeftMouseDown));
       f.tap(platform::kCGAnnotatedSessionEventTap, "annotated");
       Node secret = f.doc_.secureField("");
       secret.focus();
       f.world().seller().type("pw").click({300, 300});
       f.settle();
       // The click is the one thing seen, while the field below still holds "pw": the keys were
       // kept from the taps, not from the app.
       EXPECT_EQ(f.seen_, std::vector<std::string>{"session:1"});
       EXPECT_EQ(*secret.value().get<std::string>(), "pw");
       f.seen_.clear();
       f.text_.focus();
       f.world().seller().type("a");
       f.settle();
       // With focus back in the plain text area, both taps see the key down and then the key up,
       // the session tap ahead of the annotated one.
       EXPECT_EQ(f.seen_, (std::vector<std::string>{"session:10", "annotated:10", "session:11", "annotated:11"}));
     }},
    {"command-Tab passes the session taps, then the switcher takes it: no app, and the last app activates",
     [](SimApplicationEdge& f) {
       // The order sets which app was last in use: Notes first, then TextEdit, so the switcher
       // goes back to Notes.
       f.notes_.activate();
       f.te_.activate();
       f.tap(platform::kCGSessionEventTap, "session");
       f.tap(platform::kCGAnnotatedSessionEventTap, "annotated");
       // A third tap, on TextEdit itself, whose name must not appear in seen_: the Tab never gets
       // that far.
       f.tap(platform::kCGAnnotatedSessionEventTap, "TextEdit", kKeys, f.te_.pid());
       f.world().seller().commandTab();
       f.settle();
       EXPECT_EQ(f.seen_, (std::vector<std::string>{"session:10", "annotated:10", "session:11", "annotated:11"}));
       // Checks the recorded deliveries as well, so the result does not rest on the tap alone.
       for (const EventPassage& p : f.delivered(f.te_.pid())) {
         EXPECT_NE(p.event.integer(platform::kCGKeyboardEventKeycode), Seller::kTab) << p.event.type;
       }
       EXPECT_TRUE(f.notes_.isActive());
     }},
    {"activation reaches the app as an event its main thread takes in turn",
     [](SimApplicationEdge& f) {
       // While the main thread hangs, the system already counts Notes as active but the app has
       // not taken the event. After unhang it takes it and the two agree.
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
       Node file = f.te_.menuBar().children().front();
       const Element item = file.element();
       // The timeout bounds the call, as the press is not answered while the menu is open. It
       // fails after exactly 0.5 s.
       EXPECT_EQ(f.ax().setMessagingTimeout(item, 0.5f), platform::kAXErrorSuccess);
       const double start = f.now();
       EXPECT_EQ(f.ax().performAction(item, "AXPress"), platform::kAXErrorCannotComplete);
       EXPECT_DOUBLE_EQ(f.now() - start, 0.5);
       // The error does not mean that nothing happened: the menu did open.
       EXPECT_EQ(f.te_.openMenus().size(), 1u);
     }},
    {"an app whose menu-bar press answers at once (variant)",
     [](SimApplicationEdge& f) {
       f.te_.setVariants({.menuBarPress = MenuBarPress::answersAtOnce});
       Node file = f.te_.menuBar().children().front();
       const double start = f.now();
       EXPECT_EQ(f.ax().performAction(file.element(), "AXPress"), platform::kAXErrorSuccess);
       // No time passes during the call, although the menu is open here too.
       EXPECT_DOUBLE_EQ(f.now(), start);
       EXPECT_EQ(f.te_.openMenus().size(), 1u);
     }},
    {"a posted click into a background app makes its window key and presses no button, there or later",
     [](SimApplicationEdge& f) {
       Node other = f.notes_.window("Other", {600, 450, 300, 200}, WindowOptions{}.unfocused());
       const Node send = f.counted(other.button("Send"), "Send");
       f.click(send);
       EXPECT_EQ(f.notes_.focusedWindow(), other);
       EXPECT_EQ(f.notes_.mainWindow(), other);
       // Other is the key window by now, yet the second click presses nothing either, because
       // Notes still does not believe it is active.
       f.click(send);
       EXPECT_TRUE(f.ran_.empty());
       EXPECT_FALSE(f.notes_.believesActive());
       EXPECT_TRUE(f.te_.isActive());
     }},
    {"a background app whose posted click leaves its key window (variant): no window changes, nothing is pressed",
     [](SimApplicationEdge& f) {
       f.notes_.setVariants({.addressedClick = AddressedClick::leavesKey});
       Node other = f.notes_.window("Other", {600, 450, 300, 200}, WindowOptions{}.unfocused());
       const Node send = f.counted(other.button("Send"), "Send");
       const std::vector<std::uint32_t> order = f.world().windowOrder();
       f.click(send);
       // A second click shows that the first left nothing prepared for it: Note stays the key
       // window and the order is unchanged.
       f.click(send);
       EXPECT_EQ(f.notes_.focusedWindow(), f.note_);
       EXPECT_EQ(f.world().windowOrder(), order);
       EXPECT_TRUE(f.ran_.empty());
       EXPECT_TRUE(f.te_.isActive());
     }},
    {"toolbar items and the title bar's buttons take a first mouse",
     [](SimApplicationEdge& f) {
       // TextEdit is active and this is the first click into Notes, so an ordinary button would
       // not be pressed.
       f.click(f.counted(f.note_.toolbar().button("Share"), "Share"));
       EXPECT_EQ(f.ran_, std::vector<std::string>{"Share"});
       f.click(f.note_.fullScreenButton());
       EXPECT_TRUE(f.note_.isFullScreen());
     }},
    {"a row takes a first mouse only in an app whose tables accept it (variant)",
     [](SimApplicationEdge& f) {
       TableData data{{"Name"}, {{"a"}, {"b"}}};
       data.rowIdentity = RowIdentity::kept;
       const std::vector<Node> rows = f.note_.scrollArea(Bounds{0, 40, 300, 150}).table(data).children();
       f.click(rows[0].children().back());  // its cell: the table's columns lie over the row too
       EXPECT_FALSE(*rows[0].get("AXSelected")->get<bool>());
       f.notes_.setVariants({.tableFirstMouse = TableFirstMouse::accepted});
       // Clicks the second row rather than the first, so that its selection can only come from
       // this click.
       f.click(rows[1].children().back());
       EXPECT_TRUE(*rows[1].get("AXSelected")->get<bool>());
     }},
    {"an app whose controls all take a first mouse (variant)",
     [](SimApplicationEdge& f) {
       f.notes_.setVariants({.firstMouse = FirstMouse::deliveredAlways});
       // One posted click is enough here, with TextEdit still the active app.
       f.click(f.counted(f.note_.button("Send"), "Send"));
       EXPECT_EQ(f.ran_, std::vector<std::string>{"Send"});
     }},
    {"in the active app, a click into a window that is not key makes it key; the next one presses",
     [](SimApplicationEdge& f) {
       Node other = f.te_.window("Other", {100, 450, 300, 200}, WindowOptions{}.unfocused());
       const Node send = f.counted(other.button("Send"), "Send");
       f.click(send);
       EXPECT_TRUE(f.ran_.empty());
       EXPECT_EQ(f.te_.focusedWindow(), other);
       // The system's key focus has to name the new window too, not just the app's own view of it.
       EXPECT_EQ(f.world().keyFocus(), (KeyFocus{f.te_.pid(), other.number()}));
       f.click(send);
       EXPECT_EQ(f.ran_, std::vector<std::string>{"Send"});
     }},
    {"a background app that took a synthetic activation of the window takes the click as any",
     [](SimApplicationEdge& f) {
       f.notes_.setVariants({.activation = SyntheticActivation::honoured});
       EventRecord activation;
       activation.type = platform::NSEventTypeAppKitDefined;
       activation.integers[platform::kCGMouseEventSubtype] = 1;
       // Names the very window that holds the button, so Notes believes it is active with that
       // window key and the first click presses.
       activation.integers[51] = f.note_.number();
       f.post(f.notes_, activation);
       f.settle();
       f.click(f.counted(f.note_.button("Send"), "Send"));
       EXPECT_EQ(f.ran_, std::vector<std::string>{"Send"});
     }},
    {"the seller's click into a background app activates it and makes the window key; the next one presses",
     [](SimApplicationEdge& f) {
       Node other = f.notes_.window("Other", {600, 450, 300, 200}, WindowOptions{}.unfocused());
       const Node send = f.counted(other.button("Send"), "Send");
       f.click(send, false);
       EXPECT_TRUE(f.ran_.empty());
       // Unlike a posted click, the hardware click changes the active app; it is still spent on
       // that and does not press Send.
       EXPECT_TRUE(f.notes_.isActive());
       EXPECT_EQ(f.world().keyFocus(), (KeyFocus{f.notes_.pid(), other.number()}));
       f.click(send, false);
       EXPECT_EQ(f.ran_, std::vector<std::string>{"Send"});
     }},
    {"an app that ignores posted mouse events (variant) takes the seller's clicks only",
     [](SimApplicationEdge& f) {
       // Notes is made active first, so that a posted click would otherwise press the button and
       // the variant is the one reason it does not.
       f.notes_.activate();
       f.notes_.setVariants({.postedMouse = PostedMouse::ignored});
       const Node send = f.counted(f.note_.button("Send"), "Send");
       f.click(send);
       EXPECT_TRUE(f.ran_.empty());
       f.click(send, false);
       EXPECT_EQ(f.ran_, std::vector<std::string>{"Send"});
     }},
    {"an app types the string a key event carries, whatever its key code",
     [](SimApplicationEdge& f) {
       // The codes alone would type "a" and "X", so the accented letters in the result can only
       // come from the strings.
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
       // Lets the first two keys be translated before the layout changes; they give "a" and "X",
       // and the Z key then gives "y" under the German layout.
       f.settle();
       f.world().keyboard().select(KeyboardLayout::german());
       f.post(f.te_, keyDown(kZ, 0, u"z"));
       f.settle();
       EXPECT_EQ(f.text(), "helloaXy");
     }},
    {"an app that caps a key event's string takes only its first units (variant)",
     [](SimApplicationEdge& f) {
       f.te_.setVariants({.keyStringCap = 20});
       // The alphabet has 26 units and the cap is 20, so the text ends at t.
       f.post(f.te_, keyDown(kA, 0, u"abcdefghijklmnopqrstuvwxyz"));
       f.settle();
       EXPECT_EQ(f.text(), "helloabcdefghijklmnopqrst");
       f.text_.setValue(std::string());
       // Nineteen letters and a surrogate pair make 21 units. The cap of 20 keeps the first half
       // of the pair, which is no character by itself and appears as U+FFFD.
       f.post(f.te_, keyDown(kA, 0, std::u16string(19, u'x') + u"\U0001F600"));  // cut inside the pair
       f.settle();
       EXPECT_EQ(f.text(), std::string(19, 'x') + "\uFFFD");
     }},
};

// Turns each entry of kRows into a test of its own, so a new row needs no other registration.
INSTANTIATE_TEST_SUITE_P(Divergences, SimApplicationEdge, ::testing::ValuesIn(kRows));

}  // namespace
}  // namespace tolka::sim
