#pragma once
// The tuning record of the lane: gravity, cube mass, drag and friction, and the launch and
// merge-jump strengths. A new record holds the shipped defaults; assets/gameplay_config.json
// overrides them.
#include <optional>
#include <string>

struct GameplayConfig {
  float cubeMoveSpeed = 800.0f;       // launcher dorvMovingSpeed
  float jumpVelocity = 380.0f;        // launcher dorvJumpSpeed
  float physicGravityY = -15.81f;     // world gravity (0, y, 0)
  float cubeDynamicFriction = 0.3f;   // shared physics material
  float cubeStaticFriction = 0.6f;
  float cubeBounciness = 0.0f;
  float cubeMass = 0.5f;              // cube, bomb and heart templates
  float cubeMoveDrag = 0.0f;
  float cubeMoveAngleDrag = 0.0f;
  float dorvTargetJumpY = 80.0f;      // launcher
  float dorvTargetJumpZ = 10.0f;

  std::string ToJson() const;
  // Members absent from the text keep their defaults; nullopt (logged) when it is not a record.
  static std::optional<GameplayConfig> FromJson(const std::string& text);
};
