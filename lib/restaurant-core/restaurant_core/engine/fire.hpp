// Sending an order's items to the kitchen, and making a new order.
//
// `fire` applies a fire event to the state: with planned tickets (`kots`)
// it makes each ticket as spelled out (an existing ticket with the same
// lines is skipped, so applying a planned event again creates nothing);
// without, it groups the picked new lines by station, one ticket each, and
// sends station-less lines straight to "ready" without a ticket. Lines go
// from "new" to "sent" (a refire takes sent lines back to "sent"); a "draft"
// order becomes "open". It answers the ids of the tickets it made, in order.
//
// `create` builds a new order's state from the create data: "draft" when it
// waits for staff confirmation, else "open"; its header, table letter and
// lines; and a guest's own QR order that needs no confirmation is sent to
// the kitchen at once (a firing refusal is dropped there).
//
// Pure logic over the state and the order environment; one event, one
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant_core/engine/error.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/engine/order_env.hpp"
#include "restaurant_core/engine/validate.hpp"

namespace restaurant_core::engine {

void send(model::Line& line, const std::optional<std::string>& kot, std::string_view time, bool refire);
model::Kot new_kot(OrderEnv& env, const std::optional<std::string>& local_id, const std::optional<std::string>& station,
                   std::vector<std::string> line_ids, const validate::TicketInput* ticket, std::string_view time);

EngineResult<std::vector<std::string>> fire(model::OrderState& state, const validate::FireData& data, OrderEnv& env,
                                            Notes& notes);

EngineResult<model::OrderState> create(const validate::CreateData& data, OrderEnv& env, std::string_view device,
                                       std::string_view default_outlet, Notes& notes);

}  // namespace restaurant_core::engine
