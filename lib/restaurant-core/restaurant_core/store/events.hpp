// The outbox events of orders, as the order paths ask about them.
//
// - `pending_event`: the id of the order's newest "Tavelo Order" event when
//   it is not done (pending, leased, retry or blocked); none when it is done
//   or the order has none.
// - `unsent_events`: how many of the order's "Tavelo Order" events are
//   pending, leased or retry (blocked ones are not counted).
// - `invoice_in_flight`: a "Sales Invoice" of the order (by its payload's
//   $.extensions.tavelo_restaurant.order_local_id) is not done, or is done
//   without a server name yet, and was not given back in full (a sale the
//   outlet hub refused and this till returned pays nothing on its way).
// - `retry_set`: what a user's retry of the refused event must take along:
//   none when the event is not blocked or was itself blocked only behind an
//   earlier refusal ("dependency_blocked"); an empty list for a blocked
//   event that is not an order change; otherwise the ids of the order's
//   later blocked changes, in sequence order, while they are
//   "dependency_blocked" (stopping at the first with another code).
// - `release_held_after_requeue`: after a refused order change was queued
//   again (it is 'retry' with its own error code), makes due at once the
//   order's later changes that were blocked only behind it, walking the
//   order's retry and blocked changes in sequence order; gives their ids.
//
// Free functions over the caller's connection or open transaction; none
// begins or ends a transaction. Failures: Internal "database error: " +
// SQLite's text. One thread at a time, like the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::store {

inline constexpr std::string_view kOrderAggregate = "Tavelo Order";
inline constexpr std::string_view kDependencyBlocked = "dependency_blocked";

RestResult<std::optional<std::string>> pending_event(pos_core::db::Connection& conn, std::string_view order_local_id);
RestResult<std::int64_t> unsent_events(pos_core::db::Connection& conn, std::string_view order_local_id);
RestResult<bool> invoice_in_flight(pos_core::db::Connection& conn, std::string_view order_local_id);
RestResult<std::optional<std::vector<std::string>>> retry_set(pos_core::db::Connection& conn,
                                                              std::string_view event_id);
RestResult<std::vector<std::string>> release_held_after_requeue(pos_core::db::Connection& conn,
                                                                std::string_view order_local_id,
                                                                pos_core::clock::Instant now);

}  // namespace restaurant_core::store
