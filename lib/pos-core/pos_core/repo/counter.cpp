#include "pos_core/repo/counter.hpp"

namespace pos_core::repo::counter {

Result<std::int64_t> next(db::Connection& conn, std::string_view name) {
  // A plain upsert and a read of the row: RETURNING would make SQLite build a
  // temporary table on every call.
  TRY(conn.execute(
      "INSERT INTO local_counter (name, value) VALUES (?1, 1) "
      "ON CONFLICT(name) DO UPDATE SET value = value + 1",
      name));
  auto v = TRY(conn.query_int64("SELECT value FROM local_counter WHERE name = ?1", name));
  if (!v) return error::fail(error::database("counter row was not returned"));
  return *v;
}

}  // namespace pos_core::repo::counter
