/*
 * Puts a real HTTPS client in front of the fake server and gives tests the SQL to fill and count
 * its tables. The constructor builds one transport factory, and each `start()` hands that same
 * factory to a new application along with a connection from the app fixture, so restarts keep
 * talking to the same server. The free functions work on whatever connection the caller passes,
 * and a database error leaves them as an exception thrown by `must`.
 */
#include "tavelo_testing/site_app_fixture.hpp"

#include <chrono>
#include <stdexcept>

#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/device/device_setup.hpp"

namespace tavelo_testing {

namespace {

pos_core::erp::http::Timeouts quick() {
  using namespace std::chrono_literals;
  pos_core::erp::http::Timeouts t;
  t.call = t.push = t.download = t.connect = 10s;
  return t;
}

// Unwraps a result or throws its message. The compile-time branch is there because a
// `Result<void>` has no value to move out.
template <class T>
T must(pos_core::Result<T> r) {
  if (!r) throw std::runtime_error(r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// SQL parameters bind values, not identifiers, so the table name is pasted into the text; callers
// pass literals.
std::int64_t count(pos_core::db::Connection& conn, std::string_view table) {
  return must(conn.query_int64("SELECT COUNT(*) FROM " + std::string(table))).value_or(0);
}

}  // namespace

SiteAppFixture::SiteAppFixture() {
  namespace erp = pos_core::erp;
  transports_ = std::make_shared<erp::http::HttpTransportFactory>(
      f_.extensions().identifiers.method_prefixes, quick(),
      erp::pinning::client_config(erp::pinning::PinnedVerifier::pinned(server_.fingerprint())));
}

pos_core::Result<std::shared_ptr<pos_core::app::PosApp>> SiteAppFixture::start() {
  pos_core::app::Deps d = f_.deps();
  d.transports = transports_;
  // Null until `use_secrets` is called, so a replaced store counts from the next `start()`.
  if (secrets_) d.secrets = secrets_;
  return pos_core::app::PosApp::from_connection(f_.connect(), f_.info(), std::move(d));
}

pos_core::Result<void> SiteAppFixture::connect_and_register(pos_core::app::PosApp& app, std::string_view profile) {
  TRY(pos_core::device::setup_connect(app, *hooks_, server_.url(), kSiteUser, kSitePassword));
  return pos_core::device::setup_register(app, *hooks_, profile, "Till 1");
}

void seed_server_data(pos_core::db::Connection& conn) {
  must(conn.exec(
      "INSERT INTO item (item_code, item_name, stock_uom, updated_at) VALUES ('A1', 'Tea', 'Nos', 'x');"
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) "
      "VALUES ('P1', 'A1', 'Nos', 150, 'SAR', 'x');"
      "INSERT INTO pricing_rule (name, updated_at) VALUES ('R1', 'x');"
      "INSERT INTO item_group (name, updated_at) VALUES ('Drinks', 'x');"
      "INSERT INTO cashier (user, full_name, enabled, updated_at) VALUES ('ali@example.com', 'Ali', 1, 'x');"
      "INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'c1'), ('cashier', 'c2');"));
}

ServerData server_data(pos_core::db::Connection& conn) {
  // Filled by position into six fields of one type: swapping two would still compile.
  return {count(conn, "item"),        count(conn, "item_price"), count(conn, "pricing_rule"),
          count(conn, "item_group"),  count(conn, "cashier"),    count(conn, "sync_cursor")};
}

void open_shift(pos_core::db::Connection& conn, std::string_view shift_number) {
  must(conn.execute(
      "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, currency, "
      "currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) VALUES "
      "(?1, ?1, 'Riyadh Main', 'Acme Foods', 'u', 'open', 'x', 'SAR', 2, 'Cash', 5000, 'local', 'x', 'x')",
      shift_number));
}

void add_outbox_event(pos_core::db::Connection& conn, std::string_view state) {
  // Two rows present give "ev-3" with sequence 3. The numbering relies on no row being deleted
  // between calls.
  const std::int64_t next = count(conn, "sync_outbox") + 1;
  must(conn.execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
      "payload_hash, sequence_no, label, state, created_at, updated_at) "
      "VALUES (?1, 'Sales Invoice', ?1, 'create', '{}', 'h', ?2, 'sale', ?3, 'x', 'x')",
      "ev-" + std::to_string(next), next, state));
}

}  // namespace tavelo_testing
