/*
 * Builds the JSON documents that describe a customer and a customer's payment, plus a short label
 * for each. The builders only read the rows and context passed in. Some missing values are written
 * as null and others leave their member out, so which of the two a field uses is part of the
 * document's shape.
 */
#include "pos_core/service/payload/customer.hpp"

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/service/payload/shift.hpp"

namespace pos_core::service::payload {

namespace {

// Keeps the member in the document with a null value when the text is missing.
json::Value opt_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

// Uses the precision stored on the receipt itself: 1250 minor units at precision 2 are 12.50.
Decimal amount_of(const repo::account_receipt::ReceiptRow& receipt) {
  return Decimal::from_minor(receipt.amount_minor, receipt.currency_precision);
}

}  // namespace

json::Value customer_payload(const repo::customer::CustomerRow& customer,
                             const std::optional<approvals::Approval>& approval,
                             const std::optional<CreditTermsText>& terms) {
  json::Value doc = json::Value::object();
  doc.push_member("local_id", json::Value(customer.local_id));
  doc.push_member("customer_name", json::Value(customer.customer_name));
  doc.push_member("mobile_no", opt_text(customer.mobile_no));
  doc.push_member("email_id", opt_text(customer.email_id));
  doc.push_member("tax_id", opt_text(customer.tax_id));
  doc.push_member("customer_group", json::Value());
  doc.push_member("territory", json::Value());
  // Unlike the contact fields above, a missing location leaves the member out instead of writing
  // null.
  if (customer.location) doc.push_member("location", json::Value(*customer.location));
  // The approval decides whether there is a credit_facility at all; terms given without one are
  // ignored. With an approval, limit and days are each added only if set.
  if (approval) {
    json::Value facility = json::Value::object();
    facility.push_member("approved_by", json::Value(approval->approver));
    facility.push_member("approved_at", json::Value(approval->at));
    if (terms && terms->credit_limit) facility.push_member("credit_limit", json::Value(*terms->credit_limit));
    if (terms && terms->credit_days) facility.push_member("credit_days", json::Value(*terms->credit_days));
    doc.push_member("credit_facility", std::move(facility));
  }
  return doc;
}

std::string customer_label(std::string_view customer_name) { return fmt::format("Customer \u00b7 {}", customer_name); }

// Members are pushed in a fixed order, and receipt values are combined with the context the caller
// resolved.
json::Value customer_payment_payload(const repo::account_receipt::ReceiptRow& receipt, const PaymentContext& context) {
  json::Value doc = json::Value::object();
  doc.push_member("local_id", json::Value(receipt.local_id));
  doc.push_member("pos_profile", json::Value(context.pos_profile));
  doc.push_member("company", json::Value(context.company));
  doc.push_member("shift_local_id", json::Value(receipt.shift_local_id));
  doc.push_member("business_date", json::Value(context.business_date));
  doc.push_member("cashier", json::Value(context.cashier));
  doc.push_member("mode_of_payment", json::Value(receipt.mode_of_payment));
  // Formatted at the receipt's precision, matching the one used to turn minor units into a
  // decimal.
  doc.push_member("amount", json::Value(money::fmt(amount_of(receipt), receipt.currency_precision)));
  doc.push_member("currency", json::Value(context.currency));
  doc.push_member("reference", opt_text(receipt.reference));
  doc.push_member("note", opt_text(receipt.note));
  doc.push_member("received_at", json::Value(utc_seconds(receipt.created_at)));
  // Exactly one of the two customer members is written. The local id wins when present; otherwise
  // customer is written, as null if the context has none.
  if (context.customer_local_id) {
    doc.push_member("customer_local_id", json::Value(*context.customer_local_id));
  } else {
    doc.push_member("customer", opt_text(context.customer));
  }
  // The ticked bills and advance_confirmed go together. Without ticked bills both are left out,
  // whatever the context says about the advance.
  if (!receipt.invoices.empty()) {
    json::Value bills = json::Value::array();
    for (const auto& name : receipt.invoices) bills.push(json::Value(name));
    doc.push_member("invoices", std::move(bills));
    doc.push_member("advance_confirmed", json::Value(context.advance_confirmed));
  }
  return doc;
}

// The currency view passed in affects only how the amount is displayed; the amount still follows
// the receipt's own precision.
std::string customer_payment_label(const repo::account_receipt::ReceiptRow& receipt,
                                   const types::CurrencyView& currency) {
  return fmt::format("Payment {} \u00b7 {}", money::format_money(amount_of(receipt), currency),
                     receipt.customer_name);
}

}  // namespace pos_core::service::payload
