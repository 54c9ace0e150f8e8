// The embedded social network and game backend services, driven on their manual clock: the
// whole login and leaderboard path, credentials, bad inputs, pictures, app events, failures and
// the machine's shared database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "engine/base/log.h"
#include "harness/harness.h"
#include "backend/db.h"
#include "sdk/backend/embedded.h"
#include "backend/picture.h"
#include "backend/services.h"
#include "sdk/backend/service_calls.h"

namespace {

using namespace backend_test;
using sdk::backend::EmbeddedDriver;

// Wraps the driver's immediate call in the signature that NewPlayer, Post, Top and the shared
// checks take. The driver is captured by reference, so it must outlive the returned Caller.
Caller CallerOf(EmbeddedDriver& d) {
  return [&d](const std::string& c, const json& b, const std::string& cred) { return d.CallNow(c, b, cred); };
}

// Reads bytes unchanged, so pictures and database files can be compared or searched. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const std::string& png) {
  // Twenty-four bytes cover the 8-byte signature, the first chunk's length and type, and the width
  // and height. The comparison starts at byte 1 because the signature's first byte is not a
  // letter. Anything else gives 0 by 0.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  // PNG stores integers with the high byte first. Each byte goes through uint8_t because a signed
  // char of 0x80 or more would spread its sign over the other bytes: 00 00 00 8C must read as 140.
  auto be = [&](size_t i) {
    return (int(uint8_t(png[i])) << 24) | (int(uint8_t(png[i + 1])) << 16) | (int(uint8_t(png[i + 2])) << 8) |
           int(uint8_t(png[i + 3]));
  };
  return {be(16), be(20)};
}

// Decodes up to the first character outside the alphabet, so the padding "=" ends the input and a
// malformed text gives only the part before the fault.
std::string Base64Decode(const std::string& in) {
  std::string out;
  // bits is the number of waiting bits less eight, so zero or more means a whole byte is ready.
  // For "TWFu" it goes -8, -2, then 4 at "W", where val is 19 * 64 + 22 = 1238 and 1238 >> 4 = 77,
  // the letter "M".
  int val = 0, bits = -8;
  for (char c : in) {
    int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
          : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (d < 0) break;
    val = (val << 6) | d;
    bits += 6;
    if (bits >= 0) {
      // val keeps bits that were already written out, so the mask cuts the result down to the
      // newest byte.
      out += char((val >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

TEST(EmbeddedServices, PlayersPostAndSeeOneOrderRankedByValueThenWhoReachedItFirst) {
  EmbeddedDriver d(harness::MakeTempDir("backend"));
  Caller call = CallerOf(d);
  Player a = NewPlayer(call, "Ann"), b = NewPlayer(call, "Bob"), c = NewPlayer(call, "Cy");
  ASSERT_FALSE(a.ticket.empty());
  EXPECT_EQ(a.playFabId.size(), 16u);
  // Bob posts before Ann on purpose: with equal values only the order of posting can put him above
  // her, although Ann's account is older.
  EXPECT_EQ(Post(call, b, 500).status, 200);
  EXPECT_EQ(Post(call, a, 500).status, 200);  // the same value, reached later
  EXPECT_EQ(Post(call, c, 900).status, 200);
  EXPECT_EQ(Post(call, c, 100).status, 200);  // a lower later score keeps the maximum
  json rows = Top(call, a);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{c.socialId + "=900", b.socialId + "=500", a.socialId + "=500"}));
  // Positions count from zero.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i]["Position"], i);
  EXPECT_EQ(rows[0]["PlayFabId"], c.playFabId);
  // Pages: start and count.
  EXPECT_EQ(Names(Top(call, a, 1, 1)), (std::vector<std::string>{b.socialId + "=500"}));
  // The last two arguments are count and start. A position is the place on the whole board, not in
  // the page, so the first row of a page starting at 1 says 1.
  EXPECT_EQ(Top(call, a, 10, 1)[0]["Position"], 1);
  // A start just past the last of the three rows gives an empty list, not an error.
  EXPECT_TRUE(Top(call, a, 10, 3).empty());
  // A's own row: what the leaderboard screen asks with one row.
  Response around = call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 1}},
                         a.ticket);
  ASSERT_EQ(around.status, 200) << around.body.dump();
  ASSERT_EQ(around.body["Leaderboard"].size(), 1u);
  // Ann shares the value 500 with Bob but has a position of her own, 2, because ties do not share
  // a rank.
  EXPECT_EQ(around.body["Leaderboard"][0]["Position"], 2);
  EXPECT_EQ(around.body["Leaderboard"][0]["StatValue"], 500);
  // Three around B: the row above, B, the row below.
  around = call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 3}}, b.ticket);
  // Bob is at position 1, so the three rows around him are positions 0 to 2, the whole board.
  EXPECT_EQ(Names(around.body["Leaderboard"]), Names(rows));
  EXPECT_EQ(around.body["Leaderboard"][1]["Position"], 1);
  // Raising a tie later ranks by the new value; the friends board holds the player's own row.
  EXPECT_EQ(Post(call, a, 901).status, 200);
  // 901 passes Cy's 900, so Ann moves from last to first.
  EXPECT_EQ(Top(call, a)[0]["PlayFabId"], a.playFabId);
  Response friends = call("GetFriendLeaderboard",
                          {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 10}, {"IncludeFacebookFriends", true}},
                          b.ticket);
  EXPECT_EQ(Names(friends.body["Leaderboard"]), (std::vector<std::string>{b.socialId + "=500"}));
}

TEST(EmbeddedServices, AroundPlayerKeepsThePlayerInThePageAtBothEndsAndIsEmptyWithoutARow) {
  EmbeddedDriver d(harness::MakeTempDir("backend"));
  Caller call = CallerOf(d);
  std::vector<Player> ps;
  // The values run from 100 down to 94, so each player's index is also the expected position.
  for (int i = 0; i < 7; ++i) {
    ps.push_back(NewPlayer(call, "P" + std::to_string(i)));
    Post(call, ps.back(), 100 - i);  // P0 first ... P6 last
  }
  Player none = NewPlayer(call, "Nobody");
  auto around = [&](const Player& p, int n) {
    return call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", n}}, p.ticket)
        .body["Leaderboard"];
  };
  // Five rows centred on P3 are positions 1 to 5. Centred on P0 they would start at -2, and on P6
  // end at 8, so the page slides to 0 to 4 and 2 to 6 and stays full.
  json first = around(ps[0], 5), last = around(ps[6], 5), mid = around(ps[3], 5);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0]["Position"], 0);
  EXPECT_EQ(first[0]["PlayFabId"], ps[0].playFabId);
  ASSERT_EQ(last.size(), 5u);
  EXPECT_EQ(last[4]["PlayFabId"], ps[6].playFabId);
  EXPECT_EQ(last[0]["Position"], 2);
  EXPECT_EQ(mid[2]["PlayFabId"], ps[3].playFabId);
  EXPECT_EQ(mid[0]["Position"], 1);
  // A player who never posted has no position to centre on, and gets an empty list instead of the
  // top of the board.
  EXPECT_TRUE(around(none, 5).empty());
}

// Ranks come from counts per band of values plus a count within the player's band: every
// player's own Position must match the full board's, across bands, ties and improvements.
TEST(EmbeddedServices, EveryPlayersOwnPositionMatchesTheBoard) {
  EmbeddedDriver d(harness::MakeTempDir("backend"));
  Caller call = CallerOf(d);
  // Close neighbours, two tied pairs, a negative value and the largest signed 32-bit value, posted
  // in an order that is not sorted.
  const int64_t values[] = {0, 1, 5, 63, 64, 65, 127, 128, 1000, 1000, 1001, 1015, 1016, 4096,
                            2147483647, 2147483647, 2147483646, -5, 70000, 70001};
  std::vector<Player> ps;
  for (size_t i = 0; i < std::size(values); ++i) {
    ps.push_back(NewPlayer(call, "R" + std::to_string(i)));
    Post(call, ps.back(), values[i]);
  }
  // Player 0 goes from 0 to 1000 and player 8 from 1000 to 1016. Each lands on a value another
  // player already holds, so the later arrival must rank behind in its new place.
  Post(call, ps[0], 1000);  // improvements move rows between bands
  Post(call, ps[8], 1016);
  // A count of 100 is more than the 20 players, so the board comes in one page from position 0 and
  // a position can serve as an index into it.
  json board = Top(call, ps[0], 100);
  ASSERT_EQ(board.size(), std::size(values));
  for (auto& p : ps) {
    json mine = call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 1}},
                     p.ticket).body["Leaderboard"];
    ASSERT_EQ(mine.size(), 1u);
    int pos = mine[0]["Position"];
    EXPECT_EQ(board[pos]["PlayFabId"], p.playFabId) << p.name;
  }
}

TEST(EmbeddedServices, ForgedExpiredAndMissingCredentialsAreRefusedAndChangeNothing) {
  sdk::backend::ServicesConfig cfg;
  // Both lifetimes are short and equal, so one step of the manual clock past 100 seconds ends the
  // ticket and the token together.
  cfg.ticketLifetimeSeconds = 100;
  cfg.tokenLifetimeSeconds = 100;
  EmbeddedDriver d(harness::MakeTempDir("backend"), cfg);
  Caller call = CallerOf(d);
  Player old = NewPlayer(call, "Old");
  Post(call, old, 10);
  d.Advance(101);  // old's ticket and token have expired
  // Pat is made after the clock moved, so these credentials are still good while the old player's
  // are not.
  Player p = NewPlayer(call, "Pat");
  Post(call, p, 42);
  CheckCredentialsRefused(call, p, old.ticket, old.token);
  // Refreshing gives a new token; the old one stays good until its own expiry.
  Response r = call("SocialRefreshToken", json::object(), p.token);
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.value("AccessToken", ""), p.token);
  // Both tokens work side by side: a refresh does not revoke the one it was asked with.
  EXPECT_EQ(call("SocialCheckToken", json::object(), p.token).status, 200);
  Response check = call("SocialCheckToken", json::object(), r.body.value("AccessToken", ""));
  EXPECT_EQ(check.body.value("UserId", ""), p.socialId);
  EXPECT_EQ(check.body["Permissions"], json({"gaming_user_picture", "gaming_profile"}));
}

TEST(EmbeddedServices, BadInputsGetAClearErrorAndChangeNothing) {
  EmbeddedDriver d(harness::MakeTempDir("backend"));
  Caller call = CallerOf(d);
  Player p = NewPlayer(call, "Pat");
  // A score is on the board before the bad inputs, so there is something a wrongly accepted one
  // could change.
  Post(call, p, 42);
  CheckBadInputsRefused(call, p);
  // The edges that are allowed.
  EXPECT_EQ(Post(call, p, 2147483647).status, 200);
  EXPECT_EQ(Top(call, p)[0]["StatValue"], 2147483647);
  EXPECT_EQ(call("UpdateUserTitleDisplayName", {{"DisplayName", std::string(25, 'z')}}, p.ticket).status, 200);
  // However many posts were tried, the player still has a single row.
  EXPECT_EQ(Top(call, p, 100).size(), 1u);
}

TEST(EmbeddedServices, NoTokenTicketOrSecretIsStoredOrLoggedInTheClear) {
  std::string dir = harness::MakeTempDir("backend");
  std::vector<std::string> logged;
  std::mutex m;
  // The lowest level is let through so that debug lines are searched too. The level and the sink
  // are global, and both are put back below for the tests that follow.
  eng::log::SetMinLevel(eng::log::Level::Debug);
  eng::log::SetSink([&](eng::log::Level, std::string_view line) {
    // The sink may be called from a thread other than the test's, so the list is filled under a
    // lock.
    std::lock_guard<std::mutex> lock(m);
    logged.emplace_back(line);
  });
  std::vector<std::string> secrets;
  {
    // The driver lives only in this block, so it is gone before its files are searched and the log
    // list is read.
    EmbeddedDriver d(dir);
    Caller call = CallerOf(d);
    Player p = NewPlayer(call, "Pat");
    Post(call, p, 7);
    call("SocialLogAppEvent", {{"Name", "fb_mobile_activate_app"}}, p.token);
    call("UpdatePlayerStatistics", {{"Statistics", "bad"}}, p.ticket);   // an error path
    call("SocialGraph", {{"Path", "/999/picture"}}, p.token);            // another
    // Copied out because the player ends with the block.
    secrets = {p.token, p.ticket, p.secret};
  }
  // The sink refers to this test's locals, so it must be removed before they go, and before logged
  // is read without the lock.
  eng::log::SetSink(nullptr);
  eng::log::SetMinLevel(eng::log::Level::Info);
  for (auto& s : secrets) {
    // A long secret cannot turn up in a file by chance, so a match below means it was really
    // written there.
    ASSERT_GE(s.size(), 40u);
    // Walks every regular file under the folder, whatever its name, so files that the database
    // keeps beside its main one are searched as well.
    for (auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(ReadFile(entry.path().string()).find(s), std::string::npos) << entry.path();
      }
    }
    for (auto& line : logged) EXPECT_EQ(line.find(s), std::string::npos) << line;
  }
}

TEST(EmbeddedServices, GraphAnswersNamesAndPicturesMadeForTheAccount) {
  std::string dir = harness::MakeTempDir("backend");
  EmbeddedDriver d(dir);
  Caller call = CallerOf(d);
  Player p = NewPlayer(call, "ann lee");
  Player q = NewPlayer(call, "Zed");
  Response me = call("SocialGraph", {{"Path", "/me"}}, p.token);
  EXPECT_EQ(me.body, json({{"id", p.socialId}, {"name", "ann lee"}}));
  Response other = call("SocialGraph", {{"Path", "/" + q.socialId}}, p.token);
  EXPECT_EQ(other.body.value("name", ""), "Zed");
  // A well-formed id that belongs to no account is answered with 404.
  EXPECT_EQ(call("SocialGraph", {{"Path", "/1234567890123456"}}, p.token).status, 404);
  EXPECT_EQ(sdk::backend::Initials("ann lee"), "AL");

  Response pic = call("SocialGraph", {{"Path", "/me/picture?type=square&height=140&width=140"}}, p.token);
  ASSERT_EQ(pic.status, 200);
  EXPECT_EQ(pic.body.value("ContentType", ""), "image/png");
  std::string png = Base64Decode(pic.body.value("DataBase64", ""));
  EXPECT_EQ(PngSize(png), std::make_pair(140, 140));
  Response qpic = call("SocialGraph", {{"Path", "/" + q.socialId + "/picture?type=square&height=140&width=140"}}, p.token);
  EXPECT_NE(Base64Decode(qpic.body.value("DataBase64", "")), png);  // its own initials and colour

  // With redirect=false the answer describes the picture and where it is, instead of carrying its
  // bytes.
  Response url = call("SocialGraph", {{"Path", "/me/picture?type=square&height=140&width=140&redirect=false"}}, p.token);
  ASSERT_EQ(url.status, 200) << url.body.dump();
  std::string u = url.body["data"].value("url", "");
  ASSERT_EQ(u.rfind("file://", 0), 0u) << u;
  EXPECT_EQ(url.body["data"]["width"], 140);
  std::string path = u.substr(7);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir) / "pictures");
  // The file holds the same bytes as the inline answer, so both ways show one picture.
  EXPECT_EQ(ReadFile(path), png);
}

TEST(EmbeddedServices, AppEventsGoToTheDataFolderAsJsonLines) {
  std::string dir = harness::MakeTempDir("backend");
  EmbeddedDriver d(dir);
  Caller call = CallerOf(d);
  Player p = NewPlayer(call, "Pat");
  EXPECT_EQ(call("SocialLogAppEvent", {{"Name", "rewarded_shown"}, {"Params", {{"count", 8}}}}, p.token).status, 200);
  // An event without a credential is accepted too, and its line then has no user_id at all, as
  // checked at the end.
  EXPECT_EQ(call("SocialLogAppEvent", {{"Name", "fb_mobile_activate_app"}}, "").status, 200);
  // Read while the driver is still running: a line must be in the file by the time its call has
  // answered.
  std::ifstream f(dir + "/social_events.jsonl");
  std::string l1, l2;
  std::getline(f, l1);
  std::getline(f, l2);
  json e1 = json::parse(l1), e2 = json::parse(l2);
  EXPECT_EQ(e1["name"], "rewarded_shown");
  EXPECT_EQ(e1["params"]["count"], 8);
  EXPECT_EQ(e1["user_id"], p.socialId);
  EXPECT_EQ(e2["name"], "fb_mobile_activate_app");
  EXPECT_FALSE(e2.contains("user_id"));
}

TEST(EmbeddedServices, AnswersWaitForTheLatencyAndFailuresAnswerStatusZero) {
  std::string dir = harness::MakeTempDir("backend");
  std::ofstream(dir + "/remote_config.json") << R"({"inter_frequency": "20"})";
  sdk::backend::ServicesConfig cfg;
  cfg.remoteConfigFile = dir + "/remote_config.json";
  EmbeddedDriver d(dir, cfg, 0.5f);
  std::mutex m;
  std::vector<int> statuses;
  auto send = [&] {
    // The answer arrives later through the callback, possibly on another thread, so statuses is
    // only touched under the lock.
    d.transport()->Call("GetRemoteConfig", json::object(), "", [&](sdk::backend::Response r) {
      std::lock_guard<std::mutex> lock(m);
      statuses.push_back(r.status);
    });
  };
  send();
  d.Advance(0.4f);
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_TRUE(statuses.empty());
  }
  // 0.4 + 0.1 reaches the latency of 0.5, so the first answer comes here.
  d.Advance(0.1f);
  // The failure is used up by the next call of that name: of the two sends below the first gets 0
  // and the second 200.
  d.FailNext("GetRemoteConfig");
  send();
  send();
  d.Advance(0.5f);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(statuses, (std::vector<int>{200, 0, 200}));
}

TEST(EmbeddedServices, TwoGamesOnOneMachineShareTheDatabaseAndItsSchemaIsKept) {
  std::string dir = harness::MakeTempDir("backend");
  // Both drivers are open on the same folder at once, each standing for one running game.
  EmbeddedDriver one(dir), two(dir);
  Caller c1 = CallerOf(one), c2 = CallerOf(two);
  Player a = NewPlayer(c1, "Ann"), b = NewPlayer(c2, "Bob");
  Post(c1, a, 30);
  Post(c2, b, 40);
  // Each player was made and posted through a different driver, so equal boards show that both
  // read one database.
  EXPECT_EQ(Names(Top(c1, a)), Names(Top(c2, b)));
  EXPECT_EQ(Top(c1, a).size(), 2u);
  // The schema is recorded, and a database from a newer program is left alone.
  auto db = sdk::backend::OpenSqlite(dir + "/services.db");
  auto rows = db->Query("SELECT version FROM schema_version");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(sdk::backend::AsInt(rows[0][0]), sdk::backend::Services::kSchemaVersion);
  db->Query("UPDATE schema_version SET version = 99");
  // A new driver meets the raised version when it starts. It must not use the database, so its
  // calls answer status 0, as a failed call does.
  EmbeddedDriver newer(dir);
  EXPECT_EQ(newer.CallNow("GetRemoteConfig", json::object()).status, 0);
}

// An app event's parameters keep the order the game gave them in (sent beside the object as
// "ParamOrder"), in the data folder's lines and in the database's table alike; an older game
// that sends no order gets name order, and an order that does not match the parameters is
// refused.
TEST(EmbeddedServices, AnAppEventKeepsTheGivenOrderOfItsParameters) {
  // One event and what becomes of it. For a refused event params stays empty and is not compared.
  struct Case {
    const char* what;
    json body;
    int status;
    std::string params;  // the stored parameters' text
  };
  // This json type sorts an object's keys by name, so the order the game used is lost here and has
  // to travel separately.
  const json given = {{"alpha", 1}, {"mid", "m"}, {"zeta", "z"}};
  // Named parameters come first, once each, and the rest follow by name: with only "zeta" given,
  // the result is zeta, alpha, mid. A wrong type or an unknown name refuses the event with 400.
  const std::vector<Case> cases = {
      {"given order", {{"Name", "ev"}, {"Params", given}, {"ParamOrder", {"zeta", "alpha", "mid"}}}, 200,
       R"({"zeta":"z","alpha":1,"mid":"m"})"},
      {"no order (an older game)", {{"Name", "ev"}, {"Params", given}}, 200, R"({"alpha":1,"mid":"m","zeta":"z"})"},
      {"part of the order", {{"Name", "ev"}, {"Params", given}, {"ParamOrder", {"zeta"}}}, 200,
       R"({"zeta":"z","alpha":1,"mid":"m"})"},
      {"a name twice", {{"Name", "ev"}, {"Params", given}, {"ParamOrder", {"mid", "mid"}}}, 200,
       R"({"mid":"m","alpha":1,"zeta":"z"})"},
      {"not a list", {{"Name", "ev"}, {"Params", given}, {"ParamOrder", "zeta"}}, 400, ""},
      {"not names", {{"Name", "ev"}, {"Params", given}, {"ParamOrder", {1, 2}}}, 400, ""},
      {"a name not given", {{"Name", "ev"}, {"Params", given}, {"ParamOrder", {"zeta", "omega"}}}, 400, ""},
  };
  // The data folder's lines (the embedded services).
  {
    std::string dir = harness::MakeTempDir("backend");
    EmbeddedDriver d(dir);
    std::vector<std::string> want;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(d.CallNow("SocialLogAppEvent", c.body).status, c.status);
      // Only accepted events are expected, so comparing the whole lists also shows that a refused
      // one left nothing behind.
      if (c.status == 200) want.push_back(c.params);
    }
    std::ifstream f(dir + "/social_events.jsonl");
    std::vector<std::string> got;
    for (std::string line; std::getline(f, line);) {
      // ordered_json keeps the keys as they stand in the line, where plain json would sort them
      // and hide a wrong order. The false turns exceptions off, so a broken line fails the
      // assertion below instead.
      auto e = nlohmann::ordered_json::parse(line, nullptr, false);
      ASSERT_TRUE(e.is_object()) << line;
      got.push_back(e["params"].dump());
    }
    EXPECT_EQ(got, want);
  }
  // The database's table (the server keeps its events there).
  {
    std::string dir = harness::MakeTempDir("backend");
    const std::string path = dir + "/events.db";
    auto pool = std::make_shared<sdk::backend::DbPool>([path] { return sdk::backend::OpenSqlite(path); }, 1);
    // The services are called directly here, with no driver around them and a default
    // configuration.
    sdk::backend::Services services(sdk::backend::ServicesConfig{}, pool);
    std::vector<std::string> want;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(services.Handle("SocialLogAppEvent", c.body, "").status, c.status);
      if (c.status == 200) want.push_back(c.params);
    }
    auto db = sdk::backend::OpenSqlite(path);
    std::vector<std::string> got;
    // Rows come in the order they were inserted, which is the order of the cases. The stored text
    // is compared as it is, without parsing.
    for (auto& row : db->Query("SELECT params FROM social_events ORDER BY rowid"))
      got.push_back(sdk::backend::AsText(row[0]));
    EXPECT_EQ(got, want);
  }
}

}  // namespace

namespace {

// Every call the services list by name is one they answer (with whatever an empty body earns),
// and a name off the list is an unknown call: the server's metrics and access log name requests
// by that list, so a new call left off it would be counted as unknown.
TEST(EmbeddedServices, TheListOfCallNamesIsWhatTheServicesAnswer) {
  EmbeddedDriver d(harness::MakeTempDir("backend"));
  Caller call = CallerOf(d);
  Player p = NewPlayer(call, "Lou");
  for (const std::string& name : sdk::backend::Services::CallNames()) {
    // An empty body makes many calls fail for other reasons, which is fine: only the UnknownCall
    // error shows that a listed name has no handler.
    sdk::backend::Response r = call(name, json::object(), p.ticket);
    EXPECT_NE(r.body.value("error", ""), "UnknownCall") << name;
  }
  EXPECT_EQ(call("NoSuchCall", json::object(), p.ticket).body.value("error", ""), "UnknownCall");
}

}  // namespace
