// Tuning application at scene start.
#include "core/ApplyGameplayConfig.h"

#include "core/DorvGun.h"

// Copies one tuning record into the physics world, the templates, the shared material and the
// launcher. Each target but gravity is optional: a null one is skipped and the rest are still set.
// Later edits to gameplayConfig do nothing until Apply runs again.
void ApplyGameplayConfig::Apply() {
  const GameplayConfig& c = gameplayConfig;
  eng::GamePhysics().SetGravity({0.0f, c.physicGravityY, 0.0f});
  for (const eng::PrefabPtr& p : {objPrefabCube, objPrefabBomb, objPrefabHeart}) {
    if (!p) continue;
    p->body.mass = c.cubeMass;
    p->body.drag = c.cubeMoveDrag;
    p->body.angularDrag = c.cubeMoveAngleDrag;
  }
  if (physicMaterial) {
    physicMaterial->bounciness = c.cubeBounciness;
    physicMaterial->dynamicFriction = c.cubeDynamicFriction;
    physicMaterial->staticFriction = c.cubeStaticFriction;
  }
  if (dorvGun) {
    dorvGun->dorvJumpSpeed = c.jumpVelocity;
    dorvGun->dorvMovingSpeed = c.cubeMoveSpeed;
    dorvGun->dorvTargetJumpY = c.dorvTargetJumpY;
    dorvGun->dorvTargetJumpZ = c.dorvTargetJumpZ;
  }
}
