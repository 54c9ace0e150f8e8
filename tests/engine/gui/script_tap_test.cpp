// A script's `button NAME` taps the button where it is on screen, as a player would: it clicks
// a free button, but not one covered by a popup's dimmed background, even while the background
// is still fading in.
#include "engine/app/script.h"
#include "gui_fixture.h"

namespace guitest {
namespace {

class ScriptTapTest : public GuiTest {
 protected:
  void Script(const std::string& text) {
    std::vector<std::string> errors;
    eng::InstallScriptEvents(h.app(), eng::ParseScript(text, errors));
    ASSERT_TRUE(errors.empty());
  }
};

TEST_F(ScriptTapTest, ClicksAFreeButtonOnTheReleaseAFrameLater) {
  int clicks = 0;
  ButtonAt("btnFree", {0, 0}, {300, 120})->AddListener([&clicks] { ++clicks; });
  Script("at 0.05 button btnFree\n");
  h.Seconds(0.05f);
  EXPECT_EQ(clicks, 0) << "pressed, not yet released";
  h.Frame();
  EXPECT_EQ(clicks, 1);
  h.Frames(5);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ScriptTapTest, AButtonUnderAPopupOrItsFadingBackgroundIsNotClicked) {
  struct Case {
    const char* name;
    float dimAlpha;   // the background's alpha when the tap comes (0: the fade has just begun)
    bool withPanel;   // the popup's panel itself lies over the button
  };
  int n = 0;
  for (const Case& c : {Case{"dim background", 0.6f, false}, Case{"background fading in", 0.0f, false},
                        Case{"popup panel", 0.6f, true}}) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(n++);
    int under = 0, popupTaps = 0;
    eng::Button* b = ButtonAt("btnUnder" + id, {0, 0}, {300, 120});
    b->AddListener([&under] { ++under; });
    // A full-screen dim later in the tree (so over the button), raycast target, as popups have.
    eng::GameObject* dim = Widget("dim" + id, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    auto* img = dim->AddComponent<eng::Image>();
    img->color = {0, 0, 0, c.dimAlpha};
    dim->AddComponent<eng::Button>()->AddListener([&popupTaps] { ++popupTaps; });
    if (c.withPanel) Box("panel" + id, {0, 0}, {600, 400}, dim);
    Script(std::string("at ") + std::to_string(eng::GameClock().unscaledTime + 0.05f) + " button btnUnder" + id + "\n");
    h.Seconds(0.2f);
    EXPECT_EQ(under, 0) << "the covered button is found but not clicked";
    EXPECT_EQ(popupTaps, 1) << "the tap lands on what covers it";
    dim->SetActive(false);
    b->gameObject()->SetActive(false);
  }
}

}  // namespace
}  // namespace guitest
