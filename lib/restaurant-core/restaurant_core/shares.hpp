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

struct ShareError {
  int code = 0;
  std::string message;
  bool operator==(const ShareError&) const = default;
};

std::expected<std::vector<pos_core::Decimal>, ShareError> share_quantities(const pos_core::Decimal& qty,
                                                                           std::uint32_t n, std::uint32_t decimals,
                                                                           bool whole_only,
                                                                           std::optional<std::string_view> unit);

}  // namespace restaurant_core::shares
