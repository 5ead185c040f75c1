#include "platform/sim/demo_desktop.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/calc.h"
#include "platform/sim/drags.h"
#include "platform/sim/events.h"
#include "platform/sim/hid_state.h"
#include "platform/sim/pasteboard.h"
#include "platform/sim/web_content.h"

namespace tolka::sim {

namespace {

constexpr double kUpBefore = 600;

struct MenuItem {
  const char* title;  // "-": a separator
  const char* key;
  int modifiers;  // "AXMenuItemCmdModifiers": 0 is Command alone, 1 adds Shift
  std::vector<MenuItem> submenu = {};
  Work press = {};                       // what the app does when the item is picked
  EditAction action = EditAction::none;  // what it sends to the focused control
};

// The standard Edit menu: its items act on the focused control.
std::vector<MenuItem> editMenu() {
  return {{"Undo", "Z", 0, {}, {}, EditAction::undo},
          {"Redo", "Z", 1},
          {"-", "", 0},
          {"Cut", "X", 0, {}, {}, EditAction::cut},
          {"Copy", "C", 0, {}, {}, EditAction::copy},
          {"Paste", "V", 0, {}, {}, EditAction::paste},
          {"Select All", "A", 0, {}, {}, EditAction::selectAll}};
}

void fill(Node menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& entry : items) {
    if (std::string(entry.title) == "-") {
      menu.separator();
      continue;
    }
    Node item = menu.menuItem(entry.title, entry.key, entry.modifiers);
    if (!entry.submenu.empty()) fill(item.submenu(), entry.submenu);
    if (entry.press) item.onPress(entry.press);
    if (entry.action != EditAction::none) item.sends(entry.action);
  }
}

void menus(App& app, const std::vector<std::pair<const char*, std::vector<MenuItem>>>& bar) {
  Node menuBar = app.menuBar();
  for (const auto& [title, items] : bar) fill(menuBar.menuBarItem(title).menu(), items);
}

// How the apps the agent works in take input while they stay in the background, as the AppKit and
// Chromium applications the demo stands for do: a window told it is active becomes key.
void worksInBackground(App& app) { app.setVariants({.activation = SyntheticActivation::honoured}); }

void finder(World& world) {
  App finder =
      world.app("Finder", "com.apple.finder", AppOptions().withBundlePath("/System/Library/CoreServices/Finder.app"));
  world.addSystemWindow({finder.pid(), "Finder", "", kDesktopIconLevel, {0, 0, 1440, 900}, true});
  menus(finder, {{"Apple", {}},
                 {"Finder", {{"About Finder", "", 0}, {"Empty Bin", "", 0}}},
                 {"File", {{"New Finder Window", "N", 0}, {"Close Window", "W", 0}}},
                 {"Go", {{"Documents", "O", 1}}}});
  worksInBackground(finder);
  Node window = finder.window("Documents", {60, 70, 720, 500});
  Node toolbar = window.toolbar();
  toolbar.button("Back").tooltip("See folders you viewed previously");
  toolbar.button("Forward");
  // Files the agent can drag into the folder, or up and down the list.
  dragList(window, {{"Archive", 24, DropOnRow::into}, {"Budget.ods"}, {"Letter.rtf"}, {"Invoice.pdf"}},
           {20, 90, 680, 96});
  // A long list of invoices, far more than its area shows.
  TableData invoices{{"Name", "Amount"}, {}};
  for (int number = 1001; number <= 1080; ++number) {
    invoices.rows.push_back({"Invoice " + std::to_string(number) + ".pdf", std::to_string(number % 97 * 7) + ".00"});
  }
  window.scrollArea(Bounds{0, 200, 720, 280}).table(invoices);
  // The folder's view options, a panel beside it; its box takes a value written to it.
  Node options =
      finder.window("View Options", {800, 70, 260, 220}, WindowOptions().withSubrole("AXFloatingWindow").unfocused());
  options.checkbox("Show item info").setSettable("AXValue", true);
  options.slider(64, 16, 128, 4).set("AXDescription", "Icon size");
}

void textEdit(World& world) {
  world.install({.name = "TextEdit", .bundleId = "com.apple.TextEdit", .opens = {"rtf", "txt"}});
  App textEdit = world.app("TextEdit", "com.apple.TextEdit");
  Node window = textEdit.window("Untitled", {200, 120, 640, 480});
  // Bold marks the window edited, as a change of the text's style does.
  const Work bold = [window]() mutable { window.setTitle("Untitled — Edited"); };
  menus(textEdit, {{"Apple", {}},
                   {"TextEdit", {{"About TextEdit", "", 0}, {"Quit TextEdit", "Q", 0}}},
                   {"File",
                    {{"New", "N", 0},
                     {"Open…", "O", 0},
                     {"-", "", 0},
                     {"Close", "W", 0},
                     {"Save…", "S", 0},
                     {"Duplicate", "S", 1}}},
                   {"Edit", editMenu()},
                   {"Format",
                    {{"Font", "", 0, {{"Show Fonts", "T", 0}, {"Bold", "B", 0, {}, bold}, {"Italic", "I", 0}}},
                     {"-", "", 0},
                     {"Make Plain Text", "T", 1}}},
                   {"Window", {{"Minimize", "M", 0}, {"Zoom", "", 0}}}});
  worksInBackground(textEdit);
  Node toolbar = window.toolbar();
  toolbar.button("Bold", Bounds{10, 32, 56, 24}).onPress(bold);
  toolbar.button("Italic", Bounds{70, 32, 56, 24});
  toolbar.button("Underline", Bounds{130, 32, 80, 24});
  Node text = window.scrollArea(Bounds{0, 64, 640, 416}).textArea("", Bounds{0, 64, 640, 416});
  fill(text.contextMenu(), {{"Cut", "", 0, {}, {}, EditAction::cut},
                            {"Copy", "", 0, {}, {}, EditAction::copy},
                            {"Paste", "", 0, {}, {}, EditAction::paste}});
  text.focus();
}

void chromium(World& world) {
  // A browser: it declares the "https" URL scheme.
  world.install({.name = "Chromium", .bundleId = "org.chromium.Chromium", .urlSchemes = {"https"}});
  App chromium = world.app("Chromium", "org.chromium.Chromium");
  makeChromiumFamily(chromium);
  // It works in the background as the others do, and a page's menus keep their elements from one
  // opening to the next.
  chromium.setVariants({.menus = MenuIdentity::kept, .activation = SyntheticActivation::honoured});
  menus(chromium, {{"Apple", {}},
                   {"Chromium", {{"Quit Chromium", "Q", 0}}},
                   {"File", {{"New Tab", "T", 0}, {"New Window", "N", 0}}},
                   {"Edit", editMenu()},
                   {"Window", {{"Minimize", "M", 0}}}});
  Node window = chromium.window("Order form - Chromium", {280, 90, 900, 640});
  Node toolbar = window.toolbar();
  toolbar.button("Back");
  toolbar.button("Reload");
  Node address = toolbar.textField("https://shop.example/order");
  address.set("AXDescription", "Address and search bar");
  Node page = window.webArea("Order form", Bounds{0, 80, 900, 560});
  page.staticText("Order form");
  Node form = page.group("Order", Bounds{20, 120, 860, 340});
  form.staticText("Name");
  form.textField("", "Full name");
  form.staticText("Email");
  form.textField("", "name@example.com");
  Node quantity = form.stepper(1, 1, 20);
  quantity.set("AXDescription", "Quantity");
  // A page's number field shows no arrow buttons of its own.
  for (Node arrow : quantity.children()) arrow.destroy();
  form.checkbox("Gift wrap");
  // A select: its options are the page's own, the same elements at every opening; typed letters choose.
  form.staticText("Country");
  Node country = form.popUpButton("Sweden", {"Denmark", "Finland", "Norway", "Sweden"});
  country.hostMenu(MenuHosting::keptExpanded);
  country.setPopUp({.keys = PopUpVariants::Keys::typeSelect});
  Node submit = form.button("Submit", Bounds{40, 400, 100, 28});
  page.link("Terms and conditions");
  submit.onPress([page]() mutable { page.staticText("Thank you, your order is placed."); });
}

// The budget: more months and rows than the window shows, totals by formula, a named range, three sheets.
CalcDocument budget() {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kItems[] = {"Rent",      "Power",     "Water",    "Internet", "Phone",     "Insurance",
                                       "Groceries", "Transport", "Fuel",     "Repairs",  "Postage",   "Packaging",
                                       "Software",  "Hosting",   "Fees",     "Taxes",    "Marketing", "Travel",
                                       "Training",  "Office",    "Cleaning", "Legal",    "Bank",      "Gifts",
                                       "Savings",   "Pension",   "Loan",     "Leasing",  "Storage",   "Misc"};
  CalcSheet sheet{"Budget", {{"A1", "Item"}, {"N1", "Total"}}};
  const int rows = static_cast<int>(std::size(kItems));
  for (int m = 0; m < 12; ++m) sheet.cells[std::string(1, static_cast<char>('B' + m)) + "1"] = kMonths[m];
  for (int i = 0; i < rows; ++i) {
    const std::string row = std::to_string(i + 2);
    sheet.cells["A" + row] = kItems[i];
    for (int m = 0; m < 12; ++m) {
      sheet.cells[std::string(1, static_cast<char>('B' + m)) + row] =
          i == 0 ? std::string("1200") : std::to_string(20 + (i * 37 + m * 11) % 480);
    }
    sheet.cells["N" + row] = "=SUM(B" + row + ":M" + row + ")";
  }
  const std::string last = std::to_string(rows + 1);
  const std::string total = std::to_string(rows + 2);
  sheet.cells["A" + total] = "Total";
  for (int m = 0; m < 13; ++m) {
    const std::string column(1, static_cast<char>('B' + m));
    sheet.cells[column + total] = "=SUM(" + column + "2:" + column + last + ")";
  }
  CalcSheet income{"Income",
                   {{"A1", "Source"},
                    {"B1", "Amount"},
                    {"A2", "Shop"},
                    {"B2", "5400"},
                    {"A3", "Market stall"},
                    {"B3", "1250"},
                    {"A4", "Total"},
                    {"B4", "=SUM(B2:B3)"}}};
  CalcSheet summary{
      "Summary", {{"A1", "Income"}, {"B1", "6650"}, {"A2", "Spent"}, {"B2", "4980"}, {"A3", "Left"}, {"B3", "=B1-B2"}}};
  return {"/Users/seller/Documents/Budget.ods", {sheet, income, summary}, {{"Totals", "N2:N" + last}}};
}

void calc(World& world) {
  world.install({.name = "LibreOffice", .bundleId = "org.libreoffice.script", .opens = {"ods", "csv"}});
  world.calc(budget(), CalcLayout{.x = 120, .y = 60, .columns = 10, .rows = 24}, CalcVariants{});
}

// Installed, not running: the agent can launch it with the invoice.
void preview(World& world) {
  world.install({.name = "Preview",
                 .bundleId = "com.apple.Preview",
                 .opens = {"pdf", "png", "jpg"},
                 .firstWindow = std::nullopt,
                 .windowBounds = {240, 110, 620, 760},
                 // It stays behind when asked to, as AppKit applications do unless they push forward.
                 .activation = LaunchActivation::staysBehind,
                 .setUp = [](App& preview) {
                   menus(preview, {{"Apple", {}},
                                   {"Preview", {{"Quit Preview", "Q", 0}}},
                                   {"File", {{"Open…", "O", 0}, {"Close", "W", 0}}},
                                   {"Window", {{"Minimize", "M", 0}}}});
                 }});
}

void documents(World& world) {
  world.addFile("/Users/seller/Documents/Invoice.pdf", "Invoice 1042\nTotal due: 318.00 EUR");
  world.addFile("/Users/seller/Documents/Letter.rtf", "Dear Sir or Madam,");
  world.addFile("/Users/seller/Documents/Budget.ods");
}

void notes(World& world) {
  App notes = world.app("Notes", "com.apple.Notes");
  menus(notes, {{"Apple", {}},
                {"Notes", {{"Quit Notes", "Q", 0}}},
                {"File", {{"New Note", "N", 0}}},
                {"Edit", editMenu()},
                {"Window", {{"Minimize", "M", 0}}}});
  Node window = notes.window("Notes", {420, 160, 700, 500});
  window.textArea("Shopping list\nmilk\nbread").focus();
  notes.activate();
  // The seller copied a line of the list.
  world.pasteboards().copy(notes.pid(), {{textAs(kPlainTextType, "bread"), textAs(kRichTextType, R"({\rtf1 bread})")}});
}

}  // namespace

std::unique_ptr<World> makeDemoDesktop() {
  auto world = std::make_unique<World>();
  // A server runs for days: nothing may pile up.
  world->record(false);
  // The Mac has been up a while, and the seller is not at the keyboard yet.
  world->hid().startedAt(platform::uptime() - kUpBefore);
  finder(*world);
  textEdit(*world);
  chromium(*world);
  calc(*world);
  preview(*world);
  documents(*world);
  notes(*world);
  return world;
}

}  // namespace tolka::sim
