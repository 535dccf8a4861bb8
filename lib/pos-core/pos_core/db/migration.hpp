// Checksummed schema migrations.
//
// A migration is a version (1, 2, 3 … within its list), a name such as
// "0001_initial" and one SQL batch compiled into the program. The core list is
// recorded in `migration_history`; each module set handed in by the
// application is recorded under its module name in
// `module_migration_history`. Every opening compares the recorded history with
// the migrations this build carries and refuses, without touching the file, a
// history that names an unknown version, a changed text (checksum) or a hole;
// a missing tail is applied, each migration together with its history row,
// so a failing migration leaves nothing of itself behind.
//
// A run holds SQLite's write lock ("BEGIN IMMEDIATE") from before it reads
// the history until its last migration is committed; inside it each
// migration has a savepoint of its own. A second process opening the same
// file therefore waits (up to the busy time-out), then reads the finished
// history and finds nothing pending. A run started inside a transaction the
// caller already holds uses that one.
//
// Callers may rely on: checksums ignore CR LF versus LF only; released texts
// must never change; the before-migrate hook runs before anything of a run is
// applied and only when something is pending.
//
// Thread safety: these functions run on the caller's thread over the
// caller's connection; they keep no state of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::db {

struct Migration {
  std::int64_t version = 0;
  std::string_view name;  // "0001_initial"
  std::string_view sql;   // the whole batch
};

struct MigrationSet {
  std::string module;  // must pass valid_module
  std::vector<Migration> migrations;
};

// One history row as the runner reads it back.
struct HistoryRow {
  std::int64_t version = 0;
  std::string name;
  std::string checksum;
  bool operator==(const HistoryRow&) const = default;
};

// Called with the connection before the first migration of a run is applied,
// while the run holds the write lock; an error stops the run with nothing
// applied. Empty: no hook.
using BeforeMigrate = std::function<Result<void>(Connection&)>;

// Lowercase hex SHA-256 of `sql` with every CR LF turned into LF.
std::string checksum(std::string_view sql);

// 1 to 64 bytes, each a-z, 0-9 or '_'.
bool valid_module(std::string_view name);

// The known migrations not in `applied`, in list order; fails on a row whose
// version is not known, whose checksum differs, or when a pending migration
// lies below the highest applied version. `label` prefixes those messages
// ("" for the core list, "module: " for a set).
Result<std::vector<Migration>> pending(const std::vector<HistoryRow>& applied, const std::vector<Migration>& known,
                                       std::string_view label);

// Applies `migrations` in order, each with its row in `migration_history`:
// in its own transaction, or in a savepoint when a transaction is open.
Result<void> apply(Connection& conn, const std::vector<Migration>& migrations, const clock::Clock& clock);
// The same for a module set, rows in `module_migration_history`.
Result<void> apply_module(Connection& conn, std::string_view module, const std::vector<Migration>& migrations,
                          const clock::Clock& clock);

// "SELECT MAX(version) FROM migration_history"; 0 for an empty history.
Result<std::int64_t> schema_version(Connection& conn);

// Runs `run` holding the write lock: inside the caller's transaction when
// one is open, else in a "BEGIN IMMEDIATE" transaction that is committed
// afterwards even when `run` failed (a failed migration has already undone
// itself; what came before it stays applied).
Result<void> under_write_lock(Connection& conn, const std::function<Result<void>()>& run);

// Brings the core list up to date; `before` runs only when something is
// pending and the history was not empty.
Result<void> migrate_with(Connection& conn, const std::vector<Migration>& known, const BeforeMigrate& before,
                          const clock::Clock& clock);

// Brings one module set up to date; `before` runs only when something is
// pending and either `database_had_data` or the module's history was not
// empty.
Result<void> migrate_module(Connection& conn, const MigrationSet& set, const BeforeMigrate& before,
                            const clock::Clock& clock, bool database_had_data = false);

}  // namespace pos_core::db
