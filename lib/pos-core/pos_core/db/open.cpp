#include "pos_core/db/open.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>

#include "pos_core/base/private_files.hpp"
#include "pos_core/db/backup.hpp"
#include "pos_core/db/migrations/core.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::db {

namespace {

constexpr logging::Target kLog{"pos_core::db"};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool last_failure_was_busy(Connection& conn) { return (sqlite3_extended_errcode(conn.raw()) & 0xff) == SQLITE_BUSY; }

}  // namespace

Result<PragmaReport> apply_pragmas(Connection& conn) {
  TRY(conn.exec("PRAGMA foreign_keys = ON"));
  PragmaReport report;
  {
    // Turning a new file to WAL needs it to itself for a moment, and SQLite
    // answers "busy" at once, without the busy handler, while another
    // process is opening the same new file: wait as the busy time-out would.
    constexpr int kRetryMs = 10;
    auto mode = conn.query_text("PRAGMA journal_mode = WAL");
    for (int waited = 0; !mode && last_failure_was_busy(conn) && waited < kBusyTimeoutMs; waited += kRetryMs) {
      sqlite3_sleep(kRetryMs);
      mode = conn.query_text("PRAGMA journal_mode = WAL");
    }
    if (!mode) return error::fail(std::move(mode).error());
    report.journal_mode = mode->value_or("");
  }
  report.wal_or_memory = iequals(report.journal_mode, "wal") || iequals(report.journal_mode, "memory");
  if (!report.wal_or_memory)
    kLog.warn("WAL journal mode not available", {logging::text("mode", report.journal_mode)});
  TRY(conn.exec("PRAGMA synchronous = NORMAL"));
  TRY(conn.exec("PRAGMA recursive_triggers = OFF"));
  TRY(conn.exec("PRAGMA temp_store = MEMORY"));
  return report;
}

Result<Connection> open_file(const std::filesystem::path& path) {
  auto conn = TRY(Connection::open(path));
  // SQLite quietly opens a file it may not write read-only: refuse it here
  // rather than start a till that fails every sale.
  if (sqlite3_db_readonly(conn.raw(), "main") == 1)
    return error::fail(error::database("database file is read-only"));
  TRY(conn.set_busy_timeout(kBusyTimeoutMs));
  TRY(apply_pragmas(conn));
  return conn;
}

Result<void> migrate_with(Connection& conn, const BeforeMigrate& before, const clock::Clock& clock) {
  return migrate_with(conn, migrations::core(), before, clock);
}

Result<Connection> open_with(const std::filesystem::path& data_dir, std::string_view database_file,
                             const std::vector<MigrationSet>& module_sets, const clock::Clock& clock) {
  if (auto ec = private_files::make_private_folder(data_dir)) return error::fail(error::io(ec.message()));

  const std::filesystem::path db_path = data_dir / database_file;
  const std::filesystem::path backup_dir = data_dir / "backups";

  // The database, its logs and its copies are the till's user's alone:
  // what an earlier version left readable is tightened, and a new database
  // file is made private before SQLite opens it (its -wal and -shm files
  // take its mode).
  private_files::tighten_files_in(data_dir);
  if (std::error_code ec; std::filesystem::is_directory(backup_dir, ec)) {
    (void)private_files::tighten(backup_dir);
    private_files::tighten_files_in(backup_dir);
  }
  if (auto ec = private_files::create_private_file(db_path)) return error::fail(error::io(ec.message()));

  auto conn = TRY(open_file(db_path));

  // One write lock over the whole sequence: a second process opening the
  // folder at the same time waits, then finds nothing pending.
  TRY(under_write_lock(conn, [&]() -> Result<void> {
    bool had_data = false;
    {
      auto tables = TRY(conn.query_int64(
          "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", "migration_history"));
      if (tables.value_or(0) > 0) had_data = TRY(schema_version(conn)) > 0;
    }

    // At most one copy per opening, whoever asks first. SQLite's online
    // backup cannot read through a connection that holds the write lock, so
    // the copy is read through a connection of its own: it sees the last
    // committed state, the database as it was before this opening.
    auto done = std::make_shared<bool>(false);
    BeforeMigrate hook = [done, backup_dir, db_path, &clock](Connection&) -> Result<void> {
      if (*done) return {};
      *done = true;
      auto source = TRY(Connection::open(
          db_path, (Connection::kDefaultOpenFlags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) |
                       SQLITE_OPEN_READONLY));
      TRY(db::backup::backup_to_dir(source, backup_dir, clock.now()));
      return {};
    };

    TRY(migrate_with(conn, migrations::core(), hook, clock));
    for (const auto& set : module_sets) TRY(migrate_module(conn, set, hook, clock, had_data));
    return {};
  }));
  return conn;
}

}  // namespace pos_core::db
