/*
 * Reads what this till's own tables record about paired devices, over the caller's connection, and
 * compares device ids. The row from active_terminal_for_device is what device_online judges. Both
 * lookups ignore ASCII case in SQL, but only known_name trims the id first;
 * active_terminal_for_device binds it as given.
 */
#include "restaurant_core/hub/paired.hpp"

#include "pos_core/base/text.hpp"
#include "pos_core/hub/presence.hpp"

namespace restaurant_core::paired {

RestResult<std::optional<Terminal>> active_terminal_for_device(pos_core::db::Connection& conn,
                                                               std::string_view device_id) {
  auto st = TRY(conn.prepare(
      "SELECT terminal_id, name, device_id, last_seen_at, confirmed_type FROM hub_terminal "
      "WHERE device_id = ?1 COLLATE NOCASE AND revoked = 0 ORDER BY paired_at DESC, rowid DESC LIMIT 1"));
  TRY(st.bind(1, device_id));
  if (!TRY(st.step())) return std::optional<Terminal>{};
  return std::optional<Terminal>(Terminal{st.text(0), st.text(1), st.text(2), st.opt_text(3), st.opt_text(4)});
}

// ascii_lower folds the same letters as SQLite's NOCASE, A to Z only, so this comparison and the
// queries agree on case.
bool same_device(std::string_view a, std::string_view b) {
  return pos_core::text::ascii_lower(pos_core::text::trim(a)) == pos_core::text::ascii_lower(pos_core::text::trim(b));
}

bool device_online(const Terminal& terminal, pos_core::clock::Instant now) {
  return pos_core::hub::presence::connected(terminal.last_seen_at, now);
}

RestResult<std::optional<std::string>> known_name(pos_core::db::Connection& conn, std::string_view device_id) {
  const std::string id(pos_core::text::trim(device_id));
  for (std::string_view table : {"branch_device", "hub_terminal"}) {
    // Preparing a SELECT on a missing table is an error that TRY would return to the caller, so
    // the table's existence is checked first and a missing one is skipped.
    const auto kept = TRY(conn.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", table));
    if (kept.value_or(0) == 0) continue;
    auto name = table == "branch_device"
                    ? TRY(conn.query_text("SELECT name FROM branch_device WHERE device_id = ?1 COLLATE NOCASE", id))
                    : TRY(conn.query_text("SELECT name FROM hub_terminal WHERE device_id = ?1 COLLATE NOCASE AND "
                                          "revoked = 0 ORDER BY paired_at DESC, rowid DESC LIMIT 1",
                                          id));
    // A blank directory name does not end the search: the loop goes on to hub_terminal, which may
    // hold a usable one.
    if (name && !pos_core::text::is_blank(*name)) return name;
  }
  return std::optional<std::string>{};
}

}  // namespace restaurant_core::paired
