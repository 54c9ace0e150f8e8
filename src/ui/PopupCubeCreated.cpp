// Cube-created popup behaviour.
#include "ui/PopupCubeCreated.h"

#include <bit>

#include "ads/AdsManager.h"
#include "core/DorvGun.h"
#include "core/PopupItemType.h"
#include "engine/base/random.h"
#include "engine/time/time.h"
#include "services/FirebaseEventManager.h"
#include "ui/ManagerUI.h"

namespace ev = analytics_events;

// Each activation draws a new reward before the player can tap. Within this class only Get and No
// thanks lift the zero time scale, so another way of closing the popup has to restore it too.
void PopupCubeCreated::OnEnable() {
  UpdateReward();
  if (auto* fe = FirebaseEventManager::instance()) fe->LogEvent(ev::ad_video_impression, ev::ad_video_position, ev::popup_cube_created);
  eng::time::SetScale(0.0f, "the cube-created popup");
}

// The limit itself is still written in full: 9000 gives "9000", 9001 gives "9k". The division
// drops the remainder and does not round.
std::string PopupCubeCreated::FormatValue(int64_t value) {
  if (value > 9000) return std::to_string(value / 1000) + "k";
  return std::to_string(value);
}

void PopupCubeCreated::SetValue(int64_t value) {
  if (txtScore) txtScore->text = FormatValue(value);
  // The board colours a cube of 2^k with colour step k modulo the number of steps.
  DorvGun* gun = DorvGun::instance;
  // An empty material list would make the modulo below divide by zero, and a value of 0 would give
  // k = -1.
  if (imgCube && gun && !gun->dorvMaterials.empty() && value > 0) {
    // The index of the highest set bit: 1024 has bit width 11, so k = 10, and with 6 materials the
    // tile takes number 4.
    const int k = std::bit_width(uint64_t(value)) - 1;
    if (const eng::MaterialPtr& m = gun->dorvMaterials[size_t(k) % gun->dorvMaterials.size()])
      imgCube->color = glm::vec4(glm::vec3(m->color), 1.0f);
  }
}

void PopupCubeCreated::UpdateReward() {
  const int draw = eng::GameRandom().Range(1, 9);  // 1..8
  // The sprite is the only record of the draw; OnGetTapped reads it back to decide what to grant.
  // Draws 1 to 4 give a heart, 5 to 8 a bomb.
  if (imgReward) imgReward->sprite = draw >= 5 ? imageBomb : imageHeart;
}

void PopupCubeCreated::OnGetTapped() {
  // Restored before the video is requested, so game time does not stay stopped if no reward ever
  // comes.
  eng::time::SetScale(1.0f);
  eng::Ref<PopupCubeCreated> self(this);
  AdsManager::instance()->ShowVideo(
      [] {
        if (auto* fe = FirebaseEventManager::instance()) fe->LogEvent(ev::ad_video_show, ev::ad_video_position, ev::popup_cube_created);
      },
      nullptr,
      [self] {
        if (!self) return;  // the popup went with its scene
        if (auto* fe = FirebaseEventManager::instance())
          fe->LogEvent(ev::ad_video_reward, ev::ad_video_position, ev::popup_cube_created, ev::ad_video_rewardType,
                       ev::popup_cube_created_get_reward);
        // Without a reward image the grant falls back to a bomb.
        const bool heart = self->imgReward && self->imgReward->sprite == self->imageHeart;
        if (ManagerUI::instance) ManagerUI::instance->OnGetItem(heart ? PopupItemType::heart : PopupItemType::bomb);
        // Shares the closing path of No thanks; setting the scale to 1 a second time changes
        // nothing.
        self->OnNoThanksTapped();
      });
}

void PopupCubeCreated::OnNoThanksTapped() {
  eng::time::SetScale(1.0f);
  if (ManagerUI::instance) ManagerUI::instance->OnCubeCreatedHide();
}
