// A restaurant till's database for tests: migrated with the core's list and
// the restaurant's module set in a temporary folder, and the seeding of a
// configured outlet (registered device, cached POS profile with a
// "restaurant" section, pulled restaurant masters).
//
// Failed set-up throws std::runtime_error (reported by the test framework).
// One thread at a time, like the connection.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace restaurant_testing {

// "<dir>/tavelo-restaurant.db", opened and migrated as the restaurant opens it.
pos_core::db::Connection open_restaurant(const std::filesystem::path& dir, const pos_core::clock::Clock& clock);

class RestaurantDb {
 public:
  RestaurantDb();
  pos_core::db::Connection& conn() { return conn_; }
  tavelo_testing::FakeClock& clock() { return clock_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  tavelo_testing::TempDir dir_;
  tavelo_testing::FakeClock clock_;
  pos_core::db::Connection conn_;
};

// The outlet "Riyadh Main" (SAR, 2 places, Asia/Riyadh, quantity precision 3)
// with `restaurant` as its restaurant settings (null: none), on a device
// registered with the short code `device_short`.
void seed_outlet(pos_core::db::Connection& conn, pos_core::clock::Instant now, const pos_core::json::Value& restaurant,
                 std::string_view device_short = "T1");

// Stores the cached outlet again with each (member, JSON text) pair of its
// bootstrap replaced; a text of nullptr makes the member null.
void edit_bootstrap(pos_core::db::Connection& conn, pos_core::clock::Instant now,
                    const std::vector<std::pair<std::string, const char*>>& members);

// Stores one master record given as JSON text.
void add_master(pos_core::db::Connection& conn, std::string_view entity, std::string_view record_json,
                pos_core::clock::Instant now);

// The SQL that stores a catalogue item named "Item <code>" in group
// "Mains", sold in `uom`, with a price row on the profile's list (SAR) of
// `price_minor` minor units when given; for `Connection::exec` or
// `Service::exec`.
std::string catalogue_item_sql(std::string_view code, std::optional<std::string_view> price_minor,
                               std::string_view uom = "Nos", bool disabled = false);

// The SQL that stores the synced customer Amal (local id "c-a", server
// name "CUST-A"), the House Account customer of the credit tests.
std::string house_account_customer_sql();

// A cashier row with its roles.
void add_cashier(pos_core::db::Connection& conn, std::string_view user, bool enabled,
                 const std::vector<std::string>& roles = {});

}  // namespace restaurant_testing
