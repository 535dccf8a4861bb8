// The "Customer" document queued when a customer is made at the till, and
// the "Customer Payment" document of money received on account, with the
// payment's outbox label.
//
// "Customer": local_id, customer_name, mobile_no, email_id, tax_id,
// customer_group and territory (always null), location (only when there is
// one) and credit_facility (only with a manager's approval: approved_by,
// approved_at, and from the terms credit_limit as money text and
// credit_days as an integer, each only when given). Terms without an
// approval are never written.
//
// "Customer Payment": the receipt's amount as money text at its own
// precision, received_at in whole seconds ending "Z", either
// customer_local_id (a customer the server has not named yet) or customer,
// and invoices with advance_confirmed only for a payment allocated to bills.
//
// Pure functions of the records handed in; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pos_core/base/currency.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/account_receipt.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/service/approvals.hpp"

namespace pos_core::service::payload {

// Credit terms as the document carries them: the limit already written as
// money text by the caller.
struct CreditTermsText {
  std::optional<std::string> credit_limit;
  std::optional<std::uint32_t> credit_days;
};

json::Value customer_payload(const repo::customer::CustomerRow& customer,
                             const std::optional<approvals::Approval>& approval,
                             const std::optional<CreditTermsText>& terms);

// "Customer · <name>".
std::string customer_label(std::string_view customer_name);

// What the payment service adds to the stored receipt.
struct PaymentContext {
  std::string pos_profile;
  std::string company;
  std::string currency;
  std::string business_date;  // "YYYY-MM-DD" in the site's zone
  std::string cashier;
  std::optional<std::string> customer;           // the server's name
  std::optional<std::string> customer_local_id;  // when the server has none yet
  bool advance_confirmed = false;
};

json::Value customer_payment_payload(const repo::account_receipt::ReceiptRow& receipt, const PaymentContext& context);

// "Payment <amount for display> · <customer name>".
std::string customer_payment_label(const repo::account_receipt::ReceiptRow& receipt,
                                   const types::CurrencyView& currency);

}  // namespace pos_core::service::payload
