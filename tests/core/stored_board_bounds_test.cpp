// A stored cube far outside the lane, or with a coordinate that is not a number, is dropped when
// the board is read and never written when it is saved, so the next start can always read it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/GameplayData.h"

namespace {

TEST(StoredBoardBounds, CubesOutsideTheLaneAreDroppedOnReadAndNeverWritten) {
  struct Case {
    const char* name;
    const char* cube;
    bool kept;
  };
  const Case cases[] = {
      {"on the lane", R"({"p":{"x":0.1,"y":0.5,"z":8.0},"r":{"x":0,"y":0,"z":0},"v":16})", true},
      {"mid-jump above the heap", R"({"p":{"x":-1.7,"y":6.8,"z":10.9},"r":{"x":45,"y":263,"z":38},"v":64})", true},
      {"far to the side", R"({"p":{"x":-3.4e38,"y":0.5,"z":8.0},"r":{"x":0,"y":0,"z":0},"v":16})", false},
      {"far below", R"({"p":{"x":0,"y":-1e9,"z":8.0},"r":{"x":0,"y":0,"z":0},"v":16})", false},
      {"beyond the end wall", R"({"p":{"x":0,"y":0.5,"z":1e6},"r":{"x":0,"y":0,"z":0},"v":16})", false},
  };
  for (const Case& c : cases) {
    std::string text = std::string(R"({"score":36,"data":[)") + c.cube + R"(],"gunValue":8})";
    auto g = GameplayData::FromJson(text);
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(g->data.size(), c.kept ? 1u : 0u) << c.name;
    EXPECT_EQ(g->score, 36) << c.name;
  }
}

TEST(StoredBoardBounds, ASaveNeverWritesANonNumber) {
  GameplayData g;
  g.score = 10;
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3.4e38f};
  for (float x : bad) {
    CubeInfo c;
    c.p = {x, 0.5f, 8.0f};
    c.v = 4;
    g.data.push_back(c);
  }
  CubeInfo good;
  good.p = {0.2f, 0.5f, 9.0f};
  good.v = 8;
  g.data.push_back(good);
  const std::string text = g.ToJson();
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  auto back = GameplayData::FromJson(text);
  ASSERT_TRUE(back) << text;
  ASSERT_EQ(back->data.size(), 1u) << text;
  EXPECT_EQ(back->data[0].v, 8);
}

}  // namespace
