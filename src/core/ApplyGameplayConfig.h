#pragma once
// Applies the tuning record once when the scene starts: world gravity, the mass and drag of the
// cube, bomb and heart templates (so every body made afterwards has them), the shared physics
// material of launchable bodies, and the launcher's push strengths.
#include "core/GameplayConfig.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"

class DorvGun;

class ApplyGameplayConfig : public eng::Component {
 public:
  GameplayConfig gameplayConfig;
  eng::PrefabPtr objPrefabCube, objPrefabBomb, objPrefabHeart;
  DorvGun* dorvGun = nullptr;
  eng::PhysicMaterialPtr physicMaterial;

  void Start() override { Apply(); }
  void Apply();
};
