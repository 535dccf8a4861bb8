// The payments of a sale: which part of each tender is applied, and the change.
//
// apply_payments() checks the tenders a cashier entered against the amount
// payable. Non-cash tenders are used first, in the order entered, each up to
// what is still due; cash tenders then cover the rest, and only cash gives
// change. Tenders of zero take no part in the result. Several tenders of one
// mode are several payments when their references differ (two card slips);
// one mode with the same reference (or none) twice is refused.
//
// What callers may rely on: the only failures are Validation errors with the
// texts below, checked in this order, and nothing is changed on failure:
//   "payable must not be negative for a sale"
//   "<mode>: amount must not be negative"
//   "<mode> entered twice"            (exact mode text and the same reference,
//                                      or none on both; zero tenders count)
//   "amount out of range"             (the tenders add up beyond the decimal range)
//   "Payment is short by <amount>"    (money::format_money in the currency)
//   "Change can only be given when paying with cash"
//   "Non-cash payments cannot exceed the amount due"
// Pure function; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos_core/base/currency.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::domain {

// One payment the cashier entered.
struct Tender {
  std::string mode;  // the mode of payment's name
  Decimal amount;
  bool cash = false;  // the mode of payment is cash
  std::optional<std::string> reference{};  // a slip or transfer number typed with it

  bool operator==(const Tender&) const = default;
};

// One payment as it takes part in the sale.
struct AppliedPayment {
  std::string mode;
  Decimal amount;  // the part applied to the sale
  Decimal tendered;  // what was handed over: the tender's amount
  std::optional<std::string> reference{};  // the tender's

  bool operator==(const AppliedPayment&) const = default;
};

struct AppliedPayments {
  // One per tender with a non-zero amount, in the order entered.
  std::vector<AppliedPayment> payments;
  // What the tenders exceed the payable by; zero when they match exactly.
  Decimal change;

  bool operator==(const AppliedPayments&) const = default;
};

// `currency` words a shortfall.
Result<AppliedPayments> apply_payments(const Decimal& payable, std::span<const Tender> tenders,
                                       const types::CurrencyView& currency);

}  // namespace pos_core::domain
