#include "restaurant_core/service/orders/refund.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service::refunds {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;

namespace {

const std::string* text_member(const json::Value& row, std::string_view key) {
  const json::Value* v = row.is_object() ? row.find(key) : nullptr;
  return v && v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace

std::vector<TakenRow> RefundPlan::rows() const {
  std::vector<TakenRow> out = held;
  for (const Receipt& r : receipts) out.insert(out.end(), r.rows.begin(), r.rows.end());
  return out;
}

RestResult<RefundPlan> refund_plan(Connection& conn, std::string_view order_local_id, std::uint32_t places) {
  RefundPlan plan;
  const auto profile = TRY(pos_core::repo::profile::load(conn));
  const auto is_cash = [&](std::string_view mode) {
    if (!profile) return false;
    const auto* method = profile->payment_method(mode);
    return method && method->type == "Cash";
  };

  if (const auto progress = TRY(store::load_bill(conn, order_local_id))) {
    for (const json::Value& row : progress->payments) {
      const std::string* mode = text_member(row, "mode_of_payment");
      const std::string* amount = text_member(row, "amount");
      if (!mode || !amount) continue;
      auto value = Decimal::from_text(*amount);
      if (!value || !value->is_positive()) continue;
      const std::string* reference = text_member(row, "reference");
      plan.held.push_back({*mode, pos_core::money::fmt(*value, places),
                           reference ? std::optional<std::string>(*reference) : std::nullopt, is_cash(*mode),
                           std::nullopt, std::nullopt});
      plan.total += *value;
    }
  }

  auto st = TRY(conn.prepare(
      "SELECT l.invoice_local_id, si.offline_number, si.on_account_minor, si.currency_precision, "
      "EXISTS (SELECT 1 FROM sales_invoice r WHERE r.is_return = 1 AND r.sync_state <> 'refused' AND "
      "r.return_against_local_id = l.invoice_local_id) "
      "FROM rest_invoice_lines l JOIN sales_invoice si ON si.local_id = l.invoice_local_id "
      "WHERE l.order_local_id = ?1 AND si.is_return = 0 AND si.sync_state <> 'refused' "
      "ORDER BY l.created_at, l.invoice_local_id"));
  TRY(st.bind(1, order_local_id));
  std::vector<std::string> here;
  while (TRY(st.step())) {
    here.push_back(st.text(0));
    if (st.int64(4) != 0) continue;
    const auto precision = static_cast<std::uint32_t>(st.int64(3));
    Receipt receipt{st.text(0), st.text(1), Decimal::from_minor(st.int64(2), precision), {}};
    plan.receipts.push_back(std::move(receipt));
  }
  for (Receipt& receipt : plan.receipts) {
    auto rows = TRY(conn.prepare(
        "SELECT p.mode_of_payment, p.payment_type, p.amount_minor, p.reference, si.currency_precision "
        "FROM sales_invoice_payment p JOIN sales_invoice si ON si.local_id = p.invoice_local_id "
        "WHERE p.invoice_local_id = ?1 ORDER BY p.idx"));
    TRY(rows.bind(1, receipt.local_id));
    while (TRY(rows.step())) {
      const Decimal amount = Decimal::from_minor(rows.int64(2), static_cast<std::uint32_t>(rows.int64(4)));
      if (!amount.is_positive()) continue;
      std::optional<std::string> reference;
      if (!rows.is_null(3)) reference = rows.text(3);
      receipt.rows.push_back({rows.text(0), pos_core::money::fmt(amount, places), std::move(reference),
                              rows.text(1) == "Cash", receipt.local_id, receipt.receipt_no});
      plan.total += amount;
    }
  }

  // Receipts of the order that another till made.
  if (const auto order = TRY(store::load_order(conn, order_local_id))) {
    for (const std::string& invoice : order->state.settled_invoices) {
      if (std::find(here.begin(), here.end(), invoice) != here.end()) continue;
      const auto local = TRY(conn.query_text(
          "SELECT local_id FROM sales_invoice WHERE local_id = ?1 OR erp_name = ?1 LIMIT 1", invoice));
      if (!local) ++plan.elsewhere;
    }
  }
  return plan;
}

std::string taken_text(const RefundPlan& plan, std::uint32_t places) {
  std::string out = pos_core::money::fmt(plan.total, places);
  std::string rows;
  for (const TakenRow& row : plan.rows()) {
    if (!rows.empty()) rows += ", ";
    rows += row.mode + " " + row.amount;
    if (row.reference) rows += " ref " + *row.reference;
  }
  if (!rows.empty()) out += " (" + rows + ")";
  return out;
}

}  // namespace restaurant_core::service::refunds
