// Store behaviour: typed reads with defaults, keys that look like SQL, persistence across
// reopen and across the process being killed, and recovery from damaged files.
#include "engine/store/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "store_test_util.h"

namespace {

using eng::Store;
using eng::log::Level;
using storetest::LogCatcher;
using storetest::ReadFile;
using storetest::ScratchDir;
namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Files in `dir` whose name starts with `prefix`.
std::vector<std::string> FilesStartingWith(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `body` in a child process that then kills itself with SIGKILL, so nothing is flushed,
// closed or checkpointed on the way out. Expects the child to die of that signal.
template <class F>
void InChildThenSigkill(F body) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    raise(SIGKILL);
    _exit(3);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with status " << status;
  ASSERT_EQ(WTERMSIG(status), SIGKILL);
}

// Both kinds of store run the same typed-read checks.
class StoreKinds : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<Store> OpenStore() { return Store::Open(GetParam() ? dir_.File("kv.db") : ":memory:"); }
  ScratchDir dir_;
};

TEST_P(StoreKinds, TypedReadsFallBackToTheDefault) {
  LogCatcher logs;
  auto store = OpenStore();
  EXPECT_EQ(store->GetInt("coins", 7), 7);
  EXPECT_EQ(store->GetString("name", "none"), "none");
  EXPECT_FALSE(store->HasKey("coins"));

  store->SetInt("coins", 120);
  store->SetString("name", "Mira");
  EXPECT_EQ(store->GetInt("coins", 7), 120);
  EXPECT_EQ(store->GetString("name", "none"), "Mira");
  EXPECT_TRUE(store->HasKey("coins"));
  // Reading a key as the other type gives the default, never a converted value.
  EXPECT_EQ(store->GetString("coins", "none"), "none");
  EXPECT_EQ(store->GetInt("name", 7), 7);

  // Overwriting replaces the value and its type.
  store->SetInt("coins", -3);
  EXPECT_EQ(store->GetInt("coins", 7), -3);
  store->SetString("coins", "42");
  EXPECT_EQ(store->GetInt("coins", 7), 7);
  EXPECT_EQ(store->GetString("coins", "none"), "42");

  // Extremes of the int range and an empty text are values, not absences.
  store->SetInt("min", INT32_MIN);
  store->SetInt("max", INT32_MAX);
  store->SetString("empty", "");
  EXPECT_EQ(store->GetInt("min", 0), INT32_MIN);
  EXPECT_EQ(store->GetInt("max", 0), INT32_MAX);
  EXPECT_EQ(store->GetString("empty", "none"), "");

  store->DeleteKey("coins");
  EXPECT_FALSE(store->HasKey("coins"));
  EXPECT_EQ(store->GetString("coins", "gone"), "gone");
  store->DeleteKey("never-set");  // deleting an absent key is fine
  EXPECT_EQ(logs.CountAtLeast(Level::Warn), 0u);
}

TEST_P(StoreKinds, KeysAndValuesAreTakenLiterally) {
  const std::vector<std::string> keys = {
      "a'); DROP TABLE kv;--",
      "' OR '1'='1",
      "key with spaces",
      "\"quoted\"",
      "it's",
      "%_*?",
      "",
      "nul",
      std::string("nul\0tail", 8),  // must not collide with "nul"
      "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87",  // "ключ"
  };
  auto store = OpenStore();
  for (size_t i = 0; i < keys.size(); ++i) store->SetInt(keys[i], int32_t(i) + 100);
  const std::string value("x'); DELETE FROM kv;--\0y", 24);
  store->SetString("text", value);

  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(store->GetInt(keys[i], -1), int32_t(i) + 100) << i;
  EXPECT_EQ(store->GetString("text", ""), value);

  std::vector<std::string> expected = keys;
  expected.push_back("text");
  std::sort(expected.begin(), expected.end());
  auto all = store->All();
  ASSERT_EQ(all.size(), expected.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].key, expected[i]) << i;
    EXPECT_EQ(all[i].isInt, all[i].key != "text");
  }
  EXPECT_EQ(all.back().key, "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87");  // byte order: UTF-8 sorts last here
}

INSTANTIATE_TEST_SUITE_P(Store, StoreKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(StoreFile, AllListsTypesAndValues) {
  auto store = Store::Open(":memory:");
  store->SetString("b", "two");
  store->SetInt("a", 1);
  auto all = store->All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].key, "a");
  EXPECT_TRUE(all[0].isInt);
  EXPECT_EQ(all[0].i, 1);
  EXPECT_EQ(all[1].key, "b");
  EXPECT_FALSE(all[1].isInt);
  EXPECT_EQ(all[1].s, "two");
}

TEST(StoreFile, ValuesPersistAcrossReopen) {
  ScratchDir dir;
  const std::string path = dir.File("kv.db");
  {
    auto store = Store::Open(path);
    EXPECT_EQ(store->path(), path);
    store->SetInt("level", 12);
    store->SetString("skin", "teal");
    store->SetInt("dropped", 1);
    store->DeleteKey("dropped");
  }
  auto store = Store::Open(path);
  EXPECT_EQ(store->GetInt("level", 0), 12);
  EXPECT_EQ(store->GetString("skin", ""), "teal");
  EXPECT_FALSE(store->HasKey("dropped"));
}

TEST(StoreFile, CellsThisGameNeverWritesReadAsDefaults) {
  // A store edited by hand (or by a future build) may hold values out of int range, reals or
  // blobs: they read as the default with a warning, never as a truncated or converted value.
  ScratchDir dir;
  const std::string path = dir.File("kv.db");
  Store::Open(path)->SetInt("seed", 1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO kv VALUES('big', 5000000000), ('real', 2.5), ('blob', x'00ff'), ('null', NULL);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  LogCatcher logs;
  auto store = Store::Open(path);
  EXPECT_EQ(store->GetInt("big", -1), -1);
  EXPECT_TRUE(logs.Has(Level::Warn, "outside the int range"));
  for (const char* key : {"real", "blob", "null"}) {
    EXPECT_EQ(store->GetInt(key, -1), -1) << key;
    EXPECT_EQ(store->GetString(key, "d"), "d") << key;
    EXPECT_TRUE(store->HasKey(key)) << key;
  }
  auto all = store->All();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].key, "big");
  EXPECT_FALSE(all[0].isInt);
  EXPECT_EQ(all[0].s, "5000000000");
  EXPECT_EQ(store->GetInt("seed", 0), 1);
}

TEST(StoreFile, CheckpointEmptiesTheLogWithoutLosingWrites) {
  ScratchDir dir;
  const std::string path = dir.File("kv.db");
  auto store = Store::Open(path);
  for (int i = 0; i < 300; ++i) store->SetInt("k" + std::to_string(i), i);
  ASSERT_GT(fs::file_size(path + "-wal"), 0u);
  store->Checkpoint();
  EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
  store->SetInt("after", 1);
  store.reset();
  store = Store::Open(path);
  EXPECT_EQ(store->GetInt("k299", -1), 299);
  EXPECT_EQ(store->GetInt("after", -1), 1);
}

TEST(StoreFile, WriteSurvivesSigkillRightAfter) {
  ScratchDir dir;
  const std::string path = dir.File("kv.db");
  InChildThenSigkill([&] {
    auto store = Store::Open(path);
    store->SetInt("stars", 3);
    store->SetString("last", "level-9");
    store.release();  // SIGKILL comes with the store still open
  });
  auto store = Store::Open(path);
  EXPECT_EQ(store->GetInt("stars", 0), 3);
  EXPECT_EQ(store->GetString("last", ""), "level-9");
}

TEST(StoreFile, ManyWritesSurviveSigkillWhileTheCheckpointerRuns) {
  // Enough commits to wake the background checkpointer several times before the kill.
  constexpr int kWrites = 5000;
  ScratchDir dir;
  const std::string path = dir.File("kv.db");
  InChildThenSigkill([&] {
    auto store = Store::Open(path);
    for (int i = 0; i < kWrites; ++i) store->SetInt("k" + std::to_string(i % 700), i);
    store->SetString("done", "yes");
    store.release();
  });
  LogCatcher logs;
  auto store = Store::Open(path);
  EXPECT_EQ(store->GetString("done", ""), "yes");
  for (int k = 0; k < 700; ++k) {
    int last = k + 700 * ((kWrites - 1 - k) / 700);  // the last i with i % 700 == k
    ASSERT_EQ(store->GetInt("k" + std::to_string(k), -1), last) << k;
  }
  EXPECT_EQ(logs.CountAtLeast(Level::Warn), 0u);
  EXPECT_TRUE(FilesStartingWith(dir.path(), "kv.db.corrupt").empty());
}

// Writes a real store with enough data to span many pages, then closes it.
void WriteRealStore(const std::string& path) {
  auto store = Store::Open(path);
  for (int i = 0; i < 400; ++i) store->SetString("record-" + std::to_string(i), std::string(200, char('a' + i % 26)));
}

struct DamagedCase {
  const char* name;
  void (*make)(const std::string& path);
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

const DamagedCase kDamaged[] = {
    {"GarbageBytes",
     [](const std::string& path) {
       std::mt19937 rng(7);
       std::string bytes(8192, '\0');
       for (char& c : bytes) c = char(rng());
       WriteFile(path, bytes);
     }},
    {"SqliteHeaderThenGarbage",
     [](const std::string& path) {
       std::string bytes("SQLite format 3\0", 16);
       std::mt19937 rng(11);
       for (int i = 0; i < 8176; ++i) bytes.push_back(char(rng()));
       WriteFile(path, bytes);
     }},
    {"TruncatedToHalf",
     [](const std::string& path) {
       WriteRealStore(path);
       fs::resize_file(path, fs::file_size(path) / 2);
     }},
    {"TruncatedInsideTheHeader",
     [](const std::string& path) {
       WriteRealStore(path);
       fs::resize_file(path, 60);
     }},
    {"OverwrittenPageInTheMiddle",
     [](const std::string& path) {
       WriteRealStore(path);
       std::string bytes = ReadFile(path);
       for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4096 && i < bytes.size(); ++i) bytes[i] = char(0xA5);
       WriteFile(path, bytes);
     }},
    {"SomeoneElsesDatabase",
     [](const std::string& path) {
       sqlite3* db = nullptr;
       sqlite3_open(path.c_str(), &db);
       sqlite3_exec(db, "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('x', 1);",
                    nullptr, nullptr, nullptr);
       sqlite3_close(db);
     }},
    {"OurIdButOtherLayout",
     [](const std::string& path) {
       sqlite3* db = nullptr;
       sqlite3_open(path.c_str(), &db);
       sqlite3_exec(db, "CREATE TABLE kv(k TEXT, v TEXT); PRAGMA application_id=1146243150; PRAGMA user_version=1;",
                    nullptr, nullptr, nullptr);
       sqlite3_close(db);
     }},
};

class DamagedFile : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFile, IsMovedAsideAndAFreshStoreWorks) {
  ScratchDir dir;
  const std::string path = dir.File("kv.db");
  GetParam().make(path);
  const std::string original = ReadFile(path);
  ASSERT_FALSE(original.empty());

  LogCatcher logs;
  {
    auto store = Store::Open(path);
    EXPECT_TRUE(logs.Has(Level::Warn, "moved it to " + path + ".corrupt-"));
    EXPECT_EQ(logs.CountAtLeast(Level::Error), 0u);
    auto aside = FilesStartingWith(dir.path(), "kv.db.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(ReadFile(aside[0]) == original);  // kept byte for byte for a later look
    EXPECT_TRUE(store->All().empty());
    store->SetInt("fresh", 5);
  }
  auto again = Store::Open(path);
  EXPECT_EQ(again->GetInt("fresh", 0), 5);
  EXPECT_EQ(FilesStartingWith(dir.path(), "kv.db.corrupt-").size(), 1u);  // the fresh file is fine
}

INSTANTIATE_TEST_SUITE_P(Store, DamagedFile, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreFile, SecondDamagedFileDoesNotReplaceTheFirstOneSetAside) {
  ScratchDir dir;
  const std::string path = dir.File("kv.db");
  LogCatcher logs;
  WriteFile(path, std::string(3000, 'A'));
  Store::Open(path).reset();
  WriteFile(path, std::string(3000, 'B'));
  Store::Open(path).reset();  // most likely within the same second as the first
  auto aside = FilesStartingWith(dir.path(), "kv.db.corrupt-");
  ASSERT_EQ(aside.size(), 2u);
  std::set<std::string> contents = {ReadFile(aside[0]), ReadFile(aside[1])};
  EXPECT_EQ(contents, (std::set<std::string>{std::string(3000, 'A'), std::string(3000, 'B')}));
}

TEST(StoreFile, UnusablePathFallsBackToMemory) {
  ScratchDir dir;
  fs::create_directories(dir.File("a-folder"));
  for (const std::string& path : {dir.File("missing-folder/kv.db"), dir.File("a-folder")}) {
    LogCatcher logs;
    auto store = Store::Open(path);
    EXPECT_TRUE(logs.Has(Level::Error, "kept in memory")) << path;
    EXPECT_EQ(store->path(), path);
    store->SetInt("coins", 9);
    EXPECT_EQ(store->GetInt("coins", 0), 9);
    store->Checkpoint();  // nothing to fold, must not fail
  }
  EXPECT_TRUE(fs::is_directory(dir.File("a-folder")));  // a folder is never moved aside
  EXPECT_TRUE(FilesStartingWith(dir.path(), "a-folder.corrupt").empty());
}

TEST(StoreFile, StoreLockedByAnotherConnectionIsLeftAlone) {
  ScratchDir dir;
  const std::string path = dir.File("kv.db");
  Store::Open(path)->SetInt("coins", 77);

  // Another process holding the file exclusively must not make the player's file look damaged.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM kv WHERE 0;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  {
    LogCatcher logs;
    auto store = Store::Open(path);
    EXPECT_TRUE(logs.Has(Level::Error, "locked by another process"));
    EXPECT_EQ(store->GetInt("coins", 0), 0);  // this run works from memory
    store->SetInt("coins", 1);
  }
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(FilesStartingWith(dir.path(), "kv.db.corrupt").empty());
  EXPECT_EQ(Store::Open(path)->GetInt("coins", 0), 77);
}

}  // namespace
