// Board save at pause and quit, board restore at scene start.
#include "core/ScreenNotifications.h"
#include "core/SaveGameplayData.h"

#include "core/DorvCube.h"
#include "core/DorvGun.h"
#include "core/GameData.h"
#include "core/GameSession.h"
#include "core/ScoreManager.h"
#include "engine/base/random.h"
#include "engine/base/log.h"
#include "engine/time/time.h"

// Carries the running board from one run of the app to the next through the GameData store. On
// pause and quit, SaveGameData captures the cubes, score and launcher value and writes them as
// text, or writes the empty text once the game is over. Start only schedules LoadGameplayData,
// which picks the saved or a ready-made board, creates the cubes, and then passes on the score and
// the launcher value. The prefab and the ready-made boards have to be in place before that delayed
// call.
void SaveGameplayData::Start() {
  Invoke("LoadGameplayData", kLoadDelay, [this] { LoadGameplayData(); });
}

void SaveGameplayData::OnApplicationPause(bool paused) {
  if (paused) SaveGameData();
}

void SaveGameplayData::OnApplicationQuit() { SaveGameData(); }

bool SaveGameplayData::isGameOver() const {
  // Over once the continue is declined. While the lose popup is up the game may still be
  // continued (a rewarded video, during which the app is paused and may be killed), so its
  // board is kept until then.
  return loaded_ && game_session::IsOver();
}

GameplayData SaveGameplayData::Capture() const {
  GameplayData record;
  for (DorvCube* c : gameObject()->scene().FindObjectsOfType<DorvCube>()) {
    eng::GameObject* o = c->gameObject();
    // A cube already marked for destruction is left out; otherwise it would come back on the next
    // restore.
    if (o->tag != DorvCube::kTagDorv || o->isPendingDestroy()) continue;
    // Having a parent is what tells the waiting cube from those on the board: it gives only its
    // value, not a pose. With no such cube the record keeps its default of 2.
    if (!o->transform.parent()) {
      record.data.push_back({o->transform.position(), o->transform.eulerAngles(), c->currentValue});
    } else {
      record.gunValue = int32_t(c->currentValue);
    }
  }
  record.score = ScoreManager::instance ? ScoreManager::instance->currentScore : 0;
  return record;
}

void SaveGameplayData::SaveGameData() {
  // Before the board's load has run (a pause or quit in the first half second) the scene holds
  // none of the stored game yet: saving would write an empty board over it.
  if (!loaded_) {
    eng::log::Info("SaveGameplayData: the stored board is not loaded yet; it is kept as it is");
    return;
  }
  if (isGameOver()) {
    GameData::gameplayData("");
    return;
  }
  GameData::gameplayData(Capture().ToJson());
}

std::string SaveGameplayData::RandomDefaultBoard() const {
  const auto& list = mapDefaultData.listMapDefault;
  if (list.empty()) {
    eng::log::Error("SaveGameplayData: no ready-made boards");
    return std::string();
  }
  return list[size_t(eng::GameRandom().Range(0, int(list.size())))];
}

// A power of two has a single bit set, so v & (v - 1) is 0: 8 & 7 gives 0, but 6 & 5 gives 4. The
// lower bound is needed too, because 0 would pass the bit test.
bool SaveGameplayData::IsRestorableValue(int64_t v) { return v >= 2 && v <= kMaxRestoredValue && (v & (v - 1)) == 0; }

void SaveGameplayData::LoadGameplayData() {
  loaded_ = true;
  std::string text = GameData::gameplayData();
  bool fromDefault = false;
  if (text.empty()) {
    text = RandomDefaultBoard();
    fromDefault = true;
  }
  std::optional<GameplayData> record = GameplayData::FromJson(text, fromDefault ? "ready-made board" : "saved board");
  if (!record && !fromDefault) {
    // Never written by the game; start over from a ready-made board rather than lose the scene.
    eng::log::Warn("SaveGameplayData: the saved board is unreadable; starting from a ready-made board");
    record = GameplayData::FromJson(RandomDefaultBoard(), "ready-made board");
    fromDefault = true;
  }
  if (!record || record->data.empty()) {
    record = GameplayData::FromJson(RandomDefaultBoard(), "ready-made board");
    fromDefault = true;
  }
  if (!record) record = GameplayData{};

  eng::Scene& scene = gameObject()->scene();
  size_t restored = 0, badValues = 0, overCap = 0;
  for (const CubeInfo& info : record->data) {
    if (info.p.y < 0.0f) continue;  // it had fallen out of the lane
    if (!IsRestorableValue(info.v)) {
      ++badValues;
      continue;
    }
    if (restored >= kMaxRestoredCubes) {
      ++overCap;
      continue;
    }
    ++restored;
    if (!prefab_cube) break;
    // Placed straight at its pose; it starts at rest.
    eng::GameObject* cube = scene.Instantiate(*prefab_cube, info.p, glm::quat(1, 0, 0, 0), nullptr);
    if (!cube) continue;
    cube->transform.SetEulerAngles(info.r);
    if (auto* dc = cube->GetComponent<DorvCube>()) dc->SetupValue(info.v, false);
  }
  if (badValues)
    eng::log::Warn("SaveGameplayData: dropped ", badValues, " cubes whose value is not a power of two from 2 to ",
                   kMaxRestoredValue);
  if (overCap)
    eng::log::Warn("SaveGameplayData: the board holds ", restored + overCap, " cubes; rebuilt the first ", restored,
                   " and dropped ", overCap);
  if (!IsRestorableValue(record->gunValue)) {
    eng::log::Warn("SaveGameplayData: launcher value ", record->gunValue, " is not a cube value; using 2");
    record->gunValue = 2;
  }
  ScreenNotifications* screen = ScreenNotifications::Current();
  if (screen) screen->IncreaseScore(record->score);
  if (DorvGun::instance) DorvGun::instance->SpawnInitDorv(record->gunValue);
  if (eng::time::Now() < kResumeWindow && !fromDefault && screen) screen->OnGamePlay();
  game_session::Began(fromDefault);
}
