// Migration 20 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0020_asked_sales = R"sql(-- Tavelo restaurant local schema v20: the sales a paired till
-- asked its outlet hub to accept and has neither stored nor withdrawn. A row is written before the hub is
-- asked and deleted in the transaction that stores the sale (or the share), or once the payment ended
-- without one; a row left by a till that stopped in between is withdrawn on the hub, so that no acceptance
-- there outlives the till's knowledge of it. withdraw_json: the arguments of that withdrawal.

CREATE TABLE rest_asked_sale (
    sale_id        TEXT PRIMARY KEY,
    order_local_id TEXT NOT NULL,
    withdraw_json  TEXT NOT NULL,
    asked_at       TEXT NOT NULL
);
)sql";

}  // namespace restaurant_core::store::migrations
