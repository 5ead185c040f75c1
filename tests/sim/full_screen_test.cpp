// Full-screen windows: the animation before the attribute turns, the window's own space, and which space
// the display shows as applications take turns in front.
#include "sim_fixture.h"

namespace tolka::sim {
namespace {

// Three windows of two applications start together on the desktop, so a test can tell the
// full-screen window's own space from the desktop by which of them are on screen.
class SimFullScreen : public SimFixture {
 protected:
  // An attribute that cannot be read fails the test, and a value that holds no bool counts as
  // false.
  bool fullScreen(const Node& window) {
    AXAny value;
    EXPECT_EQ(read(window.element(), "AXFullScreen", &value), platform::kAXErrorSuccess);
    return value.get<bool>() && *value.get<bool>();
  }
  // Reads the list as an accessibility client does. While Doc is full screen the expected answer
  // is Doc alone, although Other is still open on the desktop.
  std::vector<std::string> windowTitles(const App& app) {
    std::vector<std::string> titles;
    for (const Element& window : readElements(app.element(), "AXWindows")) {
      AXAny title;
      read(window, "AXTitle", &title);
      titles.push_back(*title.get<std::string>());
    }
    return titles;
  }
  // Past the lags of an activation.
  void settleFront() { platform::sleepFor(FrontLags{}.workspace + 0.01); }

  App seller_ = world_.app("Notes", "com.apple.Notes");
  Node shopping_ = seller_.window("Shopping", {0, 0, 300, 300});
  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node other_ = te_.window("Other", {400, 100, 500, 400});
  Node doc_ = te_.window("Doc", {200, 120, 640, 480});
};

TEST_F(SimFullScreen, TheButtonPutsTheWindowOnASpaceOfItsOwnAfterTheAnimation) {
  Node button = doc_.fullScreenButton();
  // Notes is in front at the press, so finding TextEdit there later shows that the full-screen
  // change brought it forward.
  seller_.activate();
  const double pressed = now();
  ASSERT_EQ(ax().performAction(button.element(), "AXPress"), platform::kAXErrorSuccess);
  // The attribute is read on both sides of the animation's end: 0.01 before it, then 0.02 later,
  // which is 0.01 after it.
  platform::sleepFor(kFullScreenAnimation - 0.01);
  EXPECT_FALSE(fullScreen(doc_));
  platform::sleepFor(0.02);
  EXPECT_TRUE(fullScreen(doc_));
  // The two sleeps add up to the animation plus 0.01, which leaves the press and the reads less
  // than 0.01 of their own.
  EXPECT_LT(now() - pressed, kFullScreenAnimation + 0.02);
  AXAny size;
  read(doc_.element(), "AXSize", &size);
  EXPECT_EQ(std::get<platform::Size>(size.get<platform::AXValueBox>()->payload), (platform::Size{1440, 900}));
  settleFront();
  EXPECT_EQ(world_.frontmost(), te_.pid());
  EXPECT_TRUE(doc_.isOnScreen());
  EXPECT_FALSE(other_.isOnScreen());
  EXPECT_FALSE(shopping_.isOnScreen());
  EXPECT_EQ(windowTitles(te_), std::vector<std::string>{"Doc"});

  // The seller goes back to the desktop; coming back to TextEdit shows its full-screen window again.
  seller_.requestActivation();
  settleFront();
  EXPECT_FALSE(doc_.isOnScreen());
  EXPECT_TRUE(other_.isOnScreen());
  EXPECT_TRUE(shopping_.isOnScreen());
  te_.requestActivation();
  settleFront();
  EXPECT_TRUE(doc_.isOnScreen());
  EXPECT_FALSE(shopping_.isOnScreen());
}

TEST_F(SimFullScreen, WritingTheAttributeTakesTheWindowBackToWhereItWas) {
  doc_.setFullScreen(true);
  ASSERT_TRUE(fullScreen(doc_));
  ASSERT_EQ(ax().setAttributeValue(doc_.element(), "AXFullScreen", false), platform::kAXErrorSuccess);
  // The write is accepted at once, but the attribute keeps its old value until the animation is
  // over.
  EXPECT_TRUE(fullScreen(doc_));
  platform::sleepFor(kFullScreenAnimation + 0.01);
  EXPECT_FALSE(fullScreen(doc_));
  AXAny position;
  read(doc_.element(), "AXPosition", &position);
  // This is the origin doc_ was created with, so the frame from before full screen has to be kept
  // meanwhile.
  EXPECT_EQ(std::get<platform::Point>(position.get<platform::AXValueBox>()->payload), (platform::Point{200, 120}));
  EXPECT_TRUE(doc_.isOnScreen());
  EXPECT_TRUE(other_.isOnScreen());
  EXPECT_TRUE(shopping_.isOnScreen());

  // Dialogs have no full screen.
  Node alert = te_.dialog("Alert", {300, 300, 200, 100});
  AXAny value;
  EXPECT_EQ(read(alert.element(), "AXFullScreen", &value), platform::kAXErrorAttributeUnsupported);
}

}  // namespace
}  // namespace tolka::sim
