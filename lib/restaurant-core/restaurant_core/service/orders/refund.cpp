#include "restaurant_core/service/orders/refund.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/receipts.hpp"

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

  // The order's receipts on this till that are not returned whole yet.
  const auto order = TRY(store::load_order(conn, order_local_id));
  static const std::vector<std::string> kNone;
  const store::OrderReceipts receipts =
      TRY(store::order_receipts(conn, order_local_id, order ? order->state.settled_invoices : kNone));
  plan.elsewhere = receipts.elsewhere;
  for (const store::OrderReceipt& r : receipts.here)
    if (r.left_to_return) plan.receipts.push_back(Receipt{r.local_id, r.receipt_no, r.on_account, {}});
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
