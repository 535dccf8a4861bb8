// The number rules every amount of the till follows.
//
// Amounts are computed as Decimal, rounded only with money::round (half to
// even) at the points each calculation names, stored as signed 64-bit minor
// units beside the currency precision (to_minor), and shown either as money
// text (fmt: exactly `dp` decimals, no negative zero), as plain decimal text
// (fmt_plain: trailing zeros removed, zero as "0"; used for quantities, rates
// and percentages) or as display text shaped by a currency (format_money).
// parse and parse_money read numbers a user typed, with messages that name
// the field.
//
// What callers may rely on: no function here returns or writes a negative
// zero; round, fmt, fmt_minor, fmt_plain and format_money never fail; parse
// and parse_money fail only with the Validation messages
//   "<label>: invalid number"
//   "<label>: invalid number \"<trimmed text>\""
//   "<label>: more than <dp> decimals"
//   "<label>: more than the till takes (at most <max_amount_text>)"
// and to_minor only with Validation "amount out of range".
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pos_core/base/currency.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::money {

// `value` rounded to `dp` places, midpoint to the even digit (2.345 -> 2.34,
// 2.355 -> 2.36); a value with `dp` places or fewer is unchanged. A zero
// result is a positive zero.
Decimal round(const Decimal& value, std::uint32_t dp);

// round(value, dp) written with exactly `dp` decimals in plain text form:
// 2.5 at 2 is "2.50", -0.004 at 2 is "0.00", 9876.5 at 0 is "9876".
std::string fmt(const Decimal& value, std::uint32_t dp);

// fmt of minor / 10^dp: -1250 at 2 is "-12.50". Callers pass a currency
// precision (0 to 6); a `dp` above 28 still gives the exact text.
std::string fmt_minor(std::int64_t minor, std::uint32_t dp);

// The value normalised in plain text form: 15.00 -> "15", 2.50 -> "2.5",
// any zero -> "0".
std::string fmt_plain(const Decimal& value);

// round(value, dp) at exactly `dp` places as a signed 64-bit coefficient;
// Validation "amount out of range" when it does not fit.
Result<std::int64_t> to_minor(const Decimal& value, std::uint32_t dp);

// Reads a decimal the till stored itself (a figure kept as text); text that
// does not read as one counts as zero.
Decimal or_zero(std::string_view text);

// Reads a number a user typed: trimmed of white space, then an optional sign
// first and only digits and "." after it; returned with the scale as written
// ("1.500" has scale 3). `label` names the field in the message.
Result<Decimal> parse(std::string_view text, std::string_view label);

// parse, then refuses a value with more than `dp` significant decimals
// ("12.500" passes at 2 and is returned as 12.500; "0.125" fails), then one
// beyond the bound below (`check_bound`).
Result<Decimal> parse_money(std::string_view text, std::string_view label, std::uint32_t dp);

// The largest amount, in minor units of the currency, that the till takes
// from anyone: a bill, a payment, a count, an expense, an opening float.
// Set in minor units, so that no real bill in any currency is refused (a
// dinner in a currency of low unit value runs to many millions of units)
// while thousands of such amounts still add up inside the signed 64-bit
// minor units every store keeps (9.2 x 10^18).
inline constexpr std::int64_t kMaxMinor = 1'000'000'000'000'000;
// The bound in units of a currency of `dp` decimals: kMaxMinor / 10^dp
// (10000000000000.00 at 2 decimals, 1000000000000000 at none).
Decimal max_amount(std::uint32_t dp);
// The bound written with `dp` decimals ("10000000000000.00").
std::string max_amount_text(std::uint32_t dp);
// Validation "<label>: more than the till takes (at most <max_amount_text>)"
// when the value, either sign, is beyond max_amount(dp).
Result<void> check_bound(const Decimal& value, std::string_view label, std::uint32_t dp);

// The amount for display: fmt at the currency precision, grouped and marked
// by the currency's number format, with the symbol (or code) on its side.
std::string format_money(const Decimal& amount, const types::CurrencyView& currency);

}  // namespace pos_core::money
