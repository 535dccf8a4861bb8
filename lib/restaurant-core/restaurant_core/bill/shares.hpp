// Dividing an order line's quantity into the shares of a split bill.
//
// `share_quantities` splits a quantity into n shares (2 to 20), in share
// order. A whole-number unit needs the quantity to divide evenly; any other
// unit takes shares truncated at the quantity precision, the last share
// taking the remainder (so the shares add up to the quantity and the last is
// never smaller than the others). A refusal is a ShareError with a code (0:
// the whole-number rule, 1: the quantity, 2: the number of shares) and the
// sentence the caller shows.
//
// `price_shares` divides the line's amount (quantity x rate at the money
// precision) over the shares, half to even, the last share taking the
// remainder, and finds for each share a rate (`rate_for_amount`) whose
// product with the share's quantity comes out at exactly the share's amount;
// a share without such a rate borrows up to 20 units of money from a partner
// share. The amounts always add up to the line's amount.
//
// `round` rounds half to even at n places, never gives a negative zero and
// always carries exactly n places; `plain` writes a decimal without trailing
// zeros ("-0" as "0"). Every amount a bill rounds and every quantity it shows
// goes through them.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"

namespace restaurant_core::shares {

inline constexpr std::uint32_t kMaxShares = 20;

pos_core::Decimal round(const pos_core::Decimal& value, std::uint32_t places);
std::string plain(const pos_core::Decimal& value);

struct ShareError {
  int code = 0;
  std::string message;
  bool operator==(const ShareError&) const = default;
};

std::expected<std::vector<pos_core::Decimal>, ShareError> share_quantities(const pos_core::Decimal& qty,
                                                                           std::uint32_t n, std::uint32_t decimals,
                                                                           bool whole_only,
                                                                           std::optional<std::string_view> unit);

struct PricedShare {
  pos_core::Decimal qty;
  pos_core::Decimal rate;
  pos_core::Decimal amount;
  bool operator==(const PricedShare&) const = default;
};

// The shares' quantities must be at least one.
std::expected<std::vector<PricedShare>, ShareError> price_shares(const pos_core::Decimal& qty,
                                                                 const pos_core::Decimal& rate,
                                                                 const std::vector<pos_core::Decimal>& share_qtys,
                                                                 std::uint32_t money_precision,
                                                                 std::uint32_t rate_precision);

// The same for a line whose amount is given: `total`, already rounded at the
// money precision (a line whose divided modifiers were folded into it
// keeps the amount of the line and its modifiers).
std::expected<std::vector<PricedShare>, ShareError> price_amount(const pos_core::Decimal& qty,
                                                                 const pos_core::Decimal& total,
                                                                 const std::vector<pos_core::Decimal>& share_qtys,
                                                                 std::uint32_t money_precision,
                                                                 std::uint32_t rate_precision);

std::optional<pos_core::Decimal> rate_for_amount(const pos_core::Decimal& amount, const pos_core::Decimal& qty,
                                                 std::uint32_t money_precision, std::uint32_t rate_precision);

}  // namespace restaurant_core::shares
