#pragma once
// Three tuning integers kept for the whole run: the one instance survives scene loads, and a
// copy made by a later scene load removes itself. Nothing in the game reads them yet.
#include <cstdint>

#include "engine/scene/scene.h"

class ConfigValues : public eng::Component {
 public:
  static ConfigValues* instance;
  int32_t timeToShowHeartAd = 180;
  int32_t timeToFreeHeart = 900;
  int32_t getWinCoinX = 3;

  void Awake() override;
  void OnDestroy() override;

  int32_t GetWinCoinX() const { return getWinCoinX; }
  int32_t GetTimeToFreeHeart() const { return timeToFreeHeart; }
  float GetTimeToShowHeartAd() const { return float(timeToShowHeartAd); }
  void SetWinCoinX(int32_t v) { getWinCoinX = v; }
  void SetTimeToFreeHeart(int32_t v) { timeToFreeHeart = v; }
  void SetTimeToShowHeartAd(int32_t v) { timeToShowHeartAd = v; }
};
