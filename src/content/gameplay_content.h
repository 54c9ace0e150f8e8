#pragma once
// The gameplay side of the scene "main": the templates of launchable bodies, effects, floating
// texts and fly items, the cube palette, and the data assets (tuning record, ready-made
// boards) read from assets/ with built-in copies as a fallback.
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "core/GameplayConfig.h"
#include "core/MapDefault.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/scene/scene.h"

namespace content {

// Physics layers: launchable bodies (cubes, bombs, hearts) and the lane (floor, walls). The
// sensors see only the first.
constexpr int kLayerBodies = 8;
constexpr int kLayerLane = 9;
constexpr uint32_t kMaskBodies = 1u << kLayerBodies;

struct GameplayTemplates {
  eng::PrefabPtr cube, bomb, heart;
  eng::PrefabPtr mergeEffect, bombEffect, bombAppearEffect, heartMergeEffect, comboEffect;
  eng::PrefabPtr flyScore, flyItemBomb, flyItemHeart;
  eng::PhysicMaterialPtr bodyMaterial;  // shared by the colliders of every launchable body
  std::vector<eng::MaterialPtr> cubeMaterials;  // one per power of two, repeating
  std::vector<glm::vec3> trailColors;
};

// Fresh templates (each scene load gets its own, so tuning never leaks between loads).
GameplayTemplates MakeGameplayTemplates();

// The data assets. A missing or unreadable file is logged and the built-in copy is used.
GameplayConfig LoadGameplayConfig();
MapDefault LoadReadyMadeBoards();
// The built-in copies (also what the shipped asset files hold).
const char* BuiltInGameplayConfig();
const char* BuiltInBoards();
// Reads assets/<name> from the source tree or next to the executable; empty when not found.
std::string ReadAsset(const std::string& name);

}  // namespace content
