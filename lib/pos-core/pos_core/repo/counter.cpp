#include "pos_core/repo/counter.hpp"

namespace pos_core::repo::counter {

Result<std::int64_t> next(db::Connection& conn, std::string_view name) {
  // An update of the existing row (an insert only for a name's first
  // number), then a read of the row. An upsert would try the insert first
  // every time, and RETURNING would make SQLite build a temporary table on
  // every call.
  const std::int64_t changed =
      TRY(conn.execute("UPDATE local_counter SET value = value + 1 WHERE name = ?1", name));
  if (changed == 0) {
    TRY(conn.execute("INSERT INTO local_counter (name, value) VALUES (?1, 1)", name));
    return 1;
  }
  auto v = TRY(conn.query_int64("SELECT value FROM local_counter WHERE name = ?1", name));
  if (!v) return error::fail(error::database("counter row was not returned"));
  return *v;
}

}  // namespace pos_core::repo::counter
