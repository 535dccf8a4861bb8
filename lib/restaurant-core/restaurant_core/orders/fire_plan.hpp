// Planning a fire: spelling out the kitchen tickets of a fire request.
//
// `plan_fire` runs on the device where the user fired, inside the caller's
// transaction, before the event is applied: it turns the request into the
// fire events to apply in order, with every ticket's id (a random UUID v4)
// and printed number chosen once, so every device that applies the events
// builds the same tickets. A printed number is this device's ticket prefix
// (Ctx::kot_prefix) and the business day's next ticket number
// (store::next_kot_seq): T1-1, T1-2 ... from the start of each business day,
// or K1-1, K1-2 ... when the outlet sets the prefix "K1-". Numbers drawn in a
// transaction that rolls back are drawn again.
//
// - A request with "kots" keeps its tickets; a ticket without "local_id" or
//   "printed_no" gets one (numbers drawn in ticket order).
// - Otherwise the order's new lines (those listed in "line_ids" when given)
//   are grouped by station: one payload with a ticket per station (stations
//   in order of first appearance), then one payload with "line_ids" for the
//   lines without a station. With nothing to send, one payload with no
//   tickets ("kots" empty, the request's "fired_at" kept): applied on a
//   device whose copy of the order holds new lines this one did not have, it
//   sends none of them.
//
// Refusals: the request's validation refusal, or the ticket counter's
// database failure.
#pragma once

#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::orders {

RestResult<std::vector<pos_core::json::Value>> plan_fire(pos_core::db::Connection& conn, const env::Ctx& ctx,
                                                         const engine::model::OrderState& state,
                                                         const pos_core::json::Value& payload);

}  // namespace restaurant_core::orders
