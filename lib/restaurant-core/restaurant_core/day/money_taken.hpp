// The money a report counts beside its invoices' own totals, each figure
// read and summed here so that the day report (X and Z), the sales reports
// and the screens that show them count it alike:
//
// - `on_account`: the part of an invoice put on a House Account, signed as
//   money taken: a sale's adds, a return's credit back to the account takes
//   off. The payments by mode and this one line add up to the net total
//   (sales and returns), as a bill's payments and its House Account part add
//   up to the bill. `on_account_bill`: whether the invoice counts as one bill
//   put on account: a sale with a part there. A return credited back to the
//   account is no such bill (its credit is in the line's money given back).
// - `bill_refunds`: the shares of voided bills given back before any
//   invoice held them (the "bill_payments_refunded" audit rows) in a window
//   of UTC time stamps: each with its time stamp, the member who gave it
//   back (the actor of the void), the money given back mode by mode (the
//   payment rows with a mode; House Account rows carry no money) and its
//   sum. Such money was taken and given back: it is in no sale, and the
//   takings by mode net it out.
// - `given_back`: what a payment row of an invoice gave back to the guest
//   (positive): a return's row; a sale's gives nothing back. With the
//   refunds of voided bills it is what went back in a mode; the payment rows
//   themselves (returns' negative) are what the mode kept.
// - `credited_back`: what a return credited back to a House Account
//   (positive; a sale's part on account gives nothing back). Counted among
//   the refunds by mode under `kAccountMode`, so that a return's refund and
//   its credit to the account together are the whole return.
//
// Plain values and reads over the caller's connection (no transaction of
// their own); one thread at a time. Database failures are Internal
// "database error: " + the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::money_taken {

// The House Account part of an invoice as money taken: `minor` units at
// `precision` of a sale, the negative of a return's.
pos_core::Decimal on_account(bool is_return, std::int64_t minor, std::uint32_t precision);
// Whether an invoice with `minor` units on account counts as a bill put on
// account.
bool on_account_bill(bool is_return, std::int64_t minor);

struct BillRefund {
  std::string at;                    // the audit row's UTC time stamp, as stored
  std::optional<std::string> actor;  // who voided the bill and gave the money back
  std::vector<std::pair<std::string, pos_core::Decimal>> by_mode;  // in row order, modes merged
  pos_core::Decimal total;                                          // the sum of by_mode
};

// The refunds of voided bills stamped from `from` (inclusive) up to `to`
// (inclusive; none: no end), oldest first. A row whose detail names no
// payment with a mode gives back no money and is left out.
RestResult<std::vector<BillRefund>> bill_refunds(pos_core::db::Connection& conn, std::string_view from,
                                                 const std::optional<std::string>& to);
// The same in the half-open window [from, before), for reports that place
// each row by its own business date.
RestResult<std::vector<BillRefund>> bill_refunds_before(pos_core::db::Connection& conn, std::string_view from,
                                                        std::string_view before);

// Adds the payment rows of a bill's progress ({"mode_of_payment", "amount",
// ...}; House Account rows have neither) to `by_mode` (modes merged, in row
// order) and to `total`; whether any row had a mode and an amount.
bool add_progress_rows(const pos_core::json::Value* rows,
                       std::vector<std::pair<std::string, pos_core::Decimal>>& by_mode, pos_core::Decimal& total);

// What a payment row of `amount` (a return's are negative) gave back.
pos_core::Decimal given_back(const pos_core::Decimal& amount, bool is_return);

// The mode a refund credited to a House Account is counted under.
inline constexpr std::string_view kAccountMode = "House Account";
// What an invoice with `minor` units on account at `precision` credited back.
pos_core::Decimal credited_back(bool is_return, std::int64_t minor, std::uint32_t precision);

}  // namespace restaurant_core::money_taken
