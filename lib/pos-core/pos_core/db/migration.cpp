/*
 * Brings a database schema up to date and records what was applied. A run creates its history
 * table if needed, reads the recorded rows, lets pending() check them against the known
 * migrations, and applies what is left in order. The core schema and each module follow the same
 * path with separate history tables. Reading the history and applying happen under one write lock,
 * so two processes cannot both decide to apply the same migration. A failing migration is undone
 * and ends the run, while those before it stay.
 */
#include "pos_core/db/migration.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/json/canonical.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::db {

namespace {

constexpr logging::Target kLog{"pos_core::db"};

constexpr std::string_view kCoreHistoryTable =
    "CREATE TABLE IF NOT EXISTS migration_history ("
    "version INTEGER PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "checksum TEXT NOT NULL, "
    "applied_at TEXT NOT NULL)";

// The key includes the module, so two modules can each have a version 1.
constexpr std::string_view kModuleHistoryTable =
    "CREATE TABLE IF NOT EXISTS module_migration_history ("
    "module TEXT NOT NULL, "
    "version INTEGER NOT NULL, "
    "name TEXT NOT NULL, "
    "checksum TEXT NOT NULL, "
    "applied_at TEXT NOT NULL, "
    "PRIMARY KEY (module, version))";

// SQLite's own text of a database failure.
std::string sqlite_text(const CoreError& e) {
  // Removed so that the text can be wrapped in a new message: "database error: no such table: t"
  // becomes "no such table: t". Other texts pass through unchanged.
  constexpr std::string_view prefix = "database error: ";
  std::string_view m = e.message;
  if (m.starts_with(prefix)) m.remove_prefix(prefix.size());
  return std::string(m);
}

// Expects the columns version, name and checksum in that order.
Result<std::vector<HistoryRow>> read_rows(Statement& st) {
  std::vector<HistoryRow> rows;
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    rows.push_back(HistoryRow{st.int64(0), st.text(1), st.text(2)});
  }
  return rows;
}

// One migration with its history row: in its own transaction, or, inside a
// run that already holds the write lock, in a savepoint of that transaction.
// `insert_row` writes the history row.
template <class InsertRow>
Result<void> apply_one(Connection& conn, const Migration& m, InsertRow&& insert_row) {
  // SQLite refuses BEGIN inside a transaction, so a run under under_write_lock() gets a savepoint
  // instead. For the same reason a migration's SQL must not begin or commit a transaction itself.
  const bool nested = conn.in_transaction();
  TRY(conn.exec(nested ? "SAVEPOINT migration" : "BEGIN IMMEDIATE"));
  // Wrapped in a lambda so that a failing TRY ends up in step; returning straight from apply_one
  // would skip the rollback below.
  auto step = [&]() -> Result<void> {
    TRY(conn.exec(m.sql));
    TRY(insert_row());
    return {};
  }();
  if (!step) {
    // In the nested case ROLLBACK TO undoes the changes but leaves the savepoint in place, so a
    // RELEASE has to follow it.
    std::string text = sqlite_text(step.error());
    (void)conn.exec(nested ? "ROLLBACK TO migration; RELEASE migration" : "ROLLBACK");
    return error::fail(error::internal(fmt::format("migration {} failed: {}", m.name, text)));
  }
  // A released savepoint becomes permanent with the outer transaction's COMMIT, not before.
  TRY(conn.exec(nested ? "RELEASE migration" : "COMMIT"));
  kLog.info("applied migration", {logging::text("migration", m.name)});
  return {};
}

}  // namespace

Result<void> under_write_lock(Connection& conn, const std::function<Result<void>()>& run) {
  // The caller already has a transaction open and stays responsible for ending it.
  if (conn.in_transaction()) return run();
  TRY(conn.exec("BEGIN IMMEDIATE"));
  auto r = run();
  // What the run applied before a failure stays: each migration was undone
  // on its own when it failed.
  auto committed = conn.exec("COMMIT");
  // A failed COMMIT can leave the transaction open, so it is rolled back. Its error is returned if
  // the run itself succeeded; otherwise the run's own, earlier error is kept.
  if (!committed) {
    (void)conn.exec("ROLLBACK");
    if (r) return committed;
  }
  return r;
}

// Hashes the SQL with CRLF turned into LF, so a file checked out with either line ending gives the
// same sum: "a\r\nb" hashes as "a\nb", while a lone CR stays. Changing this normalization would
// change sums already recorded, and pending() would then refuse those databases.
std::string checksum(std::string_view sql) {
  std::string normalized;
  normalized.reserve(sql.size());
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n') continue;  // keep the LF only
    normalized.push_back(sql[i]);
  }
  return json::canonical::sha256_hex(normalized);
}

// Accepts 1 to 64 characters of a-z, 0-9 and underscore: "tax_2" passes, "Tax" and "" do not.
bool valid_module(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Returns the known migrations that are not in the history, in the order of known, which should
// therefore ascend by version. With 1 and 2 applied and 1 to 3 known it returns 3. With 1 and 3
// applied and 1 to 4 known, version 2 lies below the highest applied, 3, and the call fails.
Result<std::vector<Migration>> pending(const std::vector<HistoryRow>& applied, const std::vector<Migration>& known,
                                       std::string_view label) {
  std::int64_t highest = 0;
  bool any = false;
  for (const auto& row : applied) {
    auto it = std::find_if(known.begin(), known.end(), [&](const Migration& m) { return m.version == row.version; });
    if (it == known.end())
      return error::fail(error::internal(fmt::format(
          "{}database schema version {} ({}) is newer than this app supports", label, row.version, row.name)));
    // An applied migration must keep its text; editing one that has shipped makes existing
    // databases fail here.
    if (checksum(it->sql) != row.checksum)
      return error::fail(error::internal(
          fmt::format("{}migration {} checksum mismatch; refusing to open the database", label, row.name)));
    if (!any || row.version > highest) highest = row.version;
    any = true;
  }
  std::vector<Migration> out;
  for (const auto& m : known) {
    bool done = std::any_of(applied.begin(), applied.end(), [&](const HistoryRow& r) { return r.version == m.version; });
    if (done) continue;
    // With an empty history, any is false and the starting value of highest is not taken for an
    // applied version.
    if (any && m.version < highest)
      return error::fail(error::internal(fmt::format("{}migration history has gaps; refusing to migrate", label)));
    out.push_back(m);
  }
  return out;
}

// Each history row is written in the same transaction or savepoint as its migration, so neither
// can exist without the other. The stored checksum is the one pending() computes again on the next
// run. The history table must already exist.
Result<void> apply(Connection& conn, const std::vector<Migration>& migrations, const clock::Clock& clock) {
  for (const auto& m : migrations) {
    TRY(apply_one(conn, m, [&]() -> Result<void> {
      TRY(conn.execute("INSERT INTO migration_history (version, name, checksum, applied_at) VALUES (?1, ?2, ?3, ?4)",
                       m.version, m.name, checksum(m.sql), clock::iso(clock.now())));
      return {};
    }));
  }
  return {};
}

Result<void> apply_module(Connection& conn, std::string_view module, const std::vector<Migration>& migrations,
                          const clock::Clock& clock) {
  for (const auto& m : migrations) {
    TRY(apply_one(conn, m, [&]() -> Result<void> {
      TRY(conn.execute(
          "INSERT INTO module_migration_history (module, version, name, checksum, applied_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          module, m.version, m.name, checksum(m.sql), clock::iso(clock.now())));
      return {};
    }));
  }
  return {};
}

Result<std::int64_t> schema_version(Connection& conn) {
  // MAX over an empty table yields one row holding NULL, which becomes 0 here. A missing table is
  // an error, not 0.
  auto v = TRY(conn.query_int64("SELECT MAX(version) FROM migration_history"));
  return v.value_or(0);
}

namespace {

// The two runs; the callers hold the write lock.
Result<void> migrate_core_locked(Connection& conn, const std::vector<Migration>& known, const BeforeMigrate& before,
                                 const clock::Clock& clock) {
  // Comes first so that the query below also works on a new database.
  TRY(conn.exec(kCoreHistoryTable));
  std::vector<HistoryRow> rows;
  {
    auto st = TRY(conn.prepare("SELECT version, name, checksum FROM migration_history ORDER BY version"));
    rows = TRY(read_rows(st));
  }
  auto todo = TRY(pending(rows, known, ""));
  if (todo.empty()) return {};
  // The callback is for databases with earlier migrations, and is skipped when nothing is pending.
  // It runs inside the open write transaction, and its failure stops the run before any migration
  // is applied.
  if (!rows.empty() && before) TRY(before(conn));
  return apply(conn, todo, clock);
}

Result<void> migrate_module_locked(Connection& conn, const MigrationSet& set, const BeforeMigrate& before,
                                   const clock::Clock& clock, bool database_had_data) {
  TRY(conn.exec(kModuleHistoryTable));
  std::vector<HistoryRow> rows;
  {
    auto st = TRY(conn.prepare(
        "SELECT version, name, checksum FROM module_migration_history WHERE module = ?1 ORDER BY version"));
    TRY(st.bind(1, set.module));
    rows = TRY(read_rows(st));
  }
  auto todo = TRY(pending(rows, set.migrations, set.module + ": "));
  if (todo.empty()) return {};
  // A module new to an existing database has no rows of its own, so the caller's database_had_data
  // tells that there is earlier content and the callback still runs.
  if (before && (database_had_data || !rows.empty())) TRY(before(conn));
  return apply_module(conn, set.module, todo, clock);
}

}  // namespace

// Callable with or without an open transaction; without one, under_write_lock() begins and commits
// it.
Result<void> migrate_with(Connection& conn, const std::vector<Migration>& known, const BeforeMigrate& before,
                          const clock::Clock& clock) {
  return under_write_lock(conn, [&] { return migrate_core_locked(conn, known, before, clock); });
}

Result<void> migrate_module(Connection& conn, const MigrationSet& set, const BeforeMigrate& before,
                            const clock::Clock& clock, bool database_had_data) {
  // Checked before taking the lock, so a bad name leaves the database untouched.
  if (!valid_module(set.module))
    return error::fail(error::internal("invalid migration module " + debug_quoted(set.module)));
  return under_write_lock(conn, [&] { return migrate_module_locked(conn, set, before, clock, database_had_data); });
}

}  // namespace pos_core::db
