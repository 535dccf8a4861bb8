// Backup copies of the open database.
//
// `backup_to_dir` writes a consistent copy of the connection's main database
// into a folder with SQLite's online backup and gives the copy's path. Copies
// are named "tavelo-pos-<UTC time %Y%m%dT%H%M%S + milliseconds>Z.db"; an
// existing name gets "-1", "-2", … before ".db", so no copy is ever
// overwritten. The folder is made 0700 and each copy 0600 before SQLite
// writes to it (it holds what the database holds). The database opening writes at most one such copy before it
// migrates a database that already held data. SQLite's backup cannot read
// through a connection that holds a write transaction: such a call fails at
// once, before any file is made.
//
// Thread safety: runs on the caller's thread with the caller's connection
// (held exclusively for the duration).
#pragma once

#include <filesystem>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::db::backup {

// The file name of a copy stamped `now`, with the "-n" suffix when n > 0.
std::string copy_name(clock::Instant now, int n = 0);

Result<std::filesystem::path> backup_to_dir(db::Connection& conn, const std::filesystem::path& directory,
                                            clock::Instant now);

}  // namespace pos_core::db::backup
