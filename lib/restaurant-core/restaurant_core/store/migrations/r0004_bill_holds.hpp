// Migration 4 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

// Stores who holds which part of a bill. The primary key allows one hold per order and part, so a
// second plain insert for the same part fails. It does not set 'all' against a single part, as
// those are different keys; code taking holds has to compare them itself.
inline constexpr std::string_view k0004_bill_holds = R"sql(-- Tavelo restaurant local schema v4: payment holds of bill parts.

-- On the outlet hub: which till (or the hub itself) is taking payment for a
-- part of a bill. On a paired till: its own reservations (kept for the
-- hub-down rule) and copies of the hub's holds. part_id 'equal' or 'all'
-- holds the whole bill. expires_at NULL: an equal split with parts paid,
-- held until its invoice arrives or a manager releases it.
CREATE TABLE rest_bill_hold (
    order_local_id  TEXT NOT NULL,
    part_id         TEXT NOT NULL,
    device_id       TEXT NOT NULL,
    device_name     TEXT NOT NULL,
    cashier         TEXT,
    cashier_name    TEXT,
    created_at      TEXT NOT NULL,
    expires_at      TEXT,
    PRIMARY KEY (order_local_id, part_id)
);
)sql";

}  // namespace restaurant_core::store::migrations
