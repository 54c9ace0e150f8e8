#pragma once
// The component of every launchable body in the lane: numbered cubes (tag "dorv") and the bomb
// and heart items (tags "bomb", "heart"). For a numbered cube it holds the value and shows it
// (material, trail colour, face labels); for every body it runs the contact rules: a merge of
// two equal cubes, a bomb hit, a heart merge, or a landing on top of another cube. Merge
// results and new cubes are made by the launcher (DorvGun); this component only removes
// bodies itself on a bomb hit.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/scene/scene.h"

class DorvCube : public eng::Component {
 public:
  static constexpr const char* kTagDorv = "dorv";
  static constexpr const char* kTagBomb = "bomb";
  static constexpr const char* kTagHeart = "heart";
  // A body more than this far above the one it touches has landed on it (cubes are 1 unit).
  static constexpr float kLandingHeight = 1.0f;
  // Two bodies that merged less than this long ago (game time) take part in no other merge.
  static constexpr float kMergeCooldown = 0.5f;

  int64_t initValue = 0;                 // applied at start when non-zero
  std::vector<eng::TextMesh*> listText;  // the face labels (children; found by name at creation)
  eng::GameObject* trail = nullptr;      // child "trail" with a TrailRenderer
  int32_t minRandom = 1;                 // smallest exponent of a random value
  int64_t currentValue = 2;
  float lastTimeMerge = 0.0f;
  bool isTweening = false;  // carried by a merge result's jump rather than by physics alone
  eng::Rigidbody* rg = nullptr;

  void Awake() override;  // finds the labels ("label*") and the trail child
  void Start() override;
  void OnCollisionEnter(const eng::Collision& collision) override;

  // Gives the body its value and looks; 0 draws a random value for a cube on the launcher.
  // Bombs and hearts are left untouched.
  void SetupValue(int64_t value, bool trailEnable);
  // Asks the launcher to replace this body and `dorv` by one cube of twice this value.
  void Merge(DorvCube* dorv, bool isHeart);
  void StartRotateRandom();
  void RotateRandom();  // StartRotateRandom 0.1 s of game time later
  void UpdateViewValue();
  void ChangeCubeColor(int index, bool updateTrailColor);

  bool isDorv() const;
  bool isBomb() const;
  bool isHeart() const;
  // The label text of a value: all digits up to 9000, whole thousands with "k" above.
  static std::string LabelText(int64_t value);
  // log2 of a power of two (the exponent k of 2^k); 0 for values below 2.
  static int Exponent(int64_t value);

 private:
  void StopFalling();  // landing: no downward velocity, no jump any more
};
