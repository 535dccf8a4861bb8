/*
 * Rebuilds an invoice view from the JSON document kept in the branch store. `branch_invoice_view`
 * finds the row, hands an invoice that also has a `sales_invoice` row to the normal loader, and
 * otherwise parses the payload, prices its items and adds catalogue, batch and promotion data.
 * Item amounts and bill totals stay as the till stated them; the calculation supplies the net and
 * tax split and the tax tables. Rows keep the payload's order, because calculated lines and
 * promotions are matched to them by index.
 */
#include "pos_core/hub/branch_invoice_view.hpp"

#include <date/tz.h>

#include <algorithm>
#include <limits>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/domain/pricing.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/erp/wire/push.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/receipt/zatca.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/branch_invoice.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::hub::service {

namespace {

using repo::invoice::InvoiceItemRow;

// Null for a value that is not an object as well as for an absent key, so callers need a single
// check.
const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

// A whole-number member: negative counts as 0, and one past what a signed
// 64-bit number holds, or any other kind of value, as none.
std::optional<std::uint32_t> whole_member(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  if (!m) return std::nullopt;
  std::uint64_t n = 0;
  if (m->kind() == json::Kind::I64) {
    n = m->as_i64() < 0 ? 0 : static_cast<std::uint64_t>(m->as_i64());
  } else if (m->kind() == json::Kind::U64) {
    if (m->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    n = m->as_u64();
  } else {
    return std::nullopt;
  }
  // Capped rather than wrapped: 5000000000 gives 4294967295, where a bare cast would give
  // 705032704.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<std::string> rule_names(const json::Value& item) {
  const json::Value* rules = member(item, "pricing_rules");
  std::vector<std::string> out;
  if (!rules || !rules->is_array()) return out;
  for (const auto& r : rules->as_array()) {
    const std::string* s = r.if_string();
    // One entry that is not a string discards the whole list: ["PR-2", 7] gives no rules, not just
    // PR-2.
    if (!s) return {};
    out.push_back(*s);
  }
  return out;
}

// A missing or unreadable factor counts as 1, so the line's unit is taken as the stock unit
// instead of being multiplied by nothing.
Decimal factor_of(const json::Value& item) {
  const auto text = pv_str(item, "conversion_factor");
  if (!text) return Decimal(1);
  auto d = Decimal::from_text(*text);
  return d ? *d : Decimal(1);
}

// The posting date and time in the outlet's zone, as UTC; the stored
// creation time when they do not read or name no single instant.
std::string created_at(const repo::branch::BranchInvoiceRow& row, const std::optional<clock::Zone>& zone) {
  const std::string joined = row.posting_date + " " + row.posting_time;
  const auto local = clock::parse_server_time(std::string_view(joined));
  if (!local) return row.created_at;
  // With no zone to convert from, the local time is written out as if it were UTC.
  if (!zone || !zone->tz) return clock::iso(clock::Instant(local->time_since_epoch()));
  const auto info = zone->tz->get_info(date::floor<std::chrono::seconds>(*local));
  // A clock change makes some local times unusable: in New York 02:30 on 2024-03-10 never
  // happened, and 01:30 on 2024-11-03 happened twice. Neither names one instant, so the stored
  // time is used.
  if (info.result != date::local_info::unique) return row.created_at;
  // Local time minus the offset gives UTC: 13:05 at +3 hours is 10:05, and 09:00 at -4 hours is
  // 13:00. The floor to seconds above serves the zone lookup alone; the subtraction uses the full
  // value.
  return clock::iso(clock::Instant(local->time_since_epoch() - info.first.offset));
}

// Looks at a single event, the one with the highest sequence number that has totals. If its text
// does not read or lacks a grand total, the answer is none; older events are not tried. A missing
// rounded total repeats the grand total.
Result<std::optional<types::ServerTotals>> server_totals(db::Connection& conn, std::string_view local_id,
                                                         std::uint32_t p) {
  const auto text = TRY(conn.query_text(
      "SELECT totals_json FROM branch_event WHERE local_id = ?1 AND totals_json IS NOT NULL "
      "ORDER BY sequence_no DESC LIMIT 1",
      local_id));
  if (!text) return std::optional<types::ServerTotals>{};
  auto totals = erp::wire::de::record_text<erp::wire::PushTotals>(*text);
  if (!totals || !totals->grand_total) return std::optional<types::ServerTotals>{};
  return std::optional<types::ServerTotals>(types::ServerTotals{
      money::fmt(*totals->grand_total, p), money::fmt(totals->rounded_total.value_or(*totals->grand_total), p)});
}

// The `b.` in the condition is an alias that `kBranchInvoiceSource` has to define, so the two must
// change together.
Result<std::optional<repo::branch::BranchInvoiceRow>> branch_row(db::Connection& conn, std::string_view local_id) {
  auto st = TRY(conn.prepare("SELECT " + std::string(repo::branch::kBranchInvoiceColumns) + " FROM " +
                             std::string(repo::branch::kBranchInvoiceSource) + " WHERE b.local_id = ?1"));
  TRY(st.bind_all(local_id));
  if (!TRY(st.step())) return std::optional<repo::branch::BranchInvoiceRow>{};
  return std::optional<repo::branch::BranchInvoiceRow>(repo::branch::invoice_from_row(st));
}

}  // namespace

std::optional<std::string> batch_expiry(db::Connection& conn, const json::Value& item) {
  const auto batch = pv_str(item, "batch_no");
  if (!batch) return std::nullopt;
  // Failures are checked by hand instead of with TRY, so an expiry that cannot be read leaves its
  // line without one and does not fail the whole invoice.
  auto st = conn.prepare(
      "SELECT batch_no, item_code, expiry_date, manufacturing_date, disabled, qty FROM batch WHERE batch_no = ?1");
  if (!st || !st->bind_all(std::string(pos_core::text::trim(*batch)))) return std::nullopt;
  auto found = st->step();
  if (!found || !*found) return std::nullopt;
  return repo::batch::from_row(*st).expiry_date;
}

Result<std::optional<BranchInvoice>> branch_invoice_view(db::Connection& conn, std::string_view local_id) {
  const auto row = TRY(branch_row(conn, local_id));
  if (!row) return std::optional<BranchInvoice>{};
  // The branch row was found first, so an id held in `sales_invoice` alone still gives none. For
  // the hub's own invoices the payload is never parsed; the branch row adds just the device's
  // short code.
  if (TRY(conn.query_int64("SELECT 1 FROM sales_invoice WHERE local_id = ?1", local_id))) {
    auto own = TRY(repo::invoice::load_view(conn, local_id));
    if (!own) return std::optional<BranchInvoice>{};
    return std::optional<BranchInvoice>(BranchInvoice{std::move(*own), row->device_short});
  }

  const auto profile = TRY(pos_core::service::require_profile(conn));
  const std::uint32_t p = pos_core::service::sales::precision_of(profile);
  auto parsed = json::parse(row->payload_json);
  if (!parsed) return error::fail(error::internal("serialization error: " + parsed.error().message));
  const json::Value& payload = *parsed;

  const auto template_name = pv_str(payload, "taxes_and_charges");
  const auto tax_template = profile.tax_template_or_default(template_name);
  const domain::PricingConfig config = profile.pricing_with(tax_template.rules);

  // Static, so that `items` can refer to it for the whole call. It stands in when "items" is
  // absent or not an array, and also when the payload itself is not an object, such as [1,2,3].
  static const json::Value kNoItems = json::Value::array();
  const json::Value* listed = member(payload, "items");
  const auto& items = listed && listed->is_array() ? listed->as_array() : kNoItems.as_array();
  std::vector<domain::LineInput> inputs;
  inputs.reserve(items.size());
  for (const auto& item : items) {
    domain::LineInput in;
    in.item_tax_template = pv_str(item, "item_tax_template");
    in.qty = pv_dec(item, "qty");
    in.price = pv_dec(item, "price_list_rate");
    // The rate the document states goes in beside the list price for each line, so the calculation
    // has the till's own price to work from.
    in.rate_override = pv_dec(item, "rate");
    inputs.push_back(std::move(in));
  }
  const domain::Calculation calc = config.calculate(inputs);

  std::vector<InvoiceItemRow> rows;
  // The smaller count bounds the loop, since both `items` and `calc.lines` are indexed by it.
  const std::size_t n = std::min(items.size(), calc.lines.size());
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const json::Value& item = items[i];
    InvoiceItemRow r;
    // Falls back to the position counted from 1. With the third item's number given as 2.5 the
    // result is 3, but a -3 has already been read as 0 and stays 0.
    r.line_no = whole_member(item, "line_no").value_or(static_cast<std::uint32_t>(i + 1));
    r.item_code = pv_str(item, "item_code").value_or("");
    r.item_name = pv_str(item, "item_name").value_or(r.item_code);
    // A failed lookup and an unknown item are treated alike: the Arabic name and tax code stay
    // unset and the line is still shown.
    if (auto known = repo::catalog::get_item(conn, r.item_code); known && *known) {
      r.item_name_ar = (*known)->item_name_ar;
      r.tax_code = (*known)->tax_code;
    }
    r.qty = pv_dec(item, "qty");
    r.uom = pv_str(item, "uom").value_or("");
    r.conversion_factor = factor_of(item);
    r.price_list_rate = pv_dec(item, "price_list_rate");
    r.discount_percentage = pv_dec(item, "discount_percentage");
    r.rate = pv_dec(item, "rate");
    r.amount = pv_dec(item, "amount");
    // These three come from the hub's calculation, whereas the rate and amount above are the
    // till's.
    r.net_amount = calc.lines[i].net_amount;
    r.tax_amount = calc.lines[i].tax_amount;
    r.tax_rate = calc.lines[i].tax_rate;
    r.item_tax_template = pv_str(item, "item_tax_template");
    r.against_line_no = whole_member(item, "against_line_no");
    r.bill_discount = Decimal();
    r.pricing_rules = rule_names(item);
    r.is_free_item = pv_flag(item, "is_free_item");
    r.batch_no = pv_str(item, "batch_no");
    r.batch_expiry = batch_expiry(conn, item);
    rows.push_back(std::move(r));
  }

  const types::CurrencyView currency = profile.currency_for(row->currency, p);
  // Both loops below index `promotions` by row, so `rows` must not be reordered or filtered after
  // this call.
  const auto promotions = TRY(repo::invoice::saved_promotions(conn, rows, currency));
  const auto settings = TRY(repo::settings::get(conn));

  types::InvoiceView v;
  v.summary = row->summary();
  std::vector<types::QuotedLine> lines;
  lines.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    lines.push_back(repo::invoice::item_to_quoted(rows[i], promotions[i].promotions, p, row->posting_date,
                                                  settings.near_expiry_days));
  // Merging can leave fewer lines than rows, so the sums below run over `rows`, where quantities
  // and amounts are still as sent.
  v.lines = repo::invoice::merge_batch_rows(std::move(lines), p);

  static const json::Value kNoTotals = json::Value::object();
  const json::Value* client = member(payload, "client_totals");
  // Without a "client_totals" object each stated total reads as zero; nothing is filled in from
  // the calculation.
  const json::Value& ct = client && client->is_object() ? *client : kNoTotals;
  auto& t = v.totals;
  Decimal qty;
  Decimal subtotal;
  Decimal line_discount;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    qty = qty + r.qty;
    subtotal = subtotal + r.amount;
    // Free lines and lines priced by a price rule are left out, so their reduction does not count
    // as a line discount.
    if (!r.is_free_item && !promotions[i].price_rule_applied)
      line_discount = line_discount + domain::line_discount(r.qty, r.price_list_rate, r.amount, p);
  }
  t.total_qty = money::fmt_plain(qty);
  t.net_total = money::fmt(pv_dec(ct, "net_total"), p);
  t.total_taxes = money::fmt(pv_dec(ct, "total_taxes"), p);
  t.grand_total = money::fmt(pv_dec(ct, "grand_total"), p);
  t.rounding_adjustment = money::fmt(pv_dec(ct, "rounding_adjustment"), p);
  t.rounded_total = money::fmt(pv_dec(ct, "rounded_total"), p);
  // The breakdown and tax rows are recomputed while the totals above are quoted, so the two can
  // differ if the hub's tax setup is not the one the till used.
  t.tax_breakdown = repo::invoice::breakdown_rows(calc.totals.groups, p);
  t.tax_rows = repo::invoice::tax_row_totals(calc.totals.tax_lines, p);
  t.subtotal = money::fmt(subtotal, p);
  t.bill_discount = money::fmt(Decimal(), p);
  t.line_discount = money::fmt(line_discount, p);
  t.tax_template = template_name;
  t.promotion_discount = money::fmt(Decimal(), p);

  if (const json::Value* pays = member(payload, "payments"); pays && pays->is_array())
    for (const auto& pay : pays->as_array()) {
      const std::string amount = money::fmt(pv_dec(pay, "amount"), p);
      // The same text fills both amount fields, as the payload gives one amount per payment.
      v.payments.push_back({pv_str(pay, "mode_of_payment").value_or(""), amount, amount,
                            pv_str(pay, "reference_no"), std::nullopt});
    }
  if (const json::Value* loyalty = member(payload, "loyalty")) {
    const Decimal amount = pv_dec(*loyalty, "amount");
    // A zero amount adds no row, so a document with an empty loyalty entry shows its real payments
    // alone.
    if (!amount.is_zero()) {
      const std::string text = money::fmt(amount, p);
      v.payments.push_back({"Loyalty points", text, text, std::nullopt, std::nullopt});
    }
  }

  if (row->fawtara_status) v.fawtara = types::FawtaraInfo{row->fawtara_status, std::nullopt, std::nullopt};
  v.customer_local_id = row->customer_local_id;
  v.customer_tax_id = pv_str(payload, "buyer_vatin");
  v.cashier = row->cashier.value_or("");
  v.change_amount = money::fmt(Decimal(), p);
  v.remarks = pv_str(payload, "remarks");
  v.created_at = created_at(*row, profile.time_zone());
  v.server_totals = TRY(server_totals(conn, local_id, p));
  // A return keeps this figure under another key. With "credit_offset" 7 and "on_account" 99, a
  // return shows 7 and a sale 99.
  v.on_account = money::fmt(pv_dec(payload, row->is_return ? "credit_offset" : "on_account"), p);
  // Kept last, because it takes over the view and needs the fields above already filled.
  v = receipt::with_zatca_qr(profile, std::move(v));
  return std::optional<BranchInvoice>(BranchInvoice{std::move(v), row->device_short});
}

}  // namespace pos_core::hub::service
