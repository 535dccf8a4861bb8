/*
 * Copies small live databases into temporary folders and checks the copies' names, contents,
 * permissions, log line and failures. Each copy gets a fixed instant, so its name is predictable
 * and repeated copies collide on purpose. A write transaction on the source connection is refused
 * before anything is created, while a lock held by another connection ends the copy after its
 * target file exists.
 */
#include "pos_core/db/backup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/file_modes.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::db::backup {
namespace {

using tavelo_testing::at;

TEST(Backup, NamesCarryTheUtcStamp) {
  // The milliseconds join the seconds without a dot: "09.123Z" becomes "09123Z".
  EXPECT_EQ(copy_name(at("2026-01-05T07:08:09.123Z")), "tavelo-pos-20260105T070809123Z.db");
  EXPECT_EQ(copy_name(at("2026-01-05T07:08:09.123Z"), 2), "tavelo-pos-20260105T070809123Z-2.db");
}

TEST(Backup, CopiesTheDatabaseWithoutOverwriting) {
  tavelo_testing::TempDir tmp;
  auto conn = db::Connection::open(tmp / "live.db");
  ASSERT_TRUE(conn);
  // In WAL mode a committed row may still be in the "-wal" file, so the copy has to be read
  // through the connection to include it.
  ASSERT_TRUE(conn->exec("PRAGMA journal_mode = WAL; CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('one')"));
  // Neither "deep" nor "backups" exists yet, so the copy must also create missing parents.
  auto dir = tmp / "deep" / "backups";
  auto now = at("2026-01-05T07:08:09.123Z");
  auto p1 = backup_to_dir(*conn, dir, now);
  ASSERT_TRUE(p1) << p1.error().message;
  // The extra row tells the copies apart: the first must still hold one row after the later
  // copies, and the second must hold two.
  ASSERT_TRUE(conn->exec("INSERT INTO t VALUES ('two')"));
  // The same instant is used again, so the name is taken and the suffix must count up to "-1" and
  // then "-2".
  auto p2 = backup_to_dir(*conn, dir, now);
  auto p3 = backup_to_dir(*conn, dir, now);
  ASSERT_TRUE(p2 && p3);
  EXPECT_EQ(p1->filename(), "tavelo-pos-20260105T070809123Z.db");
  EXPECT_EQ(p2->filename(), "tavelo-pos-20260105T070809123Z-1.db");
  EXPECT_EQ(p3->filename(), "tavelo-pos-20260105T070809123Z-2.db");
  auto c1 = db::Connection::open(*p1);
  auto c2 = db::Connection::open(*p2);
  ASSERT_TRUE(c1 && c2);
  EXPECT_EQ(*c1->query_int64("SELECT COUNT(*) FROM t"), 1);
  EXPECT_EQ(*c2->query_int64("SELECT COUNT(*) FROM t"), 2);
  EXPECT_EQ(*c2->query_text("PRAGMA integrity_check"), "ok");
}

TEST(Backup, TheFolderAndEachCopyAreTheUsersAlone) {
  tavelo_testing::TempDir tmp;
  auto conn = db::Connection::open(tmp / "live.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('one')"));
  // Set after the live database is made, so the open umask applies to the backup folder and the
  // copy.
  tavelo_testing::ScopedUmask open_umask(0);
  auto copy = backup_to_dir(*conn, tmp / "backups", at("2026-01-05T07:08:09.123Z"));
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ(tavelo_testing::mode_of(tmp / "backups"), 0700);
  EXPECT_EQ(tavelo_testing::mode_of(*copy), 0600);
}

TEST(Backup, ConnectionHoldingTheWriteLockFailsAtOnceWithoutAFile) {
  tavelo_testing::TempDir tmp;
  auto conn = db::Connection::open(tmp / "live.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("PRAGMA journal_mode = WAL; CREATE TABLE t (v TEXT)"));
  // Nothing is written inside this transaction, yet the copy must be refused, so the test relies
  // on begin taking the write lock at once.
  auto tx = db::Tx::begin(*conn);
  ASSERT_TRUE(tx);
  auto r = backup_to_dir(*conn, tmp / "backups", at("2026-01-05T07:08:09.123Z"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "database error: cannot copy the database while this connection is writing to it");
  // Even the folder is absent, because the transaction check runs before the folder is made.
  EXPECT_FALSE(std::filesystem::exists(tmp / "backups"));
}

TEST(Backup, FolderThatCannotBeMadeIsAnIoError) {
  tavelo_testing::TempDir tmp;
  // A plain file stands where a parent folder is needed, so creating the folder fails whatever the
  // user's rights.
  std::ofstream(tmp / "file") << "x";
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  auto r = backup_to_dir(*conn, tmp / "file" / "backups", at("2026-01-05T07:08:09.123Z"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("io error: ")) << r.error().message;
}

TEST(Backup, EachCopyIsLoggedWithItsPath) {
  tavelo_testing::TempDir tmp;
  // The capture has to be in place before the copy runs, and at Info, the level the message is
  // logged with.
  tavelo_testing::LogCapture log(logging::Level::Info);
  auto conn = db::Connection::open(tmp / "live.db");
  ASSERT_TRUE(conn);
  auto p = backup_to_dir(*conn, tmp / "backups", at("2026-01-05T07:08:09.123Z"));
  ASSERT_TRUE(p);
  const auto lines = log.matching("database backup written");
  ASSERT_EQ(lines.size(), 1u);
  // Pins the level, the log target and the path field together, so changing any of them breaks
  // this test.
  EXPECT_NE(lines[0].find(" INFO pos_core::backup: database backup written path=" + p->string()), std::string::npos)
      << lines[0];
}

// A source another connection holds locked ends the copy at once with the
// database's text instead of waiting for it for ever.
TEST(Backup, ALockedSourceFailsAtOnce) {
  tavelo_testing::TempDir tmp;
  auto conn = db::Connection::open(tmp / "live.db");
  auto other = db::Connection::open(tmp / "live.db");
  ASSERT_TRUE(conn && other);
  ASSERT_TRUE(conn->exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('one')"));
  // The lock belongs to the other connection, so the check of the source's own transaction passes
  // and the failure comes from the first backup step. WAL is not switched on here, since there an
  // exclusive transaction would still let others read.
  ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES ('two')"));
  auto r = backup_to_dir(*conn, tmp / "backups", at("2026-01-05T07:08:09.123Z"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Internal);
  EXPECT_EQ(r.error().message, "database error: database is locked");
  // The target is created before the first step and is not removed on failure, so another copy
  // with the same stamp would get the "-1" name.
  EXPECT_TRUE(std::filesystem::exists(tmp / "backups" / "tavelo-pos-20260105T070809123Z.db"));
}

}  // namespace
}  // namespace pos_core::db::backup
