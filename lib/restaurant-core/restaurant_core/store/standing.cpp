#include "restaurant_core/store/standing.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/branch_invoice.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/returns.hpp"

namespace restaurant_core::store {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;

namespace {

Decimal at_least_zero(const Decimal& d) { return d.is_negative() ? Decimal() : d; }

// A paired till's sale as the hub keeps it: each item's quantity by its
// "line_no" (a negative one as line 0), else by its place from 1.
std::map<std::uint32_t, Decimal> branch_lines(const json::Value& payload) {
  std::map<std::uint32_t, Decimal> out;
  const json::Value* items = payload.is_object() ? payload.find("items") : nullptr;
  if (!items || !items->is_array()) return out;
  std::uint32_t place = 0;
  for (const json::Value& item : items->as_array()) {
    ++place;
    if (!item.is_object()) continue;
    std::uint32_t line = place;
    if (const json::Value* no = item.find("line_no")) {
      if (no->kind() == json::Kind::U64 && no->as_u64() <= UINT32_MAX) line = static_cast<std::uint32_t>(no->as_u64());
      else if (no->kind() == json::Kind::I64 && no->as_i64() < 0) line = 0;
      else if (no->kind() == json::Kind::I64 && no->as_i64() <= static_cast<std::int64_t>(UINT32_MAX))
        line = static_cast<std::uint32_t>(no->as_i64());
    }
    out[line] += pos_core::hub::service::pv_dec(item, "qty").abs();
  }
  return out;
}

// The sale itself: this till's, else a paired till's copy on the hub.
RestResult<std::optional<SaleReturns>> find_sale(Connection& conn, std::string_view invoice) {
  {
    auto st = TRY(conn.prepare(
        "SELECT local_id, erp_name, currency_precision, rounded_total_minor FROM sales_invoice "
        "WHERE is_return = 0 AND (local_id = ?1 OR erp_name = ?1) ORDER BY local_id = ?1 DESC LIMIT 1"));
    TRY(st.bind(1, invoice));
    if (TRY(st.step())) {
      SaleReturns sale;
      sale.local_id = st.text(0);
      if (!st.is_null(1)) sale.erp_name = st.text(1);
      const auto places = static_cast<std::uint32_t>(std::clamp<std::int64_t>(st.int64(2), 0, 28));
      sale.total = Decimal::from_minor(st.int64(3), places);
      return std::optional<SaleReturns>(std::move(sale));
    }
  }
  auto st = TRY(conn.prepare(
      "SELECT local_id, erp_name, rounded_total, payload_json FROM branch_invoice "
      "WHERE is_return = 0 AND (local_id = ?1 OR erp_name = ?1) ORDER BY local_id = ?1 DESC LIMIT 1"));
  TRY(st.bind(1, invoice));
  if (!TRY(st.step())) return std::optional<SaleReturns>{};
  SaleReturns sale;
  sale.local_id = st.text(0);
  if (!st.is_null(1)) sale.erp_name = st.text(1);
  sale.total = pos_core::money::or_zero(st.text(2));
  if (auto payload = json::parse(st.text(3))) sale.sold = branch_lines(*payload);
  sale.branch_copy = true;
  return std::optional<SaleReturns>(std::move(sale));
}

// What this till's own sale sold on each line.
RestResult<void> read_sold(Connection& conn, SaleReturns& sale) {
  auto items = TRY(conn.prepare("SELECT line_no, qty FROM sales_invoice_item WHERE invoice_local_id = ?1"));
  TRY(items.bind(1, sale.local_id));
  while (TRY(items.step())) {
    const std::int64_t line = items.int64(0);
    if (line < 0 || line > static_cast<std::int64_t>(UINT32_MAX)) continue;
    sale.sold[static_cast<std::uint32_t>(line)] += pos_core::money::or_zero(items.text(1)).abs();
  }
  return {};
}

}  // namespace

bool SaleReturns::returned_in_full() const {
  if (sold.empty()) return false;
  return std::all_of(sold.begin(), sold.end(), [&](const auto& line) {
    auto back = returned.find(line.first);
    return (back == returned.end() ? Decimal() : back->second) >= line.second;
  });
}

namespace {

// The sale with its returns; its own lines are read only when asked, or
// when something was given back (else it is not returned in full anyway).
RestResult<std::optional<SaleReturns>> returns_of(Connection& conn, std::string_view invoice, bool every_line) {
  auto found = TRY(find_sale(conn, invoice));
  if (!found) return found;
  SaleReturns& sale = *found;
  const std::optional<std::string_view> erp =
      sale.erp_name ? std::optional<std::string_view>(*sale.erp_name) : std::nullopt;
  for (const auto& [line, qty] : TRY(pos_core::repo::invoice::local_returned(conn, sale.local_id, erp)))
    sale.returned[line] += qty.total;
  // On the hub its own returns are also among the branch copies: only the
  // other tills' are added.
  const auto device = TRY(pos_core::repo::device::load(conn));
  const std::optional<std::string_view> own =
      device ? std::optional<std::string_view>(device->device_id) : std::nullopt;
  for (const auto& [line, qty] : TRY(pos_core::repo::branch::returned_by_line(conn, sale.local_id, erp, own)))
    sale.returned[line] += qty;
  if (!sale.branch_copy && (every_line || !sale.returned.empty())) TRY(read_sold(conn, sale));
  return found;
}

}  // namespace

RestResult<std::optional<SaleReturns>> sale_returns(Connection& conn, std::string_view invoice) {
  return returns_of(conn, invoice, true);
}

RestResult<std::set<std::string>> returned_in_full(Connection& conn, const std::vector<std::string>& invoices) {
  std::set<std::string> out;
  for (const std::string& invoice : invoices) {
    if (invoice.empty() || out.contains(invoice)) continue;
    const auto sale = TRY(returns_of(conn, invoice, false));
    if (sale && sale->returned_in_full()) out.insert(invoice);
  }
  return out;
}

RestResult<BillProgress> standing_bill(Connection& conn, BillProgress progress) {
  std::set<std::string> invoices;
  for (const auto& [part, invoice] : progress.paid)
    if (!invoice.empty()) invoices.insert(invoice);
  bool dropped = false;
  Decimal given_back;
  for (const std::string& invoice : invoices) {
    const auto sale = TRY(returns_of(conn, invoice, false));
    if (!sale || !sale->returned_in_full()) continue;
    std::vector<std::string> parts;
    for (const auto& [part, by] : progress.paid)
      if (by == invoice) parts.push_back(part);
    Decimal recorded;
    bool every_part_recorded = true;
    for (const std::string& part : parts) {
      if (const PaidPart* record = progress.part(part))
        recorded += pos_core::money::or_zero(record->amount);
      else
        every_part_recorded = false;
    }
    given_back += every_part_recorded ? recorded : sale->total;
    for (const std::string& part : parts) {
      progress.paid.erase(part);
      std::erase_if(progress.parts, [&](const PaidPart& record) { return record.part_id == part; });
    }
    dropped = true;
  }
  if (!dropped) return progress;
  progress.paid_amount = progress.paid.empty() && progress.payments.empty()
                             ? std::string("0")
                             : at_least_zero(pos_core::money::or_zero(progress.paid_amount) - given_back).to_string();
  return progress;
}

namespace {

// The order's returned sales, each once.
RestResult<std::vector<SaleReturns>> returned_sales(Connection& conn, const engine::model::OrderState& order) {
  std::vector<std::string> invoices = order.settled_invoices;
  {
    auto st = TRY(conn.prepare("SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = ?1"));
    TRY(st.bind(1, order.local_id));
    while (TRY(st.step())) invoices.push_back(st.text(0));
  }
  if (const auto stored = TRY(load_stored_bill(conn, order.local_id)))
    for (const auto& [part, invoice] : stored->paid) invoices.push_back(invoice);
  std::vector<SaleReturns> out;
  std::set<std::string> seen;
  for (const std::string& invoice : invoices) {
    if (invoice.empty() || !seen.insert(invoice).second) continue;
    auto sale = TRY(returns_of(conn, invoice, false));
    if (!sale || !sale->returned_in_full()) continue;
    if (std::any_of(out.begin(), out.end(), [&](const SaleReturns& s) { return s.local_id == sale->local_id; }))
      continue;
    out.push_back(std::move(*sale));
  }
  return out;
}

}  // namespace

RestResult<std::vector<std::string>> returned_invoices(Connection& conn, const engine::model::OrderState& order) {
  std::vector<std::string> out;
  for (SaleReturns& sale : TRY(returned_sales(conn, order))) out.push_back(std::move(sale.local_id));
  return out;
}

RestResult<Decimal> standing_invoiced(Connection& conn, const engine::model::OrderState& order) {
  if (!order.invoiced_total.is_positive()) return order.invoiced_total;
  Decimal standing = order.invoiced_total;
  for (const SaleReturns& sale : TRY(returned_sales(conn, order))) standing -= sale.total;
  return at_least_zero(standing);
}

RestResult<std::optional<std::string>> order_of_sale(Connection& conn, std::string_view invoice) {
  const auto sale = TRY(find_sale(conn, invoice));
  if (!sale) return std::optional<std::string>{};
  if (auto settled = TRY(conn.query_text("SELECT order_local_id FROM rest_invoice_lines WHERE invoice_local_id = ?1",
                                         sale->local_id)))
    return settled;
  const auto payload =
      TRY(conn.query_text("SELECT payload_json FROM branch_invoice WHERE local_id = ?1", sale->local_id));
  if (!payload) return std::optional<std::string>{};
  const auto doc = json::parse(*payload);
  const json::Value* extensions = doc && doc->is_object() ? doc->find("extensions") : nullptr;
  const json::Value* data = extensions && extensions->is_object() ? extensions->find("tavelo_restaurant") : nullptr;
  const json::Value* order = data && data->is_object() ? data->find("order_local_id") : nullptr;
  if (!order || !order->is_string() || order->as_string().empty()) return std::optional<std::string>{};
  return std::optional<std::string>(order->as_string());
}

RestResult<Decimal> standing_paid(Connection& conn, const engine::model::OrderState& order) {
  if (const auto progress = TRY(load_bill(conn, order.local_id)))
    return at_least_zero(pos_core::money::or_zero(progress->paid_amount));
  return standing_invoiced(conn, order);
}

}  // namespace restaurant_core::store
