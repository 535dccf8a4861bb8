/*
 * Writes hub rows straight into the database, giving the same end state as pairing without running
 * it. Credentials are generated here, stored only as hashes (salted for tills and screens), and
 * handed back in plain form to the caller, who needs them to authenticate. `seed_hub` sets up the
 * device and its configuration, the add functions insert tills, screens and codes, and the revoke
 * functions flag existing rows. Every write goes through `check`, which turns a failed result into
 * an exception.
 */
#include "tavelo_testing/hub_seed.hpp"

#include <stdexcept>

#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/ids.hpp"

namespace tavelo_testing {

namespace clock = pos_core::clock;
namespace hub = pos_core::hub;

namespace {

// Takes any result that tests false on failure and has `error().message`; `what` is put in front,
// as in "hub role: ...", to show which step failed.
template <class R>
void check(const R& r, std::string_view what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}

}  // namespace

void seed_hub(pos_core::db::Connection& conn, const TestCert& cert, std::uint16_t port, clock::Instant now) {
  check(pos_core::repo::device::ensure(conn, now), "device row");
  check(pos_core::repo::device::set_role(conn, true, now), "hub role");
  // The row's id is fixed at 1, so there is a single configuration. `?5` fills both timestamps, so
  // a replacing call also resets `created_at`.
  check(conn.execute("INSERT OR REPLACE INTO hub_config (id, port, cert_pem, key_pem, fingerprint, created_at, "
                     "updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?5)",
                     static_cast<std::int64_t>(port), cert.cert_pem, cert.key_pem, cert.fingerprint, clock::iso(now)),
        "hub configuration");
}

SeededTill add_till(pos_core::db::Connection& conn, std::string_view name, std::string_view device_id,
                    clock::Instant now, std::optional<std::string> confirmed_type) {
  SeededTill till{"ht-" + pos_core::repo::new_id(), hub::new_secret(), std::string(device_id)};
  const std::string salt = hub::new_salt();
  // The row gets the salt and hash, not the secret: the returned struct holds the only plain copy.
  // `?6` serves as both `paired_at` and `updated_at`.
  check(conn.execute("INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, paired_at, "
                     "updated_at, confirmed_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7)",
                     till.terminal_id, name, salt, hub::hash_secret(salt, till.secret), device_id, clock::iso(now),
                     confirmed_type),
        "paired till");
  return till;
}

SeededScreen add_screen(pos_core::db::Connection& conn, std::string_view ext, std::string_view kind,
                        std::string_view name, const pos_core::json::Value& scope, clock::Instant now) {
  SeededScreen screen{"hc-" + pos_core::repo::new_id(), hub::new_secret()};
  const std::string salt = hub::new_salt();
  // The scope is stored as JSON text, and the screen starts unrevoked.
  check(conn.execute("INSERT INTO hub_client (client_id, ext, kind, name, scope, secret_salt, secret_hash, revoked, "
                     "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8)",
                     screen.client_id, ext, kind, name, pos_core::json::to_string(scope), salt,
                     hub::hash_secret(salt, screen.secret), clock::iso(now)),
        "paired screen");
  return screen;
}

std::string add_screen_code(pos_core::db::Connection& conn, std::string_view ext, std::string_view kind,
                            std::string_view name, const pos_core::json::Value& scope, clock::Instant now,
                            std::chrono::seconds life) {
  const std::string code = hub::new_pairing_code();
  // The expiry is counted from the caller's `now`, not the real time: with `now` at 12:00:00 and
  // the default 600 s, it is 12:10:00. A negative `life` therefore gives a code that has already
  // expired at `now`.
  check(conn.execute("INSERT INTO hub_client_code (code_hash, ext, kind, name, scope, expires_at, attempts, "
                     "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)",
                     hub::pairing_code_hash(code), ext, kind, name, pos_core::json::to_string(scope),
                     clock::iso(now + life), clock::iso(now)),
        "screen code");
  return code;
}

// Only the flag changes; the row keeps its secret hash, so a test can present the right secret for
// a revoked till.
void revoke_till(pos_core::db::Connection& conn, std::string_view terminal_id) {
  check(conn.execute("UPDATE hub_terminal SET revoked = 1 WHERE terminal_id = ?1", terminal_id), "revoke till");
}

void revoke_screen(pos_core::db::Connection& conn, std::string_view client_id) {
  check(conn.execute("UPDATE hub_client SET revoked = 1 WHERE client_id = ?1", client_id), "revoke screen");
}

}  // namespace tavelo_testing
