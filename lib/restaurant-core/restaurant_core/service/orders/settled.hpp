// Orders left paid but not closed: the settlement answered, and the till
// stopped (or its screen went away) before it closed the order, so the
// order still holds its table.
//
// `left_paid` is the rule: the status is "paid", the order was paid by this
// system's settlement (it lists its invoices), and it is done the way the
// bill screen closes a paid order at once (anything but a delivery the own
// drivers still carry: a provider's delivery, or one delivered or
// returned). The bill progress must hold no money besides (read by the
// caller).
//
// `Restaurant::close_left_paid` (settled.cpp) closes such orders, each as an
// ordinary "close" event queued for the server, with an audit row
// "paid_order_closed" {"order", "table", "when": "start" or "table"} of the
// till (no acting user). It runs when the service opens and before an order
// is opened on or moved to a table; only a stand-alone till and the outlet
// hub own orders this way (a paired till's orders are the hub's).
//
// Pure rule; safe from any thread.
#pragma once

#include <string_view>

#include "restaurant_core/engine/model.hpp"

namespace restaurant_core::service {

inline constexpr std::string_view kPaidOrderClosed = "paid_order_closed";

bool left_paid(const engine::model::OrderState& order);

}  // namespace restaurant_core::service
