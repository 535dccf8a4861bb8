// The outlet hub's order ownership rules: what another device may do to an
// order that a paired till or waiter device opened.
//
// - The owner rule (`offline_owner`): while the till ("restaurant_pos") that
//   opened an order has not been seen for 120 s, a change made for another
//   device that alters what the order charges (`changes_charges`) is
//   refused. Waiter devices, kitchen displays and unconfirmed devices never
//   own orders; a device may always change its own orders (equal device ids,
//   byte for byte).
// - The hold rule (`check_hold`): billing, closing or voiding the whole order
//   (`hold_bill::bills_or_closes`) waits while `hold_bill::hold_of` finds the
//   order held, unless `HoldState::granted` has a manager's override for the
//   order and the billing device (the given device, else this till's own
//   registered id, else an empty id).
// - `check_event` applies both to one order event: the owner rule to every
//   order it touches (`orders_of`: "local_id", then "merge_into", each
//   trimmed when not blank) when it changes charges, then the hold rule to
//   its "local_id" when it bills or closes.
//
// A refusal is a text (the change does not happen); a failure (a database or
// lookup error) is the RestError. `Verdict` is none when accepted.
//
// Free functions over the caller's connection (inside one database step);
// they read the hold state's maps one lookup at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/bill/hold_bill.hpp"

namespace restaurant_core::service::owners {

// None: accepted; a text: refused with it.
using Verdict = std::optional<std::string>;

bool changes_charges(std::string_view operation, const pos_core::json::Value& payload);
std::vector<std::string> orders_of(const pos_core::json::Value& payload);

// The refusal of a change to an order whose owning till is cut off.
std::string owner_refusal(std::string_view owner_name);
// The refusal of billing a held order.
std::string hold_refusal(const hold_bill::Held& held);

RestResult<std::optional<std::string>> offline_owner(pos_core::db::Connection& conn, std::string_view order_local_id,
                                                     const std::optional<std::string>& device,
                                                     pos_core::clock::Instant now);
RestResult<Verdict> check_hold(pos_core::db::Connection& conn, std::string_view order_local_id,
                               const std::optional<std::string>& device, pos_core::clock::Instant now,
                               hold_bill::HoldState& state);
RestResult<Verdict> check_event(pos_core::db::Connection& conn, std::string_view operation,
                                const pos_core::json::Value& payload, const std::optional<std::string>& device,
                                pos_core::clock::Instant now, hold_bill::HoldState& state);

}  // namespace restaurant_core::service::owners
