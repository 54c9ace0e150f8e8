// A store that is fine but cannot be written here (a read-only file or folder, a full disk, a
// later version's layout) is read and played with in memory and never moved aside; two copies
// of the game creating the same new store at once both use it.
#include <cstdio>
#include "engine/store/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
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

bool AnyFileContaining(const fs::path& dir, const std::string& part) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(part) != std::string::npos) return true;
  return false;
}

// Runs `body` in a child process and returns its exit code (the body's return value). The
// child ends with _exit, so nothing of the parent's state is torn down twice.
template <class F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A store holding a few entries, closed cleanly (its log folded into the file).
void MakeStore(const std::string& path) {
  auto s = Store::Open(path);
  s->SetInt("keyBombCount", 9);
  s->SetString("keyLocalRank", R"({"rank":[500,300,100]})");
}

// The checks a run on an unwritable store makes, as bits of the child's exit code.
int PlaysWithTheDataInMemory(const std::string& path) {
  LogCatcher logs;
  auto s = Store::Open(path);
  int bad = 0;
  if (s->GetInt("keyBombCount", 3) != 9) bad |= 1;
  if (s->GetString("keyLocalRank", "") != R"({"rank":[500,300,100]})") bad |= 2;
  s->SetInt("keyBombCount", 8);  // kept in memory
  if (s->GetInt("keyBombCount", 3) != 8) bad |= 4;
  if (!logs.Has(Level::Error, "progress cannot be saved")) bad |= 8;
  if (logs.Has(Level::Warn, "moved it to")) bad |= 16;
  if (!s->inMemory()) bad |= 32;
  return bad;
}

// Root ignores file modes; the child drops to an ordinary user first so a read-only file or
// folder really is one.
bool BecomeOrdinaryUser() {
  if (geteuid() != 0) return true;
  return setgid(65534) == 0 && setuid(65534) == 0;
}

TEST(StoreKeep, ReadOnlyFileOrFolderIsPlayedWithAndLeftAsItIs) {
  for (bool folderReadOnly : {false, true}) {
    ScratchDir dir(ScratchDir::Under::SystemTemp);  // the ordinary user must reach it
    const std::string path = dir.File("store.db");
    MakeStore(path);
    const std::string before = ReadFile(path);
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.path().c_str(), folderReadOnly ? 0555 : 0777);
    int bad = InChild([&] { return BecomeOrdinaryUser() ? PlaysWithTheDataInMemory(path) : 99; });
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(bad, 0) << (folderReadOnly ? "read-only folder" : "read-only file");
    EXPECT_FALSE(AnyFileContaining(dir.path(), ".corrupt"));
    EXPECT_TRUE(ReadFile(path) == before) << "the file changed";
  }
}

TEST(StoreKeep, FullDiskAtOpenOrDuringPlayKeepsTheFileAndTheData) {
  ScratchDir dir;
  const std::string path = dir.File("store.db");
  MakeStore(path);
  const std::string before = ReadFile(path);
  // A file-size limit of 0 is a disk with no room left: no log or index file can grow.
  int bad = InChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 99;
    return PlaysWithTheDataInMemory(path);
  });
  EXPECT_EQ(bad, 0);
  EXPECT_FALSE(AnyFileContaining(dir.path(), ".corrupt"));
  EXPECT_TRUE(ReadFile(path) == before) << "the file changed";

  // Room for the log file to start, not for a big write: the disk fills up during play.
  bad = InChild([&] {
    LogCatcher logs;
    auto s = Store::Open(path);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 99;
    int b = 0;
    s->SetString("keyGamePlayData", std::string(200 * 1024, 'x'));
    if (s->GetString("keyGamePlayData", "").size() != 200 * 1024) b |= 1;
    if (s->GetInt("keyBombCount", 3) != 9) b |= 2;
    if (!logs.Has(Level::Error, "progress from now on cannot be saved")) b |= 4;
    s->SetInt("keyHeartCount", 1);
    if (s->GetInt("keyHeartCount", 3) != 1) b |= 8;
    return b;
  });
  EXPECT_EQ(bad, 0);
  EXPECT_FALSE(AnyFileContaining(dir.path(), ".corrupt"));
  auto s = Store::Open(path);
  EXPECT_EQ(s->GetInt("keyBombCount", 3), 9);
  EXPECT_EQ(s->GetString("keyLocalRank", ""), R"({"rank":[500,300,100]})");
}

TEST(StoreKeep, StoreOfALaterVersionIsLeftUntouched) {
  ScratchDir dir;
  const std::string path = dir.File("store.db");
  MakeStore(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2; PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const std::string before = ReadFile(path);
  {
    LogCatcher logs;
    auto s = Store::Open(path);
    EXPECT_TRUE(logs.Has(Level::Error, "later version"));
    EXPECT_EQ(s->GetInt("keyBombCount", 3), 9);  // the player is not reset
    s->SetInt("keyBombCount", 2);
    EXPECT_EQ(s->GetInt("keyBombCount", 3), 2);
  }
  EXPECT_TRUE(ReadFile(path) == before) << "the file changed";
  EXPECT_FALSE(AnyFileContaining(dir.path(), ".corrupt"));
}

TEST(StoreKeep, TwoCopiesCreatingANewStoreAtOnceBothUseIt) {
  for (int round = 0; round < 20; ++round) {
    ScratchDir dir;
    const std::string path = dir.File("store.db");
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
      kids[k] = fork();
      if (kids[k] == 0) {
        close(gate[1]);
        char c;
        if (read(gate[0], &c, 1) != 0) _exit(98);  // both start when the gate closes
        LogCatcher logs;
        auto s = Store::Open(path);
        s->SetInt("copy" + std::to_string(k), 1);
        // What went wrong reaches the test's output (the parent's expectation names the round).
        const std::string said = logs.LinesAtLeast(Level::Warn);
        if (!said.empty()) std::fprintf(stderr, "copy %d said:\n%s", k, said.c_str());
        _exit((s->inMemory() ? 1 : 0) | (logs.CountAtLeast(Level::Warn) ? 2 : 0));
      }
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t kid : kids) {
      int status = 0;
      waitpid(kid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " status " << status;
    }
    EXPECT_FALSE(AnyFileContaining(dir.path(), ".corrupt")) << "round " << round;
    auto s = Store::Open(path);
    EXPECT_EQ(s->GetInt("copy0", 0), 1) << "round " << round;
    EXPECT_EQ(s->GetInt("copy1", 0), 1) << "round " << round;
  }
}

}  // namespace
