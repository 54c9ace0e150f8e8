// Hand-made or hostile stored values: deep nesting, numbers at the ends of their ranges, boards
// far larger than the lane, huge texts in log lines, and texts that are not UTF-8 in the dump.
#include <mutex>
#include <string>
#include <vector>

#include "content/content.h"
#include "core/GameData.h"
#include "core/Keyname.h"
#include "core/SaveGameplayData.h"
#include "core_fixture.h"
#include "engine/base/log.h"
#include "engine/store/store.h"

namespace coretest {
namespace {

// Collects every log line while alive.
struct Lines {
  // Guards the list, since the sink may add a line while a test is counting.
  std::mutex mu;
  std::vector<std::string> all;
  Lines() {
    // The sink holds a pointer to this object, so the object must stay where it is, and the
    // destructor takes the sink off before the members go.
    eng::log::SetSink([this](eng::log::Level, std::string_view m) {
      std::lock_guard<std::mutex> l(mu);
      all.emplace_back(m);
    });
  }
  ~Lines() { eng::log::SetSink(nullptr); }
  size_t Containing(const std::string& part) {
    std::lock_guard<std::mutex> l(mu);
    size_t n = 0;
    // The comparison adds 0 or 1, so a line counts once however often it contains the text.
    for (const auto& s : all) n += s.find(part) != std::string::npos;
    return n;
  }
  size_t Longest() {
    std::lock_guard<std::mutex> l(mu);
    size_t n = 0;
    for (const auto& s : all) n = std::max(n, s.size());
    return n;
  }
};

class StoredValues : public MainScene {
 protected:
  // The empty override keeps the base fixture from booting a scene before the test has prepared
  // its stored values.
  void SetUp() override {}  // each test boots with its own store
  void BootWith(std::vector<std::string> args) {
    harness::Harness::Options o;
    o.args = std::move(args);
    // The board is not cleared, because the restored cubes are what most of these tests look at.
    Boot(std::move(o), /*clearBoard=*/false);
  }
};

std::string Cube(int64_t v, float x, float z, float y = 0.5f) {
  // The argument order is x, z, then y, so that the usual height of 0.5 can be left out.
  return "{\"p\":{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"z\":" + std::to_string(z) +
         "},\"r\":{\"x\":0,\"y\":0,\"z\":0},\"v\":" + std::to_string(v) + "}";
}

TEST_F(StoredValues, DeeplyNestedStoredTextsAreBadDataAndTheGameStarts) {
  Lines lines;
  // A parser that calls itself for each bracket would run out of stack at this depth, so the text
  // has to be refused before that.
  BootWith({"--store-text", "keyGamePlayData={\"score\":1,\"data\":" + std::string(200000, '[') + "}",
            "--store-text", "keyLocalRank={\"rank\":" + std::string(200000, '[') + "}"});
  EXPECT_FALSE(Board(DorvCube::kTagDorv).empty()) << "a ready-made board instead";
  EXPECT_EQ(ScoreManager::instance->localRank.rank, (std::array<int64_t, 3>{0, 0, 0}));
  EXPECT_GE(lines.Containing("not a board record"), 1u);
  EXPECT_GE(lines.Containing("not a rank record"), 1u);
  EXPECT_LT(lines.Longest(), 400u) << "outside texts are cut in log lines";
}

TEST_F(StoredValues, HugeRankListIsLoggedCut) {
  Lines lines;
  BootWith({"--store-text", "keyLocalRank=" + std::string(5 << 20, 'x')});
  EXPECT_GE(lines.Containing("not a rank record"), 1u);
  EXPECT_LT(lines.Longest(), 400u);
}

TEST_F(StoredValues, ScoreNearTheTopOfItsRangeSaturatesOnAMerge) {
  const int64_t nearTop = INT64_MAX - 4;
  // With INT64_MAX - 4 stored, the 8 from the merge would overshoot the range by 4, so the sum
  // must stop at INT64_MAX instead of wrapping to a negative score.
  BootWith({"--store-text", "keyGamePlayData={\"score\":" + std::to_string(nearTop) + ",\"data\":[" +
                                Cube(4, 0.0f, 8.0f) + "],\"gunValue\":2}"});
  ASSERT_EQ(Score(), nearTop);
  ClearBoard();
  DorvCube* a = PlaceCube(8, {-1.0f, 0.5f, 9.0f});
  DorvCube* b = PlaceCube(8, {0.0f, 0.5f, 9.0f});
  Touch(a, b);
  EXPECT_EQ(Score(), INT64_MAX);
}

TEST_F(StoredValues, CubesOfValuesTheGameNeverStoresAreDropped) {
  Lines lines;
  // Two cubes of 2^62 would merge into 2^63, which no longer fits in int64_t. Together with the 3,
  // which is no power of two, and the 0, they make the four dropped cubes; only the 16 is valid.
  const int64_t big = int64_t(1) << 62;
  BootWith({"--store-text", "keyGamePlayData={\"score\":5,\"data\":[" + Cube(big, -1.0f, 9.0f) + "," +
                                Cube(big, 0.0f, 9.0f) + "," + Cube(3, 1.0f, 9.0f) + "," + Cube(0, 1.5f, 8.0f) +
                                "," + Cube(16, -1.5f, 8.0f) + "],\"gunValue\":" + std::to_string(INT32_MAX) + "}"});
  std::vector<DorvCube*> board = Board(DorvCube::kTagDorv);
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0]->currentValue, 16);
  EXPECT_EQ(lines.Containing("dropped 4 cubes"), 1u);
  // A launcher value that no cube can have falls back to 2.
  EXPECT_EQ(gun->currentDorv.get()->GetComponent<DorvCube>()->currentValue, 2);
  h->Seconds(2.0f);  // nothing overflows while they would have merged
}

TEST_F(StoredValues, FinishedGamesAtTheTopOfTheRangeStayThere) {
  BootWith({"--store-int", "keyLevel=" + std::to_string(INT32_MAX)});
  GameData::level(GameData::level() + 1);  // what the lose popup does after a game
  EXPECT_EQ(GameData::GetInt(Keyname::keyLevel, 0), INT32_MAX);
}

TEST_F(StoredValues, ThousandsOfStoredCubesRestoreAsManyAsTheLaneHolds) {
  Lines lines;
  std::string data;
  // Rows of five, eight rows a layer, layer upon layer; no two neighbours are equal.
  for (int i = 0; i < 6000; ++i) {
    const int ix = i % 5, iz = (i / 5) % 8, layer = i / 40;
    if (i) data += ",";
    // The exponent runs from 1 to 10 and changes by 1 along x, 2 along z and 5 between layers,
    // never by a multiple of 10, so neighbours differ and cannot merge. Cube 47 has ix 2, iz 1 and
    // layer 1, hence 1 + 9 = 10 and the value 1024.
    data += Cube(int64_t(1) << (1 + (ix + 2 * iz + 5 * layer) % 10), -2.04f + 1.02f * float(ix),
                 11.48f - 1.02f * float(iz), 0.5f + float(layer));
  }
  BootWith({"--store-text", "keyGamePlayData={\"score\":7,\"data\":[" + data + "],\"gunValue\":4}"});
  EXPECT_EQ(Board(DorvCube::kTagDorv).size(), SaveGameplayData::kMaxRestoredCubes);
  // Of the 6000 stored cubes 300 are restored, and the rest are reported in one line rather than
  // one by one.
  EXPECT_EQ(lines.Containing("dropped 5700"), 1u);
  EXPECT_EQ(Score(), 7);
}

TEST_F(StoredValues, StateDumpWritesStoredTextThatIsNotUtf8) {
  // The length is given explicitly: 15 characters of key, the equals sign, two letters and two
  // bytes that are not valid UTF-8 make 20.
  BootWith({"--store-text", std::string("keyHandMadeText=ab\xff\xfe", 20)});
  std::string text;
  ASSERT_NO_THROW(text = content::DumpStateText());
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The search stops after the
  // first one, so it does not fix how the second bad byte is written.
  EXPECT_NE(text.find("\"keyHandMadeText\": \"ab\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace coretest
