// Registers the game's scenes and the gameplay sections of the state dump, and lays out the
// benchmark heap.
#include "content/content.h"

#include "content/lane.h"
#include "content/scene_main.h"
#include "core/DorvCube.h"
#include "core/DorvGun.h"
#include "core/ScoreManager.h"
#include "engine/app/app.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/store/store.h"
#include "sdk/admob/admob.h"
#include "sdk/backend/transport.h"
#include "sdk/facebook/facebook.h"
#include "services/MyFireBaseRemoteConfig.h"

namespace content {

namespace {

eng::json::Json Vec(const glm::vec3& v) {
  return eng::json::Json::array({eng::json::FromFloat(v.x), eng::json::FromFloat(v.y), eng::json::FromFloat(v.z)});
}

// The lambdas capture nothing and run only when a dump is taken, so they can be registered before
// any scene exists. Each looks its object up afresh and returns early if it is absent, which
// leaves that section as an empty object. "cubes" differs: without a launcher it still writes a
// count of 0 and an empty list.
void AddGameplayDumpSections() {
  AddDumpSection("cubes", [](eng::json::Json& out) {
    eng::json::Json list = eng::json::Json::array();
    if (DorvGun::instance) {
      for (DorvCube* c : DorvGun::instance->gameObject()->scene().FindObjectsOfType<DorvCube>()) {
        eng::GameObject* o = c->gameObject();
        if (o->transform.parent() || o->isPendingDestroy()) continue;  // on the launcher, or leaving
        eng::json::Json e = eng::json::Json::object();
        e["kind"] = o->tag;
        e["value"] = c->currentValue;
        e["position"] = Vec(o->transform.position());
        auto* rb = o->GetComponent<eng::Rigidbody>();
        // A cube without a Rigidbody is still listed, with zero velocity.
        e["velocity"] = Vec(rb ? rb->velocity() : glm::vec3(0.0f));
        list.push_back(std::move(e));
      }
    }
    // The count has to be read before the next line moves the list away.
    out["count"] = list.size();
    out["list"] = std::move(list);
  });
  AddDumpSection("launcher", [](eng::json::Json& out) {
    DorvGun* gun = DorvGun::instance;
    if (!gun) return;
    eng::GameObject* body = gun->currentDorv.get();
    out["holding"] = body ? body->tag : std::string();
    DorvCube* c = body ? body->GetComponent<DorvCube>() : nullptr;
    // A number is reported only for a held body tagged kTagDorv; an empty launcher or a body with
    // another tag gives 0, so read "value" together with "holding".
    out["value"] = c && body->tag == DorvCube::kTagDorv ? c->currentValue : 0;
    out["position"] = Vec(gun->transform().position());
    out["localX"] = eng::json::FromFloat(gun->transform().localPosition().x);
    out["currentMaxValue"] = gun->currentMaxValue;
    out["maxCubeValue"] = gun->maxCubeValue;
  });
  AddDumpSection("score", [](eng::json::Json& out) {
    ScoreManager* sm = ScoreManager::instance;
    if (!sm) return;
    out["current"] = sm->currentScore;
    out["rank"] = eng::json::Json::array({sm->localRank.rank[0], sm->localRank.rank[1], sm->localRank.rank[2]});
  });
  AddDumpSection("combo", [](eng::json::Json& out) {
    DorvGun* gun = DorvGun::instance;
    if (!gun) return;
    out["count"] = gun->combo;
    out["resetPending"] = gun->IsInvoking("ResetCombo");
  });
  AddDumpSection("store", [](eng::json::Json& out) {
    eng::App* app = eng::App::Current();
    if (!app || !app->store) return;
    for (const eng::Store::Entry& e : app->store->All()) {
      // Integers and texts keep their own JSON type under the store's key.
      if (e.isInt) out[e.key] = e.i;
      else out[e.key] = e.s;
    }
  });
}

}  // namespace

void RegisterScenes() {
  eng::Scene::RegisterScene("main", BuildMainScene);
  AddGameplayDumpSections();
  RegisterPlayerViewDump();
}

void RegisterGameSettings() {
  eng::RegisterRenderSettings();
  RegisterLookSettings();
  sdk::backend::RegisterBackendSettings();
  sdk::facebook::RegisterSettings();
  MyFireBaseRemoteConfig::RegisterSettings();
  sdk::admob::RegisterSettings();
}

// Needs a live launcher, since the cubes are copies of its template. Without one, or with a count
// of zero or less, it returns before clearing, so the board stays as it was.
void LayOutBenchCubes(eng::Scene& scene, int count) {
  DorvGun* gun = DorvGun::instance;
  if (!gun || !gun->prefab_dorv || count <= 0) return;
  // Start from an empty board so the heap is exactly `count` cubes.
  for (DorvCube* c : scene.FindObjectsOfType<DorvCube>())
    if (!c->gameObject()->transform.parent()) scene.Destroy(c->gameObject());
  // Rows of five across the far half of the lane, layer upon layer. Neighbours along x, z and
  // y differ in value (exponent steps of 1, 2 and 5, modulo 10), so nothing merges.
  const int perRow = 5, rows = 8;
  for (int i = 0; i < count; ++i) {
    // For i = 47: ix = 2, iz = 9 % 8 = 1, layer = 47 / 40 = 1. That puts the cube at x = 0, y =
    // 1.5, z = kLaneEndZ - 1.54, the second row from the far end.
    const int ix = i % perRow, iz = (i / perRow) % rows, layer = i / (perRow * rows);
    const glm::vec3 pos{-2.04f + 1.02f * float(ix), 0.5f + 1.0f * float(layer), kLaneEndZ - 0.52f - 1.02f * float(iz)};
    // The null parent matters: the clearing loop above and the "cubes" section both take a
    // parented cube to be on the launcher and skip it.
    eng::GameObject* cube = scene.Instantiate(*gun->prefab_dorv, pos, glm::quat(1, 0, 0, 0), nullptr);
    if (!cube) continue;
    // k stays within 1..10, so values run from 2 to 1024; i = 47 gives 1 + (2 + 2 + 5) % 10 = 10,
    // hence 1024.
    const int k = 1 + (ix + 2 * iz + 5 * layer) % 10;
    if (auto* dc = cube->GetComponent<DorvCube>()) dc->SetupValue(int64_t(1) << k, false);
  }
}

}  // namespace content
