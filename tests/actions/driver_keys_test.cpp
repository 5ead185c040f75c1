// press_key through the Driver, on the simulated Mac: the seller works in their editor while the agent
// presses keys in Mail in the background. Each case reads the reply and what the world shows: the key
// events posted to Mail (none, or exactly the chord), the menu items that ran and the window each ran
// in, the fields' text, and the virtual time it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "accessibility/snapshots/look_result.h"
#include "actions/driver.h"
#include "base/json.h"
#include "base/sentences.h"
#include "base/tool_result.h"
#include "input/guard/guard_desk.h"
#include "input/key_chords.h"
#include "platform/sim/events.h"
#include "platform/sim/pasteboard.h"

namespace tolka {
namespace {

using sim::Call;
using sim::Fault;
using sim::Node;
using Strings = std::vector<std::string>;

constexpr const char* kRefusalInMessage =
    "that shortcut is the menu command File > Save, which the app would run in its active window \"Message\", not "
    "in the window the key was aimed at. Click in the window you mean to make it the active one, then send the "
    "key again.";

// A key event as it reads in a list: "down 1 [cmd]".
std::string described(const sim::EventRecord& e) {
  std::string kind = e.type == platform::kCGEventKeyDown ? "down" : e.type == platform::kCGEventKeyUp ? "up" : "flags";
  return kind + " " + std::to_string(e.integer(platform::kCGKeyboardEventKeycode)) +
         ((e.flags & platform::kCGEventFlagMaskCommand) ? " [cmd]" : "") +
         ((e.flags & platform::kCGEventFlagMaskShift) ? " [shift]" : "");
}

class KeyDesk : public GuardDesk {
 public:
  // Mail follows a synthetic activation and a focus write moves only its own focus: the variants under
  // which keys reach a background window. It has a second window, Draft, behind Message.
  KeyDesk() {
    mail.setVariants({.activation = sim::SyntheticActivation::honoured});
    mail.setFocusWrite({sim::FocusWrite::Effect::staysInApp});
    world().events().setOtherEventTypes(sim::OtherEventTypes::withFocusNotice);
    note = mailWindow.button("Note");
    attach = mailWindow.button("Attach");
    attach.onPress([this] { attachment = mail.window("Attachment", {660, 560, 300, 200}); });
    mailField.contextMenu().menuItem("Spelling");
    mailField.focus();
    draft = mail.window("Draft", {700, 520, 500, 300}, sim::WindowOptions().unfocused());
    draftField = draft.textField("");
    Node bar = mail.menuBar();
    Node file = bar.menuBarItem("File").menu();
    item(file, "Save", "S", 0);
    item(file, "Save As\u2026", "S", 1);
    Node edit = bar.menuBarItem("Edit").menu();
    item(edit, "Select All", "A", 0);
    edit.menuItem("Copy", "C").sends(sim::EditAction::copy);
    edit.menuItem("Paste", "V").sends(sim::EditAction::paste);
    editor.activate();
  }

  void item(Node menu, const std::string& title, const std::string& key, int modifiers) {
    menu.menuItem(title, key, modifiers).onPress([this, title] {
      const std::optional<Node> key = mail.focusedWindow();
      ran.push_back(title + " in " + (key ? key->title() : "no window"));
    });
  }

  // The reply, or the message the call failed with; the posted events are counted from here on.
  std::string press(Json arguments) {
    arguments["pid"] = mail.pid();
    from = world().events().posted().size();
    journalFrom = world().journal().size();
    try {
      return driver.call("press_key", arguments).at("content").at(0).at("text").get<std::string>();
    } catch (const TolkaError& error) {
      return error.message;
    }
  }

  // The key events posted to Mail since the last press.
  Strings keysPosted() {
    Strings keys;
    const std::vector<sim::PostedEvent> posted = world().events().posted();
    for (std::size_t i = from; i < posted.size(); ++i) {
      const sim::EventRecord& e = posted[i].event;
      const bool key = e.type == platform::kCGEventKeyDown || e.type == platform::kCGEventKeyUp ||
                       e.type == platform::kCGEventFlagsChanged;
      if (posted[i].pid == mail.pid() && key) keys.push_back(described(e));
    }
    return keys;
  }

  // Whether a window of Mail came in front of the seller's window during the last press.
  bool mailCameForward() {
    std::set<std::uint32_t> mails;
    for (const Node& window : mail.windows()) mails.insert(window.number());
    const std::uint32_t sellers = editor.windows().front().number();
    const std::vector<sim::JournalEntry> journal = world().journal();
    for (std::size_t i = journalFrom; i < journal.size(); ++i) {
      const auto* order = std::get_if<sim::WindowOrder>(&journal[i]);
      if (!order) continue;
      const auto seller = std::find(order->order.begin(), order->order.end(), sellers);
      if (std::any_of(order->order.begin(), seller, [&](std::uint32_t n) { return mails.contains(n); })) return true;
    }
    return false;
  }

  static Strings chordOf(const std::string& key, const Strings& modifiers) {
    Strings keys;
    for (const platform::Event& event : chord(key, modifiers))
      keys.push_back(described(sim::QuartzEvents::contents(event)));
    return keys;
  }

  std::string token(const Node& window, const std::string& text) {
    const Json look = driver.call("get_window_state", {{"pid", mail.pid()}, {"window_id", window.number()}});
    for (const auto& [line, number] : looks::numbersOf(look)) {
      if (line.find(text) != std::string::npos) {
        return look.at("structuredContent").at("snapshot_id").get<std::string>() + ":" + std::to_string(number);
      }
    }
    ADD_FAILURE() << "no row holds " << text << " in " << look.dump();
    return {};
  }

  // A row of the Attachment window, which the agent's click on Attach brought up, and which is gone.
  std::string rowOfClosedAttachment() {
    driver.call("click", {{"pid", mail.pid()}, {"element_token", token(mailWindow, "Attach")}});
    attachment.button("photo.jpg");
    const std::string row = token(attachment, "photo.jpg");
    attachment.close();
    sellerBack();
    return row;
  }

  Driver driver;
  Node note;
  Node attach;
  Node attachment;
  Node draft;
  Node draftField;
  Strings ran;
  std::size_t from = 0;
  std::size_t journalFrom = 0;
};

struct Press {
  const char* name;
  std::function<Json(KeyDesk&)> arguments;  // stages the world and gives press_key's arguments
  std::string answer;
  bool posted;  // exactly the chord, else nothing
  Strings ran = {};
  std::string typed = "";  // what Message's field holds after
  std::size_t menusOpen = 0;
  bool forward = false;  // Mail came in front of the seller's window for the key
};

void PrintTo(const Press& p, std::ostream* os) { *os << p.name; }

class Presses : public KeyDesk, public ::testing::WithParamInterface<Press> {};

TEST_P(Presses, RepliesAndPostsNothingButTheChord) {
  const Press& p = GetParam();
  const Json arguments = p.arguments(*this);
  EXPECT_EQ(press(arguments), p.answer);
  const Strings modifiers = arguments.at("modifiers").get<Strings>();
  EXPECT_EQ(keysPosted(), p.posted ? chordOf(arguments.at("key").get<std::string>(), modifiers) : Strings{});
  settle();
  EXPECT_EQ(ran, p.ran);
  EXPECT_EQ(text(mailField), p.typed);
  EXPECT_EQ(mail.openMenus().size(), p.menusOpen);
  EXPECT_EQ(mailCameForward(), p.forward);
  EXPECT_EQ(text(editorText), "") << "the seller's editor got nothing";
}

Json keyWith(const std::string& key, const Strings& modifiers = {}) { return {{"key", key}, {"modifiers", modifiers}}; }

std::function<Json(KeyDesk&)> just(Json arguments) {
  return [arguments](KeyDesk&) { return arguments; };
}

Json delivered(const std::string& mode) {
  Json arguments = keyWith("x");
  arguments["delivery_mode"] = mode;
  return arguments;
}

// A row of Message's field, which loses the keyboard to `elsewhere` as the app is last asked for its key
// window before the key, as an app does that moves focus on its own.
std::function<Json(KeyDesk&)> rowLosingFocus(std::function<Node(KeyDesk&)> elsewhere) {
  return [=](KeyDesk& d) {
    d.mailField.set("AXDescription", "Body");
    Json arguments = keyWith("x");
    arguments["element_token"] = d.token(d.mailWindow, "Body");
    Node other = elsewhere(d);
    d.world().afterRequest(5, {Call::copyAttributeValue, "AXFocusedWindow"}, [other]() mutable { other.focus(); });
    return arguments;
  };
}

std::function<Json(KeyDesk&)> inDraft(const std::string& key, const Strings& modifiers) {
  return [=](KeyDesk& d) {
    Json arguments = keyWith(key, modifiers);
    arguments["window_id"] = d.draft.number();
    return arguments;
  };
}

// The context menu of Message's field open, as the seller left it.
std::function<Json(KeyDesk&)> menuOpen(Json arguments) {
  return [arguments](KeyDesk& d) {
    d.mailField.showMenu();
    return arguments;
  };
}

// The menu bar's menu of that title.
Node menuOf(KeyDesk& d, const std::string& title) {
  for (const Node& item : d.mail.menuBar().children()) {
    if (item.title() == title) return item.menu();
  }
  ADD_FAILURE() << "no menu " << title;
  return {};
}

// Copy, paste, cut, redo and undo act on the focused control: the chord goes to it, where the app's own
// shortcut runs the menu item, and the tool runs no menu command itself.
Press editingChord(const char* name, const std::string& key, const std::string& title) {
  return {name,
          [=](KeyDesk& d) {
            d.item(menuOf(d, "Edit"), title, key, 0);
            return keyWith(key, {"cmd"});
          },
          kPressed,
          true,
          {title + " in Message"}};
}

// The desk's own Copy and Paste send their edit to the focused field: the chord still goes as keys.
Press deskEditingChord(const char* name, const std::string& key) {
  return {name, just(keyWith(key, {"cmd"})), kPressed, true, {}};
}

// A chord with option or control runs the item with that modifier, not Save.
Press modifiedSave(const char* name, const std::string& modifier, const std::string& title) {
  return {name,
          [=](KeyDesk& d) {
            d.item(menuOf(d, "File"), "Save All", "S", 2);
            d.item(menuOf(d, "File"), "Save Copy", "S", 4);
            return keyWith("s", {"cmd", modifier});
          },
          "ran File > " + title + " (cmd+" + modifier + "+s).",
          false,
          {title + " in Message"}};
}

const Press kPresses[] = {
    {"a letter goes to the focused field", just(keyWith("x")), kPressed, true, {}, "x"},
    {"in the foreground: the app comes forward for the chord",
     just(delivered("foreground")),
     kPressedInForeground,
     true,
     {},
     "x",
     0,
     true},
    {"in the background: as without a mode", just(delivered("background")), kPressed, true, {}, "x"},
    {"the row loses focus to another field just before the key",
     rowLosingFocus([](KeyDesk& d) { return d.mailWindow.textField(""); }), kRowLostFocus, false},
    {"the app switches its key window just before the key", rowLosingFocus([](KeyDesk& d) { return d.draftField; }),
     kRowLostFocus, false},
    {"Escape without a menu goes as a key", just(keyWith("Escape")), kPressed, true},
    {"Escape closes an open menu", menuOpen(keyWith("ESC")), "closed the menu.", false},
    {"Escape for a row that goes away while the menu is open: stale, the menu left open",
     [](KeyDesk& d) {
       Json arguments = keyWith("escape");
       arguments["element_token"] = d.token(d.mailWindow, "Note");
       d.mailField.showMenu();
       // Gone as the open menu is bound to the window.
       d.mailField.contextMenu().afterRequest(1, {Call::copyAttributeValue, "AXParent"}, [&d] { d.note.destroy(); });
       return arguments;
     },
     kStale,
     false,
     {},
     "",
     1},
    {"shift+Escape is not sent to the open menu",
     menuOpen(keyWith("escape", {"shift"})),
     kMenuTakesKeys,
     false,
     {},
     "",
     1},
    {"a letter is not sent to the open menu", menuOpen(keyWith("x")), kMenuTakesKeys, false, {}, "", 1},
    {"cmd+s runs Save", just(keyWith("s", {"cmd"})), "ran File > Save (cmd+s).", false, {"Save in Message"}},
    {"the modifiers echoed as written, in order",
     just(keyWith("S", {"Command", "shift"})),
     "ran File > Save As\u2026 (Command+shift+S).",
     false,
     {"Save As\u2026 in Message"}},
    {"cmd+a goes as keys, which the app takes as its shortcut",
     just(keyWith("a", {"cmd"})),
     kPressed,
     true,
     {"Select All in Message"}},
    deskEditingChord("cmd+c goes as keys", "c"),
    deskEditingChord("cmd+v goes as keys", "v"),
    editingChord("cmd+x goes as keys", "X", "Cut"),
    editingChord("cmd+y goes as keys", "y", "Redo"),
    editingChord("cmd+z goes as keys", "z", "Undo"),
    modifiedSave("cmd+option+s", "option", "Save All"),
    modifiedSave("cmd+opt+s", "opt", "Save All"),
    modifiedSave("cmd+alt+s", "alt", "Save All"),
    modifiedSave("cmd+ctrl+s", "ctrl", "Save Copy"),
    modifiedSave("cmd+control+s", "control", "Save Copy"),
    {"control+s is no menu command", just(keyWith("s", {"ctrl"})), kPressed, true},
    {"a named key is no menu command", just(keyWith("return", {"cmd"})), kPressed, true},
    {"aimed at a window that is not the key window: made key first",
     inDraft("s", {"cmd"}),
     "ran File > Save (cmd+s).",
     false,
     {"Save in Draft"}},
    {"aimed at a window the app will not make key",
     [](KeyDesk& d) {
       d.mail.setVariants({.activation = sim::SyntheticActivation::ignored});
       return inDraft("s", {"cmd"})(d);
     },
     kRefusalInMessage, false},
    {"the app takes its key window back just before the press",
     [](KeyDesk& d) {
       // Draft is made key, then the app makes Message key again as the command is looked up anew.
       d.world().afterRequest(2, {Call::copyAttributeValue, "AXMenuBar"}, [&d] { d.mailWindow.focus(); });
       return inDraft("s", {"cmd"})(d);
     },
     kRefusalInMessage, false},
    {"aimed at a window whose sheet the app names as focused: the sheet stands for it",
     [](KeyDesk& d) {
       d.mail.setVariants({.activation = sim::SyntheticActivation::honoured, .focusedSheet = sim::FocusedSheet::sheet});
       d.mailWindow.sheet("Save changes?");
       Json arguments = keyWith("s", {"cmd"});
       arguments["window_id"] = d.mailWindow.number();
       return arguments;
     },
     "ran File > Save (cmd+s).",
     false,
     {"Save in Message"}},
    {"a row of another window than the one named",
     [](KeyDesk& d) {
       Json arguments = keyWith("x");
       arguments["element_token"] = d.token(d.mailWindow, "Note");
       arguments["window_id"] = d.draft.number();
       return arguments;
     },
     "that row belongs to another window.", false},
    {"a command chord for a row goes to the row, not to the menu",
     [](KeyDesk& d) {
       d.mailField.set("AXDescription", "Body");
       Json arguments = keyWith("s", {"cmd"});
       arguments["element_token"] = d.token(d.mailWindow, "Body");
       return arguments;
     },
     kPressed,
     true,
     {"Save in Message"}},
    {"aimed at a window that is not the key window of the app in front",
     [](KeyDesk& d) {
       d.mail.activate();
       return inDraft("s", {"cmd"})(d);
     },
     "ran File > Save (cmd+s).",
     false,
     {"Save in Draft"}},
    {"a stale row whose window lives runs the command there",
     [](KeyDesk& d) {
       Json arguments = keyWith("s", {"cmd"});
       arguments["element_token"] = d.token(d.mailWindow, "Note");
       d.note.destroy();
       return arguments;
     },
     "ran File > Save (cmd+s).",
     false,
     {"Save in Message"}},
    {"a row of a closed window that came up in an action: the command runs app-wide",
     [](KeyDesk& d) {
       Json arguments = keyWith("s", {"cmd"});
       arguments["element_token"] = d.rowOfClosedAttachment();
       return arguments;
     },
     "ran File > Save (cmd+s).",
     false,
     // Closing the attachment made the app's front window key: Draft, which lies over Message.
     {"Save in Draft"}},
    {"a plain key for that row is stale",
     [](KeyDesk& d) {
       Json arguments = keyWith("x");
       arguments["element_token"] = d.rowOfClosedAttachment();
       return arguments;
     },
     kStale, false},
    {"a row of a closed window that was there before: stale",
     [](KeyDesk& d) {
       Node old = d.mail.window("Old", {660, 560, 300, 200}, sim::WindowOptions().unfocused());
       old.button("photo.jpg");
       Json arguments = keyWith("s", {"cmd"});
       arguments["element_token"] = d.token(old, "photo.jpg");
       old.close();
       return arguments;
     },
     kStale, false},
};

INSTANTIATE_TEST_SUITE_P(Driver, Presses, ::testing::ValuesIn(kPresses));

// ---------------------------------------------------------------------------------------------------
// A menu the agent's click opened. The app answers the press of a menu-bar item or a menu button only
// once its menu closes; meanwhile the menu takes every key the app gets.

class OpenedMenuDesk : public KeyDesk {
 public:
  OpenedMenuDesk() {
    mailField.set("AXDescription", "Body");
    item(mail.menuBar().menuBarItem("Format").menu(), "Bold", "B", 0);
    actions = mailWindow.menuButton("Actions", {"Archive", "Flag"});
  }

  // The reply of any tool, or the message it failed with; the posted events are counted from here on.
  std::string use(const std::string& tool, Json arguments) {
    arguments["pid"] = mail.pid();
    from = world().events().posted().size();
    std::string answer;
    try {
      answer = driver.call(tool, arguments).at("content").at(0).at("text").get<std::string>();
    } catch (const TolkaError& error) {
      answer = error.message;
    }
    settle();
    return answer;
  }

  Node actions;
};

struct Opener {
  const char* name;
  std::string row;  // the text of the opener's row
};

void PrintTo(const Opener& o, std::ostream* os) { *os << o.name; }

class OpenedMenus : public OpenedMenuDesk, public ::testing::WithParamInterface<Opener> {};

TEST_P(OpenedMenus, TakeNoKeyMeantForTheTextAndCloseWithEscape) {
  const std::string opener = token(mailWindow, GetParam().row);
  const std::string body = token(mailWindow, "Body");
  EXPECT_EQ(use("click", {{"element_token", opener}}), kOpenedMenu);
  EXPECT_EQ(mail.openMenus().size(), 1u);

  Json typed = {{"element_token", body}, {"text", "x\n"}};
  Json toWindow = keyWith("x");
  toWindow["window_id"] = mailWindow.number();
  Json toBody = keyWith("x");
  toBody["element_token"] = body;
  Json returnToBody = keyWith("return");
  returnToBody["element_token"] = body;
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, Json>>{
           {"press_key", toBody}, {"press_key", returnToBody}, {"press_key", toWindow}, {"type_text", typed}}) {
    SCOPED_TRACE(tool + " " + arguments.dump());
    EXPECT_EQ(use(tool, arguments), kMenuTakesKeys);
    EXPECT_EQ(keysPosted(), Strings{});
    EXPECT_EQ(mail.openMenus().size(), 1u);
  }
  EXPECT_EQ(text(mailField), "");

  Json escape = keyWith("escape");
  escape["window_id"] = mailWindow.number();
  EXPECT_EQ(use("press_key", escape), "closed the menu.");
  EXPECT_EQ(keysPosted(), Strings{});
  EXPECT_TRUE(mail.openMenus().empty());
  EXPECT_EQ(use("press_key", toBody), kPressed);
  EXPECT_EQ(keysPosted(), chordOf("x", {}));
  settle();
  EXPECT_EQ(text(mailField), "x");
  EXPECT_EQ(ran, Strings{});
  EXPECT_EQ(text(editorText), "") << "the seller's editor got nothing";
}

INSTANTIATE_TEST_SUITE_P(Driver, OpenedMenus,
                         ::testing::Values(Opener{"MenuBarItem", "AXMenuBarItem \"Format\""},
                                           Opener{"MenuButton", "AXMenuButton \"Actions\""}),
                         [](const ::testing::TestParamInfo<Opener>& info) { return std::string(info.param.name); });

// The menu the click opened is listed by the next look, and one of its items is clicked from there.
TEST_F(OpenedMenuDesk, AnItemOfTheMenuTheClickOpenedIsPickedFromTheNextLook) {
  EXPECT_EQ(use("click", {{"element_token", token(mailWindow, "AXMenuBarItem \"Format\"")}}), kOpenedMenu);
  EXPECT_EQ(use("click", {{"element_token", token(mailWindow, "AXMenuItem \"Bold\"")}}), kPickedMenuItem);
  EXPECT_TRUE(mail.openMenus().empty());
  EXPECT_EQ(ran, Strings{"Bold in Message"});
  EXPECT_EQ(keysPosted(), Strings{});
}

// ---------------------------------------------------------------------------------------------------
// A row whose focus cannot be set.

struct RowFocus {
  const char* name;
  std::function<void(Node&)> checkbox;  // how the row takes a focus write
  std::function<void(KeyDesk&)> focus;  // where focus sits in Message
  std::string answer;
  bool posted;
  double seconds;                               // at least, from the call's start
  std::function<Node(KeyDesk&)> row = nullptr;  // labelled "Urgent"; a checkbox unless given
};

void PrintTo(const RowFocus& r, std::ostream* os) { *os << r.name; }

class RowFocuses : public KeyDesk, public ::testing::WithParamInterface<RowFocus> {};

// A key meant for a checkbox never goes into the text field that holds focus: it waits half a second
// for the checkbox, and goes only when the checkbox took focus.
TEST_P(RowFocuses, TheKeyNeverGoesIntoAnotherField) {
  const RowFocus& r = GetParam();
  Node box = r.row ? r.row(*this) : mailWindow.checkbox("Urgent");
  r.checkbox(box);
  r.focus(*this);
  Json arguments = keyWith("space");
  arguments["element_token"] = token(mailWindow, "Urgent");
  const double start = now();
  EXPECT_EQ(press(arguments), r.answer);
  EXPECT_GE(now() - start, r.seconds);
  EXPECT_EQ(keysPosted(), r.posted ? chordOf("space", {}) : Strings{});
  EXPECT_EQ(text(mailField), "");
}

const RowFocus kRowFocuses[] = {
    {"ignored, focus in a text field",
     [](Node& box) {
       box.inject(Fault::ignored({Call::setAttributeValue, "AXFocused"}));
     },
     [](KeyDesk& d) { d.mailField.focus(); }, kRowRefused, false, 0.5},
    {"taken late, focus in a text field",
     [](Node& box) {
       Fault late;
       late.match = {Call::setAttributeValue, "AXFocused"};
       late.effectAfter = 0.3;
       box.inject(late);
     },
     [](KeyDesk& d) { d.mailField.focus(); }, kPressed, true, 0.3},
    {"ignored, focus on a button",
     [](Node& box) {
       box.inject(Fault::ignored({Call::setAttributeValue, "AXFocused"}));
     },
     [](KeyDesk& d) { d.attach.focus(); }, kPressed, true, 0.1},
    {"ignored, focus in a text field inside the row",
     [](Node& group) {
       group.inject(Fault::ignored({Call::setAttributeValue, "AXFocused"}));
       group.children().front().children().front().focus();
     },
     [](KeyDesk&) {}, kPressed, true, 0,
     [](KeyDesk& d) {
       Node group = d.mailWindow.group("Urgent");
       group.setActions({"AXPress"});
       group.group("Details").textField("", "Reason");
       return group;
     }},
};

INSTANTIATE_TEST_SUITE_P(Driver, RowFocuses, ::testing::ValuesIn(kRowFocuses));

// With Full Keyboard Access off a button takes no focus from a write, which answers success all the
// same: the key for the button's row goes nowhere, and the agent is told to choose a field.
TEST_F(KeyDesk, WithoutFullKeyboardAccessAKeyForAButtonRowGoesNowhere) {
  world().setFullKeyboardAccess(false);
  mailField.focus();
  Json arguments = keyWith("space");
  arguments["element_token"] = token(mailWindow, "Note");
  EXPECT_EQ(press(arguments), kRowRefused);
  EXPECT_EQ(keysPosted(), Strings{});
  EXPECT_EQ(text(mailField), "");
}

// A key for a field of a sheet: the field names the window the sheet hangs from as its own, and making
// that window key waits for the app to name it as focused. An app that names the sheet instead gets no
// key, and the agent is told it could not receive one.
TEST_F(KeyDesk, AKeyForAFieldOfASheetFollowsWhatTheAppNamesAsFocused) {
  struct Case {
    sim::FocusedSheet named;
    std::string answer;
    std::string typed;
  };
  Node name = mailWindow.sheet("Rename").textField("");
  name.set("AXDescription", "Name");
  name.focus();
  for (const Case& c :
       {Case{sim::FocusedSheet::window, kPressed, "x"}, Case{sim::FocusedSheet::sheet, kAddressedInput, ""}}) {
    SCOPED_TRACE(static_cast<int>(c.named));
    mail.setVariants({.activation = sim::SyntheticActivation::honoured, .focusedSheet = c.named});
    Json arguments = keyWith("x");
    arguments["element_token"] = token(mailWindow, "Name");
    EXPECT_EQ(press(arguments), c.answer);
    performed();
    settle();
    EXPECT_EQ(text(name), c.typed);
    name.setValue(std::string());
    sellerBack();
  }
}

// ---------------------------------------------------------------------------------------------------
// Copy and paste through Mail's Edit menu, whose Copy and Paste act on the focused field.

class CopyPaste : public KeyDesk {
 public:
  // Message's field holds `text`, all of it selected.
  void selected(const std::string& text) {
    mailField.setValue(text);
    const platform::AXAny all = platform::AXValueBox{platform::AXValueType::cfRange,
                                                     platform::CFRange{0, static_cast<long>(text.size())}, true};
    ASSERT_EQ(platform::axBackend().setAttributeValue(mailField.element(), "AXSelectedTextRange", all),
              platform::kAXErrorSuccess);
  }
  std::string clipboardText() { return driver.call("clipboard_read", Json::object())["structuredContent"]["text"]; }
  std::int64_t count() { return world().pasteboards().count(); }
};

TEST_F(CopyPaste, CommandCCopiesTheFieldsSelectionForClipboardRead) {
  selected("milk");
  EXPECT_EQ(press(keyWith("c", {"cmd"})), kPressed);
  settle();
  EXPECT_EQ(clipboardText(), "milk");
}

TEST_F(CopyPaste, PasteByMenuPutsTheClipboardsTextInTheField) {
  driver.call("clipboard_write", {{"text", "bread"}});
  EXPECT_EQ(driver.call("invoke_menu", {{"pid", mail.pid()}, {"path", {"Edit", "Paste"}}}), reply("ran Edit > Paste."));
  settle();
  EXPECT_EQ(text(mailField), "bread");
}

// The agent's copy between saving and restoring the clipboard moves its count like anyone's: the restore
// keeps it, as it keeps the seller's.
TEST_F(CopyPaste, ACopyBetweenSaveAndRestoreIsKept) {
  world().pasteboards().copy(editor.pid(), {{sim::textAs(sim::kPlainTextType, "seller")}});
  const Json saved = driver.call("clipboard_save", {{"include_text", true}});
  const std::int64_t before = saved["structuredContent"]["change_count"];
  selected("milk");
  EXPECT_EQ(press(keyWith("c", {"cmd"})), kPressed);
  settle();
  EXPECT_EQ(count(), before + 1);
  EXPECT_EQ(
      driver.call("clipboard_restore", {{"token", saved["structuredContent"]["token"]}, {"if_change_count", before}}),
      reply(kKeptNewerCopy, Json{{"restored", false}, {"change_count", before + 1}}));
  EXPECT_EQ(clipboardText(), "milk");
}

// Without an Edit menu the field has no copy of its own: the key goes, nothing is copied, and the agent
// is told only that the key was pressed (nothing tells it the copy did not happen).
TEST_F(CopyPaste, AnAppWithoutCopyInItsMenusCopiesNothing) {
  world().pasteboards().copy(editor.pid(), {{sim::textAs(sim::kPlainTextType, "seller")}});
  mail.menuBar().children()[1].destroy();
  selected("milk");
  EXPECT_EQ(press(keyWith("c", {"cmd"})), kPressed);
  settle();
  EXPECT_EQ(clipboardText(), "seller");
}

// ---------------------------------------------------------------------------------------------------
// The seller types on.

TEST_F(KeyDesk, TheSellerTypingMeanwhileLosesNothing) {
  struct Case {
    const char* name;
    Json arguments;
    std::string answer;
  };
  Json inDraftWindow = keyWith("s", {"cmd"});
  inDraftWindow["window_id"] = draft.number();
  for (const Case& c : {Case{"a key", keyWith("x"), kPressed},
                        Case{"a menu command in another window", inDraftWindow, "ran File > Save (cmd+s)."}}) {
    SCOPED_TRACE(c.name);
    const double start = now();
    // The agent's focus change comes while the seller pauses between two words.
    world().seller().at(start + 0.2).type("hello world");
    EXPECT_EQ(press(c.arguments), c.answer);
    performed();
    wait(start + 2 - now());
    EXPECT_EQ(text(editorText), "hello world");
    editorText.setValue(std::string());
    sellerBack();
  }
  EXPECT_EQ(text(mailField), "x");
  EXPECT_EQ(ran, Strings{"Save in Draft"});
}

// ---------------------------------------------------------------------------------------------------
// A browser's address field.

class BrowserKeys : public KeyDesk {
 public:
  BrowserKeys() : browser(world().browser("Safari", "com.apple.Safari")) {
    browser.app.setVariants({.activation = sim::SyntheticActivation::honoured});
    browser.app.setFocusWrite({sim::FocusWrite::Effect::staysInApp});
    browser.pageField.focus();
    editor.activate();
  }

  std::string pressIn(Json arguments) {
    arguments["pid"] = browser.app.pid();
    try {
      return driver.call("press_key", arguments).at("content").at(0).at("text").get<std::string>();
    } catch (const TolkaError& error) {
      return error.message;
    }
  }

  sim::Browser browser;
};

TEST_F(BrowserKeys, CommandLFocusesTheAddressFieldOnlyWithoutARow) {
  EXPECT_EQ(pressIn(keyWith("L", {"COMMAND"})), "focused the address field \"Address\" (cmd+l).");
  EXPECT_TRUE(browser.address.isFocused());
  browser.pageField.focus();
  EXPECT_EQ(pressIn(keyWith("l", {"cmd", "shift"})), kPressed) << "not the address route";
  EXPECT_TRUE(browser.pageField.isFocused());
  // An address field that does not take focus is named, and the page keeps it.
  browser.address.inject(Fault::ignored({Call::setAttributeValue, "AXFocused"}));
  EXPECT_EQ(pressIn(keyWith("l", {"cmd"})), "the address field \"Address\" did not take focus.");
  EXPECT_TRUE(browser.pageField.isFocused());
}

}  // namespace
}  // namespace tolka
