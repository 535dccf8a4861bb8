/*
 * Builds the data folder a till or hub program starts from, by opening the restaurant's database
 * with its migrations and writing the rows straight in. A hub's identity (certificate, port,
 * device ids and secrets) is first made in memory as a HubFolder and then written out, which is
 * what lets the same identity go into another folder later. The plain secrets stay in the
 * HubFolder, while the device rows hold salted hashes. Each public function that takes a folder
 * opens its own connection, and a failed step throws.
 */
#include "restaurant_testing/hub_folder.hpp"

#include <stdexcept>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/extension/extensions.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_core/store/schema.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace restaurant_testing {

namespace fs = std::filesystem;
namespace json = pos_core::json;
namespace hub = pos_core::hub;

namespace {

// The database as the restaurant opens it on a hub: the push log, the branch
// store and the restaurant's own tables.
pos_core::db::Connection open_hub_db(const fs::path& dir, const pos_core::clock::Clock& clock) {
  // An existing folder is no error here, so the same helper serves a new folder and one seeded
  // before, as when the certificate is replaced.
  fs::create_directories(dir);
  pos_core::extension::Extensions ext;
  ext.enable_hub_push();
  ext.enable_branch();
  // The sets have to be in ext before the open below, which migrates with what migration_sets
  // gives at that moment.
  ext.add_migration_set(restaurant_core::store::migration_set());
  auto conn = pos_core::db::open_with(dir, "tavelo-restaurant.db", ext.migration_sets(), clock);
  if (!conn) throw std::runtime_error("hub database: " + conn.error().message);
  return std::move(*conn);
}

// Turns a failed result into an exception that starts with the step's name. Works for any result
// that tests false on failure and carries error().message; a successful value is dropped.
template <class R>
void must(const R& r, std::string_view what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}

// Nothing listens on port 9 of the loopback address: no server call leaves.
void seed_outlet_of(pos_core::db::Connection& conn, pos_core::clock::Instant now,
                    std::string_view server_url = "https://127.0.0.1:9") {
  seed_outlet(conn, now, *json::parse(R"({"enabled":1})"));
  must(pos_core::repo::device::save_connection(conn, server_url, "till@example.com", "15.2", false, false, now),
       "device connection");
  for (const char* table : {R"({"name":"T1","seats":4,"active":1})", R"({"name":"T2","seats":2,"active":1})",
                            R"({"name":"T3","seats":6,"active":1})"})
    add_master(conn, "restaurant_table", table, now);
  // The Grill has a kitchen display; the Bar only its printer.
  add_master(conn, "kitchen_station", R"({"name":"Grill","sort_order":1,"kds":1,"target_minutes":15})", now);
  add_master(conn, "kitchen_station", R"({"name":"Bar","sort_order":2})", now);
}

// Stores the tills and screens of h with the ids and secrets they already have. The rows are plain
// INSERTs that replace nothing, so the tables are expected not to hold these devices yet.
void write_devices(pos_core::db::Connection& conn, const HubFolder& h, pos_core::clock::Instant now) {
  const std::string at = pos_core::clock::iso(now);
  for (const auto& t : h.tills) {
    // A fresh salt on each writing gives a different hash for the same secret. The secret in h
    // still matches, since the salt is stored beside the hash.
    const std::string salt = hub::new_salt();
    // The name skips the "ht-" prefix and takes four characters: "ht-1a2b3c4d" becomes "Till
    // 1a2b". A terminal id shorter than three characters would make substr throw.
    must(conn.execute("INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, paired_at, "
                      "updated_at, confirmed_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 'restaurant_pos')",
                      t.terminal_id, "Till " + t.terminal_id.substr(3, 4), salt, hub::hash_secret(salt, t.secret),
                      t.device_id, at),
         "paired till");
  }
  for (const auto& s : h.screens) {
    // The scope ties the screen to its station, for example {"station":"Grill"}.
    json::Value scope = json::Value::object();
    scope.push_member("station", s.station);
    const std::string salt = hub::new_salt();
    must(conn.execute("INSERT INTO hub_client (client_id, ext, kind, name, scope, secret_salt, secret_hash, revoked, "
                      "created_at) VALUES (?1, 'tavelo_restaurant', 'kds', ?2, ?3, ?4, ?5, 0, ?6)",
                      s.screen.client_id, s.station + " screen", json::to_string(scope), salt,
                      hub::hash_secret(salt, s.screen.secret), at),
         "paired screen");
  }
}

}  // namespace

// Makes up the identity first, then writes it, then adds the codes to the finished database.
// Device ids are predictable (two tills get dev-till-1 and dev-till-2), while terminal ids, client
// ids and secrets are new on each call.
HubFolder seed_hub_folder(const fs::path& data_dir, std::uint16_t port, int tills,
                          const std::vector<std::string>& screen_stations,
                          const std::vector<std::string>& code_stations) {
  HubFolder h;
  h.cert = tavelo_testing::make_test_cert("tavelo hub");
  h.port = port;
  for (int i = 0; i < tills; ++i)
    h.tills.push_back(tavelo_testing::SeededTill{"ht-" + hub::random_hex(8), hub::new_secret(),
                                                 "dev-till-" + std::to_string(i + 1)});
  // A station listed twice gets two screens, each with its own id and secret.
  for (const auto& station : screen_stations)
    h.screens.push_back(HubScreenSeed{station, {"hc-" + hub::random_hex(8), hub::new_secret()}});
  // The first seeding takes the same path as a later one, so both folders hold the same outlet and
  // devices.
  reseed_hub_folder(data_dir, h);
  // Codes are written here and not by reseed_hub_folder, so a folder reseeded from h does not hold
  // the codes listed in h.codes.
  if (!code_stations.empty()) {
    pos_core::clock::SystemClock clock;
    auto conn = open_hub_db(data_dir, clock);
    for (const auto& station : code_stations) {
      json::Value scope = json::Value::object();
      scope.push_member("station", station);
      h.codes.emplace_back(station, tavelo_testing::add_screen_code(conn, "tavelo_restaurant", "kds",
                                                                    station + " display", scope, clock.now()));
    }
  }
  return h;
}

// Outlet, hub and devices are written over one connection with a single time, so their rows agree
// on when the seeding happened.
void reseed_hub_folder(const fs::path& data_dir, const HubFolder& h) {
  pos_core::clock::SystemClock clock;
  auto conn = open_hub_db(data_dir, clock);
  const auto now = clock.now();
  seed_outlet_of(conn, now);
  tavelo_testing::seed_hub(conn, h.cert, h.port, now);
  write_devices(conn, h, now);
}

// Opens with the same migration sets as a hub folder but writes no hub settings and no paired
// devices.
void seed_till_folder(const fs::path& data_dir, std::string_view server_url, const tavelo_testing::TestCashier& manager) {
  pos_core::clock::SystemClock clock;
  auto conn = open_hub_db(data_dir, clock);
  seed_outlet_of(conn, clock.now(), server_url);
  tavelo_testing::add_cashier(conn, manager);
}

void add_display_stations(pos_core::db::Connection& conn, const std::vector<std::string>& names) {
  const auto now = pos_core::clock::SystemClock().now();
  // Raised before use, so the first station gets 11 and sorts after Grill (1) and Bar (2). The
  // count starts again on each call, so stations added by two calls share sort numbers.
  int order = 10;
  for (const auto& name : names) {
    json::Value s = json::Value::object();
    s.push_member("name", name);
    s.push_member("station_name", name);
    s.push_member("kds", 1);
    s.push_member("sort_order", ++order);
    add_master(conn, "kitchen_station", json::to_string(s), now);
  }
}

// Changes the certificate, key and fingerprint in one statement, so they stay a matching set. It
// updates what is stored and inserts nothing, so the folder must have been seeded as a hub before.
void replace_hub_cert(const fs::path& data_dir, const tavelo_testing::TestCert& cert) {
  pos_core::clock::SystemClock clock;
  auto conn = open_hub_db(data_dir, clock);
  must(conn.execute("UPDATE hub_config SET cert_pem = ?1, key_pem = ?2, fingerprint = ?3", cert.cert_pem, cert.key_pem,
                    cert.fingerprint),
       "hub certificate");
}

}  // namespace restaurant_testing
