#pragma once
// A headless scene "main" for gameplay tests: loaded, past the board restore, and emptied of
// the ready-made board's cubes so each test lays out exactly the bodies it needs.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/content.h"
#include "core/DorvCube.h"
#include "core/DorvGun.h"
#include "core/ScoreManager.h"
#include "engine/gui/gui.h"
#include "engine/physics/physics.h"
#include "harness/harness.h"
#include "harness/main_scene.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"

namespace coretest {

inline void RegisterOnce() { harness::RegisterGameScenes(); }

// The scene "main" without the screen layer (the launcher reads the pointer itself).
class MainScene : public harness::MainSceneTest {
 protected:
  void SetUp() override { Boot(harness::Harness::Options{}); }

  void Boot(harness::Harness::Options o, bool clearBoard = true) {
    BootMain({std::move(o)});
    h->Seconds(0.7f);  // the board restore runs at 0.5 s
    gun = DorvGun::instance;
    ASSERT_NE(gun, nullptr);
    if (clearBoard) ClearBoard();
  }

  eng::Scene& scene() { return h->scene(); }

  // Removes every body on the board (not the one on the launcher) and lets the removal happen.
  void ClearBoard() {
    for (DorvCube* c : scene().FindObjectsOfType<DorvCube>())
      if (!c->gameObject()->transform.parent()) scene().Destroy(c->gameObject());
    h->Frame();
  }

  DorvCube* Place(const eng::PrefabPtr& prefab, glm::vec3 pos, int64_t value = 0) {
    eng::GameObject* o = scene().Instantiate(*prefab, pos, glm::quat(1, 0, 0, 0), nullptr);
    auto* c = o->GetComponent<DorvCube>();
    if (value) c->SetupValue(value, false);
    return c;
  }
  DorvCube* PlaceCube(int64_t value, glm::vec3 pos) { return Place(gun->prefab_dorv, pos, value); }

  // Bodies on the board (parentless, not leaving), optionally of one tag.
  std::vector<DorvCube*> Board(const std::string& tag = "") {
    std::vector<DorvCube*> out;
    for (DorvCube* c : scene().FindObjectsOfType<DorvCube>()) {
      eng::GameObject* o = c->gameObject();
      if (o->transform.parent() || o->isPendingDestroy()) continue;
      if (!tag.empty() && o->tag != tag) continue;
      out.push_back(c);
    }
    return out;
  }
  std::vector<DorvCube*> CubesOf(int64_t value) {
    std::vector<DorvCube*> out;
    for (DorvCube* c : Board(DorvCube::kTagDorv))
      if (c->currentValue == value) out.push_back(c);
    return out;
  }

  // Runs both bodies' contact handlers, `first` first, as a physics step reports a new contact.
  static void Touch(DorvCube* first, DorvCube* second) {
    eng::Collision a;
    a.gameObject = second->gameObject();
    a.rigidbody = second->gameObject()->GetComponent<eng::Rigidbody>();
    a.collider = second->gameObject()->GetComponent<eng::BoxCollider>();
    first->OnCollisionEnter(a);
    eng::Collision b;
    b.gameObject = first->gameObject();
    b.rigidbody = first->gameObject()->GetComponent<eng::Rigidbody>();
    b.collider = first->gameObject()->GetComponent<eng::BoxCollider>();
    second->OnCollisionEnter(b);
  }

  int64_t Score() { return ScoreManager::instance ? ScoreManager::instance->currentScore : -1; }
  ManagerUI* ui() { return ManagerUI::instance; }
  bool LoseShown() { return ui() && ui()->popupManager && ui()->popupManager->IsShown(ScreenType::lose); }

  std::unique_ptr<harness::Harness>& h = app_;
  DorvGun* gun = nullptr;
};

}  // namespace coretest
