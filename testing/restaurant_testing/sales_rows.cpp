/*
 * Fills a restaurant database with sales data by direct inserts and runs the sales report over it.
 * The constructor seeds the outlet and keeps its profile, the row methods add records in the order
 * the test calls them, and build reads the same connection with that profile and the fake clock.
 * Amounts are stored as given and not checked against each other, so a test must supply figures
 * that agree. A failed write ends the process through must.
 */
#include "restaurant_testing/sales_rows.hpp"

#include <cstdio>
#include <cstdlib>

#include "pos_core/json/value.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_testing {

namespace {

namespace json = pos_core::json;

// Takes a result that tests true on success and carries error().message otherwise. Since it aborts
// on failure, callers may dereference the result right after it.
template <class R>
void must(const R& r, std::string_view what) {
  if (r) return;
  std::fprintf(stderr, "sales rows: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               r.error().message.c_str());
  std::abort();
}

}  // namespace

SalesRows::SalesRows(std::string_view restaurant_settings) {
  auto settings = json::parse(restaurant_settings);
  must(settings, "settings");
  seed_outlet(db_.conn(), db_.clock().now(), *settings);
  auto p = pos_core::repo::profile::load(db_.conn());
  must(p, "profile");
  // Loading can succeed and still find no profile, so the inner optional needs its own check
  // before the move.
  if (!*p) std::abort();
  profile_ = std::move(**p);
  // Changes only the copy held here, after loading; the stored profile keeps its own zone. build
  // passes this copy to the report.
  profile_.bootstrap.site_timezone = "Asia/Riyadh";
}

// The id also serves as the offline number. `total` fills the total, grand total, rounded total
// and paid amount alike, with no change due, so `rounding` is recorded without altering them:
// total 1000 with rounding 5 still stores 1000 in all four. A return is the same row with
// is_return set and `against` or `against_erp` naming its sale.
void SalesRows::sale(const SaleRow& r) {
  must(db_.conn().execute(
           "INSERT INTO sales_invoice (local_id, offline_number, is_return, return_against_local_id, pos_profile, "
           "company, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, total_minor, "
           "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
           "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
           "bill_discount_minor, erp_name, return_against_erp) VALUES (?1, ?1, ?2, ?3, 'P', 'C', 'Walk-in', ?4, ?5, "
           "'SAR', ?6, '1', ?7, ?8, ?9, ?7, ?10, ?7, ?7, 0, '[]', ?11, ?12, ?4 || 'T' || ?5, ?4, ?13, ?14, ?15)",
           r.id, r.is_return, r.against, r.date, r.time, r.precision, r.total, r.net, r.tax, r.rounding, r.cashier,
           r.sync, r.bill_discount, r.erp_name, r.against_erp),
       "invoice");
}

// Line numbers run on across invoices: two lines on one invoice and then one on another get 1, 2
// and 3. `amount` is stored as both the gross and the net amount, with zero tax on the line.
void SalesRows::line(std::string_view invoice, const LineRow& r) {
  const std::string name = r.name ? *r.name : r.code + " item";
  must(db_.conn().execute(
           "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, qty, uom, "
           "conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, net_amount_minor, "
           "tax_amount_minor, tax_rate, bill_discount_minor) VALUES (?1, ?2, ?3, ?4, ?5, 'Nos', '1', ?6, ?7, ?8, ?9, ?9, "
           "0, '0', ?10)",
           invoice, ++lines_, r.code, name, r.qty, r.list_rate, r.discount, r.rate, r.amount, r.bill_share),
       "line");
}

// The payment type is Cash whatever the mode, and the tendered sum equals the amount. The index
// counts across invoices, as line numbers do.
void SalesRows::pay(std::string_view invoice, std::string_view mode, std::int64_t amount) {
  must(db_.conn().execute("INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, "
                          "amount_minor, tendered_minor) VALUES (?1, ?2, ?3, 'Cash', ?4, ?4)",
                          invoice, ++payments_, mode, amount),
       "payment");
}

void SalesRows::order_link(std::string_view invoice, std::string_view order, std::string_view order_type,
                           const std::optional<std::string>& platform, std::string_view source) {
  auto known = restaurant_core::store::load_order(db_.conn(), order);
  must(known, "order");
  // An order already stored is left as it is, so several invoices can share one order. On such
  // later calls the type, platform and source arguments have no effect.
  if (!*known) {
    restaurant_core::engine::model::OrderState s;
    s.local_id = std::string(order);
    s.status = "paid";
    s.source = std::string(source);
    s.order_type = std::string(order_type);
    s.source_platform = platform;
    must(restaurant_core::store::save_order(db_.conn(), s, db_.clock().now()), "order");
  }
  must(db_.conn().execute("INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, created_at) "
                          "VALUES (?1, ?2, 'x')",
                          invoice, order),
       "invoice link");
}

// The code doubles as the item's name; a group of nullopt stores an item without one.
void SalesRows::item(std::string_view code, const std::optional<std::string>& group) {
  must(db_.conn().execute("INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) "
                          "VALUES (?1, ?1, ?2, 'Nos', 'x')",
                          code, group),
       "item");
}

void SalesRows::group(std::string_view name, const std::optional<std::string>& name_ar) {
  must(db_.conn().execute("INSERT INTO item_group (name, name_ar, updated_at) VALUES (?1, ?2, 'x')", name, name_ar),
       "item group");
}

void SalesRows::cashier(std::string_view user, std::string_view full_name) {
  must(db_.conn().execute("INSERT INTO cashier (user, full_name, updated_at) VALUES (?1, ?2, 'x')", user, full_name),
       "cashier");
}

// The detail text is stored unparsed. It binds to the first placeholder and the time to the
// second, the reverse of the parameter order.
void SalesRows::void_row(std::string_view created_at, std::string_view detail) {
  must(db_.conn().execute("INSERT INTO audit_event (event_type, entity_type, detail_json, created_at) "
                          "VALUES ('order_voided', 'Tavelo Order', ?1, ?2)",
                          detail, created_at),
       "void");
}

restaurant_core::RestResult<restaurant_core::sales_report::SalesReport> SalesRows::build(
    std::optional<date::year_month_day> first, std::optional<date::year_month_day> last,
    restaurant_core::sales_report::Reads reads) {
  // The till's identity is fixed, and "now" comes from the fake clock, so a test sets the clock
  // before calling this.
  return restaurant_core::sales_report::build(db_.conn(), {"Counter 1", "T1"}, profile_, db_.clock(), first, last,
                                              reads);
}

}  // namespace restaurant_testing
