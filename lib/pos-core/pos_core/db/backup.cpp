#include "pos_core/db/backup.hpp"

#include <sqlite3.h>

#include <system_error>

#include <fmt/format.h>

#include "pos_core/base/private_files.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::db::backup {

namespace {
constexpr logging::Target kLog{"pos_core::backup"};
}

std::string copy_name(clock::Instant now, int n) {
  // iso() is "YYYY-MM-DDTHH:MM:SS.mmmZ"; the copy's stamp drops the separators.
  std::string iso = clock::iso(now);
  std::string stamp;
  for (char c : iso)
    if (c != '-' && c != ':' && c != '.') stamp.push_back(c);
  if (n == 0) return fmt::format("tavelo-pos-{}.db", stamp);
  return fmt::format("tavelo-pos-{}-{}.db", stamp, n);
}

Result<std::filesystem::path> backup_to_dir(db::Connection& conn, const std::filesystem::path& directory,
                                            clock::Instant now) {
  // SQLite's backup answers "busy" for as long as its source connection
  // holds a write transaction, which no wait on this thread can end.
  if (sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_WRITE)
    return error::fail(error::database("cannot copy the database while this connection is writing to it"));
  if (auto ec = private_files::make_private_folder(directory)) return error::fail(error::io(ec.message()));

  std::error_code ec;
  std::filesystem::path target = directory / copy_name(now);
  for (int n = 1; std::filesystem::exists(target, ec); ++n) target = directory / copy_name(now, n);

  // The copy holds what the database holds: private before a byte is written.
  if (auto made = private_files::create_private_file(target)) return error::fail(error::io(made.message()));
  auto dest = TRY(db::Connection::open(target));
  sqlite3_backup* b = sqlite3_backup_init(dest.raw(), "main", conn.raw(), "main");
  if (!b) return error::fail(error::database(dest.error_text()));
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(b, 100);
    // Busy, locked or any other failure ends the copy; the partial file stays.
    if (rc != SQLITE_OK) break;
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    std::string text = dest.error_text();
    if (text.empty() || text == "not an error") text = sqlite3_errstr(rc);
    return error::fail(error::database(text));
  }
  kLog.info("database backup written", {logging::path("path", target)});
  return target;
}

}  // namespace pos_core::db::backup
