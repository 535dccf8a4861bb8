// Migration 5 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

// Records bills awaiting a comparison with their order. The invoice is the key, so an order
// settled by several invoices can have several rows, and the index finds an order's rows by state.
// A row starts as 'open', and the CHECK refuses states outside the four listed. The check and
// dismissal columns are nullable because an open row has nothing for them yet.
inline constexpr std::string_view k0005_charge_checks = R"sql(-- Tavelo restaurant local schema v5: charge checks of bills settled from a copy of their order.

-- One row per settled bill whose order copy may have been incomplete: the
-- order's lines as the bill saw them, checked against the outlet hub's copy
-- once that order is finished. 'gap' rows are what the bill did not charge.
CREATE TABLE rest_charge_check (
    invoice_local_id  TEXT PRIMARY KEY,
    order_local_id    TEXT NOT NULL,
    receipt_no        TEXT,
    copy_json         TEXT NOT NULL,
    state             TEXT NOT NULL DEFAULT 'open' CHECK (state IN ('open', 'ok', 'gap', 'dismissed')),
    gap_json          TEXT,
    created_at        TEXT NOT NULL,
    checked_at        TEXT,
    dismissed_by      TEXT,
    dismiss_reason    TEXT,
    dismissed_at      TEXT
);
CREATE INDEX rest_charge_check_order ON rest_charge_check (order_local_id, state);
)sql";

}  // namespace restaurant_core::store::migrations
