// Finding the menu-bar item whose shortcut a chord is, on a simulated app whose menus hold shortcuts as
// applications report them: characters of either case, modifier masks of several number types or none,
// keys given only by their virtual key code and glyph, disabled items, duplicates.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "accessibility/ax_calls.h"
#include "accessibility/sim_desktop.h"
#include "actions/driver.h"

namespace tolka {
namespace {

using sim::Node;

class ShortcutMenus : public SimDesktop {
 public:
  ShortcutMenus() {
    app = world().app("Pages", "com.apple.iWork.Pages");
    app.window("Report", {100, 100, 600, 400});
    Node bar = app.menuBar();
    Node file = bar.menuBarItem("File").menu();
    file.menuItem("Open\u2026", "O").remove("AXMenuItemCmdModifiers");
    file.menuItem("Save", "S", 0);
    file.menuItem("Save As\u2026", "s", 1);
    file.menuItem("Merge", "M", 0);
    Node print = file.menuItem("Print", "P", 0);
    print.setEnabled(false);
    print.submenu().menuItem("Print Now", "P", 0);
    file.menuItem("Revert", "R", 1).setEnabled(false);
    file.menuItem("Duplicate", "D", 0).set("AXEnabled", std::int64_t{0});
    file.menuItem("Export", "E", 0).set("AXMenuItemCmdModifiers", 2.0);
    file.menuItem("Share", "H", 0).set("AXEnabled", "yes");
    edit = bar.menuBarItem("Edit").menu();
    Node find = edit.menuItem("Find");
    find.submenu().menuItem("Find\u2026", "F", 0);
    Node view = bar.menuBarItem("View").menu();
    view.menuItem("Enter Full Screen", "F", 4);
    view.menuItem("Hide Toolbar", "T", 0).set("AXMenuItemCmdModifiers", "2");
    // A key without a character: its virtual key code (15: R) and the glyph drawn for it.
    Node reload = view.menuItem("Reload");
    reload.set("AXMenuItemCmdVirtualKey", std::int64_t{15});
    reload.set("AXMenuItemCmdGlyph", std::int64_t{111});
    view.menuItem("Zoom In", "+", 0);
    Node window = bar.menuBarItem("Window").menu();
    window.menuItem("Minimize", "M", 0);
  }

  std::string found(const std::string& key, std::int64_t mask) {
    const std::optional<Driver::FoundItem> item = Driver::shortcutItem(appElement(app.pid()), key, mask);
    return item ? item->path : "none";
  }

  sim::App app;
  Node edit;
};

struct Lookup {
  const char* name;
  std::string key;
  std::int64_t mask;
  std::string path;
  std::function<void(ShortcutMenus&)> stage = {};
};

void PrintTo(const Lookup& l, std::ostream* os) { *os << l.name; }

class ShortcutLookups : public ShortcutMenus, public ::testing::WithParamInterface<Lookup> {};

TEST_P(ShortcutLookups, FindTheItemThatCarriesTheChord) {
  const Lookup& l = GetParam();
  if (l.stage) l.stage(*this);
  EXPECT_EQ(found(l.key, l.mask), l.path);
}

const Lookup kLookups[] = {
    {"command alone", "s", 0, "File > Save"},
    {"the key's case does not matter", "S", 0, "File > Save"},
    {"nor the item's", "s", 1, "File > Save As\u2026"},
    {"a mask no item has", "s", 2, "none"},
    {"control", "f", 4, "View > Enter Full Screen"},
    {"inside a submenu", "f", 0, "Edit > Find > Find\u2026"},
    {"a mask given as a double", "e", 2, "File > Export"},
    {"a mask that is no number counts as none", "t", 0, "View > Hide Toolbar"},
    {"no mask at all counts as none", "o", 0, "File > Open\u2026"},
    {"nor as shift", "o", 1, "none"},
    {"a character that is no letter", "+", 0, "View > Zoom In"},
    {"an item with only a virtual key", "r", 0, "none"},
    {"no item has the key", "b", 0, "none"},
    {"a disabled match gives way to its submenu's", "p", 0, "File > Print > Print Now"},
    {"a disabled match without a submenu", "r", 1, "none"},
    {"disabled as the number 0", "d", 0, "none"},
    {"an enabled state that is no Boolean counts as enabled", "h", 0, "File > Share"},
    {"two items: the later menu's", "m", 0, "Window > Minimize"},
    {"a menu that cannot be read is passed over", "f", 0, "none",
     [](ShortcutMenus& m) {
       m.edit.inject(sim::Fault::error(platform::kAXErrorCannotComplete, {sim::Call::copyMultipleAttributeValues}));
     }},
    {"no menu bar", "s", 0, "none", [](ShortcutMenus& m) { m.app.node().remove("AXMenuBar"); }},
};

INSTANTIATE_TEST_SUITE_P(Keys, ShortcutLookups, ::testing::ValuesIn(kLookups));

// The search gives up 1.5 s after it started: the first menu, searched last, is reached in time when
// the app answers quickly, and not when it is slow.
TEST_F(ShortcutMenus, TheSearchEndsAfterOneAndAHalfSeconds) {
  app.setLatency(0.02);
  const double quick = now();
  EXPECT_EQ(found("o", 0), "File > Open\u2026");
  EXPECT_LT(now() - quick, 1.5);
  app.setLatency(0.1);
  const double slow = now();
  EXPECT_EQ(found("o", 0), "none");
  EXPECT_GE(now() - slow, 1.5);
  EXPECT_LT(now() - slow, 1.5 + 0.2);
}

}  // namespace
}  // namespace tolka
