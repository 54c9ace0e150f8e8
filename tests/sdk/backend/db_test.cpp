// The SQLite store's opening: a file it cannot use is refused, and nothing of it stays open.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/db.h"
#include "backend/pg_db.h"
#include "harness/harness.h"

namespace {

size_t OpenFiles() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += !e.path().empty();
  return n;
}

TEST(SqliteStore, AFileWhoseJournalCannotBeSetIsRefusedAndItsHandleClosed) {
  std::string dir = harness::MakeTempDir("sqlite");
  // The write-ahead log's place is taken (as a read-only folder or a full disk would deny it),
  // so the journal cannot be put in WAL mode after the file itself opened.
  std::filesystem::create_directory(dir + "/s.db-wal");
  size_t before = OpenFiles();
  for (int i = 0; i < 20; ++i) {
    try {
      sdk::backend::OpenSqlite(dir + "/s.db");
      ADD_FAILURE() << "opened";
    } catch (const sdk::backend::DbError& e) {
      EXPECT_NE(std::string(e.what()).find("s.db"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(OpenFiles(), before);
  // The same file opens once its log can be made.
  std::filesystem::remove(dir + "/s.db-wal");
  EXPECT_NO_THROW(sdk::backend::OpenSqlite(dir + "/s.db"));
}

TEST(SqliteStore, AnInMemoryOrNamelessDatabaseIsRefused) {
  for (const char* spec : {"sqlite:", "sqlite::memory:"}) {
    EXPECT_FALSE(server::CheckStore(spec).empty()) << spec;
    EXPECT_THROW(server::OpenStore(spec), sdk::backend::DbError) << spec;
  }
  EXPECT_TRUE(server::CheckStore("sqlite:" + harness::MakeTempDir("sqlite") + "/x.db").empty());
}

}  // namespace
