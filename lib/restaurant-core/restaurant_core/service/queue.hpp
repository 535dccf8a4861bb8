// The steps of an order change that run inside the write transaction, and
// small helpers of the order paths.
//
// `queue_event` applies one event made on this till and queues it: the
// payload gets its acting user and time defaults and its table letter, the
// engine applies it, and (unless the order of a create is already stored)
// one outbox event of "Tavelo Order" is queued with the label "Order <n> ·
// <operation>" (U+00B7) and the order's newest unsent event as its
// dependency; the outbox rules then place it behind the previous unsent
// restaurant event, which is never earlier than that one. The order's sync
// state becomes "queued". `keep_event` applies and stores an event the
// same way but stores it done at once, never to be sent: a change the
// outlet keeps to itself (orders::kept_at_outlet, on a stand-alone till or
// the outlet hub, whose paired tills learn of it from the hub's order
// feed); the order's sync state stays as it was, and the order's later
// events depend on none of it. `queue_prepared` does the same for an event
// prepared earlier for the outlet hub: it keeps its id, number, label and
// dependency; one stored under the same id with the same payload digest is
// not stored again. A void is counted for the day report in the same
// transaction: both write its "order_voided" audit row
// (orders/void_record.hpp, by the context's acting user, from the order as
// stored before and after it) and mark the answer `void_recorded`.
//
// - `require_restaurant`: Validation "Restaurant mode is off for POS Profile
//   <profile>" unless the restaurant setting "enabled" is on.
// - `mark_offline`: sets "offline" true on an object payload.
// - `voided_lines`: the texts of the payload's "line_ids".
// - `orders_named`: the orders a change's payload names, whose turns it is
//   applied in: its "local_id" and "merge_into" texts, trimmed.
// - `first`: the first order of a result; Internal "no order" without one.
// - `stations_of`: the kitchen stations of the orders' lines, each once, in
//   first-seen order.
//
// The transaction steps run on the caller's open transaction and never
// commit; a refusal leaves the caller to roll back. Pure helpers otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/orders/apply.hpp"

namespace restaurant_core::service {

// Both use and fill `cache` when one is given (orders::apply).
RestResult<orders::Applied> queue_event(pos_core::app::EventTx& events, const env::Ctx& ctx,
                                        std::string_view operation, pos_core::json::Value payload,
                                        store::OrderCache* cache = nullptr);
RestResult<orders::Applied> keep_event(pos_core::app::EventTx& events, const env::Ctx& ctx,
                                       std::string_view operation, pos_core::json::Value payload);
// A newly stored row counts in `events`.
RestResult<orders::Applied> queue_prepared(pos_core::app::EventTx& events, const env::Ctx& ctx,
                                           const pos_core::json::Value& payload,
                                           const pos_core::repo::outbox::PreparedEvent& prepared,
                                           store::OrderCache* cache = nullptr);

RestResult<void> require_restaurant(const env::Ctx& ctx);
void mark_offline(pos_core::json::Value& payload);
std::vector<std::string> voided_lines(const pos_core::json::Value& payload);
std::vector<std::string> orders_named(const pos_core::json::Value& payload);
RestResult<record::OrderRecord> first(orders::Applied applied);
std::vector<std::string> stations_of(const std::vector<record::OrderRecord>& orders);

// The label of an order event: "Order " + number + " · " + operation.
std::string event_label(std::string_view number, std::string_view operation);

}  // namespace restaurant_core::service
