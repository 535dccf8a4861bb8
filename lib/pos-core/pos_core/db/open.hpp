// Opening the till's database: folder, file, pragmas, migrations.
//
// `open_with` creates the data directory (0700), opens "<data dir>/<database
// file>" (created 0600, its -wal and -shm files taking that mode),
// applies the connection pragmas, brings the core list and then every module
// set given up to date (in their order: the application passes its
// extensions' `migration_sets()`), and returns the open connection. Before
// the first migration of an opening is applied to a database that already
// held data, one backup copy goes to "<data dir>/backups"; never more than
// one per opening, and none for a new database. The whole sequence, from
// reading the history to the last migration, holds the write lock: a second
// process opening the same folder at once waits for it (up to the busy
// time-out), finds nothing pending and writes no backup. Files of the data
// directory and of "backups" that an earlier version left readable to
// others are tightened to 0600 (the folders to 0700) before the opening.
//
// Pragmas (`apply_pragmas`): foreign_keys ON; journal_mode WAL (a reported
// mode other than wal or memory is a logged warning and noted in the report,
// never a failure; while another process turns the same new file to WAL it
// is retried up to the busy time-out);
// synchronous NORMAL; recursive_triggers OFF, set explicitly rather than
// left to the build's default (some builds turn it on): the schema's triggers
// on `sync_outbox` write rows of `sync_outbox` and must not re-enter
// themselves (SQLite then skips only a trigger already running), and the
// catalogue keeps `item_fts` in step through
// ON CONFLICT DO UPDATE upserts (never REPLACE deletions); temp_store
// MEMORY, so sorts and temporary tables of a statement stay off the disk.
//
// Thread safety: runs once at start-up on the thread that sets up the
// application, before anything else holds the database.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/db/migration.hpp"

namespace pos_core::db {

// The busy time-out every connection of the till uses.
inline constexpr int kBusyTimeoutMs = 5000;

// What apply_pragmas found.
struct PragmaReport {
  std::string journal_mode;  // as SQLite reported it
  bool wal_or_memory = true;
};

Result<PragmaReport> apply_pragmas(Connection& conn);

// Opens a database file with the till's flags, busy time-out and pragmas,
// without migrating. A file the process may not write is refused ("database
// error: database file is read-only") before anything touches it.
Result<Connection> open_file(const std::filesystem::path& path);

// The core list against the core migrations of this build.
Result<void> migrate_with(Connection& conn, const BeforeMigrate& before, const clock::Clock& clock);

Result<Connection> open_with(const std::filesystem::path& data_dir, std::string_view database_file,
                             const std::vector<MigrationSet>& module_sets, const clock::Clock& clock);

}  // namespace pos_core::db
