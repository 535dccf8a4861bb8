/*
 * Works out what money comes back when a whole order is voided. The plan takes the shares held on
 * the order's bill first, then prices each receipt on this till that still has something to
 * return, splitting its value between the customer's account and the payment modes. Amounts stay
 * Decimal while they are being split and become text only when a row is finished. The finished
 * rows can then be flattened, put in the form a void is compared by, or written out as one line of
 * text.
 */
#include "restaurant_core/service/orders/refund.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/returns.hpp"
#include "pos_core/service/returns/plan.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/hub/paired.hpp"
#include "restaurant_core/orders/void_refunds.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/receipts.hpp"

namespace restaurant_core::service::refunds {

namespace returns = pos_core::service::returns;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::repo::profile::Profile;

namespace {

// The mode a receipt's return gives back in when it has no payment row of
// its own: the sale's first mode, else the outlet's first "Cash" method,
// else its first method.
std::optional<std::string> fallback_mode(const Profile& profile, const pos_core::repo::invoice::LeftOfSale& left) {
  if (!left.payments.empty()) return left.payments.front().mode;
  const auto& methods = profile.bootstrap.payment_methods;
  for (const auto& m : methods)
    if (m.type == "Cash") return m.mode_of_payment;
  if (!methods.empty()) return methods.front().mode_of_payment;
  return std::nullopt;
}

// What the return of everything left of one receipt gives back, row by row.
RestResult<void> price_receipt(Connection& conn, const Profile& profile, Receipt& receipt, const ServerCopies& copies,
                               std::uint32_t places) {
  // The receipt arrives with only its local id and number set. Value, credit and rows are filled
  // in below, so an early return leaves the later ones at their defaults.
  const auto header = TRY(pos_core::repo::invoice::load_header(conn, receipt.local_id));
  if (!header) return error::fail(RestError(ErrorCode::NotFound, "Invoice not found"));
  std::optional<pos_core::erp::wire::ServerInvoice> copy;
  // A lookup needs both a callable and a server name, since calling an empty std::function throws.
  // Without a copy, the source is resolved and the return planned from what this till holds.
  if (copies && header->erp_name) copy = copies(*header->erp_name);

  const returns::ResolvedSource source = TRY(returns::resolve_local(conn, receipt.local_id, copy));
  returns::ReturnInput input;
  input.source_local_id = receipt.local_id;
  input.source_server_name = source.server_name;
  for (const returns::SourceLine& line : source.lines)
    if (line.returnable().is_positive())
      input.lines.push_back({line.line_no, pos_core::money::fmt_plain(line.returnable())});
  // Nothing returnable is a success, not an error: the receipt keeps its default value and no
  // rows, and the caller still adds it to the plan.
  if (input.lines.empty()) return {};
  const returns::ReturnPlan plan = TRY(returns::plan_return(conn, profile, input, copy, true));
  // The return's total is negated to give a positive value to hand back, so a total of -45.50
  // becomes 45.50.
  receipt.value = pos_core::money::round(-plan.pricing.totals.rounded_total, places);

  // What is still on the customer's account goes back to it, as the
  // return's own credit split allows it.
  const std::uint32_t p = header->currency_precision;
  // Minor units are converted with the receipt's own precision, not with places. With 80.00 on
  // account and 30.00 already credited, 50.00 is left: a return worth 20.00 credits 20.00, while
  // one worth 70.00 credits 50.00 and leaves 20.00 for the modes.
  if (plan.source.on_account_minor) {
    const Decimal left = Decimal::from_minor(*plan.source.on_account_minor - plan.source.credited_minor, p);
    if (left.is_positive()) receipt.credit = std::min(left, receipt.value);
  }
  if (receipt.credit.is_positive())
    receipt.rows.push_back({std::string(kAccountMode), pos_core::money::fmt(receipt.credit, places), std::nullopt,
                            false, receipt.local_id, receipt.receipt_no, true,
                            header->customer_name.empty() ? std::nullopt
                                                          : std::optional<std::string>(header->customer_name)});

  const auto left = TRY(pos_core::repo::invoice::left_of_sale(conn, receipt.local_id));
  if (!left) return {};
  // Say 70.00 is left after the credit, with 50.00 still refundable on Card and 10.00 on Cash.
  // Card takes 50.00, Cash takes 10.00, and the 10.00 still over is added to Cash, which ends at
  // 20.00.
  Decimal rest = receipt.value - receipt.credit;
  std::vector<std::pair<TakenRow, Decimal>> modes;
  for (const auto& pay : left->payments) {
    if (!rest.is_positive()) break;
    if (!pay.left.is_positive()) continue;
    const Decimal back = std::min(pay.left, rest);
    modes.push_back({TakenRow{pay.mode, {}, pay.reference, pay.type == "Cash", receipt.local_id, receipt.receipt_no,
                              false, std::nullopt},
                     back});
    rest -= back;
  }
  if (rest.is_positive()) {
    // The remainder goes to the last mode that got a share, which need not be the last payment, as
    // payments with nothing left were skipped. If none got a share, a fallback mode takes it all;
    // with no mode to be found, no row is added for it.
    if (!modes.empty()) {
      modes.back().second += rest;
    } else if (auto mode = fallback_mode(profile, *left)) {
      modes.push_back(
          {TakenRow{*mode, {}, std::nullopt, profile.is_cash(*mode), receipt.local_id, receipt.receipt_no, false,
                    std::nullopt},
           rest});
    }
  }
  // Amounts are formatted only now because the last one may have grown by the remainder.
  for (auto& [row, amount] : modes) {
    row.amount = pos_core::money::fmt(amount, places);
    receipt.rows.push_back(std::move(row));
  }
  return {};
}

// The names of the tills whose copies of `invoices` this hub keeps (a
// paired till's receipt relayed through it), distinct and in order.
RestResult<std::vector<std::string>> tills_of(Connection& conn, const std::vector<std::string>& invoices) {
  std::vector<std::string> out;
  for (const std::string& invoice : invoices) {
    // An invoice may be listed by its local id or its server name, so both columns are tried.
    const auto device = TRY(conn.query_text(
        "SELECT device_id FROM branch_invoice WHERE local_id = ?1 OR erp_name = ?1 LIMIT 1", invoice));
    if (!device) continue;
    const auto name = TRY(paired::known_name(conn, *device));
    // The linear search drops repeats while keeping the order of first appearance, which a set
    // would lose.
    if (name && std::find(out.begin(), out.end(), *name) == out.end()) out.push_back(*name);
  }
  return out;
}

}  // namespace

std::vector<TakenRow> RefundPlan::rows() const {
  std::vector<TakenRow> out = held;
  for (const Receipt& r : receipts) out.insert(out.end(), r.rows.begin(), r.rows.end());
  return out;
}

// Any error while reading or pricing fails the whole plan, so a caller never gets a partial one.
RestResult<RefundPlan> refund_plan(Connection& conn, std::string_view order_local_id, std::uint32_t places,
                                   const ServerCopies& copies) {
  RefundPlan plan;
  const auto profile = TRY(pos_core::repo::profile::load(conn));
  // Held rows can be listed without a profile; they are then marked as not cash.
  const auto is_cash = [&](std::string_view mode) { return profile && profile->is_cash(mode); };

  if (const auto progress = TRY(store::standing_bill(conn, order_local_id))) {
    for (orders::void_refunds::HeldRow& row : orders::void_refunds::held_rows(*progress)) {
      // Must be worked out before the next statement moves the mode out of the row.
      const bool cash = is_cash(row.mode);
      plan.held.push_back({std::move(row.mode), pos_core::money::fmt(row.amount, places), std::move(row.reference),
                           cash, std::nullopt, std::nullopt, false, std::nullopt});
      plan.total += row.amount;
    }
  }

  // The order's receipts on this till that are not returned whole yet.
  const auto order = TRY(store::load_order(conn, order_local_id));
  // Stands in for the invoice list when the order is not found, and is static so that no list is
  // built per call.
  static const std::vector<std::string> kNone;
  const store::OrderReceipts receipts =
      TRY(store::order_receipts(conn, order_local_id, order ? order->state.settled_invoices : kNone));
  plan.elsewhere = receipts.elsewhere;
  if (plan.elsewhere > 0 && order) plan.elsewhere_tills = TRY(tills_of(conn, order->state.settled_invoices));
  for (const store::OrderReceipt& r : receipts.here) {
    if (!r.left_to_return) continue;
    // A profile is required only once there is a receipt to price, so an order with held shares
    // alone still gets its plan.
    if (!profile) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
    Receipt receipt{r.local_id, r.receipt_no, {}, {}, {}};
    TRY(price_receipt(conn, *profile, receipt, copies, places));
    plan.total += receipt.value;
    plan.receipts.push_back(std::move(receipt));
  }
  return plan;
}

std::vector<engine::validate::ShownRefund> shown_of(const std::vector<TakenRow>& rows) {
  std::vector<engine::validate::ShownRefund> out;
  for (const TakenRow& row : rows) {
    // A text that does not parse gives a default Decimal instead of dropping the row, so the
    // result matches the input row for row.
    auto amount = Decimal::from_text(row.amount);
    out.push_back({row.mode, amount ? *amount : Decimal(), row.receipt_no, row.on_account});
  }
  return out;
}

// Two rows read as "30.00 (Cash 10.00, Card 20.00 ref A1)"; with no rows, the total stands alone
// without brackets.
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
