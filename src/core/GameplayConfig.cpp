// Stored form of the tuning record.
#include "core/GameplayConfig.h"

#include "engine/base/log.h"
#include "engine/store/json.h"

namespace {
// Converts the tuning record to and from JSON text through a single table of names. Fields() hands
// each listed member to a callback by reference; ToJson reads through that reference and FromJson
// writes through it, so both directions use the same names. A member added to the struct but not
// listed here would be neither stored nor loaded.
template <class F>
void Fields(GameplayConfig& c, F&& f) {
  f("cubeMoveSpeed", c.cubeMoveSpeed);
  f("jumpVelocity", c.jumpVelocity);
  f("physicGravityY", c.physicGravityY);
  f("cubeDynamicFriction", c.cubeDynamicFriction);
  f("cubeStaticFriction", c.cubeStaticFriction);
  f("cubeBounciness", c.cubeBounciness);
  f("cubeMass", c.cubeMass);
  f("cubeMoveDrag", c.cubeMoveDrag);
  f("cubeMoveAngleDrag", c.cubeMoveAngleDrag);
  f("dorvTargetJumpY", c.dorvTargetJumpY);
  f("dorvTargetJumpZ", c.dorvTargetJumpZ);
}
}  // namespace

std::string GameplayConfig::ToJson() const {
  eng::json::Json j = eng::json::Json::object();
  // Fields() takes a record it may change, so this const method walks a copy.
  GameplayConfig copy = *this;
  Fields(copy, [&](const char* name, float& v) { j[name] = eng::json::FromFloat(v); });
  return eng::json::Dump(j);
}

std::optional<GameplayConfig> GameplayConfig::FromJson(const std::string& text) {
  auto parsed = eng::json::Parse(text);
  if (!parsed || !parsed->is_object()) {
    eng::log::Warn("GameplayConfig: not a tuning record");
    return std::nullopt;
  }
  // Starting from the defaults lets a partial text work: {"cubeMass":1} changes the mass and
  // leaves the rest.
  GameplayConfig c;
  Fields(c, [&](const char* name, float& v) {
    auto it = parsed->find(name);
    if (it == parsed->end()) return;
    if (!it->is_number()) {
      eng::log::Warn("GameplayConfig: ", name, " is not a number; keeping ", v);
      return;
    }
    v = eng::json::ToFloat(*it, v);
  });
  return c;
}
