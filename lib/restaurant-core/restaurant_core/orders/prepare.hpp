// Preparing order events and reading orders back.
//
// - `normalize` fills a payload's acting-user and time defaults before the
//   event is applied: a void's "voided_by", a create's "waiter" (the acting
//   user) and "opened_at" (the given time text), each only when the payload
//   gives no value (null and "" count as none).
// - `number_at_table` gives a create or transfer event on a table its table
//   letter ("table_seq"), when the outlet lets tables hold several orders
//   and the payload has no letter yet: the outlet hub and stand-alone tills
//   hand out block 0 (A to Z); a paired till (it applies events itself only
//   when cut off from its hub) hands out its own device's block.
//   `number_at_table_as` says which explicitly. A transfer to the table the
//   order already has keeps its letter. Reads that fail count as no other
//   orders and as a till that is not paired; these never fail.
// - `label_number` is the number an event is shown under: the payload's
//   "order_number" text, else the stored order's number, else its id
//   (`label_number_of` when the caller holds the stored number).
// - `load_state` / `record_of` read a stored order's state / document;
//   NotFound "Order <id> not found" when it is not stored.
//
// Run on the database worker inside the caller's step; one thread at a time,
// like the connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::orders {

void normalize(std::string_view operation, pos_core::json::Value& payload,
               const std::optional<std::string>& acting_user, std::string_view now_text);

void number_at_table(pos_core::db::Connection& conn, const env::Ctx& ctx, std::string_view operation,
                     pos_core::json::Value& payload);
void number_at_table_as(pos_core::db::Connection& conn, const env::Ctx& ctx, std::string_view operation,
                        pos_core::json::Value& payload, bool cut_off);

std::string label_number(pos_core::db::Connection& conn, std::string_view local_id,
                         const pos_core::json::Value& payload);
// The same with the stored order's number already at hand.
std::string label_number_of(std::string_view local_id, const pos_core::json::Value& payload,
                            const std::optional<std::string>& stored_number);

RestResult<engine::model::OrderState> load_state(pos_core::db::Connection& conn, std::string_view local_id);
RestResult<record::OrderRecord> record_of(pos_core::db::Connection& conn, std::uint32_t places,
                                          std::string_view local_id);

}  // namespace restaurant_core::orders
