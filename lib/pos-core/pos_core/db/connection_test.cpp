/*
 * Exercises the SQLite wrapper against real databases: error texts, binding and reading, reuse of
 * cached statements, and transactions. Most cases use a fresh in-memory database from memory();
 * the transaction tests open files in a temporary directory. Statement reuse is observed by
 * comparing raw statement pointers.
 */
#include "pos_core/db/connection.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::db {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. The move is needed since Connection cannot be copied.
Connection memory() {
  auto c = Connection::open_memory();
  EXPECT_TRUE(c);
  EXPECT_TRUE(c->exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)"));
  return std::move(*c);
}

TEST(DbConnection, FailuresCarrySqliteTextReadAtOnce) {
  auto c = memory();
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1, ?2)", "a", 1));
  auto dup = c.execute("INSERT INTO t VALUES (?1, ?2)", "a", 2);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind, ErrorKind::Internal);
  EXPECT_EQ(dup.error().message, "database error: UNIQUE constraint failed: t.k");
  auto bad = c.prepare("SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "database error: no such column: nope");
  // The first insert succeeds; the batch stops at the second statement, and the error carries that
  // one's text.
  auto batch = c.exec("INSERT INTO t VALUES ('b', 1); INSERT INTO missing VALUES (1);");
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message, "database error: no such table: missing");
}

TEST(DbConnection, BindsAndReadsEveryKind) {
  auto c = memory();
  // An empty optional binds NULL, so row "x" gets no value, while true is stored for "y" as 1.
  std::optional<std::string> none;
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1, ?2)", std::string("x"), none));
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1, ?2)", std::string_view("y"), true));
  EXPECT_EQ(*c.query_int64("SELECT v FROM t WHERE k = ?1", "x"), std::nullopt);
  EXPECT_EQ(*c.query_int64("SELECT v FROM t WHERE k = ?1", "y"), 1);
  // No such row: the result is the same as for the NULL in row "x".
  EXPECT_EQ(*c.query_int64("SELECT v FROM t WHERE k = ?1", "none"), std::nullopt);
  // The three bytes include a NUL, so this fails if either binding or reading stops at a
  // terminator.
  EXPECT_EQ(*c.query_text("SELECT ?1", std::string_view("a\0b", 3)), std::string("a\0b", 3));
  auto st = c.prepare("SELECT ?1, ?2, ?3");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_all(std::int64_t{-5}, 2.5, nullptr));
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->int64(0), -5);
  EXPECT_EQ(st->real(1), 2.5);
  EXPECT_TRUE(st->is_null(2));
  EXPECT_EQ(st->opt_text(2), std::nullopt);
}

TEST(DbConnection, CachedStatementsAreResetAndNeverShared) {
  auto c = memory();
  ASSERT_TRUE(c.exec("INSERT INTO t VALUES ('a', 1), ('b', 2)"));
  const char* sql = "SELECT k FROM t WHERE v >= ?1 ORDER BY k";
  sqlite3_stmt* first = nullptr;
  sqlite3_stmt* second = nullptr;
  {
    auto outer = c.prepare(sql);
    ASSERT_TRUE(outer);
    first = outer->raw();
    ASSERT_TRUE(outer->bind(1, 1));
    // With ?1 = 1 both rows match and outer stands on "a". Inner binds 2 and sees just "b"; outer
    // still reading "a" afterwards shows that neither bindings nor position are shared.
    ASSERT_TRUE(*outer->step());
    // The same text while the first is in use: a separate statement.
    auto inner = c.prepare(sql);
    ASSERT_TRUE(inner);
    EXPECT_NE(inner->raw(), first);
    second = inner->raw();
    ASSERT_TRUE(inner->bind(1, 2));
    ASSERT_TRUE(*inner->step());
    EXPECT_EQ(inner->text(0), "b");
    EXPECT_EQ(outer->text(0), "a");
  }
  // Given back reset, bindings cleared: the one kept in the cache (the first
  // handed back) comes out again.
  auto again = c.prepare(sql);
  ASSERT_TRUE(again);
  // Inner was declared last and so is destroyed first: it fills the slot, and outer, finding it
  // taken, is finalized.
  EXPECT_EQ(again->raw(), second);
  EXPECT_FALSE(*again->step());  // ?1 is NULL now: no rows
}

TEST(DbTx, CommitsOnlyWhenAsked) {
  tavelo_testing::TempDir tmp;
  auto c = Connection::open(tmp / "x.db");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)"));
  {
    // Leaves the block without commit(), so the destructor must undo the insert.
    auto tx = Tx::begin(*c);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(c->in_transaction());
    ASSERT_TRUE(tx->conn().execute("INSERT INTO t VALUES ('dropped', 1)"));
  }
  EXPECT_FALSE(c->in_transaction());
  {
    auto tx = Tx::begin(*c);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(c->execute("INSERT INTO t VALUES ('kept', 1)"));
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->active());
  }
  // Of the two inserts just the committed one remains.
  EXPECT_EQ(*c->query_int64("SELECT COUNT(*) FROM t"), 1);
  EXPECT_EQ(*c->query_text("SELECT k FROM t"), "kept");
}

// Needs a file, because two in-memory connections would each have a database of their own.
TEST(DbTx, ImmediateTakesTheWriteLock) {
  tavelo_testing::TempDir tmp;
  auto a = Connection::open(tmp / "x.db");
  auto b = Connection::open(tmp / "x.db");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->exec("PRAGMA journal_mode = WAL; CREATE TABLE t (k TEXT)"));
  // Holds the write lock to the end of the test, although nothing has been written through it.
  auto tx = Tx::begin(*a);
  ASSERT_TRUE(tx);
  auto other = Tx::begin(*b);  // no busy time-out on b: refused at once
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "database error: database is locked");
}

}  // namespace
}  // namespace pos_core::db
