// The binary's demo desktop: the applications and windows it promises, reachable through the seam.
#include "platform/sim/demo_desktop.h"

#include "base/json.h"
#include "platform/launch.h"
#include "platform/window_server.h"
#include "platform/workspace.h"
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

// Builds the demo desktop anew for each test and inspects it through the platform interfaces, as a
// client would. A test finds an app's pid by its bundle id, makes an accessibility element from
// the pid, and walks down from there with read(), elements() and find(). The order of the members
// matters: the process state is reset first, then time is set up, and then the world is built.
// Teardown drops the world before the process state is reset.
class SimDemoDesktop : public ::testing::Test {
 protected:
  ~SimDemoDesktop() override {
    // The world has to go while the process state it was built on is still in place. Left to its
    // own destructor it would outlive this body, and so the reset below.
    world_.reset();
    resetProcessState();
  }

  static std::string string(const AXAny& value) {
    // A value that isn't a string becomes "", so a comparison in a test fails with a message
    // instead of dereferencing null.
    const auto* s = value.get<std::string>();
    return s ? *s : "";
  }
  AXAny read(const Element& element, const std::string& name) {
    AXAny out;
    // A failed read is recorded without stopping the test, and the caller gets the value as the
    // call left it. Callers that dereference the result therefore count on the attribute being
    // there.
    EXPECT_EQ(platform::axBackend().copyAttributeValue(element, name, out), platform::kAXErrorSuccess) << name;
    return out;
  }
  std::vector<Element> elements(const Element& element, const std::string& name) {
    std::vector<Element> out;
    const AXAny list = read(element, name);
    // The attribute must be an array whose items are all elements, as AXChildren and AXWindows
    // are; neither pointer is checked.
    for (const AXAny& item : *list.get<AXAny::Array>()) out.push_back(*item.get<Element>());
    return out;
  }
  // Every element under `root` (depth first) with this role.
  std::vector<Element> find(const Element& root, const std::string& role) {
    std::vector<Element> found;
    for (const Element& child : elements(root, "AXChildren")) {
      // A child is added before its own descendants, and a match doesn't stop the descent. The
      // results thus follow the order of the tree, which lets the Chromium test take fields[0] as
      // the address field. The root itself is not tested.
      if (string(read(child, "AXRole")) == role) found.push_back(child);
      for (const Element& deeper : find(child, role)) found.push_back(deeper);
    }
    return found;
  }
  pid_t pidOf(const std::string& bundleId) {
    for (const auto& app : platform::workspace().runningApplications()) {
      if (app.bundleIdentifier == bundleId) return app.processIdentifier;
    }
    // 0 stands for an app that isn't running; the Preview test relies on it before the launch.
    return 0;
  }

  // First, so that the desktop below starts on a fresh process.
  const bool fresh_ = (resetProcessState(), true);
  // Declared before world_, so it is already in place when makeDemoDesktop() runs and is destroyed
  // after the world.
  platform::VirtualTime time_;
  std::unique_ptr<World> world_ = makeDemoDesktop();
};

TEST_F(SimDemoDesktop, ListsTheApplicationsWithNotesInFront) {
  for (const char* id : {"com.apple.finder", "com.apple.TextEdit", "org.chromium.Chromium", "org.libreoffice.script",
                         "com.apple.Notes"}) {
    EXPECT_GT(pidOf(id), 0) << id;
  }
  const auto front = platform::workspace().frontmostApplication();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->bundleIdentifier, "com.apple.Notes");
  // Behind the status items, the menu bar and the Dock, the first normal window is Notes'.
  const auto onScreen = *platform::windowServer().copyWindowInfo(17, 0);
  for (const auto& entry : onScreen) {
    // The list runs from front to back, so the first entry on layer 0 is the frontmost normal
    // window. The break keeps the windows behind it, which belong to other apps, out of the check.
    if (entry["kCGWindowLayer"] != 0) continue;
    EXPECT_EQ(entry["kCGWindowOwnerPID"], pidOf("com.apple.Notes"));
    break;
  }
}

TEST_F(SimDemoDesktop, TextEditHasItsDocumentWindowAndMenus) {
  const Element app = platform::axBackend().createApplication(pidOf("com.apple.TextEdit"));
  const auto windows = elements(app, "AXWindows");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(string(read(windows[0], "AXTitle")), "Untitled");
  EXPECT_EQ(find(windows[0], "AXToolbar").size(), 1u);
  EXPECT_EQ(find(windows[0], "AXTextArea").size(), 1u);
  std::vector<std::string> titles;
  for (const Element& item : elements(*read(app, "AXMenuBar").get<Element>(), "AXChildren")) {
    titles.push_back(string(read(item, "AXTitle")));
  }
  // Looks for each title anywhere in the menu bar, so further menus or another order don't fail
  // the test.
  for (const char* title : {"File", "Edit", "Format", "Window"}) {
    EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
  }
}

TEST_F(SimDemoDesktop, ChromiumShowsAFormInItsWebAreaOnceAskedForWebContent) {
  const Element app = platform::axBackend().createApplication(pidOf("org.chromium.Chromium"));
  const Element window = elements(app, "AXWindows").at(0);
  EXPECT_EQ(find(window, "AXTextField").size(), 1u) << "only the address field before web content is on";
  // The switch is set on the application element, not on the window. Before it the window shows
  // one text field; after it the two fields of the form join in, for a total of 3.
  ASSERT_EQ(platform::axBackend().setAttributeValue(app, "AXManualAccessibility", true), platform::kAXErrorSuccess);
  // The tree is walked again because the earlier result was a list made before the web content
  // appeared.
  const auto fields = find(window, "AXTextField");
  ASSERT_EQ(fields.size(), 3u);  // the address field and two form fields
  EXPECT_EQ(string(read(fields[0], "AXDescription")), "Address and search bar");
  const auto webAreas = find(window, "AXWebArea");
  ASSERT_EQ(webAreas.size(), 1u);
  EXPECT_EQ(find(webAreas[0], "AXTextField").size(), 2u);
  EXPECT_EQ(find(webAreas[0], "AXButton").size(), 1u);
}

TEST_F(SimDemoDesktop, CalcHasItsWorkbookWindow) {
  const Element app = platform::axBackend().createApplication(pidOf("org.libreoffice.script"));
  EXPECT_EQ(string(read(elements(app, "AXWindows").at(0), "AXTitle")), "Budget.ods - LibreOffice Calc");
}

// Follows an open from start to end: Preview isn't running, launch services name its bundle for
// the file, and opening the file there starts the app with a window for it.
TEST_F(SimDemoDesktop, PreviewIsInstalledAndOpensTheInvoice) {
  EXPECT_EQ(pidOf("com.apple.Preview"), 0);
  const std::string invoice = "/Users/seller/Documents/Invoice.pdf";
  const auto bundle = platform::launchServices().URLForApplicationToOpenURL(invoice);
  ASSERT_EQ(bundle, "/Applications/Preview.app");
  // Starts at zero, so the wait below holds until the completion callback signals. Looking up the
  // pid earlier could still find no running Preview.
  platform::Semaphore opened(0);
  platform::launchServices().openURLs({invoice}, *bundle, {false, false, false},
                                      [&](const auto&, const auto&) { opened.signal(); });
  opened.wait(std::nullopt);
  const Element app = platform::axBackend().createApplication(pidOf("com.apple.Preview"));
  const auto windows = elements(app, "AXWindows");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(string(read(windows[0], "AXTitle")), "Invoice.pdf");
  const auto text = find(windows[0], "AXTextArea");
  ASSERT_EQ(text.size(), 1u);
  // Compares the first 12 characters, the exact length of "Invoice 1042", and leaves the rest of
  // the page free to change.
  EXPECT_EQ(string(read(text[0], "AXValue")).substr(0, 12), "Invoice 1042");
  EXPECT_EQ(elements(*read(app, "AXMenuBar").get<Element>(), "AXChildren").size(), 4u);
}

}  // namespace
}  // namespace tolka::sim
