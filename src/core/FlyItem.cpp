// Fly item: pop, fly to the matching counter, credit the item on arrival.
#include "core/FlyItem.h"
#include "core/Counter.h"

#include "core/GameData.h"
#include "core/ScreenNotifications.h"
#include "engine/gui/gui.h"
#include "engine/tween/tween.h"
#include "engine/base/trace.h"

// Shrinks the picture into place, flies it to its counter and then credits the item through
// UpdateItemData. The steps are chained by completion callbacks, and each holds a Ref, so a
// picture removed midway ends the chain without a credit. The counter is looked up only after the
// pop, and its position is read once, when the flight begins.
void FlyItem::OnEnable() {
  eng::Transform& t = transform();
  t.SetAsFirstSibling();
  t.SetLocalScale(glm::vec3(5.0f));
  eng::Ref<FlyItem> self(this);
  eng::tween::Scale(t, glm::vec3(1.0f), 0.8f).OnComplete([self] {
    FlyItem* me = self.get();
    if (!me) return;
    eng::Transform* target = nullptr;
    if (ScreenNotifications* screen = ScreenNotifications::Current()) target = screen->ItemCounter(me->type);
    if (!target) {
      // Nowhere to fly to: credit where we are rather than lose the item.
      me->UpdateItemData();
      return;
    }
    eng::tween::Move(me->transform(), target->position(), 1.0f)
        .SetEase(eng::Ease::InBack)
        .OnComplete([self] {
          if (FlyItem* m = self.get()) m->UpdateItemData();
        });
  });
}

// The stock is written before the counter text is refreshed.
void FlyItem::UpdateItemData() {
  if (type == PopupItemType::heart) {
    GameData::heart(counter::Next(GameData::heart()));
    eng::trace::Event("item_credited", {{"item", "heart"}, {"count", GameData::heart()}});
    if (ScreenNotifications* s = ScreenNotifications::Current()) s->UpdateTextHeart();
  } else {
    GameData::bomb(counter::Next(GameData::bomb()));
    eng::trace::Event("item_credited", {{"item", "bomb"}, {"count", GameData::bomb()}});
    if (ScreenNotifications* s = ScreenNotifications::Current()) s->UpdateTextBomb();
  }
  // Hidden at once, while the object itself stays for another 0.2 s.
  if (auto* img = gameObject()->GetComponent<eng::Image>()) img->SetEnabled(false);
  gameObject()->scene().Destroy(gameObject(), 0.2f);
}
