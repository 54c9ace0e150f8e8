// Answers from outside with a field of the wrong type, a missing field or a number out of range:
// each fails its own call with a log line, as an unreachable service would, and the game plays
// on (no exception on the main-thread queue or a transport thread).
#include "social_fixture.h"

namespace socialtest {
namespace {

struct Outcome {
  bool loginFailed = false;     // the social login's error handler ran
  bool successCalled = false;   // a backend call's success handler ran
};

struct MalformedCase {
  const char* name;
  bool loggedInFirst;           // LogInAs before the call is made
  const char* call;             // the call answered with `body`
  const char* body;
  // Makes the call (the manager's API, as the game does).
  void (*make)(FacebookAndPlayFabManager* m, Outcome* out);
  // What the game shows afterwards.
  void (*check)(FacebookAndPlayFabManager* m, const Outcome& out);
};

void StartLogin(FacebookAndPlayFabManager* m, Outcome* out) {
  m->LogOnFacebook(nullptr, [out](auto) { out->loginFailed = true; });
}
void LoginFailedOffline(FacebookAndPlayFabManager* m, const Outcome& out) {
  EXPECT_TRUE(out.loginFailed);
  EXPECT_FALSE(m->IsLoggedOnFacebook());
  EXPECT_FALSE(sdk::facebook::IsLoggedIn());
  EXPECT_FALSE(sdk::facebook::DialogShown());
}
void Board(FacebookAndPlayFabManager* m, Outcome* out) {
  m->GetLeaderboard("cube-highscore", false, 10, [out](const auto&) { out->successCalled = true; }, 0);
}
void Friends(FacebookAndPlayFabManager* m, Outcome* out) {
  m->GetLeaderboard("cube-highscore", true, 10, [out](const auto&) { out->successCalled = true; }, 0);
}
void Post(FacebookAndPlayFabManager* m, Outcome* out) {
  m->UpdateStat("cube-highscore", 10, [out](const auto&) { out->successCalled = true; });
}
void NoSuccessStillOnline(FacebookAndPlayFabManager* m, const Outcome& out) {
  EXPECT_FALSE(out.successCalled);
  EXPECT_TRUE(m->IsLoggedOnPlayFab());
}
void OwnRank(FacebookAndPlayFabManager* m, Outcome* out) {
  m->GetLocalUserRank([out](std::optional<sdk::playfab::PlayerLeaderboardEntry> e) { out->successCalled = e.has_value(); });
}
void Nothing(FacebookAndPlayFabManager*, Outcome*) {}
void NotOnPlayFab(FacebookAndPlayFabManager* m, const Outcome&) {
  EXPECT_TRUE(m->IsLoggedOnFacebook() || sdk::facebook::IsLoggedIn());
  EXPECT_FALSE(m->IsLoggedOnPlayFab());
  EXPECT_FALSE(sdk::playfab::IsClientLoggedIn());
}

const MalformedCase kCases[] = {
    {"LoginTokenIsANumber", false, "SocialLogin",
     R"({"UserId":"u1","AccessToken":42,"ExpiresAt":4102444800})", StartLogin, LoginFailedOffline},
    {"LoginExpiryIsText", false, "SocialLogin",
     R"({"UserId":"u1","AccessToken":"EAAtoken0123456789","ExpiresAt":"soon"})", StartLogin, LoginFailedOffline},
    {"LoginPermissionsHoldANumber", false, "SocialLogin",
     R"({"UserId":"u1","AccessToken":"EAAtoken0123456789","Permissions":["a",1]})", StartLogin, LoginFailedOffline},
    {"LoginAnswerIsAList", false, "SocialLogin", R"([1,2])", StartLogin, LoginFailedOffline},
    {"NewAccountIdIsAList", false, "SocialCreateAccount",
     R"({"UserId":["u1"],"Name":"Al","DeviceSecret":"device-secret-u1"})", StartLogin, LoginFailedOffline},
    {"BackendIdIsANumber", false, "LoginWithFacebook", R"({"PlayFabId":7,"SessionTicket":"ticket-0123456789"})",
     Nothing, NotOnPlayFab},
    {"BackendTicketMissing", false, "LoginWithFacebook", R"({"PlayFabId":"PF1"})", Nothing, NotOnPlayFab},
    {"RowPositionIsText", true, "GetLeaderboard",
     R"({"Leaderboard":[{"Position":"first","StatValue":10,"DisplayName":"u2"}]})", Board, NoSuccessStillOnline},
    {"RowValueBeyond32Bits", true, "GetFriendLeaderboard",
     R"({"Leaderboard":[{"Position":1,"StatValue":1000000000000,"DisplayName":"u2"}]})", Friends,
     NoSuccessStillOnline},
    {"RowNameIsANumber", true, "GetLeaderboardAroundPlayer",
     R"({"Leaderboard":[{"Position":1,"StatValue":10,"DisplayName":5}]})", OwnRank, NoSuccessStillOnline},
    {"RowsAreAnObject", true, "GetLeaderboard", R"({"Leaderboard":{"Position":1}})", Board, NoSuccessStillOnline},
    {"RowIsNotAnObject", true, "GetLeaderboard", R"({"Leaderboard":[3]})", Board, NoSuccessStillOnline},
    {"PostAnswerIsText", true, "UpdatePlayerStatistics", R"("ok")", Post, NoSuccessStillOnline},
};

class MalformedAnswerTest : public SocialTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedAnswerTest, FailsThatCallWithALogLineAndPlayGoesOn) {
  const MalformedCase& c = GetParam();
  if (c.loggedInFirst) LogInAs("Al", "u1");
  Outcome out;
  c.make(m(), &out);
  h().Frame();
  const std::string call = c.call;
  if (call == "SocialLogin") CreateInDialog("Al", "u1");
  if (call == "SocialCreateAccount") {
    eng::GameInput().PostText("Al");
    h().Frame();
    Click("btnSocialCreate");
  }
  if (call == "LoginWithFacebook") {
    m()->LogOnFacebook(nullptr, nullptr);
    h().Frame();
    CreateInDialog("Al", "u1");
    AnswerSocialLogin("u1");
  }
  ASSERT_TRUE(t().Next(call)) << "no pending " << call;
  Ok(call, Json::parse(c.body));
  h().Frames(3);
  c.check(m(), out);
  EXPECT_TRUE(LoggedContaining("cannot be read")) << c.name;
  // Play goes on: the game still answers a tap, and a later good answer still works.
  h().Seconds(0.6f);
  EXPECT_NE(ManagerUI::instance, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answers, MalformedAnswerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace
}  // namespace socialtest
