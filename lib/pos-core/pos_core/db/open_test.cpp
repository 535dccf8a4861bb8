#include "pos_core/db/open.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "pos_core/db/migrations/core.hpp"
#include "tavelo_testing/child_process.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/file_modes.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::db {
namespace {

namespace fs = std::filesystem;
using tavelo_testing::at;
using tavelo_testing::FakeClock;
using tavelo_testing::TempDir;

// The file name every till's database has.
const std::string kFile = "tavelo-pos.db";
// The version a fully migrated database has.
const std::int64_t kLatest = migrations::core().back().version;
// The rows of migration_history a fully migrated database has.
const std::int64_t kApplied = static_cast<std::int64_t>(migrations::core().size());

// The error_code form of the iterator makes a missing backups folder an empty list instead of an
// exception, so tests can ask for "no backup" without creating the folder. The order of the
// entries is unspecified.
std::vector<fs::path> backups(const fs::path& data_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data_dir / "backups", ec)) out.push_back(e.path());
  return out;
}

// A database in `dir` holding the first `n` core migrations.
void make_at_version(const fs::path& dir, std::size_t n, const clock::Clock& clock) {
  // `n` must not exceed the number of core migrations, because the range below is built with
  // begin() + n. The connection closes on return, leaving the file free for the caller to open. A
  // failed ASSERT here leaves only this helper; the calling test goes on.
  fs::create_directories(dir);
  auto conn = open_file(dir / kFile);
  ASSERT_TRUE(conn) << conn.error().message;
  std::vector<Migration> first(migrations::core().begin(), migrations::core().begin() + n);
  auto r = migrate_with(*conn, first, {}, clock);
  ASSERT_TRUE(r) << r.error().message;
}

// A failed query is recorded as a test failure and gives -1; a NULL or missing value also gives
// -1. No COUNT can be negative, so -1 cannot pass for a real result.
std::int64_t count(Connection& c, const std::string& sql) {
  auto v = c.query_int64(sql);
  EXPECT_TRUE(v) << (v ? "" : v.error().message);
  return v && *v ? **v : -1;
}

TEST(DbOpen, NewDataDirectoryGetsTheWholeSchemaAndNoBackup) {
  TempDir tmp;
  FakeClock clock;
  // Neither `a` nor `b` exists yet, so opening has to create the nested folders as well as the
  // file.
  fs::path dir = tmp / "a" / "b";
  auto conn = open_with(dir, kFile, {migrations::hub_push_set(), migrations::branch_set()}, clock);
  ASSERT_TRUE(conn) << conn.error().message;
  EXPECT_TRUE(fs::exists(dir / "tavelo-pos.db"));
  EXPECT_TRUE(backups(dir).empty());

  auto st = conn->prepare("SELECT version, name, checksum, applied_at FROM migration_history ORDER BY version");
  ASSERT_TRUE(st);
  std::size_t i = 0;
  while (*st->step()) {
    // Rows come in version order, so row i must be the i-th core migration, with a checksum
    // computed afresh from its SQL.
    const auto& m = migrations::core()[i];
    EXPECT_EQ(st->int64(0), m.version);
    EXPECT_EQ(st->text(1), m.name);
    EXPECT_EQ(st->text(2), checksum(m.sql));
    EXPECT_EQ(st->text(3), "2026-01-05T07:08:09.000Z");
    ++i;
  }
  // Without this count a history that stops early would pass, since the loop only compares the
  // rows it finds.
  EXPECT_EQ(i, migrations::core().size());
  EXPECT_EQ(*schema_version(*conn), kLatest);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM module_migration_history WHERE module = 'pos_core_hub_push'"), 1);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM module_migration_history WHERE module = 'pos_core_branch'"), 2);
  // The two counts belong together: one free lease row with id 1 exists, and the table has no
  // other row. A new till therefore starts with a lease nobody holds.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sync_lease WHERE id = 1 AND owner IS NULL AND lease_until IS NULL"), 1);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sync_lease"), 1);
}

TEST(DbOpen, ApplicationFileNameAndPragmas) {
  TempDir tmp;
  FakeClock clock;
  // The caller chooses the file name, and with no module sets given only the core migrations run.
  auto conn = open_with(tmp.path(), "tavelo-restaurant.db", {}, clock);
  ASSERT_TRUE(conn) << conn.error().message;
  EXPECT_TRUE(fs::exists(tmp / "tavelo-restaurant.db"));
  EXPECT_EQ(*conn->query_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(count(*conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(*conn, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(count(*conn, "PRAGMA recursive_triggers"), 0);
  // SQLite counts this in milliseconds: a connection waits up to five seconds for a lock before it
  // reports busy.
  EXPECT_EQ(count(*conn, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(count(*conn, "PRAGMA temp_store"), 2);  // MEMORY
}

TEST(DbOpen, JournalModeOtherThanWalIsReportedNotFatal) {
  auto mem = Connection::open_memory();
  ASSERT_TRUE(mem);
  // An in-memory database cannot use WAL and answers "memory". The flag is still true, so only a
  // mode such as "delete" counts as a departure.
  auto r = apply_pragmas(*mem);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->journal_mode, "memory");
  EXPECT_TRUE(r->wal_or_memory);

  // A file-system VFS without shared memory cannot use WAL.
  TempDir tmp;
  auto conn = Connection::open("file:" + (tmp / "x.db").string() + "?vfs=unix-dotfile");
  ASSERT_TRUE(conn) << conn.error().message;
  auto d = apply_pragmas(*conn);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->journal_mode, "delete");
  EXPECT_FALSE(d->wal_or_memory);
}

TEST(DbOpen, SecondOpeningAppliesNothingAndWritesNoBackup) {
  TempDir tmp;
  FakeClock clock;
  { ASSERT_TRUE(open_with(tmp.path(), kFile, {}, clock)); }
  // Moving the clock makes a repeated migration visible: a row written by the second opening would
  // carry 08:08:09 instead of 07:08:09 and be found by the last count.
  clock.advance(std::chrono::hours(1));
  auto again = open_with(tmp.path(), kFile, {}, clock);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(backups(tmp.path()).empty());
  EXPECT_EQ(count(*again, "SELECT COUNT(*) FROM migration_history"), kApplied);
  EXPECT_EQ(count(*again, "SELECT COUNT(*) FROM migration_history WHERE applied_at <> '2026-01-05T07:08:09.000Z'"), 0);
}

TEST(DbOpen, OlderDatabaseGetsExactlyOneBackupThenTheRest) {
  TempDir tmp;
  FakeClock clock(at("2026-03-04T05:06:07.089Z"));
  // Stops at version 27 so that core migrations are pending on a database that already has
  // content, the case in which a backup is due.
  make_at_version(tmp.path(), 27, clock);
  // Module sets pending too: still only one copy.
  auto conn = open_with(tmp.path(), kFile, {migrations::hub_push_set(), migrations::branch_set()}, clock);
  ASSERT_TRUE(conn) << conn.error().message;
  auto copies = backups(tmp.path());
  ASSERT_EQ(copies.size(), 1u);
  // The name is the file's stem plus the clock's instant in UTC without punctuation: 05:06:07.089
  // becomes 050607089, milliseconds included.
  EXPECT_EQ(copies[0].filename(), "tavelo-pos-20260304T050607089Z.db");
  EXPECT_EQ(*schema_version(*conn), kLatest);

  // Opened with plain Connection::open, which leaves the schema alone; open_with would migrate the
  // copy and hide its version. Version 27 and the absent facility_undo show that the copy was
  // taken before the pending migrations ran.
  auto copy = Connection::open(copies[0]);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*schema_version(*copy), 27);
  EXPECT_EQ(count(*copy, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'facility_undo'"), 0);
}

TEST(DbOpen, RefusedHistoriesLeaveTheFileAsItWas) {
  struct Case {
    const char* what;
    const char* change;
    const char* message;
  };
  // Each change damages the history of a fully migrated file in one way: a version above the known
  // ones, a hole with later versions still recorded, or a checksum that no longer fits its SQL.
  const Case cases[] = {
      {"newer", "INSERT INTO migration_history VALUES (999, '0999_future', 'abc', 'x')",
       "database schema version 999 (0999_future) is newer than this app supports"},
      {"gap", "DELETE FROM migration_history WHERE version = 12",
       "migration history has gaps; refusing to migrate"},
      {"checksum", "UPDATE migration_history SET checksum = 'edited' WHERE version = 5",
       "migration 0005_promotions checksum mismatch; refusing to open the database"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    FakeClock clock;
    {
      auto conn = open_with(tmp.path(), kFile, {}, clock);
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->exec(c.change)) << c.what;
    }
    // Reads the file without migration checks, which would refuse it. The row count before differs
    // by case: one more than kApplied for "newer", one fewer for "gap", the same for "checksum".
    auto file = [&] { return *Connection::open(tmp / "tavelo-pos.db"); };
    auto probe = file();
    auto before = count(probe, "SELECT COUNT(*) FROM migration_history");
    // Closes the probe, so the opening under test does not share the file with another connection.
    probe = Connection();
    auto r = open_with(tmp.path(), kFile, {}, clock);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, ErrorKind::Internal);
    EXPECT_EQ(r.error().message, c.message);
    // The history is judged before any copy is made, so a refused opening leaves no backup behind.
    EXPECT_TRUE(backups(tmp.path()).empty()) << c.what;
    auto after = file();
    EXPECT_EQ(count(after, "SELECT COUNT(*) FROM migration_history"), before);
  }
}

TEST(DbOpen, LineEndingsOfAStoredChecksumDoNotMatter) {
  TempDir tmp;
  FakeClock clock;
  {
    auto conn = open_with(tmp.path(), kFile, {}, clock);
    ASSERT_TRUE(conn);
    std::string crlf;
    // Index 2 is version 3. Putting a carriage return before each newline gives the same SQL with
    // CRLF line ends, and a checksum taken from that text must still be accepted.
    for (char ch : migrations::core()[2].sql) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    ASSERT_TRUE(conn->execute("UPDATE migration_history SET checksum = ?1 WHERE version = 3", checksum(crlf)));
  }
  EXPECT_TRUE(open_with(tmp.path(), kFile, {}, clock));
}

TEST(DbOpen, FailedMigrationKeepsThePreviousVersion) {
  TempDir tmp;
  FakeClock clock;
  make_at_version(tmp.path(), 27, clock);
  auto conn = open_file(tmp / "tavelo-pos.db");
  ASSERT_TRUE(conn);
  std::vector<Migration> list(migrations::core().begin(), migrations::core().begin() + 27);
  // The first two statements are valid and only the third fails, so a column and a row already
  // exist inside the migration when it breaks. The checks below need both to be gone: schema
  // changes must roll back with the data and the history row.
  list.push_back({28, "0028_customer_credit_overdue",
                  "ALTER TABLE customer_credit ADD COLUMN overdue_minor INTEGER;\n"
                  "INSERT INTO customer_credit (customer_key, outstanding_minor, fetched_at, local_fetched_at) "
                  "VALUES ('c', 1, 'x', 'x');\n"
                  "INSERT INTO no_such_table VALUES (1);\n"});
  auto r = migrate_with(*conn, list, {}, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "migration 0028_customer_credit_overdue failed: no such table: no_such_table");
  EXPECT_EQ(*schema_version(*conn), 27);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM migration_history WHERE version = 28"), 0);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM pragma_table_info('customer_credit') WHERE name = 'overdue_minor'"), 0);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM customer_credit"), 0);
  // The next opening continues after 27.
  conn = Connection();
  // This opening uses the real core list, so version 28 is applied from its own SQL. It would fail
  // if the broken attempt had left its column or history row behind.
  auto reopened = open_with(tmp.path(), kFile, {}, clock);
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(*schema_version(*reopened), kLatest);
}

TEST(DbOpen, ModuleSetBackupOnlyOnADatabaseThatHeldData) {
  TempDir tmp;
  FakeClock clock;
  { ASSERT_TRUE(open_with(tmp.path(), kFile, {}, clock)); }
  EXPECT_TRUE(backups(tmp.path()).empty());
  // Core is already complete, so only the branch set is pending. That alone calls for a copy here,
  // whereas a new folder given the same set gets none.
  auto conn = open_with(tmp.path(), kFile, {migrations::branch_set()}, clock);
  ASSERT_TRUE(conn) << conn.error().message;
  EXPECT_EQ(backups(tmp.path()).size(), 1u);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM module_migration_history WHERE module = 'pos_core_branch'"), 2);

  // Running the sets again without a hook (the application's second pass)
  // finds nothing pending.
  for (const auto& set : {migrations::branch_set()})
    EXPECT_TRUE(migrate_module(*conn, set, {}, clock));
}

// A database file the process may not write is refused at opening, and no
// -wal or -shm file is left beside it.
TEST(DbOpen, ReadOnlyDatabaseFileIsRefused) {
  TempDir tmp;
  FakeClock clock;
  { ASSERT_TRUE(open_with(tmp.path(), kFile, {}, clock)); }
  // The modes are set after the first connection has closed, so the file is complete and only the
  // next opening meets the read-only state. The writable folder gives meaning to the last two
  // checks, because a -wal or -shm file could be created there.
  const fs::path file = tmp / kFile;
  fs::permissions(tmp.path(), fs::perms::all);  // the folder stays writable
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Giving up root cannot be undone within a process, so it happens in a child and the test
  // process keeps its rights. The group is changed first, because after setuid the process may no
  // longer change it.
  auto outcome = tavelo_testing::run_in_child([&]() -> std::string {
    // Root may write any file: open it as an ordinary user.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "could not leave root";
    auto conn = open_with(tmp.path(), kFile, {}, clock);
    if (conn) return "opened";
    return conn.error().message;
  });
  EXPECT_EQ(outcome, "database error: database file is read-only");
  EXPECT_FALSE(fs::exists(tmp / (kFile + "-wal")));
  EXPECT_FALSE(fs::exists(tmp / (kFile + "-shm")));
}

// Two tills started on one data folder at the same moment: one migrates, the
// other waits for it, finds nothing pending and writes no backup.
TEST(DbOpen, TwoProcessesOpeningOneFolderMigrateOnce) {
  struct Case {
    const char* name;
    std::size_t core_applied;  // 0: a new folder
    std::size_t backups;
  };
  // "One version behind" starts at 28 with the module sets pending too, and still expects a single
  // copy. A second copy would mean that both processes had judged the database out of date.
  for (const Case& c : {Case{"new folder", 0, 0}, Case{"one version behind", 28, 1}}) {
    // Whether the two openings really overlap depends on timing, so each case is repeated, each
    // round in a new folder.
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      TempDir tmp;
      FakeClock clock;
      if (c.core_applied > 0) make_at_version(tmp.path(), c.core_applied, clock);
      auto outcomes = tavelo_testing::run_together(2, [&](std::size_t) -> std::string {
        auto conn = open_with(tmp.path(), kFile, {migrations::hub_push_set(), migrations::branch_set()}, clock);
        if (!conn) return conn.error().message;
        auto v = schema_version(*conn);
        // Each process checks the version it sees itself, so one that returned from opening before
        // the other had finished migrating would be caught.
        if (!v || *v != kLatest) return "schema version after opening: " + (v ? std::to_string(*v) : v.error().message);
        return {};
      });
      EXPECT_EQ(outcomes, (std::vector<std::string>{"", ""}));
      EXPECT_EQ(backups(tmp.path()).size(), c.backups);
      auto conn = open_file(tmp / kFile);
      ASSERT_TRUE(conn) << conn.error().message;
      EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM migration_history"), kApplied);
      // Three rows are one for the hub push set and two for the branch set; a set applied twice
      // would add to them or fail.
      EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM module_migration_history"), 3);
    }
  }
}

TEST(DbOpen, TheDatabaseAndItsLogsAreTheUsersAloneWhateverTheUmask) {
  TempDir tmp;
  FakeClock clock;
  // With a umask of 0 nothing is masked off, so the private modes below must come from the opening
  // code and not from the environment.
  tavelo_testing::ScopedUmask open_umask(0);
  const fs::path dir = tmp / "data";
  auto conn = open_with(dir, kFile, {}, clock);
  ASSERT_TRUE(conn) << conn.error().message;
  // The write makes sure the -wal and -shm files exist. `conn` has to stay open during the checks,
  // because SQLite normally removes both when the last connection closes.
  ASSERT_TRUE(conn->exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('x')"));
  EXPECT_EQ(tavelo_testing::mode_of(dir), 0700);
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_EQ(tavelo_testing::mode_of(dir / (kFile + suffix)), 0600) << suffix;
}

TEST(DbOpen, FilesLeftReadableByAnEarlierVersionAreTightened) {
  TempDir tmp;
  FakeClock clock;
  const fs::path dir = tmp / "data";
  {
    // Under 022 new files become 0644 and new folders 0755, which the ASSERTs below confirm before
    // the opening is tested. The mask applies only within this block.
    tavelo_testing::ScopedUmask old_umask(022);
    make_at_version(dir, 1, clock);
    fs::create_directories(dir / "backups");
    std::ofstream(dir / "backups" / "tavelo-pos-old.db") << "copy";
    // A leftover -shm file with loose rights: SQLite would reuse it as it is, so its mode has to
    // be tightened as well.
    std::ofstream(dir / (kFile + "-shm")) << "";
  }
  ASSERT_EQ(tavelo_testing::mode_of(dir / kFile), 0644);
  ASSERT_EQ(tavelo_testing::mode_of(dir / "backups"), 0755);
  auto conn = open_with(dir, kFile, {}, clock);
  ASSERT_TRUE(conn) << conn.error().message;
  EXPECT_EQ(tavelo_testing::mode_of(dir), 0700);
  EXPECT_EQ(tavelo_testing::mode_of(dir / "backups"), 0700);
  EXPECT_EQ(tavelo_testing::mode_of(dir / kFile), 0600);
  EXPECT_EQ(tavelo_testing::mode_of(dir / (kFile + "-shm")), 0600);
  EXPECT_EQ(tavelo_testing::mode_of(dir / "backups" / "tavelo-pos-old.db"), 0600);
  // The copy written before the pending migrations is private too.
  const auto copies = backups(dir);
  // Two copies are the planted tavelo-pos-old.db and the one written now, since the database was
  // at version 1 with core migrations pending.
  ASSERT_EQ(copies.size(), 2u);
  for (const auto& copy : copies) EXPECT_EQ(tavelo_testing::mode_of(copy), 0600) << copy;
}

TEST(DbOpen, DataDirectoryThatCannotBeMadeIsAnIoError) {
  TempDir tmp;
  FakeClock clock;
  // A regular file stands where a parent folder is needed, so creating "sub" fails whatever rights
  // the user has, root included.
  std::ofstream(tmp / "file") << "x";
  auto r = open_with(tmp / "file" / "sub", kFile, {}, clock);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("io error: ")) << r.error().message;
}

TEST(DbSchema, CursorDeletionsTouchOnlyTheirDoctype) {
  struct Case {
    std::size_t from;  // version the database is at
    std::vector<std::string> gone;
  };
  // Only migrations above `from` run, so only their deletions show. From 13, versions 14 and 15
  // remove item_group and cashier, while "item" stays because 9 to 11 are already past. "customer"
  // is in no list and must survive each time.
  const Case cases[] = {
      {8, {"item", "item_group", "cashier"}},  // 9, 10 and 11 delete 'item'; 14, 15 the others
      {11, {"item_group", "cashier"}},
      {13, {"item_group", "cashier"}},
      {14, {"cashier"}},
      {15, {}},  // nothing after 15 touches cursors
  };
  for (const auto& c : cases) {
    TempDir tmp;
    FakeClock clock;
    make_at_version(tmp.path(), c.from, clock);
    {
      // Plain Connection::open keeps the file at version `from` while the cursors are inserted;
      // the block then closes it before open_with migrates.
      auto conn = Connection::open(tmp / "tavelo-pos.db");
      ASSERT_TRUE(conn);
      for (const char* d : {"item", "item_group", "cashier", "customer"})
        ASSERT_TRUE(conn->execute("INSERT INTO sync_cursor (doctype, cursor) VALUES (?1, 'c1')", d));
    }
    auto conn = open_with(tmp.path(), kFile, {}, clock);
    ASSERT_TRUE(conn) << conn.error().message;
    for (const char* d : {"item", "item_group", "cashier", "customer"}) {
      bool expect_gone = std::find(c.gone.begin(), c.gone.end(), d) != c.gone.end();
      EXPECT_EQ(count(*conn, std::string("SELECT COUNT(*) FROM sync_cursor WHERE doctype = '") + d + "'"),
                expect_gone ? 0 : 1)
          << "from " << c.from << " doctype " << d;
    }
  }
}

TEST(DbSchema, SingleRowTablesRefuseASecondRow) {
  TempDir tmp;
  FakeClock clock;
  auto conn = open_with(tmp.path(), kFile, {}, clock);
  ASSERT_TRUE(conn);
  const char* inserts[] = {
      "INSERT INTO device_profile (id, device_id, created_at, updated_at) VALUES (2, 'd', 'x', 'x')",
      "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, currency_precision, "
      "bootstrap_json, fetched_at) VALUES (2, 'p', 'c', 'w', 'l', 'OMR', 3, '{}', 'x')",
      "INSERT INTO sync_lease (id) VALUES (2)",
      "INSERT INTO hub_config (id, port, cert_pem, key_pem, fingerprint, created_at, updated_at) "
      "VALUES (2, 1, 'c', 'k', 'f', 'x', 'x')",
      "INSERT INTO pin_device_guard (id) VALUES (2)",
  };
  // The rows use id 2 and fill in the other columns, and the expected message is that of a CHECK.
  // This separates the single-row rule from a missing value or a key already taken.
  for (const char* sql : inserts) {
    auto r = conn->exec(sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_TRUE(r.error().message.starts_with("database error: CHECK constraint failed")) << r.error().message;
  }
}

TEST(DbSchema, RolesAndStatesAreChecked) {
  TempDir tmp;
  FakeClock clock;
  auto conn = open_with(tmp.path(), kFile, {}, clock);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("INSERT INTO device_profile (id, device_id, created_at, updated_at) VALUES (1, 'd', 'x', 'x')"));
  // The insert gives no role, so "standalone" comes from the schema.
  EXPECT_EQ(*conn->query_text("SELECT role FROM device_profile"), "standalone");
  EXPECT_FALSE(conn->exec("UPDATE device_profile SET role = 'boss'"));
  EXPECT_TRUE(conn->exec("UPDATE device_profile SET role = 'terminal'"));
  // Only `state` is meant to be wrong here: 'sent' is not among the values the table accepts.
  auto bad_state = conn->exec(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, payload_hash, "
      "sequence_no, label, state, created_at, updated_at) VALUES ('e', 't', 'l', 'create', '{}', 'h', 1, 'x', "
      "'sent', 'x', 'x')");
  EXPECT_FALSE(bad_state);
}

TEST(DbSchema, ItemSearchIndexFollowsTheItems) {
  TempDir tmp;
  FakeClock clock;
  auto conn = open_with(tmp.path(), kFile, {}, clock);
  ASSERT_TRUE(conn);
  auto hits = [&](const char* q) {
    return count(*conn, std::string("SELECT COUNT(*) FROM item_fts WHERE item_fts MATCH '") + q + "'");
  };
  ASSERT_TRUE(conn->exec(
      "INSERT INTO item (item_code, item_name, item_name_ar, stock_uom, updated_at) "
      "VALUES ('CAF-1', 'Café Latte', 'لاتيه', 'Nos', 'x')"));
  EXPECT_EQ(hits("cafe"), 1);  // diacritics removed
  EXPECT_EQ(hits("lat*"), 1);  // prefix
  // The code CAF-1 exists, so this insert takes the DO UPDATE path. The index must then drop the
  // words of the old name as well as add the new ones.
  ASSERT_TRUE(conn->exec(
      "INSERT INTO item (item_code, item_name, stock_uom, updated_at) VALUES ('CAF-1', 'Flat White', 'Nos', 'y') "
      "ON CONFLICT(item_code) DO UPDATE SET item_name = excluded.item_name, updated_at = excluded.updated_at"));
  EXPECT_EQ(hits("latte"), 0);
  EXPECT_EQ(hits("flat"), 1);
  ASSERT_TRUE(conn->exec("DELETE FROM item"));
  EXPECT_EQ(hits("flat"), 0);
  EXPECT_EQ(*conn->query_text("PRAGMA integrity_check"), "ok");
  // This special insert adds no row; it asks the full-text module to check its own index and fails
  // if it finds damage.
  ASSERT_TRUE(conn->exec("INSERT INTO item_fts (item_fts) VALUES ('integrity-check')"));
}

TEST(DbSchema, ReceiptFirstSentTimeIsKeptFromTheFirstLease) {
  TempDir tmp;
  FakeClock clock;
  auto conn = open_with(tmp.path(), kFile, {}, clock);
  ASSERT_TRUE(conn);
  // Both outbox events carry the local id r1, but only e1 is a Customer Payment. This tells apart
  // a trigger that looks at the type from one that matches on the id alone.
  ASSERT_TRUE(conn->exec(
      "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
      "amount_minor, currency_precision, created_at, updated_at) VALUES ('r1', 's', 'c', 'C', 'Cash', 5, 3, 'x', 'x');"
      "INSERT INTO branch_receipt (local_id, device_id, amount_minor, sync_state, created_at, updated_at) "
      "VALUES ('r1', 'd', 5, 'at_hub', 'x', 'x');"
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
      "payload_hash, sequence_no, label, created_at, updated_at) "
      "VALUES ('e1', 'Customer Payment', 'r1', 'create', '{}', 'h', 1, 'x', 't0', 't0');"
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
      "payload_hash, sequence_no, label, created_at, updated_at) "
      "VALUES ('e2', 'Sales Invoice', 'r1', 'create', '{}', 'h', 2, 'x', 't0', 't0');"));
  ASSERT_TRUE(conn->exec("UPDATE sync_outbox SET state = 'leased', updated_at = 't1' WHERE event_id = 'e2'"));
  // Leasing the invoice event e2 at t1 must not stamp the receipt, so the column is still NULL.
  EXPECT_EQ(*conn->query_text("SELECT first_sent_at FROM account_receipt"), std::nullopt);
  ASSERT_TRUE(conn->exec("UPDATE sync_outbox SET state = 'leased', updated_at = 't2' WHERE event_id = 'e1'"));
  ASSERT_TRUE(conn->exec("UPDATE sync_outbox SET state = 'retry', updated_at = 't3' WHERE event_id = 'e1'"));
  // e1 is leased at t2, goes to retry at t3 and is leased again at t4. Both receipt tables must
  // keep t2, the time of the first lease.
  ASSERT_TRUE(conn->exec("UPDATE sync_outbox SET state = 'leased', updated_at = 't4' WHERE event_id = 'e1'"));
  EXPECT_EQ(*conn->query_text("SELECT first_sent_at FROM account_receipt"), "t2");
  EXPECT_EQ(*conn->query_text("SELECT first_sent_at FROM branch_receipt"), "t2");
}

}  // namespace
}  // namespace pos_core::db
