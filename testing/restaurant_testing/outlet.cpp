/*
 * Opens a migrated restaurant database and fills it with the data a configured till would hold.
 * `open_restaurant` comes first; `seed_outlet` then registers the device and stores a profile,
 * which `edit_bootstrap` needs to find before it can change it. The profile is saved both as raw
 * JSON and in its parsed form, and both functions derive the second from the first so that they
 * agree. The remaining helpers add single rows, or return SQL for the caller to run.
 */
#include "restaurant_testing/outlet.hpp"

#include <stdexcept>

#include "pos_core/db/open.hpp"
#include "pos_core/erp/wire/bootstrap.hpp"
#include "pos_core/extension/extensions.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/schema.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace restaurant_testing {

namespace json = pos_core::json;

namespace {

// Being `[[noreturn]]`, it lets callers use a result right after the failed-check line without an
// else branch.
[[noreturn]] void setup_failed(const std::string& what) { throw std::runtime_error("restaurant test set-up: " + what); }

template <class R>
void must(const R& r, std::string_view what) {
  if (!r) setup_failed(std::string(what) + ": " + r.error().message);
}

}  // namespace

// The restaurant's migrations are added to the extension list before opening, because `open_with`
// receives the sets to apply as an argument. Without that step the restaurant's own migration set
// would not be passed.
pos_core::db::Connection open_restaurant(const std::filesystem::path& dir, const pos_core::clock::Clock& clock) {
  pos_core::extension::Identifiers ids;
  ids.database_file = "tavelo-restaurant.db";
  pos_core::extension::Extensions ext;
  ext.add_migration_set(restaurant_core::store::migration_set());
  auto conn = pos_core::db::open_with(dir, ids.database_file, ext.migration_sets(), clock);
  if (!conn) setup_failed(conn.error().message);
  return std::move(*conn);
}

// `conn_` is declared after `dir_` and `clock_`, so both exist when it is opened, and it is
// destroyed before them. Reordering the members would break this.
RestaurantDb::RestaurantDb() : conn_(open_restaurant(dir_.path(), clock_)) {}

void seed_outlet(pos_core::db::Connection& conn, pos_core::clock::Instant now, const json::Value& restaurant,
                 std::string_view device_short) {
  must(pos_core::repo::device::ensure(conn, now), "device");
  must(pos_core::repo::device::save_connection(conn, "https://erp.example.com", "till@example.com", "15.2", false,
                                               false, now),
       "device connection");
  // The short code also forms the last field, with a dash added: "T1" gives "T1-".
  must(pos_core::repo::device::save_registration(
           conn, pos_core::erp::RegisterResult{"server-id", std::string(device_short), "Riyadh Main",
                                               std::string(device_short) + "-"},
           "Counter 1", now),
       "registration");
  tavelo_testing::cashiers_pulled(conn);
  tavelo_testing::BootstrapSize size;
  size.taxes = 2;
  size.payment_methods = 3;
  size.item_templates = 1;
  size.phone_codes = 1;
  auto raw = json::parse(tavelo_testing::sample_bootstrap(size));
  if (!raw) setup_failed("sample bootstrap: " + raw.error().message);
  // Set before `read_bootstrap`, so the parsed profile and the raw JSON saved with it come from
  // the same document. A null value leaves the sample as generated.
  if (!restaurant.is_null()) raw->set("restaurant", restaurant);
  auto bootstrap = pos_core::erp::wire::read_bootstrap(*raw);
  if (!bootstrap) setup_failed("bootstrap: " + bootstrap.error());
  must(pos_core::repo::profile::save(conn, *bootstrap, *raw, now), "profile");
}

// Works on a copy of the stored JSON and saves once at the end, so a bad member text or a
// bootstrap that no longer reads throws with the stored profile unchanged. Pairs are applied in
// order. The outlet must have been seeded before.
void edit_bootstrap(pos_core::db::Connection& conn, pos_core::clock::Instant now,
                    const std::vector<std::pair<std::string, const char*>>& members) {
  auto profile = pos_core::repo::profile::load(conn);
  must(profile, "profile");
  if (!*profile) setup_failed("edit_bootstrap: no outlet stored");
  json::Value raw = (*profile)->raw();
  for (const auto& [key, text] : members) {
    if (!text) {
      raw.set(key, json::Value());
      continue;
    }
    auto v = json::parse(text);
    if (!v) setup_failed("edit_bootstrap: " + v.error().message);
    raw.set(key, std::move(*v));
  }
  auto bootstrap = pos_core::erp::wire::read_bootstrap(raw);
  if (!bootstrap) setup_failed("bootstrap: " + bootstrap.error());
  must(pos_core::repo::profile::save(conn, *bootstrap, raw, now), "profile");
}

void add_master(pos_core::db::Connection& conn, std::string_view entity, std::string_view record_json,
                pos_core::clock::Instant now) {
  auto record = json::parse(record_json);
  if (!record) setup_failed("master record: " + record.error().message);
  must(restaurant_core::store::upsert_master(conn, entity, *record, now), "master");
}

// The arguments are pasted into the SQL unescaped, so they must not contain single quotes, and
// `price_minor` must be the text of a number. For code "TEA" and price "500" the result is an item
// named "Item TEA" plus a price row "P-TEA" of 500 minor units, which is 5.00 SAR. Without a price
// there is just the item statement.
std::string catalogue_item_sql(std::string_view code, std::optional<std::string_view> price_minor,
                               std::string_view uom, bool disabled) {
  const std::string c(code);
  std::string sql = "INSERT INTO item (item_code, item_name, item_group, stock_uom, is_stock_item, disabled, has_batch, "
                    "updated_at) VALUES ('" + c + "', 'Item " + c + "', 'Mains', '" + std::string(uom) + "', 0, " +
                    (disabled ? "1" : "0") + ", 0, 't');";
  if (price_minor)
    sql += "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) VALUES ('P-" + c +
           "', '" + c + "', NULL, " + std::string(*price_minor) + ", 'SAR', 't');";
  return sql;
}

std::string house_account_customer_sql() {
  return "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
         "updated_at, disabled) VALUES ('c-a', 'CUST-A', 'Amal', 'amal', 'synced', 'x', 'x', 0)";
}

// `?1` is bound once and used twice, so the full name equals the user name. With no roles the
// stored list is an empty JSON array.
void add_cashier(pos_core::db::Connection& conn, std::string_view user, bool enabled,
                 const std::vector<std::string>& roles) {
  json::Value list = json::Value::array();
  for (const auto& r : roles) list.push(r);
  must(conn.execute("INSERT INTO cashier (user, full_name, enabled, updated_at, roles_json) VALUES (?1, ?1, ?2, 'x', ?3)",
                    user, enabled, json::to_string(list)),
       "cashier");
}

}  // namespace restaurant_testing
