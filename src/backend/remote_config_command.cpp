/*
 * Edits or prints the stored remote configuration values from the command line. Arguments are
 * split into plain words and the store, then checked in full before the database is opened, so a
 * bad command line returns 2 with nothing changed. The work then goes through a Services object,
 * whose constructor upgrades the schema first; an exception from there on becomes exit code 1.
 */
#include "backend/remote_config_command.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/pg_db.h"
#include "backend/services.h"

namespace sdk::backend {

namespace {

constexpr const char* kUsage =
    "usage: dorv-backend remote-config set KEY VALUE | unset KEY | list | import FILE  [--db STORE]\n";

// Why a key cannot be used ("" when it can): 1 to 256 bytes, no control characters.
std::string CheckKey(const std::string& key) {
  if (key.empty() || key.size() > 256) return "a key is 1 to 256 characters";
  // Read as unsigned, bytes from 0x80 up pass, so a UTF-8 key is accepted; as negative chars they
  // would fail the 0x20 test.
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7F) return "a key holds no control characters";
  return {};
}

}  // namespace

int RemoteConfigCommand(int argc, char** argv) {
  std::vector<std::string> words;
  std::string db = "sqlite:dorv-backend.db";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--db") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "dorv-backend: --db needs a value\n%s", kUsage);
        return 2;
      }
      // Skips the value too, so --db may stand anywhere among the words; the last one given wins.
      db = argv[++i];
    } else {
      words.push_back(a);
    }
  }
  if (std::string why = server::CheckStore(db); !why.empty()) {
    std::fprintf(stderr, "dorv-backend: --db: %s\n", why.c_str());
    return 2;
  }
  std::string verb = words.empty() ? "" : words[0];
  // The count includes the verb, and 0 marks an unknown one: "list x" has 2 words against 1 and
  // gets the usage text.
  size_t want = verb == "set" ? 3 : verb == "unset" || verb == "import" ? 2 : verb == "list" ? 1 : 0;
  if (want == 0 || words.size() != want) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (verb == "set" || verb == "unset") {
    if (std::string why = CheckKey(words[1]); !why.empty()) {
      std::fprintf(stderr, "dorv-backend: %s\n", why.c_str());
      return 2;
    }
    if (verb == "set" && words[2].size() > 64 * 1024) {
      std::fprintf(stderr, "dorv-backend: a value is at most 64 KB\n");
      return 2;
    }
  }
  std::map<std::string, std::string> fileValues;
  if (verb == "import") {
    std::string why;
    if (!ReadRemoteConfigFile(words[1], &fileValues, &why)) {
      std::fprintf(stderr, "dorv-backend: cannot read %s: %s\n", words[1].c_str(), why.c_str());
      return 2;
    }
  }
  try {
    auto pool = std::make_shared<DbPool>([db] { return server::OpenStore(db, "dorv-backend remote-config"); }, 1);
    Services services(ServicesConfig{}, pool);
    if (verb == "set") {
      services.SetRemoteConfigValue(words[1], words[2]);
    } else if (verb == "unset") {
      // No value means delete; a key that isn't stored still ends in exit code 0.
      services.SetRemoteConfigValue(words[1], std::nullopt);
    } else if (verb == "import") {
      // Deletes and inserts in one transaction; an empty JSON object therefore clears every value.
      services.ReplaceRemoteConfig(fileValues);
      std::printf("remote-config: %zu values imported\n", fileValues.size());
    } else {
      std::printf("%s\n", nlohmann::json(services.RemoteConfigValues()).dump(2).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dorv-backend: cannot use the database (%s): %s\n", server::DescribeStore(db).c_str(),
                 e.what());
    return 1;
  }
  return 0;
}

}  // namespace sdk::backend
