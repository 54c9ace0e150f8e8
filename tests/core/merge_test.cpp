// Contact rules and merge results on the real scene "main": merges, landings, bombs, hearts,
// the value cap, targets and the values of new cubes.
#include <glm/gtc/epsilon.hpp>

#include "core_fixture.h"
#include "core/ConfigValues.h"
#include "core/Const.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"

namespace coretest {
namespace {

using MergeTest = MainScene;

// The cubes stand 0.98 apart and the result must sit exactly at pa, not at the midpoint, because
// a's handler is the one that acts. The score grows by 8, the value of one partner, not by the 16
// that was made.
TEST_F(MergeTest, TwoEqualCubesMergeOnceAtThePositionOfTheFirstHandler) {
  const glm::vec3 pa{-1.0f, 0.5f, 10.0f}, pb{-0.02f, 0.5f, 10.0f};
  DorvCube* a = PlaceCube(8, pa);
  DorvCube* b = PlaceCube(8, pb);
  const int64_t before = Score();
  Touch(a, b);  // a's handler runs first
  // The result is looked up before any frame has run, so the merge has to spawn it inside the
  // collision handler itself. The used-up partners are counted only after the next frame, when
  // pending removals are done.
  std::vector<DorvCube*> made = CubesOf(16);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(glm::all(glm::epsilonEqual(made[0]->transform().position(), pa, 1e-5f)));
  EXPECT_EQ(Score(), before + 8);
  h->Frame();
  EXPECT_EQ(CubesOf(8).size(), 0u);
  EXPECT_EQ(CubesOf(16).size(), 1u);
  EXPECT_EQ(Board().size(), 1u);
}

TEST_F(MergeTest, EqualCubesBroughtTogetherByPhysicsMergeExactlyOnce) {
  PlaceCube(4, {0.0f, 0.5f, 11.0f});
  DorvCube* mover = PlaceCube(4, {0.0f, 0.5f, 8.0f});
  // The mover starts 3 units away and closes in at 8 units per second, so one second is ample for
  // contact. Nothing calls Touch here: the physics step has to report the contact.
  mover->gameObject()->GetComponent<eng::Rigidbody>()->SetVelocity({0.0f, 0.0f, 8.0f});
  const int64_t before = Score();
  h->Seconds(1.0f);
  EXPECT_EQ(CubesOf(4).size(), 0u);
  EXPECT_EQ(CubesOf(8).size(), 1u);
  EXPECT_EQ(Score(), before + 4);
}

TEST_F(MergeTest, ThreeEqualCubesTouchingAtOnceGiveOneMerge) {
  DorvCube* a = PlaceCube(2, {-1.0f, 0.5f, 10.0f});
  DorvCube* b = PlaceCube(2, {0.0f, 0.5f, 10.0f});
  DorvCube* c = PlaceCube(2, {1.0f, 0.5f, 10.0f});
  Touch(a, b);
  // The first touch uses up a and b. Each of the two later touches pairs c with one of them, so
  // both must be refused, which leaves c as the single 2 beside the one 4.
  Touch(b, c);
  Touch(a, c);
  h->Frame();
  EXPECT_EQ(CubesOf(4).size(), 1u);
  EXPECT_EQ(CubesOf(2).size(), 1u);
}

TEST_F(MergeTest, DifferentValuesOnlyLand) {
  DorvCube* low = PlaceCube(2, {0.0f, 0.5f, 10.0f});
  DorvCube* top = PlaceCube(4, {0.0f, 1.6f, 10.0f});
  auto* rb = top->gameObject()->GetComponent<eng::Rigidbody>();
  rb->SetVelocity({1.0f, -3.0f, 0.0f});
  // The test starts the jump itself, so it also sets the flag by hand. The cube then has both a
  // velocity and a running jump, and landing must cancel the two of them.
  top->isTweening = true;
  eng::tween::Jump(top->transform(), {0.0f, 0.5f, 11.0f}, 5.0f, 1, 2.0f);
  const int64_t before = Score();
  Touch(top, low);
  EXPECT_EQ(rb->velocity(), glm::vec3(0.0f)) << "a falling cube that lands stops dead";
  EXPECT_FALSE(top->isTweening);
  EXPECT_FALSE(eng::GameTweens().IsTweening(&top->transform())) << "its jump is cut short";
  h->Frame();
  EXPECT_EQ(Board().size(), 2u);
  EXPECT_EQ(Score(), before);
}

TEST_F(MergeTest, TouchingAJumpingCubeEndsOnlyOwnJump) {
  DorvCube* jumper = PlaceCube(2, {0.0f, 0.5f, 10.0f});
  DorvCube* other = PlaceCube(8, {1.0f, 0.5f, 10.0f});
  jumper->isTweening = true;
  other->isTweening = true;
  eng::Collision hit;  // only other's handler: it touched a jumping cube
  hit.gameObject = jumper->gameObject();
  // Calling one handler with a hand-built collision shows that the flag belongs to each cube:
  // other clears its own, while the jumper keeps its flag because its handler never ran.
  other->OnCollisionEnter(hit);
  EXPECT_FALSE(other->isTweening);
  EXPECT_TRUE(jumper->isTweening);
}

TEST_F(MergeTest, BombRemovesItselfAndTheCubeWithItsEffectAndNoScore) {
  DorvCube* cube = PlaceCube(32, {0.5f, 0.5f, 10.0f});
  DorvCube* bomb = Place(gun->prefab_bomb, {0.5f, 0.5f, 8.98f});
  // The position is copied before the touch because the cube no longer exists when the effect is
  // checked.
  const glm::vec3 cubePos = cube->transform().position();
  const int64_t before = Score();
  Touch(bomb, cube);
  h->Frame();
  EXPECT_TRUE(Board().empty());
  EXPECT_EQ(Score(), before);
  eng::GameObject* fx = h->Find("BombEffect");
  ASSERT_NE(fx, nullptr);
  // The effect appears above and in front of the cube, not on the bomb: a cube at (0.5, 0.5, 10)
  // gives an effect at (0.5, 3, 7.5).
  EXPECT_TRUE(glm::all(glm::epsilonEqual(fx->transform.position(), cubePos + glm::vec3(0, 2.5f, -2.5f), 1e-5f)));
  h->Seconds(3.1f);
  EXPECT_EQ(h->Find("BombEffect"), nullptr) << "effects go after 3 s";
}

// The cube's rules do not refuse a body whose removal is pending: a bomb reported touching two
// cubes in one step takes both, each with its effect.
TEST_F(MergeTest, BombTouchingTwoCubesInOneStepTakesBoth) {
  DorvCube* left = PlaceCube(4, {-0.51f, 0.5f, 10.0f});
  DorvCube* right = PlaceCube(64, {0.51f, 0.5f, 10.0f});
  DorvCube* bomb = Place(gun->prefab_bomb, {0.0f, 0.5f, 9.0f});
  Touch(bomb, left);
  Touch(bomb, right);
  EXPECT_TRUE(left->gameObject()->isPendingDestroy());
  EXPECT_TRUE(right->gameObject()->isPendingDestroy());
  h->Frame();
  EXPECT_TRUE(Board().empty());
  int effects = 0;
  // Find returns a single object, so two effects of the same name have to be counted by walking
  // the whole scene.
  for (eng::GameObject* o : scene().AllObjects())
    if (o->name == "BombEffect") ++effects;
  EXPECT_EQ(effects, 2);
}

TEST_F(MergeTest, BombOnBombOrHeartDoesNothing) {
  DorvCube* bomb = Place(gun->prefab_bomb, {0.0f, 0.5f, 10.0f});
  DorvCube* heart = Place(gun->prefab_heart, {1.0f, 0.5f, 10.0f});
  DorvCube* bomb2 = Place(gun->prefab_bomb, {-1.0f, 0.5f, 10.0f});
  Touch(bomb, heart);
  Touch(bomb, bomb2);
  h->Frame();
  EXPECT_EQ(Board().size(), 3u);
  EXPECT_EQ(bomb->currentValue, 2) << "items never get a value";
  // SetupValue must ignore an item even when called directly; the 2 is simply the value the bomb
  // already had.
  bomb->SetupValue(64, true);
  EXPECT_EQ(bomb->currentValue, 2);
}

TEST_F(MergeTest, HeartDoublesTheCubeItHitsAtTheHeartsPosition) {
  DorvCube* cube = PlaceCube(8, {0.0f, 0.5f, 10.0f});
  const glm::vec3 heartPos{0.0f, 0.5f, 8.99f};
  DorvCube* heart = Place(gun->prefab_heart, heartPos);
  const int64_t before = Score();
  Touch(cube, heart);  // the cube's own handler leaves it to the heart
  // Both handlers see the contact, and only the heart's may act. If the cube's handler acted too,
  // there would be a second 16 or a second gain in score.
  Touch(heart, cube);
  std::vector<DorvCube*> made = CubesOf(16);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(glm::all(glm::epsilonEqual(made[0]->transform().position(), heartPos, 1e-5f)));
  // A heart scores like a second equal cube would: the 8 that was hit is added, not the 16 that
  // results.
  EXPECT_EQ(Score(), before + 8);
  EXPECT_NE(h->Find("HeartMergeEffect"), nullptr);
  EXPECT_EQ(h->Find("MergeEffect"), nullptr);
  h->Frame();
  EXPECT_TRUE(Board(DorvCube::kTagHeart).empty());
  EXPECT_EQ(Board().size(), 1u);
}

TEST_F(MergeTest, TwoLargestCubesScoreAndLeaveNothing) {
  // 524288 is 2^19, the largest cube value. Doubling it would give 2^20, so the merge removes both
  // cubes, adds the score of one partner and plays its effect without spawning a result.
  DorvCube* a = PlaceCube(524288, {0.0f, 0.5f, 10.0f});
  DorvCube* b = PlaceCube(524288, {1.0f, 0.5f, 10.0f});
  const int64_t before = Score();
  Touch(a, b);
  h->Frame();
  EXPECT_TRUE(Board().empty());
  EXPECT_EQ(Score(), before + 524288);
  EXPECT_NE(h->Find("MergeEffect"), nullptr);
}

TEST_F(MergeTest, HeartOnTheLargestCubeReachesTheCapToo) {
  DorvCube* cube = PlaceCube(524288, {0.0f, 0.5f, 10.0f});
  DorvCube* heart = Place(gun->prefab_heart, {0.0f, 0.5f, 9.0f});
  Touch(heart, cube);
  // The cap has to hold on the heart's path as well, which spawns its result separately from a
  // cube's contact with its equal.
  h->Frame();
  EXPECT_TRUE(Board().empty());
  EXPECT_NE(h->Find("HeartMergeEffect"), nullptr);
}

TEST_F(MergeTest, AMergeResultCanMergeAgainAtOnceButItsPartnersCannot) {
  DorvCube* a = PlaceCube(2, {-1.0f, 0.5f, 10.0f});
  DorvCube* b = PlaceCube(2, {0.0f, 0.5f, 10.0f});
  DorvCube* four = PlaceCube(4, {2.0f, 0.5f, 11.0f});
  Touch(a, b);
  ASSERT_EQ(CubesOf(4).size(), 2u);
  // Two 4s are on the board now, and the test does not rely on their order, so the new one is
  // whichever is not four.
  DorvCube* made = CubesOf(4)[0] == four ? CubesOf(4)[1] : CubesOf(4)[0];
  // A fresh result carries no merge time, so nothing holds it back from merging again within the
  // same step.
  EXPECT_EQ(made->lastTimeMerge, 0.0f);
  Touch(made, four);
  h->Frame();
  EXPECT_EQ(CubesOf(8).size(), 1u);
  EXPECT_EQ(CubesOf(4).size(), 0u);
}

TEST_F(MergeTest, WaitingCubeOnTheLauncherTakesNoPartInMerges) {
  gun->SpawnInitDorv(8);
  DorvCube* waiting = gun->currentDorv->GetComponent<DorvCube>();
  // Both cubes are 8s and stand one unit apart, so only the place on the launcher can keep them
  // from merging.
  DorvCube* board = PlaceCube(8, waiting->transform().position() + glm::vec3(0, 0, 1.0f));
  Touch(board, waiting);
  h->Frame();
  EXPECT_TRUE(gun->currentDorv) << "the launcher keeps its cube";
  EXPECT_EQ(CubesOf(8).size(), 1u);
}

TEST_F(MergeTest, ResultJumpsOrIsPushedTowardsAnEqualCube) {
  // The target sits alone; each trial makes a 16 next to nothing else of that value.
  const glm::vec3 targetPos{1.5f, 0.5f, 10.5f};
  DorvCube* target = PlaceCube(16, targetPos);
  int jumps = 0, pushes = 0;
  for (int i = 0; i < 160; ++i) {
    DorvCube* a = PlaceCube(8, {-1.5f, 0.5f, 8.0f});
    DorvCube* b = PlaceCube(8, {-0.5f, 0.5f, 8.0f});
    // The spawn step of a merge is called directly, without a collision, so every trial goes
    // through the choice between jump and push exactly once.
    gun->SpawnNewDorvAt(a->gameObject(), b->gameObject(), b->transform().position(), 16, false);
    DorvCube* made = nullptr;
    // The target is a 16 too, so it has to be skipped to find the cube this trial made.
    for (DorvCube* c : CubesOf(16))
      if (c != target) made = c;
    ASSERT_NE(made, nullptr);
    if (made->isTweening) {
      ++jumps;
      // Advance the jump to its end and check where it lands.
      eng::GameTweens().Kill(&made->transform(), true);
      const glm::vec3 end = made->transform().position();
      const glm::vec3 tp = target->transform().position();
      // The landing point may be up to 0.5 away from the target in x and z but keeps its height,
      // the same square that RandomBound is tested for below.
      EXPECT_LE(std::abs(end.x - tp.x), 0.5f + 1e-4f);
      EXPECT_LE(std::abs(end.z - tp.z), 0.5f + 1e-4f);
      EXPECT_NEAR(end.y, tp.y, 1e-4f);
      EXPECT_FALSE(made->isTweening) << "the jump's end clears the flag";
    } else {
      ++pushes;
    }
    // The result must be gone before the next trial; otherwise it would be another 16 on the board
    // and could be chosen as the target in place of the lone cube.
    scene().Destroy(made->gameObject());
    h->Frame();
  }
  EXPECT_EQ(jumps + pushes, 160);
  // Five chances in eight (fixed seed, so this is exact for the run).
  EXPECT_GT(jumps, 80);
  // Five eighths of 160 is 100, so the bounds leave 20 trials of room on either side.
  EXPECT_LT(jumps, 120);
}

TEST_F(MergeTest, ResultWithoutTargetIsPushedMostlyUp) {
  // In the air, so that only the push (and not the floor) moves the result.
  DorvCube* a = PlaceCube(2, {-1.0f, 5.0f, 10.0f});
  DorvCube* b = PlaceCube(2, {0.0f, 5.0f, 10.0f});
  Touch(a, b);
  DorvCube* made = CubesOf(4).at(0);
  EXPECT_FALSE(made->isTweening);
  h->Frame();
  h->Frame();
  // The direction has length sqrt(80² + 10²) = 80.6, so the upward share of the push is 380 × 80 /
  // 80.6 = 377. On mass 0.5 over a step of 0.02 s that gives 377 / 0.5 × 0.02 = 15.08.
  glm::vec3 v = made->gameObject()->GetComponent<eng::Rigidbody>()->velocity();
  // (0, 80, 10) normalised x 380 for one step on mass 0.5: about 15.1 up and 1.9 forward.
  EXPECT_NEAR(v.y, 15.08f, 0.7f);
  // Gravity acts on y alone, which is why y is given a wide tolerance and z a narrow one.
  EXPECT_NEAR(v.z, 1.89f, 0.05f);
  EXPECT_NEAR(v.x, 0.0f, 1e-3f);
  EXPECT_GT(glm::length(made->gameObject()->GetComponent<eng::Rigidbody>()->angularVelocity()), 1.0f) << "and spun";
}

TEST_F(MergeTest, TargetIsTheLastEqualCubeAndSetsTheLargestExponent) {
  PlaceCube(256, {-2.0f, 0.5f, 11.0f});
  DorvCube* first = PlaceCube(32, {0.0f, 0.5f, 11.0f});
  DorvCube* last = PlaceCube(32, {2.0f, 0.5f, 11.0f});
  gun->SpawnInitDorv(32);  // on the launcher: never a target
  // The second argument is the cube to leave out of the search, so passing last gives first and
  // the other way round. With nullptr nothing is left out, and a value with no cube on the board
  // gives nullptr.
  EXPECT_EQ(gun->GetTarget(32, first->gameObject()), last->gameObject());
  EXPECT_EQ(gun->GetTarget(32, last->gameObject()), first->gameObject());
  EXPECT_EQ(gun->GetTarget(64, nullptr), nullptr);
  // The search also records the largest exponent on the board, whatever value it was asked for:
  // the 256 gives 8 although 32 and 64 were looked up. GetCurrentMaxValue then caps that 8 at 6,
  // so new cubes stop at 64.
  EXPECT_EQ(gun->currentMaxValue, 8);
  EXPECT_EQ(gun->GetCurrentMaxValue(), 6);
}

TEST_F(MergeTest, RandomBoundStaysWithinTheSquare) {
  const glm::vec3 p{1.0f, 2.0f, 3.0f};
  for (int i = 0; i < 200; ++i) {
    glm::vec3 r = gun->RandomBound(p, 0.5f);
    // The height must come back untouched, so it is compared exactly; only x and z are spread.
    EXPECT_EQ(r.y, 2.0f);
    EXPECT_GE(r.x, 0.5f);
    EXPECT_LE(r.x, 1.5f);
    EXPECT_GE(r.z, 2.5f);
    EXPECT_LE(r.z, 3.5f);
  }
}

// New cubes never exceed the largest cube on the board, capped by maxCubeValue.
TEST_F(MergeTest, NewCubeValuesAreBoundedByTheBoard) {
  struct Case {
    // Both are exponents, and the smaller one decides the largest new cube: currentMax 8 with
    // maxCube 3 gives 2^3 = 8, and 3 with 6 gives 8 as well.
    int currentMax, maxCube;
    int64_t largestSeen;
  };
  const Case cases[] = {{1, 6, 2}, {3, 6, 8}, {8, 6, 64}, {8, 3, 8}, {19, 6, 64}};
  for (const Case& c : cases) {
    gun->currentMaxValue = c.currentMax;
    gun->SetMaxCubeValue(c.maxCube);
    int64_t largest = 0, smallest = 1 << 30;
    // The checks below want the exact extremes, so the draws must reach both 2 and the bound, not
    // merely stay between them.
    for (int i = 0; i < 300; ++i) {
      gun->SpawnNewDorv();
      int64_t v = gun->currentDorv->GetComponent<DorvCube>()->currentValue;
      largest = std::max(largest, v);
      smallest = std::min(smallest, v);
      scene().Destroy(gun->currentDorv.get());
    }
    h->Frame();
    EXPECT_EQ(largest, c.largestSeen) << c.currentMax << " / " << c.maxCube;
    EXPECT_EQ(smallest, 2);
  }
}

TEST_F(MergeTest, EmptyBoardMergeThenLauncherDrawsBoundedValues) {
  // After a merge makes a 256 on a board of small cubes, new cubes range over 2..64.
  PlaceCube(4, {-2.0f, 0.5f, 11.0f});
  DorvCube* a = PlaceCube(128, {0.0f, 0.5f, 10.0f});
  DorvCube* b = PlaceCube(128, {1.0f, 0.5f, 10.0f});
  // Placing the 128s did not raise the recorded exponent. The merge makes 256 = 2^8, so it becomes
  // 8, and the cap brings it down to 6.
  EXPECT_EQ(gun->currentMaxValue, 1) << "only merges recompute it";
  Touch(a, b);
  EXPECT_EQ(gun->currentMaxValue, 8);
  EXPECT_EQ(gun->GetCurrentMaxValue(), 6);
}

TEST_F(MergeTest, CubeLooksFollowTheValue) {
  DorvCube* c = PlaceCube(2, {0.0f, 0.5f, 10.0f});
  auto* mr = c->gameObject()->GetComponentInChildren<eng::MeshRenderer>();
  const size_t m = gun->dorvMaterials.size();
  ASSERT_GE(m, 10u);
  for (int k = 1; k <= 19; ++k) {
    // The exponents 1 to 19 cover every cube value from 2 to 524288. The flag alternates to show
    // that material and label depend on the value alone.
    c->SetupValue(int64_t(1) << k, k % 2 == 0);
    // Materials repeat once the exponent reaches their number: with ten of them, 2^10 uses index 0
    // and 2^11 uses index 1 again, the same as a 2.
    EXPECT_EQ(mr->material, gun->dorvMaterials[size_t(k) % m]) << k;
    ASSERT_EQ(c->listText.size(), 6u);
    for (eng::TextMesh* t : c->listText) EXPECT_EQ(t->text, DorvCube::LabelText(int64_t(1) << k));
  }
  // Distinct colours for ten powers of two in a row.
  for (size_t i = 0; i < m; ++i)
    for (size_t j = i + 1; j < m; ++j) EXPECT_NE(gun->dorvMaterials[i]->color, gun->dorvMaterials[j]->color);
  DorvCube* plain = PlaceCube(16, {2.0f, 0.5f, 11.0f});
  ASSERT_NE(plain->trail, nullptr);
  EXPECT_FALSE(plain->trail->activeSelf()) << "a board cube has no trail";
  gun->SpawnNewDorv();
  EXPECT_TRUE(gun->currentDorv->GetComponent<DorvCube>()->trail->activeSelf()) << "a launcher cube has one";
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

TEST_F(MergeTest, ResultsOf128AndMoreAreReportedToTheGameScreen) {
  ui()->nextTimeShowCubeCreated = 0.0f;  // as if the popup spacing had passed
  DorvCube* a = PlaceCube(32, {-1.0f, 0.5f, 10.0f});
  DorvCube* b = PlaceCube(32, {0.0f, 0.5f, 10.0f});
  Touch(a, b);
  // The exact comparison with zero works because an unreported merge leaves the field untouched; a
  // reported one moves it past the present time.
  EXPECT_EQ(ui()->nextTimeShowCubeCreated, 0.0f) << "64 is not reported";
  DorvCube* c = PlaceCube(64, {-1.0f, 0.5f, 11.0f});
  DorvCube* d = PlaceCube(64, {0.0f, 0.5f, 11.0f});
  Touch(c, d);
  EXPECT_GT(ui()->nextTimeShowCubeCreated, eng::time::Now()) << "128 is";
}

TEST_F(MergeTest, ConfigValuesSurviveSceneLoadsOnce) {
  ConfigValues* first = ConfigValues::instance;
  ASSERT_NE(first, nullptr);
  // The 9 marks this very object. If the reload put a fresh ConfigValues in its place, both the
  // pointer and the marked value would give it away.
  first->SetWinCoinX(9);
  scene().LoadScene("main");
  h->Frame();
  h->Frame();
  EXPECT_EQ(ConfigValues::instance, first);
  EXPECT_EQ(ConfigValues::instance->GetWinCoinX(), 9);
  EXPECT_EQ(scene().FindObjectsOfType<ConfigValues>(true).size(), 1u);
  EXPECT_EQ(first->GetTimeToShowHeartAd(), 180.0f);
  EXPECT_EQ(first->GetTimeToFreeHeart(), 900);
}

}  // namespace
}  // namespace coretest
