// The social network's login dialog: its dim hides what the game shows behind it, and while
// busy a card sized to its content shows a spinner that turns in unscaled time.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"
#include "engine/time/time.h"
#include "harness/harness.h"
#include "sdk/facebook/dialogs.h"

namespace {

namespace fb = sdk::facebook::detail;

class LoginDialogLook : public ::testing::Test {
 protected:
  static harness::Harness::Options Options() {
    harness::Harness::Options o;
    o.args = {"--width", "540", "--height", "960"};
    return o;
  }
  LoginDialogLook() : h(Options()) {}
  ~LoginDialogLook() override { fb::CloseLoginDialog(); }
  eng::GameObject* Root() { return eng::CurrentScene().Find("SocialLoginDialog"); }
  eng::GameObject* Child(const char* path) {
    eng::Transform* t = Root()->transform.Find(path);
    return t ? t->gameObject() : nullptr;
  }
  int BrightestDot(eng::GameObject* spinner) {
    std::vector<float> a;
    for (eng::Transform* d : spinner->transform.children()) a.push_back(d->gameObject()->GetComponent<eng::Image>()->color.a);
    return int(std::max_element(a.begin(), a.end()) - a.begin());
  }
  harness::Harness h;
};

TEST_F(LoginDialogLook, TheDimCoversTheScreenDarklyEnoughToHideTheCardBehind) {
  fb::ShowLoginDialog({{"1", "Ann"}}, {});
  h.Frame();
  ASSERT_NE(Root(), nullptr);
  eng::GameObject* dim = Child("Dim");
  ASSERT_NE(dim, nullptr);
  const glm::vec4 r = dim->GetComponent<eng::RectTransform>()->rect();
  const glm::vec4 screen = Root()->GetComponent<eng::RectTransform>()->rect();
  EXPECT_LE(r.x, screen.x + 0.5f);
  EXPECT_LE(r.y, screen.y + 0.5f);
  EXPECT_GE(r.z, screen.z - 0.5f);
  EXPECT_GE(r.w, screen.w - 0.5f);
  // A title in white behind a dim of alpha a keeps (1 - a) of its contrast: at 0.93 a white
  // title on a dark ribbon reads at under 1.15 : 1.
  EXPECT_GE(dim->GetComponent<eng::Image>()->color.a, 0.9f);
}

TEST_F(LoginDialogLook, WhileBusyASmallCardShowsATurningSpinnerAndItsText) {
  fb::ShowLoginDialog({{"1", "Ann"}}, {});
  h.Frame();
  eng::GameObject* form = Child("Card");
  ASSERT_NE(form, nullptr);
  const float formH = form->GetComponent<eng::RectTransform>()->rect().w;
  fb::SetLoginDialogBusy("Logging in\u2026");
  h.Frame();
  EXPECT_FALSE(form->activeInHierarchy()) << "the form's large card goes away";
  eng::GameObject* busy = Child("Busy");
  ASSERT_NE(busy, nullptr);
  ASSERT_TRUE(busy->activeInHierarchy());
  EXPECT_LT(busy->GetComponent<eng::RectTransform>()->rect().w, 0.6f * formH) << "sized to its content";
  eng::Transform* msg = busy->transform.Find("Message");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->gameObject()->GetComponent<eng::Text>()->text, "Logging in\u2026");
  eng::Transform* spinnerT = busy->transform.Find("Spinner");
  ASSERT_NE(spinnerT, nullptr);
  eng::GameObject* spinner = spinnerT->gameObject();
  ASSERT_GE(spinner->transform.childCount(), 6);
  // It turns, also with the game's time stopped.
  eng::GameClock().timeScale = 0.0f;
  std::vector<int> seen;
  for (int i = 0; i < 6; ++i) {
    seen.push_back(BrightestDot(spinner));
    h.UnscaledSeconds(0.15f);
  }
  eng::GameClock().timeScale = 1.0f;
  std::sort(seen.begin(), seen.end());
  EXPECT_GE(std::unique(seen.begin(), seen.end()) - seen.begin(), 4) << "the bright dot runs round the ring";
}

}  // namespace
