/*
 * Checks `copy_name` and `backup_to_dir` on real SQLite databases, with a fixed time passed in so
 * that the expected file names are exact. The cases cover the name itself, repeated copies at one
 * instant, a connection that is already writing, and a folder that cannot be created.
 */
#include "pos_core/backup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::backup {
namespace {

using tavelo_testing::at;

TEST(Backup, NamesCarryTheUtcStamp) {
  EXPECT_EQ(copy_name(at("2026-01-05T07:08:09.123Z")), "tavelo-pos-20260105T070809123Z.db");
  EXPECT_EQ(copy_name(at("2026-01-05T07:08:09.123Z"), 2), "tavelo-pos-20260105T070809123Z-2.db");
}

TEST(Backup, CopiesTheDatabaseWithoutOverwriting) {
  tavelo_testing::TempDir tmp;
  auto conn = db::Connection::open(tmp / "live.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("PRAGMA journal_mode = WAL; CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('one')"));
  // Neither level exists yet, so the copy has to create the whole path.
  auto dir = tmp / "deep" / "backups";
  auto now = at("2026-01-05T07:08:09.123Z");
  auto p1 = backup_to_dir(*conn, dir, now);
  ASSERT_TRUE(p1) << p1.error().message;
  ASSERT_TRUE(conn->exec("INSERT INTO t VALUES ('two')"));
  // The same `now` makes the plain name taken: the second copy gets "-1" and the third "-2".
  auto p2 = backup_to_dir(*conn, dir, now);
  auto p3 = backup_to_dir(*conn, dir, now);
  ASSERT_TRUE(p2 && p3);
  EXPECT_EQ(p1->filename(), "tavelo-pos-20260105T070809123Z.db");
  EXPECT_EQ(p2->filename(), "tavelo-pos-20260105T070809123Z-1.db");
  EXPECT_EQ(p3->filename(), "tavelo-pos-20260105T070809123Z-2.db");
  auto c1 = db::Connection::open(*p1);
  auto c2 = db::Connection::open(*p2);
  ASSERT_TRUE(c1 && c2);
  // The first copy predates the row 'two', so it keeps one row while the second has both.
  EXPECT_EQ(*c1->query_int64("SELECT COUNT(*) FROM t"), 1);
  EXPECT_EQ(*c2->query_int64("SELECT COUNT(*) FROM t"), 2);
  EXPECT_EQ(*c2->query_text("PRAGMA integrity_check"), "ok");
}

TEST(Backup, ConnectionHoldingTheWriteLockFailsAtOnceWithoutAFile) {
  tavelo_testing::TempDir tmp;
  auto conn = db::Connection::open(tmp / "live.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("PRAGMA journal_mode = WAL; CREATE TABLE t (v TEXT)"));
  auto tx = db::Tx::begin(*conn);
  ASSERT_TRUE(tx);
  // `tx` is still open here and stays so to the end of the test.
  auto r = backup_to_dir(*conn, tmp / "backups", at("2026-01-05T07:08:09.123Z"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "database error: cannot copy the database while this connection is writing to it");
  EXPECT_FALSE(std::filesystem::exists(tmp / "backups"));
}

TEST(Backup, FolderThatCannotBeMadeIsAnIoError) {
  tavelo_testing::TempDir tmp;
  // A plain file stands where the parent folder would have to be, so "file/backups" cannot be
  // created.
  std::ofstream(tmp / "file") << "x";
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  auto r = backup_to_dir(*conn, tmp / "file" / "backups", at("2026-01-05T07:08:09.123Z"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("io error: ")) << r.error().message;
}

}  // namespace
}  // namespace pos_core::backup
