#include "tavelo_testing/returned_sales.hpp"

#include <cstdio>
#include <cstdlib>

#include "pos_core/json/value.hpp"

namespace tavelo_testing {

namespace {

template <class R>
void written(const R& r, std::string_view what) {
  if (r) return;
  std::fprintf(stderr, "returned sales: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               r.error().message.c_str());
  std::abort();
}

void store_invoice(pos_core::db::Connection& conn, std::string_view id, bool is_return, const ReturnAgainst& against,
                   std::int64_t total_minor, const SaleLines& lines, const std::optional<std::string>& erp_name,
                   std::string_view sync_state) {
  written(conn.execute(
              "INSERT INTO sales_invoice (local_id, offline_number, is_return, return_against_local_id, "
              "return_against_branch_id, return_against_erp, erp_name, pos_profile, company, customer_name, "
              "posting_date, posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, "
              "total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
              "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, "
              "updated_at) VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, 'Riyadh Main', 'C', 'Walk-in', '2026-01-05', "
              "'12:00:00', 'SAR', 2, '1', ?7, ?7, 0, ?7, 0, ?7, ?7, 0, '[]', 'amal', ?8, "
              "'2026-01-05T09:00:00.000Z', '2026-01-05T09:00:00.000Z')",
              id, is_return, against.local_id, against.branch_id, against.erp_name, erp_name, total_minor, sync_state),
          "invoice");
  for (const auto& [line_no, qty] : lines) {
    const std::string signed_qty = is_return ? "-" + qty : qty;
    written(conn.execute(
                "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, qty, uom, "
                "conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, "
                "net_amount_minor, tax_amount_minor, tax_rate, against_line_no) VALUES (?1, ?2, 'ITEM', 'Item', ?3, "
                "'Nos', '1', 0, '0', 0, 0, 0, 0, '0', ?4)",
                id, line_no, signed_qty, is_return ? std::optional<std::uint32_t>(line_no) : std::nullopt),
            "line");
  }
}

}  // namespace

void store_sale(pos_core::db::Connection& conn, std::string_view id, std::int64_t total_minor, const SaleLines& lines,
                const std::optional<std::string>& erp_name) {
  store_invoice(conn, id, false, {}, total_minor, lines, erp_name, erp_name ? "synced" : "queued");
}

void store_return(pos_core::db::Connection& conn, std::string_view id, const ReturnAgainst& against,
                  std::int64_t total_minor, const SaleLines& lines, std::string_view sync_state) {
  store_invoice(conn, id, true, against, -total_minor, lines, std::nullopt, sync_state);
}

void store_branch_invoice(pos_core::db::Connection& conn, std::string_view id, std::string_view device,
                          std::string_view rounded_total, const SaleLines& lines,
                          const std::optional<ReturnAgainst>& against, std::string_view sync_state) {
  namespace json = pos_core::json;
  json::Value payload = json::Value::object();
  payload.push_member("local_id", std::string(id));
  json::Value items = json::Value::array();
  for (const auto& [line_no, qty] : lines) {
    json::Value item = json::Value::object();
    item.push_member(against ? "against_line_no" : "line_no", static_cast<std::uint64_t>(line_no));
    item.push_member("qty", against ? "-" + qty : qty);
    items.push(std::move(item));
  }
  payload.push_member("items", std::move(items));
  const ReturnAgainst none;
  const ReturnAgainst& of = against ? *against : none;
  written(conn.execute(
              "INSERT INTO branch_invoice (local_id, device_id, offline_number, is_return, return_against_local_id, "
              "return_against_erp, currency, grand_total, rounded_total, posting_date, posting_time, sync_state, "
              "payload_json, created_at, updated_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, 'SAR', ?6, ?6, '2026-01-05', "
              "'12:00:00', ?7, ?8, '2026-01-05T09:00:00.000Z', '2026-01-05T09:00:00.000Z')",
              id, device, against.has_value(), of.local_id ? of.local_id : of.branch_id, of.erp_name, rounded_total,
              sync_state, json::to_string(payload)),
          "branch invoice");
}

}  // namespace tavelo_testing
