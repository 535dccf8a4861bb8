/*
 * Reads SQLite's data version for a connection and pairs it with the memo in the connection's
 * slot.
 */
#include "pos_core/db/read_memo.hpp"

#include <sqlite3.h>

#include "pos_core/db/connection.hpp"
#include "pos_core/db/connection_slot.hpp"

namespace pos_core::db {

std::optional<std::uint32_t> data_version(Connection& conn) {
  sqlite3* db = conn.raw();
  if (!db) return std::nullopt;
  unsigned int version = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return std::nullopt;
  return static_cast<std::uint32_t>(version);
}

ReadMemo* read_memo(Connection& conn) { return slot_of<ReadMemo>(conn); }

std::optional<MemoAt> memo_at(Connection& conn) {
  const auto version = data_version(conn);
  // The version is settled first: without one, kept entries could not be matched to the content,
  // so no memo is returned.
  ReadMemo* memo = version ? read_memo(conn) : nullptr;
  if (!memo) return std::nullopt;
  return MemoAt{memo, *version};
}

}  // namespace pos_core::db
