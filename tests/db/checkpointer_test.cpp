// The log checkpointer copies a writer's committed pages into the file on a
// thread of its own, with the writer's own checkpoints off meanwhile, and
// stays out of the way of files it cannot serve.
#include "kelvo/db/checkpointer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kelvo/db/sqlite.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::test {
namespace {

std::int64_t int_of(db::Connection& c, const std::string& sql) {
  return c.scalar(sql)->as_int();
}

// The rows the file itself holds, its log aside.
std::int64_t rows_in_the_file(const std::filesystem::path& path) {
  db::Connection file(path, db::Connection::Mode::Immutable);
  return int_of(file, "SELECT COUNT(*) FROM t");
}

TEST(LogCheckpointerTest, CopiesTheCommittedPagesIntoTheFileOffTheWritersThread) {
  TempDir dir;
  const auto path = dir / "log.db";
  db::Connection writer(path, db::Connection::Mode::ReadWriteCreate);
  writer.exec_script("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 77");
  writer.exec_script("CREATE TABLE t (x TEXT)");
  writer.exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
  {
    db::LogCheckpointer checkpoints(writer);
    ASSERT_TRUE(checkpoints.active());
    EXPECT_EQ(int_of(writer, "PRAGMA wal_autocheckpoint"), 0);
    for (int chunk = 0; chunk < 3; ++chunk) {
      writer.exec_script("BEGIN");
      for (int i = 0; i < 500; ++i)
        writer.execute("INSERT INTO t VALUES (?)", {std::string(200, 'a')});
      writer.exec_script("COMMIT");
      checkpoints.request();
    }
  }
  // The last commit's pages too: the destructor ran one last checkpoint.
  EXPECT_EQ(rows_in_the_file(path), 1500);
  EXPECT_EQ(int_of(writer, "PRAGMA wal_autocheckpoint"), 77);

  // Without it, the writer's own checkpoints off, the file lags behind.
  writer.exec_script("PRAGMA wal_autocheckpoint = 0");
  writer.execute("INSERT INTO t VALUES (?)", {std::string("b")});
  EXPECT_EQ(rows_in_the_file(path), 1500);
}

TEST(LogCheckpointerTest, LeavesFilesWithoutALogToTheirWriter) {
  TempDir dir;
  db::Connection rollback(dir / "rollback.db", db::Connection::Mode::ReadWriteCreate);
  rollback.exec_script("PRAGMA journal_mode = DELETE; CREATE TABLE t (x)");
  db::Connection memory(":memory:", db::Connection::Mode::ReadWriteCreate);
  memory.exec_script("PRAGMA journal_mode = WAL");
  for (db::Connection* writer : {&rollback, &memory}) {
    const std::int64_t before = int_of(*writer, "PRAGMA wal_autocheckpoint");
    db::LogCheckpointer checkpoints(*writer);
    EXPECT_FALSE(checkpoints.active());
    checkpoints.request();
    EXPECT_EQ(checkpoints.checkpoints(), 0);
    EXPECT_EQ(int_of(*writer, "PRAGMA wal_autocheckpoint"), before);
  }
}

}  // namespace
}  // namespace kelvo::test
