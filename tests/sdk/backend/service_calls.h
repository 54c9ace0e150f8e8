/*
 * Drives a set of game services through a caller the test supplies, and checks that refused
 * requests leave no trace a player could see. NewPlayer chains account, login and display name
 * calls into a Player holding the credentials the other helpers need. The two Check functions take
 * a Snapshot, send requests that must fail, judge each reply with ExpectError, then compare a
 * second Snapshot with the first. The helpers keep no state of their own: what one call hands to
 * the next is in the Player or behind the caller. Their gtest macros need a running test.
 */
#pragma once
// Test helpers that speak the services' protocol through any caller (the embedded driver, or
// HTTP to a dorv-backend server), so the same checks run against every way of reaching them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/backend/transport.h"

namespace backend_test {

using nlohmann::json;
using sdk::backend::Response;
using Caller = std::function<Response(const std::string& call, const json& body, const std::string& credential)>;

// The credentials are not interchangeable: token is for the social calls and the backend login,
// ticket for the backend calls after that login. socialId and secret are what SocialLogin takes to
// issue a token.
struct Player {
  std::string socialId, name, secret, token, playFabId, ticket;
};

// A social account, its token and a backend login with the display name set to the social id,
// as the game does it.
inline Player NewPlayer(const Caller& call, const std::string& name) {
  // The order is fixed, as each reply supplies an input of the next call. The checks are EXPECTs,
  // so a failed step leaves its fields empty and the later calls still run; the first failure
  // reported is the one to look at.
  Player p;
  p.name = name;
  Response a = call("SocialCreateAccount", {{"Name", name}}, "");
  EXPECT_EQ(a.status, 200) << a.body.dump();
  p.socialId = a.body.value("UserId", "");
  p.secret = a.body.value("DeviceSecret", "");
  Response l = call("SocialLogin",
                    {{"UserId", p.socialId}, {"DeviceSecret", p.secret},
                     {"Permissions", {"gaming_user_picture", "gaming_profile"}}},
                    "");
  EXPECT_EQ(l.status, 200) << l.body.dump();
  p.token = l.body.value("AccessToken", "");
  // The token travels in the body here and the credential stays empty; the ticket that comes back
  // is the credential from then on.
  Response b = call("LoginWithFacebook",
                    {{"TitleId", sdk::backend::kDefaultTitleId}, {"AccessToken", p.token}, {"CreateAccount", true}},
                    "");
  EXPECT_EQ(b.status, 200) << b.body.dump();
  p.playFabId = b.body.value("PlayFabId", "");
  p.ticket = b.body.value("SessionTicket", "");
  // Board rows therefore show the social id, so a test comparing Names expects entries such as
  // "<socialId>=35", not the name passed in here.
  Response d = call("UpdateUserTitleDisplayName", {{"DisplayName", p.socialId}}, p.ticket);
  EXPECT_EQ(d.status, 200) << d.body.dump();
  return p;
}

// Returns the reply unchecked, so it serves both accepted and refused posts. The value is 64 bits
// wide so that 2147483648, one past the 32-bit range, is sent as it is and not wrapped on the way.
inline Response Post(const Caller& call, const Player& p, int64_t value,
                     const std::string& stat = "cube-highscore") {
  // json::array makes the outer braces a list outright; nlohmann otherwise turns a brace list into
  // an object when its elements are all pairs starting with a string.
  return call("UpdatePlayerStatistics",
              {{"Statistics", json::array({{{"StatisticName", stat}, {"Value", value}}})}}, p.ticket);
}

// The default count is the largest page in use: 101 is among the refused inputs below. A failed
// call is recorded and gives an empty list if the reply has no rows, so the caller can go on.
inline json Top(const Caller& call, const Player& asker, int count = 100, int start = 0) {
  Response r = call("GetLeaderboard",
                    {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", count}, {"StartPosition", start}},
                    asker.ticket);
  EXPECT_EQ(r.status, 200) << r.body.dump();
  return r.body.value("Leaderboard", json::array());
}

// The rows as "displayName=value" in order, for comparisons.
inline std::vector<std::string> Names(const json& rows) {
  std::vector<std::string> out;
  // A missing field falls back to "" or 0, so a row with neither reads "=0" and doesn't throw.
  for (auto& r : rows) out.push_back(r.value("DisplayName", "") + "=" + std::to_string(r.value("StatValue", 0)));
  return out;
}

// What the services hold, as far as a player can see it: the whole board and the player's row.
inline std::string Snapshot(const Caller& call, const Player& p) {
  // Covers the complete board only while it has at most 100 rows; beyond that, a change shows only
  // in the rows around the player.
  json top = Top(call, p, 100);
  Response around = call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 3}},
                         p.ticket);
  Response me = call("SocialGraph", {{"Path", "/me"}}, p.token);
  // Object keys are kept sorted, so equal content gives equal text. A reply field that differed
  // between two identical reads would break each comparison made with this.
  return top.dump() + around.body.dump() + me.body.dump();
}

inline void ExpectError(const Response& r, int status, const std::string& what) {
  EXPECT_EQ(r.status, status) << what << ": " << r.body.dump();
  // The order matters: indexing a const json by an absent key is undefined, and get<std::string>
  // throws on another type, so both are ruled out first.
  EXPECT_TRUE(r.body.contains("ErrorMessage") && r.body["ErrorMessage"].is_string() &&
              !r.body["ErrorMessage"].get<std::string>().empty())
      << what << ": " << r.body.dump();
  EXPECT_TRUE(r.body.contains("error")) << what;
}

// Every call that needs a credential, refused (401) with a missing, a forged and (when given)
// an expired one, with nothing changed.
inline void CheckCredentialsRefused(const Caller& call, const Player& p, const std::string& expiredTicket = {},
                                    const std::string& expiredToken = {}) {
  std::string before = Snapshot(call, p);
  std::string forgedTicket = p.ticket;
  // Changes the last character only, keeping length and the rest, so a check of the shape or of a
  // prefix would not catch it. An 'A' becomes 'B' and anything else 'A', so the result always
  // differs. The ticket must not be empty, as back() needs a character; the token below likewise.
  forgedTicket.back() = forgedTicket.back() == 'A' ? 'B' : 'A';
  std::string forgedToken = p.token;
  forgedToken.back() = forgedToken.back() == 'A' ? 'B' : 'A';
  std::vector<std::string> tickets = {"", forgedTicket, p.token /* a token is no ticket */};
  if (!expiredTicket.empty()) tickets.push_back(expiredTicket);
  std::vector<std::string> tokens = {"", forgedToken, p.ticket};
  if (!expiredToken.empty()) tokens.push_back(expiredToken);
  // The value fits in 32 bits, so the credential is the only reason to refuse it, and it is high
  // enough to stand out on the board if it were stored.
  json post = {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", 2000000000}}})}};
  for (auto& t : tickets) {
    // The label comes from comparing values, so whatever matches none of the first three is called
    // expired. It names the kind and keeps the credential itself out of the message.
    std::string what = "ticket '" + std::string(t.empty() ? "missing" : t == forgedTicket ? "forged" : t == p.token ? "a token" : "expired") + "'";
    ExpectError(call("UpdatePlayerStatistics", post, t), 401, what + " post");
    ExpectError(call("UpdateUserTitleDisplayName", {{"DisplayName", "Mallory"}}, t), 401, what + " name");
    ExpectError(call("GetLeaderboard", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 10}}, t), 401,
                what + " board");
    ExpectError(call("GetFriendLeaderboard", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 10}}, t), 401,
                what + " friends");
    ExpectError(call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 1}}, t),
                401, what + " around");
  }
  for (auto& t : tokens) {
    std::string what = "token '" + std::string(t.empty() ? "missing" : t == forgedToken ? "forged" : t == p.ticket ? "a ticket" : "expired") + "'";
    // The token under test goes in the body for this call; the three after it take it as the
    // credential.
    ExpectError(call("LoginWithFacebook",
                     {{"TitleId", sdk::backend::kDefaultTitleId}, {"AccessToken", t}, {"CreateAccount", true}}, ""),
                401, what + " backend login");
    ExpectError(call("SocialGraph", {{"Path", "/me"}}, t), 401, what + " graph");
    ExpectError(call("SocialCheckToken", json::object(), t), 401, what + " check");
    ExpectError(call("SocialRefreshToken", json::object(), t), 401, what + " refresh");
  }
  // The right secret with one character added, so matching only its beginning is not enough.
  ExpectError(call("SocialLogin", {{"UserId", p.socialId}, {"DeviceSecret", p.secret + "x"}}, ""), 401,
              "wrong device secret");
  // The token is valid here, so the title alone is at fault and the status is 400, not 401.
  ExpectError(call("LoginWithFacebook", {{"TitleId", "NOPE"}, {"AccessToken", p.token}, {"CreateAccount", true}}, ""),
              400, "unknown title");
  EXPECT_EQ(Snapshot(call, p), before);
}

// The table of bad inputs: each one gets a clear JSON error naming the field, and nothing
// changes.
inline void CheckBadInputsRefused(const Caller& call, const Player& p) {
  std::string before = Snapshot(call, p);
  // Both parameters are json, not int and string, so the same body can carry text, a fraction or a
  // number where a name belongs.
  auto stat = [](json value, json name = "cube-highscore") {
    return json{{"Statistics", json::array({{{"StatisticName", name}, {"Value", value}}})}};
  };
  std::string longName(26, 'a');
  std::string utf8Ok = "\xC3\xA9t\xC3\xA9";  // "été", 3 characters
  std::string twentySixUtf8;
  // 26 characters in 52 bytes, the two-byte counterpart of longName.
  for (int i = 0; i < 26; ++i) twentySixUtf8 += "\xC3\xA9";
  // One row is one request with its expected status: 400 for a bad field, 404 for a call or graph
  // path that doesn't exist. The label is what a failure prints, so keep it distinct.
  struct Case {
    const char* what;
    const char* call;
    json body;
    bool useToken;  // social calls take the token, backend calls the ticket
    int status;
  } cases[] = {
      {"value above 32 bits", "UpdatePlayerStatistics", stat(int64_t(2147483648LL)), false, 400},
      {"value below 32 bits", "UpdatePlayerStatistics", stat(int64_t(-2147483649LL)), false, 400},
      {"huge unsigned value", "UpdatePlayerStatistics", stat(uint64_t(18446744073709551615ULL)), false, 400},
      {"fractional value", "UpdatePlayerStatistics", stat(12.5), false, 400},
      {"value as text", "UpdatePlayerStatistics", stat("100"), false, 400},
      {"value missing", "UpdatePlayerStatistics",
       {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}}})}}, false, 400},
      {"unknown statistic", "UpdatePlayerStatistics", stat(5, "coins"), false, 400},
      {"statistic name not text", "UpdatePlayerStatistics", stat(5, 7), false, 400},
      {"statistics not a list", "UpdatePlayerStatistics", {{"Statistics", "cube-highscore"}}, false, 400},
      {"empty statistics", "UpdatePlayerStatistics", {{"Statistics", json::array()}}, false, 400},
      {"one bad update among good ones", "UpdatePlayerStatistics",
       {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", 1999999999}},
                                    {{"StatisticName", "cube-highscore"}, {"Value", "x"}}})}},
       false, 400},
      {"page too large", "GetLeaderboard", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 101}}, false, 400},
      {"page of zero", "GetLeaderboard", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 0}}, false, 400},
      {"negative start", "GetLeaderboard",
       {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 10}, {"StartPosition", -1}}, false, 400},
      {"page size as text", "GetLeaderboard", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", "10"}}, false,
       400},
      {"around: page too large", "GetLeaderboardAroundPlayer",
       {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 1000}}, false, 400},
      {"board of unknown statistic", "GetLeaderboard", {{"StatisticName", "x' OR 1=1 --"}, {"MaxResultsCount", 10}},
       false, 400},
      {"display name too long", "UpdateUserTitleDisplayName", {{"DisplayName", longName}}, false, 400},
      {"display name 26 two-byte characters", "UpdateUserTitleDisplayName", {{"DisplayName", twentySixUtf8}}, false,
       400},
      {"display name empty", "UpdateUserTitleDisplayName", {{"DisplayName", ""}}, false, 400},
      {"display name invalid UTF-8", "UpdateUserTitleDisplayName", {{"DisplayName", std::string("ab\xC3")}}, false,
       400},
      {"display name overlong UTF-8", "UpdateUserTitleDisplayName", {{"DisplayName", std::string("\xC0\xAF")}}, false,
       400},
      {"display name with a control character", "UpdateUserTitleDisplayName", {{"DisplayName", "a\nb"}}, false, 400},
      {"display name not text", "UpdateUserTitleDisplayName", {{"DisplayName", 12}}, false, 400},
      {"SQL in an overlong display name", "UpdateUserTitleDisplayName",
       {{"DisplayName", "x'); DROP TABLE statistics; --"}}, false, 400},
      {"account name too long", "SocialCreateAccount", {{"Name", longName}}, true, 400},
      {"account name invalid UTF-8", "SocialCreateAccount", {{"Name", std::string("\xFF\xFE")}}, true, 400},
      {"account name missing", "SocialCreateAccount", json::object(), true, 400},
      {"SQL in an overlong account name", "SocialCreateAccount", {{"Name", "Robert'); DROP TABLE players;--"}}, true,
       400},
      {"graph path unknown", "SocialGraph", {{"Path", "/me/friends"}}, true, 404},
      {"graph path with SQL", "SocialGraph", {{"Path", "/1' OR '1'='1"}}, true, 404},
      {"graph picture too large", "SocialGraph", {{"Path", "/me/picture?width=100000"}}, true, 400},
      {"app event with a bad name", "SocialLogAppEvent", {{"Name", "drop table;"}}, true, 400},
      {"app event with nested params", "SocialLogAppEvent", {{"Name", "x"}, {"Params", {{"a", {{"b", 1}}}}}}, true,
       400},
      {"login: create flag not a bool", "LoginWithFacebook",
       {{"TitleId", sdk::backend::kDefaultTitleId}, {"AccessToken", p.token}, {"CreateAccount", "yes"}}, true, 400},
      {"unknown call", "DropEverything", json::object(), false, 404},
  };
  for (auto& c : cases) {
    // The credential is a valid one, so a refusal can only come from the input.
    Response r = call(c.call, c.body, c.useToken ? p.token : p.ticket);
    ExpectError(r, c.status, c.what);
    // Only a 400 has a field to blame; a 404 carries no such demand.
    if (c.status == 400 && r.body.value("error", "") != "InvalidJson") {  // HTTP: invalid UTF-8 fails parsing
      // Requires some detail to be present but doesn't compare the field's name.
      EXPECT_TRUE(r.body.contains("ErrorDetails") && r.body["ErrorDetails"].is_object() &&
                  !r.body["ErrorDetails"].empty())
          << c.what << ": " << r.body.dump();
    }
  }
  // Also proves that a batch is all or nothing: the 1999999999 in the mixed row is valid alone and
  // would show here if it had been applied before the bad update was refused.
  EXPECT_EQ(Snapshot(call, p), before);
  // A name may hold quotes and SQL words: it is stored as it stands and touches nothing else.
  std::string sqlName = "x'); DROP TABLE s;--";
  // At 20 characters this name is short enough to be accepted, unlike the SQL rows above, which
  // are refused for length.
  Response ok = call("SocialCreateAccount", {{"Name", sqlName}}, "");
  ASSERT_EQ(ok.status, 200) << ok.body.dump();
  EXPECT_EQ(ok.body.value("Name", ""), sqlName);
  Response accent = call("SocialCreateAccount", {{"Name", utf8Ok}}, "");
  EXPECT_EQ(accent.status, 200) << accent.body.dump();
  // Still equal to the first snapshot although two accounts now exist: neither has logged in to
  // the backend or posted a score, so neither is on the board.
  EXPECT_EQ(Snapshot(call, p), before);
}

}  // namespace backend_test
