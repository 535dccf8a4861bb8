// Finding customers for the House Account screens.
//
// `search_listed`: customers that are not disabled and not the outlet's
// walk-in customer (by server name; rows without one stay), by `mode`:
// kCreditCustomers those with a House Account, kCandidates those the
// server knows without one, any other value all. A non-empty `text`
// (already trimmed and lower-cased by the caller) must occur in the
// lower-cased name, the mobile number, or the lower-cased tax id or server
// name; "%", "_" and "\" in it match themselves. Names starting with the
// text come first, then the others, each by name; at most kListedCustomers.
// Each view carries the cached overdue amount (at `precision`) and oldest
// unpaid date when the till has them.
//
// Runs on the caller's connection and writes nothing; database failures
// are Internal "database error: ". Thread safety: as the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/types/views.hpp"

namespace restaurant_core::credit {

inline constexpr int kCreditCustomers = 1;
inline constexpr int kCandidates = 2;
inline constexpr std::int64_t kListedCustomers = 50;

pos_core::Result<std::vector<pos_core::types::CustomerView>> search_listed(
    pos_core::db::Connection& conn, std::string_view text, std::optional<std::string_view> walk_in, int mode,
    std::uint32_t precision);

}  // namespace restaurant_core::credit
