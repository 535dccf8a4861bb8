#include "restaurant_core/env/master_stamp.hpp"

#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/db/connection_slot.hpp"

namespace restaurant_core::env {

namespace {

std::atomic<std::int64_t> next_mark{1};

void new_mark(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_int64(ctx, next_mark.fetch_add(1, std::memory_order_relaxed));
}

// The TEMP table and triggers; every step is "if not exists", and the row
// gets a new mark and the schema version the triggers were made at.
std::string watch_sql() {
  std::string sql =
      "CREATE TEMP TABLE IF NOT EXISTS rest_master_mark (id INTEGER PRIMARY KEY CHECK (id = 1), "
      "mark INTEGER NOT NULL, made_at INTEGER NOT NULL);";
  for (std::string_view table : kWatched)
    for (std::string_view op : {"INSERT", "UPDATE", "DELETE"}) {
      std::string name = "rest_master_mark_" + std::string(table) + "_" + std::string(op);
      sql += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + " AFTER " + std::string(op) + " ON main." +
             std::string(table) + " BEGIN UPDATE rest_master_mark SET mark = rest_master_mark(); END;";
    }
  sql +=
      "INSERT INTO temp.rest_master_mark (id, mark, made_at) "
      "VALUES (1, rest_master_mark(), (SELECT schema_version FROM pragma_schema_version)) "
      "ON CONFLICT (id) DO UPDATE SET mark = excluded.mark, made_at = excluded.made_at;";
  return sql;
}

constexpr std::string_view kStamp = "SELECT mark, made_at FROM temp.rest_master_mark WHERE id = 1";
// Run as statements of their own (kept in the statement cache): the
// pragma_* table functions would prepare a PRAGMA statement on every read.
constexpr std::string_view kDataVersion = "PRAGMA data_version";
constexpr std::string_view kSchemaVersion = "PRAGMA schema_version";

std::optional<std::int64_t> pragma_value(pos_core::db::Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  return st->int64(0);
}

struct Read {
  MasterStamp stamp;
  bool current = false;  // the triggers were made at this schema version
};

std::optional<Read> read(pos_core::db::Connection& conn) {
  const auto data_version = pragma_value(conn, kDataVersion);
  const auto schema_version = pragma_value(conn, kSchemaVersion);
  if (!data_version || !schema_version) return std::nullopt;
  auto st = conn.prepare(kStamp);
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  Read r;
  r.stamp = MasterStamp{st->int64(0), *data_version, *schema_version};
  r.current = st->int64(1) == *schema_version;
  return r;
}

}  // namespace

MasterSlot* master_slot(pos_core::db::Connection& conn) {
  MasterSlot* slot = pos_core::db::slot_of<MasterSlot>(conn);
  if (!slot) return nullptr;
  std::lock_guard lock(slot->mu);
  if (!slot->watching) {
    if (sqlite3_create_function_v2(conn.raw(), "rest_master_mark", 0, SQLITE_UTF8, nullptr, new_mark, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
      return nullptr;
    slot->watching = true;
  }
  return slot;
}

std::optional<MasterStamp> master_stamp(pos_core::db::Connection& conn) {
  if (!master_slot(conn)) return std::nullopt;
  if (auto r = read(conn); r && r->current) return r->stamp;
  // Not made yet, rolled back with the transaction that made it, or a
  // watched table was made again since: (re)make the watch with a new mark.
  if (!conn.exec(watch_sql())) return std::nullopt;
  if (auto r = read(conn); r && r->current) return r->stamp;
  return std::nullopt;
}

}  // namespace restaurant_core::env
