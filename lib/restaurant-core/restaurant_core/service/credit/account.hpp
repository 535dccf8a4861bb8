// The House Account screen of one customer.
//
// `local_standing`: what a customer the server does not know yet owes at
// this till (its unsynced sales on account less the returns and the cash
// receipts not yet handed on); none for a customer with a server name or
// none at all.
//
// `credit_account`: the gate (credit_profile), the customer's standing
// (app::credit_status; for a customer without any balance the local
// standing takes its place, "unknown" then false), the open bills
// (app::open_bills with `limit`, 200 when none, held to 1..1000) and
// whether the server settles the bills a payment names (feature
// "credit_settle_invoices"), as {"credit", "bills", "settleTicks"}.
//
// Thread safety: as the restaurant service (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service {

class Restaurant;

inline constexpr std::uint32_t kAccountBills = 200;

RestResult<std::optional<std::int64_t>> local_standing(const Restaurant& r, std::string_view customer_key);

// What `credit_account` answers.
pos_core::json::schema::Schema credit_account_schema();

RestResult<pos_core::json::Value> credit_account(const Restaurant& r, std::string_view customer_key,
                                                 std::optional<std::uint32_t> limit);

}  // namespace restaurant_core::service
