// The social network and game backend services: schema, checks and every call of the protocol.
#include "backend/services.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/base/log.h"
#include "backend/crypto.h"
#include "backend/picture.h"
#include "backend/verify_queue.h"

namespace sdk::backend {

using nlohmann::json;

namespace {

// The schema, one list of statements per version; a database at version N runs the lists
// after N, in one transaction, and records the new version.
const std::vector<std::vector<std::string>>& Migrations() {
  static const std::vector<std::vector<std::string>> m = {
      {
          "CREATE TABLE social_accounts (user_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
          "secret_hash TEXT NOT NULL, color BIGINT NOT NULL, created_at BIGINT NOT NULL)",
          "CREATE TABLE social_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
          "permissions TEXT NOT NULL, expires_at BIGINT NOT NULL)",
          "CREATE INDEX social_tokens_expiry ON social_tokens (expires_at)",
          "CREATE TABLE social_events (at BIGINT NOT NULL, user_id TEXT, name TEXT NOT NULL, "
          "params TEXT NOT NULL)",
          "CREATE TABLE players (player_id TEXT PRIMARY KEY, title_id TEXT NOT NULL, "
          "social_id TEXT NOT NULL, display_name TEXT, created_at BIGINT NOT NULL, "
          "UNIQUE (title_id, social_id))",
          "CREATE TABLE sessions (ticket_hash TEXT PRIMARY KEY, player_id TEXT NOT NULL, "
          "expires_at BIGINT NOT NULL)",
          "CREATE INDEX sessions_expiry ON sessions (expires_at)",
          // sort_key orders a leaderboard in one index: the value in the high 32 bits, and
          // below it the complement of the sequence number of the post that reached it, so a
          // higher value ranks first and, at equal values, the earlier post.
          "CREATE TABLE statistics (player_id TEXT NOT NULL, name TEXT NOT NULL, "
          "value BIGINT NOT NULL, reached_seq BIGINT NOT NULL, sort_key BIGINT NOT NULL, "
          "PRIMARY KEY (player_id, name))",
          "CREATE INDEX statistics_rank ON statistics (name, sort_key)",
          "CREATE TABLE counters (name TEXT PRIMARY KEY, value BIGINT NOT NULL)",
          "INSERT INTO counters (name, value) VALUES ('reach', 0)",
      },
      {
          // How many rows each band of values holds, so a player's rank is a sum over bands
          // above and a count within the player's own band, not a walk over every row above.
          "CREATE TABLE stat_bands (name TEXT NOT NULL, band BIGINT NOT NULL, n BIGINT NOT NULL, "
          "PRIMARY KEY (name, band))",
      },
      {
          // The remote configuration values every process of a deployment serves.
          "CREATE TABLE remote_config (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
      },
  };
  return m;
}


uint32_t AccountColour(const std::string& userId) {
  static const uint32_t kPalette[] = {0xE57373, 0xF06292, 0xBA68C8, 0x9575CD, 0x7986CB, 0x64B5F6,
                                      0x4FC3F7, 0x4DD0E1, 0x4DB6AC, 0x81C784, 0xAED581, 0xFFB74D,
                                      0xFF8A65, 0xA1887F, 0x90A4AE, 0xF4A261};
  uint32_t h = 2166136261u;
  for (unsigned char c : userId) h = (h ^ c) * 16777619u;
  return kPalette[h % (sizeof(kPalette) / sizeof(kPalette[0]))];
}

// A call's failure travels as this exception inside the handler; Handle turns it into the
// error answer (and any open transaction is rolled back on the way).
struct CallError {
  Response response;
};
[[noreturn]] void Fail(int status, const std::string& code, const std::string& message,
                       const json& details = json::object()) {
  throw CallError{ErrorResponse(status, code, message, details)};
}
[[noreturn]] void BadField(const std::string& field, const std::string& why) {
  Fail(400, "InvalidParams", "Invalid input parameters", json{{field, json::array({why})}});
}

bool IsValidUtf8(const std::string& s, int* characters) {
  int count = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      n = 1;
      cp = c;
    } else if ((c >> 5) == 6) {
      n = 2;
      cp = c & 0x1F;
    } else if ((c >> 4) == 14) {
      n = 3;
      cp = c & 0x0F;
    } else if ((c >> 3) == 30) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = s[i + k];
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;  // control characters
    ++count;
    i += n;
  }
  *characters = count;
  return true;
}

// Field readers: each names the field in its error.
const json& Need(const json& body, const std::string& field) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) BadField(field, field + " is required");
  return *it;
}
std::string NeedText(const json& body, const std::string& field, size_t maxBytes = 4096) {
  const json& v = Need(body, field);
  if (!v.is_string()) BadField(field, field + " must be a string");
  const std::string& s = v.get_ref<const std::string&>();
  if (s.size() > maxBytes) BadField(field, field + " is too long");
  return s;
}
// An integer field in [lo, hi]; `fallback` when absent (nullopt: required).
int64_t IntField(const json& body, const std::string& field, int64_t lo, int64_t hi,
                 std::optional<int64_t> fallback) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) {
    if (fallback) return *fallback;
    BadField(field, field + " is required");
  }
  if (!it->is_number_integer()) BadField(field, field + " must be an integer");
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) {
    BadField(field, field + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  }
  int64_t v = it->get<int64_t>();
  if (v < lo || v > hi) {
    BadField(field, field + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  }
  return v;
}
bool BoolField(const json& body, const std::string& field, bool fallback) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) BadField(field, field + " must be true or false");
  return it->get<bool>();
}

std::string PercentDecode(const std::string& s) {
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) && hex(s[i + 2])) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::vector<std::string> SchemaStatements(int version, Db::Dialect dialect) {
  std::vector<std::string> out;
  for (int v = 0; v < version && v < int(Migrations().size()); ++v) {
    for (auto& sql : Migrations()[size_t(v)]) out.push_back(sql);
    if (v == 0 && dialect == Db::Dialect::Postgres) out.push_back("CREATE SEQUENCE statistics_reach_seq");
  }
  return out;
}

int64_t StatSortKey(int64_t value, int64_t seq) {
  // 2^32 improving posts fit before keys would collide.
  return int64_t(uint64_t(value) << 32) + (int64_t(0xFFFFFFFFLL) - (seq & 0xFFFFFFFFLL));
}

int64_t StatBand(int64_t value) {
  if (value <= 0) return 0;
  int e = 63 - __builtin_clzll(uint64_t(value));
  int64_t m = e >= 6 ? (value >> (e - 6)) & 63 : value;
  return 1 + int64_t(e) * 64 + m;
}

int64_t NextBandStart(int64_t value) {
  if (value <= 0) return 1;
  int e = 63 - __builtin_clzll(uint64_t(value));
  if (e < 6) return value + 1;
  return ((value >> (e - 6)) + 1) << (e - 6);
}

Response ErrorResponse(int status, const std::string& code, const std::string& message,
                       const json& details) {
  Response r;
  r.status = status;
  r.body = json{{"code", status}, {"error", code}, {"ErrorMessage", message}};
  if (!details.empty()) r.body["ErrorDetails"] = details;
  return r;
}

std::string CheckName(const std::string& name) {
  int characters = 0;
  if (!IsValidUtf8(name, &characters)) return "must be valid UTF-8 text without control characters";
  if (characters < 1) return "must not be empty";
  if (characters > Services::kMaxNameCharacters) {
    return "must be at most " + std::to_string(Services::kMaxNameCharacters) + " characters";
  }
  bool allSpace = true;
  for (char c : name)
    if (c != ' ') allSpace = false;
  if (allSpace) return "must not be blank";
  return {};
}

bool ReadRemoteConfigFile(const std::string& path, std::map<std::string, std::string>* values, std::string* why) {
  constexpr size_t kMaxBytes = 1 << 20;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[8192];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    text.append(buf, size_t(f.gcount()));
    if (text.size() > kMaxBytes) {
      *why = "larger than 1 MB";
      return false;
    }
  }
  if (f.bad()) {
    *why = "read error";
    return false;
  }
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *why = "not a JSON object of key to value";
    return false;
  }
  values->clear();
  for (auto& [k, v] : doc.items()) {
    (*values)[k] = v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
  }
  return true;
}

namespace {

// PostgreSQL: a score post as one statement, so it costs one round trip to the database instead
// of one per step. Code, not data: replaced at every start, under the schema lock. The band
// function is StatBand's twin (a test holds them equal).
const std::vector<std::string>& PostgresFunctions() {
  static const std::vector<std::string> f = {
      "CREATE OR REPLACE FUNCTION dorv_stat_band(v BIGINT) RETURNS BIGINT LANGUAGE plpgsql "
      "IMMUTABLE AS $f$ DECLARE e INT := 0; t BIGINT := v; BEGIN "
      "IF v <= 0 THEN RETURN 0; END IF; "
      "WHILE t > 1 LOOP t := t >> 1; e := e + 1; END LOOP; "
      "IF e >= 6 THEN RETURN 1 + e * 64 + ((v >> (e - 6)) & 63); END IF; "
      "RETURN 1 + e * 64 + v; END $f$",
      // Keeps the player's maximum: a lower or equal value changes nothing. One player's posts
      // take turns on an advisory lock (the row may not exist yet), so the band counts move
      // with the row they describe.
      "CREATE OR REPLACE FUNCTION dorv_post_statistic(p_player TEXT, p_name TEXT, p_value BIGINT) "
      "RETURNS VOID LANGUAGE plpgsql AS $f$ DECLARE old BIGINT; seq BIGINT; BEGIN "
      "PERFORM pg_advisory_xact_lock(hashtext(p_player)); "
      "SELECT value INTO old FROM statistics WHERE player_id = p_player AND name = p_name; "
      "IF FOUND THEN "
      "  IF old >= p_value THEN RETURN; END IF; "
      "  UPDATE stat_bands SET n = n - 1 WHERE name = p_name AND band = dorv_stat_band(old); "
      "END IF; "
      "INSERT INTO stat_bands (name, band, n) VALUES (p_name, dorv_stat_band(p_value), 1) "
      "  ON CONFLICT (name, band) DO UPDATE SET n = stat_bands.n + 1; "
      "seq := nextval('statistics_reach_seq'); "
      "INSERT INTO statistics (player_id, name, value, reached_seq, sort_key) "
      "  VALUES (p_player, p_name, p_value, seq, (p_value << 32) + (4294967295 - (seq & 4294967295))) "
      "  ON CONFLICT (player_id, name) DO UPDATE SET value = excluded.value, "
      "  reached_seq = excluded.reached_seq, sort_key = excluded.sort_key "
      "  WHERE excluded.value > statistics.value; "
      "END $f$",
  };
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct Services::Impl {
  Services& s;
  Db& db;
  struct PendingPost {
    std::string player;
    std::vector<std::pair<std::string, int64_t>> updates;
  };
  std::optional<PendingPost> pendingPost;  // a checked post the writer still has to commit

  int64_t NowSec() const { return s.Now() / 1000; }
  bool pg() const { return db.dialect() == Db::Dialect::Postgres; }

  bool KnownStatistic(const std::string& name) const {
    for (auto& n : s.config_.statistics)
      if (n == name) return true;
    return false;
  }
  std::string NeedStatistic(const json& body) {
    std::string name = NeedText(body, "StatisticName", 128);
    if (!KnownStatistic(name)) {
      Fail(400, "StatisticNotFound", "Statistic not found",
           json{{"StatisticName", json::array({"unknown statistic: " + name})}});
    }
    return name;
  }

  // --- credentials ---------------------------------------------------------------------------

  // The social account behind an access token, or a 401.
  struct TokenInfo {
    std::string userId;
    int64_t expiresAt = 0;
    std::string permissions;
  };
  TokenInfo NeedToken(const std::string& credential) {
    if (credential.empty()) Fail(401, "NotAuthenticated", "An access token is required");
    auto rows = db.Query(
        "SELECT user_id, expires_at, permissions FROM social_tokens WHERE token_hash = $1",
        {Sha256Hex(credential)});
    if (rows.empty()) Fail(401, "InvalidAccessToken", "The access token is not valid");
    TokenInfo t{AsText(rows[0][0]), AsInt(rows[0][1]), AsText(rows[0][2])};
    if (t.expiresAt <= NowSec()) Fail(401, "ExpiredAccessToken", "The access token has expired");
    return t;
  }

  // New account ids: from the configured id source, else the system's generator.
  std::string NewIdDigits(int count) {
    if (!s.config_.idSource) return RandomDigits(count);
    std::string out;
    for (int i = 0; i < count; ++i) {
      const uint64_t v = s.config_.idSource();
      out.push_back(char(i == 0 ? '1' + v % 9 : '0' + v % 10));
    }
    return out;
  }
  std::string NewIdHex(int count) {
    if (!s.config_.idSource) return RandomHex(count);
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < count; ++i) out.push_back(kHex[s.config_.idSource() % 16]);
    return out;
  }

  std::string NeedTicket(const std::string& credential) {
    if (credential.empty()) Fail(401, "NotAuthenticated", "A session ticket is required");
    auto rows = db.Query("SELECT player_id, expires_at FROM sessions WHERE ticket_hash = $1",
                         {Sha256Hex(credential)});
    if (rows.empty()) Fail(401, "InvalidSessionTicket", "The session ticket is not valid");
    if (AsInt(rows[0][1]) <= NowSec()) {
      Fail(401, "InvalidSessionTicket", "The session ticket has expired");
    }
    return AsText(rows[0][0]);
  }

  json IssueToken(const std::string& userId, const std::string& permissions) {
    std::string token = RandomToken();
    int64_t expires = NowSec() + s.config_.tokenLifetimeSeconds;
    db.Query("INSERT INTO social_tokens (token_hash, user_id, permissions, expires_at) "
             "VALUES ($1, $2, $3, $4)",
             {Sha256Hex(token), userId, permissions, expires});
    return json{{"AccessToken", token}, {"ExpiresAt", expires}};
  }

  // --- social network ------------------------------------------------------------------------

  Response SocialCreateAccount(const json& body) {
    std::string name = NeedText(body, "Name", 256);
    if (auto why = CheckName(name); !why.empty()) BadField("Name", "Name " + why);
    std::string secret = RandomToken();
    std::string userId;
    db.Transaction([&] {
      for (int attempt = 0;; ++attempt) {
        userId = NewIdDigits(16);
        auto rows = db.Query("SELECT 1 FROM social_accounts WHERE user_id = $1", {userId});
        if (rows.empty()) break;
        if (attempt > 10) Fail(500, "InternalError", "Could not make an account id");
      }
      db.Query("INSERT INTO social_accounts (user_id, name, secret_hash, color, created_at) "
               "VALUES ($1, $2, $3, $4, $5)",
               {userId, name, Sha256Hex(secret), int64_t(AccountColour(userId)), NowSec()});
    });
    eng::log::Info("social: account ", userId, " created");
    return Ok(json{{"UserId", userId}, {"Name", name}, {"DeviceSecret", secret}});
  }

  std::string PermissionsText(const json& body) {
    json perms = json::array();
    auto it = body.find("Permissions");
    if (it != body.end() && !it->is_null()) {
      if (!it->is_array() || it->size() > 16) BadField("Permissions", "Permissions must be a list of at most 16 texts");
      for (auto& p : *it) {
        if (!p.is_string() || p.get_ref<const std::string&>().empty() ||
            p.get_ref<const std::string&>().size() > 64) {
          BadField("Permissions", "each permission must be a text of 1 to 64 characters");
        }
        perms.push_back(p);
      }
    }
    return perms.dump();
  }

  Response SocialLogin(const json& body) {
    std::string userId = NeedText(body, "UserId", 64);
    std::string secret = NeedText(body, "DeviceSecret", 256);
    std::string perms = PermissionsText(body);
    json answer;
    db.Transaction([&] {
      auto rows = db.Query("SELECT secret_hash FROM social_accounts WHERE user_id = $1", {userId});
      if (rows.empty() || !SameSecret(AsText(rows[0][0]), Sha256Hex(secret))) {
        Fail(401, "InvalidCredentials", "Unknown account or wrong device secret");
      }
      db.Query("DELETE FROM social_tokens WHERE expires_at <= $1", {NowSec()});
      answer = IssueToken(userId, perms);
    });
    answer["UserId"] = userId;
    answer["Permissions"] = json::parse(perms);
    return Ok(answer);
  }

  Response SocialCheckToken(const std::string& credential) {
    TokenInfo t = NeedToken(credential);
    return Ok(json{{"UserId", t.userId},
                   {"ExpiresAt", t.expiresAt},
                   {"Permissions", json::parse(t.permissions, nullptr, false)}});
  }

  Response SocialRefreshToken(const std::string& credential) {
    json answer;
    db.Transaction([&] {
      TokenInfo t = NeedToken(credential);
      // The old token stays good until its own expiry: a request already on its way with it
      // (the game refreshes without waiting) must not fail.
      answer = IssueToken(t.userId, t.permissions);
    });
    return Ok(answer);
  }

  struct Account {
    std::string userId, name;
    uint32_t color = 0;
  };
  std::optional<Account> FindAccount(const std::string& userId) {
    auto rows = db.Query("SELECT name, color FROM social_accounts WHERE user_id = $1", {userId});
    if (rows.empty()) return std::nullopt;
    return Account{userId, AsText(rows[0][0]), uint32_t(AsInt(rows[0][1]))};
  }

  std::string PictureUrl(const std::string& userId, int w, int h) {
    std::string file = userId + (w == 140 && h == 140 ? std::string(".png")
                                                      : "_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    return s.config_.pictureUrlBase + file;
  }

  Response SocialGraph(const json& body, const std::string& credential) {
    std::string path = NeedText(body, "Path", 512);
    TokenInfo t = NeedToken(credential);
    std::string query;
    if (auto q = path.find('?'); q != std::string::npos) {
      query = path.substr(q + 1);
      path = path.substr(0, q);
    }
    std::map<std::string, std::string> params;
    for (size_t pos = 0; pos <= query.size() && !query.empty();) {
      size_t amp = query.find('&', pos);
      std::string kv = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
      size_t eq = kv.find('=');
      if (!kv.empty()) {
        params[PercentDecode(kv.substr(0, eq))] =
            eq == std::string::npos ? "" : PercentDecode(kv.substr(eq + 1));
      }
      if (amp == std::string::npos) break;
      pos = amp + 1;
    }
    if (path.empty() || path[0] != '/') BadField("Path", "Path must start with /");
    std::vector<std::string> parts;
    for (size_t pos = 1; pos <= path.size();) {
      size_t slash = path.find('/', pos);
      std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
      if (!part.empty()) parts.push_back(part);
      if (slash == std::string::npos) break;
      pos = slash + 1;
    }
    if (parts.empty() || parts.size() > 2 || (parts.size() == 2 && parts[1] != "picture")) {
      Fail(404, "UnknownPath", "No such Graph path", json{{"Path", json::array({path})}});
    }
    std::string id = parts[0] == "me" ? t.userId : parts[0];
    if (!AllDigits(id)) Fail(404, "UnknownPath", "No such Graph path", json{{"Path", json::array({path})}});
    auto account = FindAccount(id);
    if (!account) Fail(404, "UnknownUser", "No such user", json{{"Path", json::array({path})}});
    if (parts.size() == 1) return Ok(json{{"id", account->userId}, {"name", account->name}});

    auto size = [&](const char* key) {
      auto it = params.find(key);
      if (it == params.end()) return 140;
      if (!AllDigits(it->second) || it->second.size() > 4) BadField(key, std::string(key) + " must be 1 to 1024");
      int v = std::stoi(it->second);
      if (v < 1 || v > 1024) BadField(key, std::string(key) + " must be 1 to 1024");
      return v;
    };
    int w = size("width"), h = size("height");
    auto type = params.find("type");
    if (type != params.end() && type->second == "square") h = w = std::min(w, h) == 0 ? 140 : std::min(w, h);
    auto redirect = params.find("redirect");
    if (redirect != params.end() && (redirect->second == "false" || redirect->second == "0")) {
      if (!s.config_.pictureDir.empty()) WritePictureFile(*account, w, h);
      return Ok(json{{"data",
                      {{"url", PictureUrl(account->userId, w, h)},
                       {"width", w},
                       {"height", h},
                       {"is_silhouette", false}}}});
    }
    std::string png = MakeAccountPicture(account->name, account->color, w, h);
    if (png.empty()) Fail(500, "InternalError", "The picture could not be made");
    return Ok(json{{"ContentType", "image/png"}, {"DataBase64", Base64Encode(png)}});
  }

  void WritePictureFile(const Account& a, int w, int h) {
    namespace fs = std::filesystem;
    std::string url = PictureUrl(a.userId, w, h);
    fs::path file = fs::path(s.config_.pictureDir) / url.substr(s.config_.pictureUrlBase.size());
    std::error_code ec;
    if (fs::exists(file, ec)) return;  // a name never changes, so neither does its picture
    fs::create_directories(file.parent_path(), ec);
    std::string png = MakeAccountPicture(a.name, a.color, w, h);
    // Written aside and renamed, so a reader (another game on this machine) never sees half.
    fs::path tmp = file;
    tmp += ".tmp" + RandomHex(6);
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f.write(png.data(), std::streamsize(png.size()));
      if (!f) {
        eng::log::Warn("social: cannot write the picture ", file.string());
        fs::remove(tmp, ec);
        return;
      }
    }
    fs::rename(tmp, file, ec);
    if (ec) {
      eng::log::Warn("social: cannot write the picture ", file.string(), ": ", ec.message());
      fs::remove(tmp, ec);
    }
  }

  Response SocialLogAppEvent(const json& body, const std::string& credential) {
    std::string name = NeedText(body, "Name", 64);
    bool nameOk = !name.empty() && name.size() <= 40;
    for (char c : name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ' ')) nameOk = false;
    if (!nameOk) BadField("Name", "Name must be 1 to 40 letters, digits, spaces, '-' or '_'");
    json given = json::object();
    auto it = body.find("Params");
    if (it != body.end() && !it->is_null()) {
      if (!it->is_object() || it->size() > 25) BadField("Params", "Params must be an object of at most 25 entries");
      for (auto& [k, v] : it->items()) {
        if (k.empty() || k.size() > 40) BadField("Params", "parameter names must be 1 to 40 characters");
        if (v.is_string() ? v.get_ref<const std::string&>().size() > 100
                          : !(v.is_number() || v.is_boolean())) {
          BadField("Params", "parameter values must be numbers, true/false or texts of at most 100 characters");
        }
      }
      given = *it;
    }
    // A JSON object has no order of its own here, so the game sends the order it gave the
    // parameters in beside them ("ParamOrder", a list of their names). The event keeps that
    // order; names it does not list follow in name order (an older game sends no list).
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    if (auto order = body.find("ParamOrder"); order != body.end() && !order->is_null()) {
      if (!order->is_array() || order->size() > 25)
        BadField("ParamOrder", "ParamOrder must be a list of at most 25 parameter names");
      for (const auto& n : *order) {
        if (!n.is_string()) BadField("ParamOrder", "ParamOrder must list parameter names");
        const std::string& key = n.get_ref<const std::string&>();
        if (!given.contains(key)) BadField("ParamOrder", "ParamOrder names a parameter that is not given");
        if (!params.contains(key)) params[key] = given[key];
      }
    }
    for (auto& [k, v] : given.items())
      if (!params.contains(k)) params[k] = v;
    std::string userId;
    if (!credential.empty()) userId = NeedToken(credential).userId;
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["name"] = name;
    event["params"] = params;
    event["time"] = s.Now();
    if (!userId.empty()) event["user_id"] = userId;
    if (s.config_.appEventSink) {
      s.config_.appEventSink(event);
    } else {
      db.Query("INSERT INTO social_events (at, user_id, name, params) VALUES ($1, $2, $3, $4)",
               {s.Now(), userId.empty() ? DbValue(nullptr) : DbValue(userId), name, params.dump()});
    }
    return Ok(json::object());
  }

  // --- game backend --------------------------------------------------------------------------

  Response LoginWithFacebook(const json& body) {
    std::string title = NeedText(body, "TitleId", 64);
    std::string token = NeedText(body, "AccessToken", 512);
    bool create = BoolField(body, "CreateAccount", false);
    if (title != s.config_.titleId) {
      Fail(400, "InvalidTitleId", "Unknown title id", json{{"TitleId", json::array({"no title with this id"})}});
    }
    json answer;
    db.Transaction([&] {
      TokenInfo t = NeedToken(token);
      auto rows = db.Query("SELECT player_id FROM players WHERE title_id = $1 AND social_id = $2",
                           {title, t.userId});
      bool created = false;
      std::string playerId;
      if (rows.empty()) {
        if (!create) Fail(400, "AccountNotFound", "No player is linked to this social account");
        // A new id not held by another player (a seeded stream can repeat one on a reused
        // folder).
        for (int attempt = 0;; ++attempt) {
          playerId = NewIdHex(16);
          if (db.Query("SELECT 1 FROM players WHERE player_id = $1", {playerId}).empty()) break;
          if (attempt > 10) Fail(500, "InternalError", "Could not make a player id");
        }
        db.Query("INSERT INTO players (player_id, title_id, social_id, display_name, created_at) "
                 "VALUES ($1, $2, $3, NULL, $4) ON CONFLICT DO NOTHING",
                 {playerId, title, t.userId, NowSec()});
        // Two logins of one account at once: the first insert wins and both use its id.
        rows = db.Query("SELECT player_id FROM players WHERE title_id = $1 AND social_id = $2",
                        {title, t.userId});
        if (rows.empty()) Fail(500, "InternalError", "The player could not be created");
        created = AsText(rows[0][0]) == playerId;
      }
      playerId = AsText(rows[0][0]);
      std::string ticket = RandomToken();
      db.Query("DELETE FROM sessions WHERE expires_at <= $1", {NowSec()});
      db.Query("INSERT INTO sessions (ticket_hash, player_id, expires_at) VALUES ($1, $2, $3)",
               {Sha256Hex(ticket), playerId, NowSec() + s.config_.ticketLifetimeSeconds});
      answer = json{{"PlayFabId", playerId}, {"SessionTicket", ticket}, {"NewlyCreated", created}};
      if (created) eng::log::Info("backend: player ", playerId, " created");
    });
    return Ok(answer);
  }

  Response UpdateUserTitleDisplayName(const json& body, const std::string& credential) {
    std::string name = NeedText(body, "DisplayName", 256);
    if (auto why = CheckName(name); !why.empty()) BadField("DisplayName", "DisplayName " + why);
    std::string player = NeedTicket(credential);
    db.Query("UPDATE players SET display_name = $1 WHERE player_id = $2", {name, player});
    return Ok(json{{"DisplayName", name}});
  }

  Response UpdatePlayerStatistics(const json& body, const std::string& credential) {
    const json& list = Need(body, "Statistics");
    if (!list.is_array() || list.empty() || list.size() > 25) {
      BadField("Statistics", "Statistics must be a list of 1 to 25 updates");
    }
    std::vector<std::pair<std::string, int64_t>> updates;
    for (auto& u : list) {
      if (!u.is_object()) BadField("Statistics", "each update must be an object");
      std::string name = NeedStatistic(u);
      int64_t value = IntField(u, "Value", INT32_MIN, INT32_MAX, std::nullopt);
      updates.emplace_back(name, value);
    }
    std::string player = NeedTicket(credential);
    // A post with its game's record waits for the record's replay (verify_queue.h).
    if (body.contains("Record")) {
      if (updates.size() != 1) BadField("Statistics", "a post with a record has one update");
      return QueueScorePost(db, player, updates[0].first, updates[0].second, body, s.Now());
    }
    if (!s.config_.acceptUnverified) {
      Fail(400, "RecordRequired", "A score post must carry its game's record",
           json{{"Record", json::array({"Record is required"})}});
    }
    if (s.writer_) {
      // Batched by the writer (SQLite): the answer waits for the commit of the batch, without
      // holding a connection the readers need.
      pendingPost = PendingPost{player, std::move(updates)};
      return Ok(json::object());
    }
    if (pg()) {
      auto post = [&](const std::string& name, int64_t value) {
        db.Query("SELECT dorv_post_statistic($1, $2, $3)", {player, name, value});
      };
      if (updates.size() == 1) {
        post(updates[0].first, updates[0].second);  // one statement: its own transaction
      } else {
        db.Transaction([&] {
          for (auto& [name, value] : updates) post(name, value);
        });
      }
      return Ok(json::object());
    }
    db.Transaction([&] { ApplyStatistics(player, updates); });
    return Ok(json::object());
  }

  // SQLite: the statements of one player's post, inside the caller's transaction.
  void ApplyStatistics(const std::string& player, const std::vector<std::pair<std::string, int64_t>>& updates) {
    for (auto& [name, value] : updates) {
      auto cur = db.Query("SELECT value FROM statistics WHERE player_id = $1 AND name = $2", {player, name});
      if (!cur.empty() && AsInt(cur[0][0]) >= value) continue;  // the maximum stays
      int64_t band = StatBand(value);
      if (cur.empty() || StatBand(AsInt(cur[0][0])) != band) {
        if (!cur.empty()) {
          db.Query("UPDATE stat_bands SET n = n - 1 WHERE name = $1 AND band = $2", {name, StatBand(AsInt(cur[0][0]))});
        }
        db.Query("INSERT INTO stat_bands (name, band, n) VALUES ($1, $2, 1) "
                 "ON CONFLICT (name, band) DO UPDATE SET n = stat_bands.n + 1",
                 {name, band});
      }
      int64_t seq = AsInt(db.Query("UPDATE counters SET value = value + 1 WHERE name = 'reach' RETURNING value")[0][0]);
      db.Query("INSERT INTO statistics (player_id, name, value, reached_seq, sort_key) "
               "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (player_id, name) DO UPDATE SET "
               "value = excluded.value, reached_seq = excluded.reached_seq, "
               "sort_key = excluded.sort_key WHERE excluded.value > statistics.value",
               {player, name, value, seq, StatSortKey(value, seq)});
    }
  }

  json Rows(const std::vector<DbRow>& rows, int64_t firstPosition, bool reverse = false) {
    json list = json::array();
    for (size_t i = 0; i < rows.size(); ++i) {
      const DbRow& r = rows[reverse ? rows.size() - 1 - i : i];
      list.push_back(json{{"Position", firstPosition + int64_t(i)},
                          {"StatValue", AsInt(r[1])},
                          {"DisplayName", AsText(r[2])},
                          {"PlayFabId", AsText(r[0])}});
    }
    return list;
  }

  Response GetLeaderboard(const json& body, const std::string& credential) {
    std::string stat = NeedStatistic(body);
    int64_t count = IntField(body, "MaxResultsCount", 1, kMaxPageSize, 10);
    int64_t start = IntField(body, "StartPosition", 0, INT32_MAX, 0);
    NeedTicket(credential);
    auto rows = db.Query(
        "SELECT s.player_id, s.value, p.display_name FROM statistics s "
        "JOIN players p ON p.player_id = s.player_id WHERE s.name = $1 "
        "ORDER BY s.sort_key DESC LIMIT $2 OFFSET $3",
        {stat, count, start});
    return Ok(json{{"Leaderboard", Rows(rows, start)}});
  }

  Response GetFriendLeaderboard(const json& body, const std::string& credential) {
    std::string stat = NeedStatistic(body);
    int64_t count = IntField(body, "MaxResultsCount", 1, kMaxPageSize, 10);
    int64_t start = IntField(body, "StartPosition", 0, INT32_MAX, 0);
    BoolField(body, "IncludeFacebookFriends", false);
    std::string player = NeedTicket(credential);
    // The social network keeps no friend lists, so a player's friends board holds only the
    // player's own row.
    json list = json::array();
    if (start == 0 && count >= 1) {
      auto rows = db.Query(
          "SELECT s.player_id, s.value, p.display_name FROM statistics s "
          "JOIN players p ON p.player_id = s.player_id WHERE s.name = $1 AND s.player_id = $2",
          {stat, player});
      list = Rows(rows, 0);
    }
    return Ok(json{{"Leaderboard", list}});
  }

  Response GetLeaderboardAroundPlayer(const json& body, const std::string& credential) {
    std::string stat = NeedStatistic(body);
    int64_t count = IntField(body, "MaxResultsCount", 1, kMaxPageSize, 10);
    std::string player = NeedTicket(credential);
    json list = json::array();
    // The rank and the rows come from one statement, so from one snapshot of the database: a
    // post committed in between cannot make the rank and the rows disagree. The player's own
    // key is read again in it; a post of the player's own in between reads once more.
    for (int attempt = 0; attempt < 4; ++attempt) {
      auto mine = db.Query("SELECT sort_key, value FROM statistics WHERE player_id = $1 AND name = $2",
                           {player, stat});
      if (mine.empty()) return Ok(json{{"Leaderboard", list}});
      int64_t key = AsInt(mine[0][0]), value = AsInt(mine[0][1]);
      // The rank: every row of the bands above, and the rows of this band above the player.
      int64_t next = NextBandStart(value);
      int64_t bandEnd = next > INT32_MAX ? INT64_MAX : StatSortKey(next, 0xFFFFFFFFLL);
      auto rows = db.Query(
          "SELECT 0, CAST((SELECT COALESCE(SUM(n), 0) FROM stat_bands WHERE name = $1 AND band > $3) + "
          "(SELECT COUNT(*) FROM statistics WHERE name = $1 AND sort_key > $2 AND sort_key < $4) AS BIGINT), "
          "(SELECT sort_key FROM statistics WHERE player_id = $6 AND name = $1), NULL, NULL "
          "UNION ALL SELECT * FROM (SELECT 1, s.value, s.sort_key, s.player_id, p.display_name "
          "FROM statistics s JOIN players p ON p.player_id = s.player_id "
          "WHERE s.name = $1 AND s.sort_key <= $2 ORDER BY s.sort_key DESC LIMIT $5) AS below "
          "UNION ALL SELECT * FROM (SELECT 2, s.value, s.sort_key, s.player_id, p.display_name "
          "FROM statistics s JOIN players p ON p.player_id = s.player_id "
          "WHERE s.name = $1 AND s.sort_key > $2 ORDER BY s.sort_key ASC LIMIT $5) AS above",
          {stat, key, StatBand(value), bandEnd, count, player});
      int64_t rank = -1, keyNow = 0;
      std::vector<DbRow> below, up;  // rows as (player_id, value, display_name)
      for (auto& r : rows) {
        int64_t part = AsInt(r[0]);
        if (part == 0) {
          rank = AsInt(r[1]);
          keyNow = AsInt(r[2]);
        } else {
          (part == 1 ? below : up).push_back(DbRow{r[3], r[1], r[4], r[2]});
        }
      }
      if (rank < 0 || keyNow != key) continue;
      auto byKey = [](const DbRow& a, const DbRow& b) { return AsInt(a[3]) > AsInt(b[3]); };
      std::sort(below.begin(), below.end(), byKey);                                // from the player down
      std::sort(up.begin(), up.end(), [&](auto& a, auto& b) { return byKey(b, a); });  // from the player up
      // The player in the middle of the page, as far as there are rows on both sides.
      int64_t above = std::min<int64_t>(rank, (count - 1) / 2);
      below.resize(std::min<size_t>(below.size(), size_t(count - above)));
      above = std::min<int64_t>({rank, count - int64_t(below.size()), int64_t(up.size())});
      up.resize(size_t(above));
      list = Rows(up, rank - int64_t(up.size()), true);
      for (auto& r : Rows(below, rank)) list.push_back(r);
      return Ok(json{{"Leaderboard", list}});
    }
    Fail(503, "Busy", "The player's row kept changing; try again");
  }

  // --- the verified games to watch (public, as on the web page) -----------------------------

  // {StatisticName, MaxResultsCount 1..100}: each player's best accepted game, best first.
  Response GetTopGames(const json& body) {
    const std::string name = NeedStatistic(body);
    const int64_t count = IntField(body, "MaxResultsCount", 1, 100, 10);
    json list = json::array();
    for (const VerifiedGame& g : TopVerifiedGames(db, name, int(count)))
      list.push_back(json{{"PostId", g.id},
                          {"Value", g.value},
                          {"PlayFabId", g.player},
                          {"DisplayName", g.name},
                          {"Frames", g.frames},
                          {"GameSeconds", g.gameSeconds}});
    return Ok(json{{"Games", list}});
  }

  // {PostId}: an accepted game's record, base64 in "Record"; 404 GameNotFound for any other id.
  Response GetGameRecord(const json& body) {
    const int64_t id = IntField(body, "PostId", 1, INT64_MAX, std::nullopt);
    std::optional<std::string> bytes = AcceptedRecord(db, id);
    if (!bytes) Fail(404, "GameNotFound", "No verified game with this id");
    return Ok(json{{"PostId", id}, {"Record", Base64Encode(*bytes)}});
  }

  static Response Ok(json body) {
    Response r;
    r.status = 200;
    r.body = std::move(body);
    return r;
  }

  Response Dispatch(const std::string& call, const json& body, const std::string& cred) {
    if (call == "SocialCreateAccount") return SocialCreateAccount(body);
    if (call == "SocialLogin") return SocialLogin(body);
    if (call == "SocialCheckToken") return SocialCheckToken(cred);
    if (call == "SocialRefreshToken") return SocialRefreshToken(cred);
    if (call == "SocialGraph") return SocialGraph(body, cred);
    if (call == "SocialLogAppEvent") return SocialLogAppEvent(body, cred);
    if (call == "LoginWithFacebook") return LoginWithFacebook(body);
    if (call == "UpdateUserTitleDisplayName") return UpdateUserTitleDisplayName(body, cred);
    if (call == "UpdatePlayerStatistics") return UpdatePlayerStatistics(body, cred);
    if (call == "GetLeaderboard") return GetLeaderboard(body, cred);
    if (call == "GetScorePost") return ScorePostStatus(db, NeedTicket(cred), body);
    if (call == "StartGame") return IssueGameNonce(db, NeedTicket(cred), s.Now());
    if (call == "GetFriendLeaderboard") return GetFriendLeaderboard(body, cred);
    if (call == "GetLeaderboardAroundPlayer") return GetLeaderboardAroundPlayer(body, cred);
    if (call == "GetTopGames") return GetTopGames(body);
    if (call == "GetGameRecord") return GetGameRecord(body);
    Fail(404, "UnknownCall", "No such call", json{{"Call", json::array({call.substr(0, 64)})}});
  }
};

const std::vector<std::string>& Services::CallNames() {
  static const std::vector<std::string> names = {
      "SocialCreateAccount", "SocialLogin",          "SocialCheckToken",     "SocialRefreshToken",
      "SocialGraph",         "SocialLogAppEvent",    "LoginWithFacebook",    "UpdateUserTitleDisplayName",
      "UpdatePlayerStatistics", "GetLeaderboard",    "GetScorePost",         "StartGame",
      "GetFriendLeaderboard", "GetLeaderboardAroundPlayer", "GetTopGames", "GetGameRecord",
      "GetRemoteConfig"};
  return names;
}

// ---------------------------------------------------------------------------------------------

// SQLite takes one writer at a time, and a commit costs more than the statements before it. So
// the server's score posts go to one writer thread with a connection of its own, which takes
// every post waiting, writes them in one transaction and commits once; each post is answered
// after that commit, so an acknowledged post is in the database.
class Services::PostWriter {
 public:
  PostWriter(Services& s, std::unique_ptr<Db> db) : s_(s), db_(std::move(db)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PostWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Returns once the post is committed; throws what the database threw.
  void Post(const std::string& player, const std::vector<std::pair<std::string, int64_t>>& updates) {
    Job job{&player, &updates, false, nullptr, {}};
    auto t0 = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&job);
    wake_.notify_one();
    job.finished.wait(lock, [&] { return job.done; });
    ThreadDbTimes().writerWaitMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (job.error) std::rethrow_exception(job.error);
  }

 private:
  struct Job {
    const std::string* player;
    const std::vector<std::pair<std::string, int64_t>>* updates;
    bool done = false;
    std::exception_ptr error;
    std::condition_variable finished;  // its own, so a commit wakes only the posts it holds
  };
  static constexpr size_t kMaxBatch = 256;

  void Run() {
    Impl impl{s_, *db_, std::nullopt};
    for (;;) {
      std::vector<Job*> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, nothing left
        while (!queue_.empty() && batch.size() < kMaxBatch) {
          batch.push_back(queue_.front());
          queue_.pop_front();
        }
      }
      try {
        db_->Transaction([&] {
          for (Job* j : batch) impl.ApplyStatistics(*j->player, *j->updates);
        });
      } catch (...) {
        // One bad post must not fail the others: each on its own.
        for (Job* j : batch) {
          try {
            db_->Transaction([&] { impl.ApplyStatistics(*j->player, *j->updates); });
          } catch (...) {
            j->error = std::current_exception();
          }
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      for (Job* j : batch) {
        j->done = true;
        j->finished.notify_one();
      }
    }
  }

  Services& s_;
  std::unique_ptr<Db> db_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> queue_;
  bool stop_ = false;
  std::thread thread_;
};

Services::~Services() = default;

Services::Services(ServicesConfig config, std::shared_ptr<DbPool> pool, std::shared_ptr<DbPool> readPool)
    : config_(std::move(config)), pool_(std::move(pool)), readPool_(std::move(readPool)) {
  UpgradeSchema();
  if (config_.batchPosts && pool_->dialect() == Db::Dialect::Sqlite) {
    writer_ = std::make_unique<PostWriter>(*this, pool_->Open());
  }
  // The values file, when there is one, is what every process of the deployment serves.
  if (!config_.remoteConfigFile.empty()) {
    std::map<std::string, std::string> values;
    std::string why;
    if (ReadRemoteConfigFile(config_.remoteConfigFile, &values, &why)) {
      MirrorRemoteConfig(values);
    } else {
      eng::log::Warn("remote config: cannot read ", config_.remoteConfigFile, ": ", why);
    }
  }
}

void Services::UpgradeSchema() {
  auto db = pool_->Take();
  bool pg = db->dialect() == Db::Dialect::Postgres;
  db->Transaction([&] {
    // Two server processes starting together on one PostgreSQL database take turns here.
    if (pg) db->Query("SELECT pg_advisory_xact_lock(7201)");
    db->Query("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
    auto rows = db->Query("SELECT version FROM schema_version");
    int64_t version = rows.empty() ? 0 : AsInt(rows[0][0]);
    if (version > kSchemaVersion) {
      throw DbError("the database's schema (version " + std::to_string(version) +
                    ") is newer than this program's (" + std::to_string(kSchemaVersion) + ")");
    }
    for (int64_t v = version; v < kSchemaVersion; ++v) {
      auto before = SchemaStatements(int(v), db->dialect()), upTo = SchemaStatements(int(v) + 1, db->dialect());
      for (size_t i = before.size(); i < upTo.size(); ++i) db->Query(upTo[i]);
      if (v == 1) {  // count the bands of the rows already there
        std::map<std::pair<std::string, int64_t>, int64_t> bands;
        for (auto& r : db->Query("SELECT name, value FROM statistics")) ++bands[{AsText(r[0]), StatBand(AsInt(r[1]))}];
        for (auto& [k, n] : bands) {
          db->Query("INSERT INTO stat_bands (name, band, n) VALUES ($1, $2, $3)", {k.first, k.second, n});
        }
      }
    }
    if (pg) {
      for (auto& sql : PostgresFunctions()) db->Query(sql);
    }
    EnsureVerifySchema(*db);  // the score posts waiting for their record's replay
    if (version < kSchemaVersion) {
      if (rows.empty()) {
        db->Query("INSERT INTO schema_version (version) VALUES ($1)", {int64_t(kSchemaVersion)});
      } else {
        db->Query("UPDATE schema_version SET version = $1", {int64_t(kSchemaVersion)});
      }
      eng::log::Info("services: database schema at version ", kSchemaVersion);
    }
  });
}

void Services::MirrorRemoteConfig(const std::map<std::string, std::string>& values) {
  std::lock_guard<std::mutex> lock(mirrorMutex_);
  if (mirrored_ && *mirrored_ == values) return;
  try {
    ReplaceRemoteConfig(values);
    mirrored_ = values;
  } catch (const DbUnavailable&) {
    // Stored once the database is back (the pool has logged the outage).
  } catch (const std::exception& e) {
    eng::log::Warn("remote config: the values could not be stored in the database: ", e.what());
  }
}

void Services::ReplaceRemoteConfig(const std::map<std::string, std::string>& values) {
  auto db = pool_->Take();
  db->Transaction([&] {
    db->Query("DELETE FROM remote_config");
    for (auto& [k, v] : values) db->Query("INSERT INTO remote_config (name, value) VALUES ($1, $2)", {k, v});
  });
}

void Services::SetRemoteConfigValue(const std::string& key, const std::optional<std::string>& value) {
  auto db = pool_->Take();
  if (value) {
    db->Query("INSERT INTO remote_config (name, value) VALUES ($1, $2) "
              "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
              {key, *value});
  } else {
    db->Query("DELETE FROM remote_config WHERE name = $1", {key});
  }
}

std::map<std::string, std::string> Services::RemoteConfigValues() {
  std::map<std::string, std::string> values;
  auto db = pool_->Take();
  for (auto& r : db->Query("SELECT name, value FROM remote_config")) values[AsText(r[0])] = AsText(r[1]);
  return values;
}

void Services::PostVerifiedScore(const std::string& player, const std::string& statistic, int64_t value) {
  if (writer_) {
    writer_->Post(player, {{statistic, value}});
    return;
  }
  auto db = pool_->Take();
  if (db->dialect() == Db::Dialect::Postgres) {
    db->Query("SELECT dorv_post_statistic($1, $2, $3)", {player, statistic, value});
    return;
  }
  Impl impl{*this, *db, std::nullopt};
  db->Transaction([&] { impl.ApplyStatistics(player, {{statistic, value}}); });
}

bool Services::Healthy() {
  if (!pool_->Reachable()) return false;
  try {
    auto db = pool_->Take();
    db->Query("SELECT 1");
    return true;
  } catch (const std::exception&) {
    return false;  // the pool has logged it
  }
}

int64_t Services::Now() const {
  if (config_.nowMillis) return config_.nowMillis();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

Response Unavailable(const DbUnavailable& e) {
  Response r = ErrorResponse(503, "ServiceUnavailable", "The service's database is unavailable; try again shortly");
  r.body["RetryAfterSeconds"] = e.retryAfterSeconds;
  return r;
}

// The calls a read replica may answer: pages of the whole leaderboard, which a moment's lag
// does not spoil. A player's own rows (around the player, the friends board) are read where
// the player's posts are written.
bool IsReplicaCall(const std::string& call) { return call == "GetLeaderboard"; }

}  // namespace

Response Services::Handle(const std::string& callName, const json& body, const std::string& credential) {
  if (!body.is_object()) return ErrorResponse(400, "InvalidRequest", "The body must be a JSON object");
  try {
    if (callName == "GetRemoteConfig") return RemoteConfig();
    if (readPool_ && IsReplicaCall(callName)) {
      try {
        auto db = readPool_->Take();
        Impl impl{*this, *db, std::nullopt};
        return impl.Dispatch(callName, body, credential);
      } catch (const CallError& e) {
        // A session made a moment ago may not have reached the replica yet: the primary decides.
        if (e.response.status != 401) return e.response;
      } catch (const DbUnavailable&) {
        // The replica is away (the pool has logged it): the primary answers meanwhile.
      }
    }
    std::optional<Impl::PendingPost> post;
    Response r;
    {
      auto db = pool_->Take();
      Impl impl{*this, *db, std::nullopt};
      r = impl.Dispatch(callName, body, credential);
      post = std::move(impl.pendingPost);
    }
    if (post) writer_->Post(post->player, post->updates);
    return r;
  } catch (const CallError& e) {
    if (e.response.status >= 500) eng::log::Warn("services: ", callName, " failed: ", e.response.body.value("error", ""));
    return e.response;
  } catch (const DbUnavailable& e) {
    return Unavailable(e);  // logged once per outage by the pool, not per call
  } catch (const std::exception& e) {
    // Database messages name tables and constraints, never bound values, so they may be logged.
    eng::log::Error("services: ", callName, ": ", e.what());
    return ErrorResponse(500, "InternalError", "The service could not complete the call");
  }
}

Response Services::RemoteConfig() {
  std::map<std::string, std::string> values;
  const std::string& path = config_.remoteConfigFile;
  if (!path.empty()) {
    // This process was given the values file: an edit of it is stored in the database at once
    // (replacing the values there), so every process serves it.
    std::string why;
    if (!ReadRemoteConfigFile(path, &values, &why)) {
      eng::log::Warn("remote config: cannot read ", path, ": ", why);
      return ErrorResponse(503, "NoRemoteConfig", "The remote configuration values cannot be read");
    }
    MirrorRemoteConfig(values);
  }
  // The database's values, the same in every process (a value set since the file last changed
  // included); the file's own when the database cannot be read.
  try {
    values = RemoteConfigValues();
  } catch (const DbError&) {
    if (path.empty()) throw;
  }
  if (values.empty()) {
    return ErrorResponse(503, "NoRemoteConfig", "This service has no remote configuration values");
  }
  Response r;
  r.status = 200;
  r.body = json{{"Values", json(values)}};
  return r;
}

// Runs `fn` on a connection of the read replica, or of the primary when there is no replica,
// the replica is away, or `fn` finds nothing there (a row too new to have reached it).
template <typename T>
T Services::OnReader(const std::function<std::optional<T>(Db&)>& fn, T notFound) {
  if (readPool_) {
    try {
      auto db = readPool_->Take();
      if (auto got = fn(*db)) return *got;
    } catch (const DbUnavailable&) {
    }
  }
  auto db = pool_->Take();
  if (auto got = fn(*db)) return *got;
  return notFound;
}

std::optional<std::string> Services::PicturePng(const std::string& userId, int width, int height) {
  if (!AllDigits(userId)) return std::nullopt;
  using Png = std::optional<std::string>;
  return OnReader<Png>(
      [&](Db& db) -> std::optional<Png> {
        Impl impl{*this, db, std::nullopt};
        auto a = impl.FindAccount(userId);
        if (!a) return std::nullopt;
        std::string png = MakeAccountPicture(a->name, a->color, width, height);
        if (png.empty()) return Png(std::nullopt);
        return Png(std::move(png));
      },
      std::nullopt);
}

std::vector<Services::WebRow> Services::TopRows(const std::string& statisticName, int count) {
  return OnReader<std::vector<WebRow>>(
      [&](Db& db) -> std::optional<std::vector<WebRow>> {
        std::vector<WebRow> out;
        auto rows = db.Query(
            "SELECT s.value, a.name, p.social_id FROM statistics s "
            "JOIN players p ON p.player_id = s.player_id "
            "LEFT JOIN social_accounts a ON a.user_id = p.social_id "
            "WHERE s.name = $1 ORDER BY s.sort_key DESC LIMIT $2",
            {statisticName, int64_t(count)});
        for (size_t i = 0; i < rows.size(); ++i) {
          out.push_back(WebRow{int32_t(i), int32_t(AsInt(rows[i][0])), AsText(rows[i][1]), AsText(rows[i][2])});
        }
        return out;
      },
      {});
}

}  // namespace sdk::backend
