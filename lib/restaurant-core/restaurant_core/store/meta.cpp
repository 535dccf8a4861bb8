/*
 * Keeps the ticket counter and the key-value texts with single-statement upserts, and takes the
 * restaurant section out of the cached profile.
 */
#include "restaurant_core/store/meta.hpp"

#include "pos_core/repo/profile.hpp"

namespace restaurant_core::store {

namespace json = pos_core::json;
using pos_core::db::Connection;

RestResult<std::int64_t> next_kot_seq(Connection& conn, std::string_view day) {
  // The day's first draw inserts 1; later draws conflict on the day and add one, giving 2, 3 and
  // so on. The write must come before the SELECT, which reads back the number just drawn.
  TRY(conn.execute("INSERT INTO rest_kot_seq (day, seq) VALUES (?1, 1) ON CONFLICT (day) DO UPDATE SET seq = seq + 1",
                   day));
  auto seq = TRY(conn.query_int64("SELECT seq FROM rest_kot_seq WHERE day = ?1", day));
  if (!seq) return error::fail(error::database("kitchen ticket counter missing"));
  return *seq;
}

RestResult<std::optional<std::string>> meta(Connection& conn, std::string_view key) {
  return TRY(conn.query_text("SELECT value FROM rest_meta WHERE key = ?1", key));
}

RestResult<void> set_meta(Connection& conn, std::string_view key, std::optional<std::string_view> value) {
  // Here excluded.value is the incoming value, so passing none overwrites a stored text with NULL
  // and keeps the row.
  TRY(conn.execute("INSERT INTO rest_meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                   key, value));
  return {};
}

RestResult<std::optional<json::Value>> restaurant_settings(Connection& conn) {
  auto profile = TRY(pos_core::repo::profile::load(conn));
  if (!profile) return std::optional<json::Value>{};
  auto section = profile->extension("restaurant");
  if (!section || !section->is_object()) return std::optional<json::Value>{};
  return section;
}

}  // namespace restaurant_core::store
