// Update operations on one order's state, and the small engine operations
// that firing, creation, void, transfer and close share.
//
// `apply_update` applies an update event's operations (validate.hpp) in
// list order: add, remove and change items while they are new (seat and
// course in any status but cancelled), move items through the kitchen
// states, change the header, confirm, bill or reopen the order, act on a
// kitchen ticket, share an item between bills, run a delivery, change a
// price. The first refusal ends the call; the operations before it have
// already changed the state, which the caller then throws away, so a
// refused update changes nothing stored. Remarks go to `notes`.
//
// Times: an operation's `at` when the payload gave one, otherwise the
// context's current time (engine/times.hpp form).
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

// The context's current time as the engine writes it.
std::string now_text(const OrderEnv& env);
// `at` when given, else the context's current time.
std::string time_or_now(const std::optional<std::string>& at, const OrderEnv& env);

EngineResult<void> require_editable(const model::OrderState& state, std::string_view action);
EngineResult<model::Line*> require_line(model::OrderState& state, std::string_view line_id);
EngineResult<void> require_new_line(const model::Line& line, std::string_view action);
// A line on a bill part already paid (a share paid, or the order's bill
// progress records the line on a paid part) never changes its quantity,
// price, options or presence: Conflict "item <id> is on a bill part already
// paid: <what>". `kRefundPaid` says where its money goes back; on a bill
// paid in equal parts whose invoice is not made yet there is no invoice to
// return: `kPaidInShares` says what can be done instead.
inline constexpr std::string_view kRefundPaid =
    "refund it with a return invoice in ERPNext (a House Account bill is cancelled on the House Account screen)";
inline constexpr std::string_view kPaidInShares =
    "void the whole order, which gives back the shares taken, or take the rest of the bill";
EngineResult<void> require_unpaid(const model::OrderState& state, const model::Line& line, const OrderEnv& env,
                                  std::string_view what);
void reopen_if_billed(model::OrderState& state, Notes& notes);
void set_line_status(model::Line& line, std::string_view status, std::string_view time);
void refresh_kot(model::OrderState& state, std::string_view kot_id, std::string_view time);
EngineResult<void> check_station(const OrderEnv& env, std::string_view station);
EngineResult<void> add_line(model::OrderState& state, const validate::LineInput& input, OrderEnv& env, Notes& notes);
EngineResult<std::vector<pos_core::Decimal>> share_qtys(const model::Line& line, std::uint32_t count,
                                                        const OrderEnv& env,
                                                        const std::optional<pos_core::Decimal>& qty);
EngineResult<void> require_delivery(const model::OrderState& state, std::string_view what);
EngineResult<void> delivery_driver(model::OrderState& state, const std::optional<std::string>& driver,
                                   const OrderEnv& env, std::string_view time);
void set_address(model::OrderState& state, const std::optional<std::string>& address);

EngineResult<void> apply_update(model::OrderState& state, const std::vector<validate::UpdateOp>& ops, OrderEnv& env,
                                Notes& notes);

}  // namespace restaurant_core::engine
