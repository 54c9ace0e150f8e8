#pragma once
// The benchmark lane (a floor, two side walls and a heap of unit cubes in rows) and the same lane
// in plain Bullet, with the world settings the physics module uses but no scene, components or
// notifications, so the benchmarks can show what our layer adds on top of Bullet.
#include <memory>
#include <vector>

#include <glm/glm.hpp>

namespace eng::physics_bench {

struct LaneBox {
  glm::vec3 center;
  glm::vec3 size;
};
struct LaneLayout {
  std::vector<LaneBox> statics;  // floor and walls
  std::vector<glm::vec3> cubes;  // unit cube centers: rows of five across, two layers high
};
// `spacing` is the distance between neighbouring cube centers across and along the lane: 1 packs
// the heap so that every cube touches its neighbours (the most contacts), more leaves gaps.
LaneLayout MakeLane(int cubes, float spacing = 1.0f);

constexpr float kLaneGravity = -15.81f;
constexpr float kCubeMass = 0.5f;
constexpr float kFriction = 0.6f;

class PlainLane {
 public:
  explicit PlainLane(const LaneLayout& layout);
  ~PlainLane();
  void Step(float dt);
  void WakeAll();
  int AwakeCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace eng::physics_bench
