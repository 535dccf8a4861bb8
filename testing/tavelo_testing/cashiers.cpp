/*
 * Seeds cashier rows and the sync cursor with plain SQL, and turns a failed statement into an
 * exception so that a broken set-up ends the test there.
 */
#include "tavelo_testing/cashiers.hpp"

#include <stdexcept>

#include "pos_core/base/base64.hpp"
#include "pos_core/base/pin.hpp"
#include "pos_core/json/value.hpp"

namespace tavelo_testing {

std::string server_pin_hash(std::string_view pin, std::uint32_t rounds, std::string_view salt, std::size_t length) {
  pos_core::staff::pin::PinHash h{rounds, std::string(salt), {}};
  // Salt and digest are written as base64, whose alphabet has no '$', so the separators stay
  // unambiguous.
  return "pbkdf2_sha256$" + std::to_string(rounds) + "$" + pos_core::base64::encode(salt) + "$" +
         pos_core::base64::encode(h.derive(pin, length));
}

void add_cashier(pos_core::db::Connection& conn, const TestCashier& c) {
  pos_core::json::Value roles = pos_core::json::Value::array();
  for (const auto& r : c.roles) roles.push(pos_core::json::Value(r));
  // Without a PIN this stays empty, and the upsert then replaces an earlier hash of the same user
  // with it.
  std::optional<std::string> hash;
  if (c.pin) hash = server_pin_hash(*c.pin);
  auto r = conn.execute(
      "INSERT INTO cashier (user, full_name, enabled, pin_hash, updated_at, roles_json) "
      "VALUES (?1, ?2, ?3, ?4, '2026-01-05T07:08:09.000Z', ?5) ON CONFLICT(user) DO UPDATE SET "
      "full_name = excluded.full_name, enabled = excluded.enabled, pin_hash = excluded.pin_hash, "
      "roles_json = excluded.roles_json, pin_source = NULL",
      c.user, c.full_name, c.enabled ? 1 : 0, hash, pos_core::json::to_string(roles));
  if (!r) throw std::runtime_error("add_cashier: " + r.error().message);
}

void cashiers_pulled(pos_core::db::Connection& conn) {
  // A cursor row that is already there is kept as it is, so calling this after a pull or twice
  // changes nothing.
  auto r = conn.execute(
      "INSERT INTO sync_cursor (doctype, cursor, last_success_at, last_run_id) "
      "VALUES ('cashier', NULL, '2026-01-05T07:08:09.000Z', 'seed') ON CONFLICT(doctype) DO NOTHING");
  if (!r) throw std::runtime_error("cashiers_pulled: " + r.error().message);
}

}  // namespace tavelo_testing
