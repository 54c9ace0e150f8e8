// Player data store conventions, the local top three, the score format and the stored forms
// of the saved board, the tuning record and the ready-made boards.
#include <cmath>
#include <bit>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "content/gameplay_content.h"
#include "core/DorvCube.h"
#include "core/FlyScore.h"
#include "core/GameData.h"
#include "core/GameplayData.h"
#include "core/Keyname.h"
#include "core/ScoreManager.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/store/store.h"
#include "harness/harness.h"

namespace {

// Checks player data at the level of its stored form: key texts, number conventions, exact JSON
// and what reading makes of odd input. Tests of stored settings and ranks create a Harness, whose
// store the static GameData accessors then use; they compare those accessors with raw store reads
// and writes. The number formats, board records and shipped assets are checked by direct
// conversion, without a harness.
TEST(GameDataTest, FreshStoreReadsTheDefaults) {
  harness::Harness h;
  EXPECT_EQ(GameData::bomb(), 3);
  EXPECT_EQ(GameData::heart(), 3);
  EXPECT_TRUE(GameData::soundOn());
  EXPECT_TRUE(GameData::musicOn());
  EXPECT_TRUE(GameData::vibrateOn());
  EXPECT_FALSE(GameData::interOn());
  EXPECT_FALSE(GameData::playedGame());
  EXPECT_EQ(GameData::level(), 0);
  EXPECT_EQ(GameData::levelLastIndex(), 150);
  EXPECT_EQ(GameData::gameplayData(), "");
  EXPECT_EQ(GameData::playSessionCount(), 0);
}

TEST(GameDataTest, BoolsAreStoredAsOneAndZeroAndOnlyOneReadsTrue) {
  harness::Harness h;
  eng::Store& store = *h.app().store;
  GameData::vibrateOn(false);
  // The fallback of -1 is neither stored form, so a key that was never written cannot pass for
  // false.
  EXPECT_EQ(store.GetInt("Vir", -1), 0);
  EXPECT_FALSE(GameData::vibrateOn());
  GameData::vibrateOn(true);
  EXPECT_EQ(store.GetInt("Vir", -1), 1);
  EXPECT_TRUE(GameData::vibrateOn());

  // Written straight to the store, since the setter produces only 0 and 1. Both 2 and -1 would be
  // true as C++ conditions, yet the getters accept exactly 1.
  store.SetInt("keySound", 2);
  EXPECT_FALSE(GameData::soundOn());
  store.SetInt("keyMusic", -1);
  EXPECT_FALSE(GameData::musicOn());
  // Setting sound without a running scene (no sound manager) still stores the setting.
  GameData::soundOn(false);
  EXPECT_EQ(store.GetInt("keySound", -1), 0);
}

TEST(GameDataTest, PropertiesUseTheirOwnKeyTexts) {
  harness::Harness h;
  eng::Store& store = *h.app().store;
  // Each property gets a different value, and none equals the fallback used below, so two swapped
  // keys or a missing one would show. Changing a key text would cut players off from values
  // already saved under it.
  GameData::showCountRate(7);
  GameData::bomb(5);
  GameData::heart(1);
  GameData::gameplayData("x");
  EXPECT_EQ(store.GetInt("keyShowRateCount", 0), 7);
  EXPECT_EQ(store.GetInt("keyBombCount", 0), 5);
  EXPECT_EQ(store.GetInt("keyHeartCount", 0), 1);
  EXPECT_EQ(store.GetString("keyGamePlayData", ""), "x");
  EXPECT_STREQ(Keyname::keyVibrate, "Vir");
}

// The rank list keeps the three largest of the old list and the new score; a score equal to
// the smallest of the four never enters (and nothing is written).
TEST(ScoreManagerTest, TopThreeTable) {
  struct Case {
    std::array<int64_t, 3> before;
    int64_t score;
    std::array<int64_t, 3> after;
    bool stored;
  };
  // With 500, 300, 100 in the list, a score of 300 makes the four 500, 300, 300, 100; the 100
  // drops out and both 300s stay. A score of 100 ties with the smallest, so nothing changes and no
  // key appears.
  const Case cases[] = {
      {{0, 0, 0}, 0, {0, 0, 0}, false},
      {{500, 300, 100}, 400, {500, 400, 300}, true},
      {{500, 300, 100}, 50, {500, 300, 100}, false},
      {{500, 300, 100}, 900, {900, 500, 300}, true},
      {{500, 300, 100}, 100, {500, 300, 100}, false},
      {{500, 300, 100}, 300, {500, 300, 300}, true},
      {{0, 0, 0}, 42, {42, 0, 0}, true},
  };
  for (const Case& c : cases) {
    // A new harness for each row starts with an empty store; a key left by an earlier row would
    // spoil the rows that expect no write.
    harness::Harness h;
    eng::GameObject* o = h.scene().CreateObject("ScoreManager");
    auto* sm = o->AddComponent<ScoreManager>();
    // Set after AddComponent, because the component loads its list from the store when it is
    // created.
    sm->localRank.rank = c.before;
    sm->currentScore = c.score;
    sm->SaveTopRank();
    EXPECT_EQ(sm->localRank.rank, c.after) << "score " << c.score;
    EXPECT_EQ(GameData::HasKey("keyLocalRank"), c.stored) << "score " << c.score;
    if (c.stored) {
      const std::string expect = "{\"rank\":[" + std::to_string(c.after[0]) + "," + std::to_string(c.after[1]) + "," +
                                 std::to_string(c.after[2]) + "]}";
      EXPECT_EQ(GameData::GetString("keyLocalRank", ""), expect);
    }
  }
}

TEST(ScoreManagerTest, ReadsTheStoredListAtCreationAndTreatsOddListsGently) {
  harness::Harness h;
  h.app().store->SetString("keyLocalRank", "{\"rank\":[15230,8400,0]}");
  auto* sm = h.scene().CreateObject("a")->AddComponent<ScoreManager>();
  EXPECT_EQ(sm->GetRank(false), (std::array<int64_t, 3>{15230, 8400, 0}));
  EXPECT_EQ(sm->currentScore, 0);
  EXPECT_EQ(ScoreManager::instance, sm);

  // Each further manager reads the store anew at its creation. A short list is filled up with
  // zeros and unreadable text counts as an empty list.
  h.app().store->SetString("keyLocalRank", "{\"rank\":[9,8]}");
  auto* short2 = h.scene().CreateObject("b")->AddComponent<ScoreManager>();
  EXPECT_EQ(short2->localRank.rank, (std::array<int64_t, 3>{9, 8, 0}));
  h.app().store->SetString("keyLocalRank", "garbage");
  auto* bad = h.scene().CreateObject("c")->AddComponent<ScoreManager>();
  EXPECT_EQ(bad->localRank.rank, (std::array<int64_t, 3>{0, 0, 0}));
}

TEST(ScoreManagerTest, FormatNumberTable) {
  struct Case {
    double v;
    const char* text;
  };
  // Anything below 1 gives 0 before rounding, so 0.5 is not 1, while 2.5 rounds up to 3. The
  // suffix is also chosen before rounding: 999999999999999 is still divided by a million and
  // becomes 1,000,000,000M, and one more switches to T. 1234567890 / 1000000 = 1234.57, shown as
  // 1,235M.
  const Case cases[] = {
      {0.5, "0"},         {0, "0"},
      {-5, "0"},          {1, "1"},
      {7, "7"},           {999, "999"},
      {1000, "1,000"},    {12345, "12,345"},
      {1234567, "1,234,567"},  {999999999, "999,999,999"},
      {1000000000, "1,000M"},  {1234567890, "1,235M"},
      {999999999999999, "1,000,000,000M"}, {123456789012345, "123,456,789M"}, {1000000000000000, "1,000T"},
      {2.5, "3"},         {1.4, "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScoreManager::FormatNumber(c.v), c.text) << c.v;
}

TEST(FlyScoreTest, ShortValues) {
  EXPECT_EQ(FlyScore::ShortValue(9000), "9000");
  // The k stands for 1000 and the rest is cut off: 9216 gives 9k, and 524288 gives 524k, not 512k.
  // 9000 still shows in full, so the short form does not begin at a round thousand.
  EXPECT_EQ(FlyScore::ShortValue(9216), "9k");
  EXPECT_EQ(FlyScore::ShortValue(1024), "1024");
  EXPECT_EQ(FlyScore::ShortValue(16384), "16k");
  EXPECT_EQ(FlyScore::ShortValue(524288), "524k");
  EXPECT_EQ(DorvCube::LabelText(8192), "8192");
  EXPECT_EQ(DorvCube::LabelText(16384), "16k");
}

TEST(GameplayDataTest, StoredFormKeepsMemberOrderAndExactFloats) {
  GameplayData g;
  g.score = 36;
  g.data.push_back({{0.1f, 0.5f, 6.2f}, {0.0f, 90.0f, 0.0f}, 16});
  // Awkward floats on purpose: 1e-7 is tiny, and 359.99997 is the float just below 360, so losing
  // a digit would read back as a different number.
  g.data.push_back({{-0.8f, 0.49999f, 7.0f}, {1e-7f, 359.99997f, 123.456f}, 4});
  g.gunValue = 8;
  const std::string text = g.ToJson();
  // rfind from position 0 matches only at the start of the text. The prefix ends at a bare 0, so
  // it does not settle whether zero is written with a decimal part.
  EXPECT_EQ(text.rfind("{\"score\":36,\"data\":[{\"p\":{\"x\":0.1,\"y\":0.5,\"z\":6.2},\"r\":{\"x\":0", 0), 0u) << text;
  EXPECT_NE(text.find("],\"gunValue\":8}"), std::string::npos) << text;
  auto back = GameplayData::FromJson(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->score, 36);
  EXPECT_EQ(back->gunValue, 8);
  ASSERT_EQ(back->data.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // Bit-exact: what was written reads back as the same floats.
    EXPECT_EQ(std::memcmp(&back->data[i].p, &g.data[i].p, sizeof(glm::vec3)), 0);
    EXPECT_EQ(std::memcmp(&back->data[i].r, &g.data[i].r, sizeof(glm::vec3)), 0);
    EXPECT_EQ(back->data[i].v, g.data[i].v);
  }
  // Writing the loaded board again gives the same text, so repeated saving and loading cannot
  // drift.
  EXPECT_EQ(back->ToJson(), text);
}

// The saved cube's quick float text agrees with the general shortest conversion.
TEST(GameplayDataTest, CubeFloatsMatchTheShortestExactText) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> wide(-400.0f, 400.0f);
  // 0x7f7fffff is the bit pattern of the largest finite float. Drawing patterns up to it covers
  // zero, subnormals and every magnitude, but leaves out infinity and NaN, which JSON cannot
  // express.
  std::uniform_int_distribution<uint32_t> bits(0, 0x7f7fffffu);
  for (int i = 0; i < 3000; ++i) {
    // Odd rounds draw ordinary values within 400 of zero; even rounds draw raw bit patterns,
    // negated when i is a multiple of 3.
    float f = i % 2 ? wide(gen) : std::bit_cast<float>(bits(gen)) * (i % 3 ? 1.0f : -1.0f);
    CubeInfo c;
    c.p = {f, 0.0f, 0.0f};
    const eng::json::Json j = c.ToJson()["p"]["x"];
    ASSERT_EQ(eng::json::Dump(j), eng::json::Dump(eng::json::FromFloat(f))) << f;
    auto back = eng::json::Parse(eng::json::Dump(c.ToJson()));
    ASSERT_TRUE(back);
    const float r = CubeInfo::FromJson(*back)->p.x;
    // Compared as bytes because == would accept 0 for -0.
    ASSERT_EQ(std::memcmp(&r, &f, sizeof f), 0) << f;
  }
}

TEST(GameplayDataTest, TextThatIsNotABoardIsRejected) {
  for (const char* t : {"", "not json", "[1,2]", "{\"data\":5}", "42"})
    EXPECT_FALSE(GameplayData::FromJson(t)) << t;
  // An object with no members is still a board: absent members keep their defaults, here no cubes
  // and a launcher value of 2. Only a member of the wrong kind or a text that is no object is
  // refused.
  auto empty = GameplayData::FromJson("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->data.empty());
  EXPECT_EQ(empty->gunValue, 2);
}

TEST(AssetsTest, ShippedFilesMatchTheBuiltInCopiesAndEveryBoardIsComplete) {
  auto fileCfg = GameplayConfig::FromJson(content::ReadAsset("gameplay_config.json"));
  auto builtCfg = GameplayConfig::FromJson(content::BuiltInGameplayConfig());
  ASSERT_TRUE(fileCfg && builtCfg);
  // Compared after parsing and writing out again, so the file's spacing does not matter. The next
  // check ties both to the struct's defaults, so a changed default must be changed in all three
  // places.
  EXPECT_EQ(fileCfg->ToJson(), builtCfg->ToJson());
  EXPECT_EQ(fileCfg->ToJson(), GameplayConfig{}.ToJson()) << "the shipped record holds the initial values";

  auto fileBoards = MapDefault::FromJson(content::ReadAsset("boards.json"));
  auto builtBoards = MapDefault::FromJson(content::BuiltInBoards());
  ASSERT_TRUE(fileBoards && builtBoards);
  EXPECT_EQ(fileBoards->listMapDefault, builtBoards->listMapDefault);
  EXPECT_GE(fileBoards->listMapDefault.size(), 6u);
  // Each entry is itself JSON text inside the list, so it is parsed a second time.
  for (const std::string& text : fileBoards->listMapDefault) {
    auto j = eng::json::Parse(text);
    ASSERT_TRUE(j && j->is_object());
    std::vector<std::string> keys;
    // Iteration must follow the order in the text; sorted keys would give data, gunValue, score
    // and fail.
    for (auto it = j->begin(); it != j->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"score", "data", "gunValue"})) << text;
    auto g = GameplayData::FromJson(text);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->data.empty());
    for (const CubeInfo& c : g->data) {
      EXPECT_GE(c.p.y, 0.0f);
      // v & (v - 1) clears the lowest set bit: 16 & 15 is 0, while 12 & 11 leaves 8.
      EXPECT_EQ(c.v & (c.v - 1), 0) << "a power of two";
    }
  }
}

}  // namespace
