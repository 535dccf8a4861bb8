// Migration 9 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

// Stores each cancel's answer under the request id that asked for it. As that id is the primary
// key, a second insert for the same request fails instead of adding a row. The bill index ends in
// created_at, so the newest cancel of a bill is read from the end of its range.
inline constexpr std::string_view k0009_credit_cancel = R"sql(-- Tavelo restaurant local schema v9: the kept answers of House Account cancels.

-- One row per confirmed cancel, under the screen's request id, so that a
-- repeated Confirm answers the first cancel and never posts a second return.
-- Rows are never updated or deleted.
CREATE TABLE rest_credit_cancel (
    client_ref      TEXT PRIMARY KEY,
    bill_key        TEXT NOT NULL,
    return_local_id TEXT NOT NULL,
    view_json       TEXT NOT NULL,
    created_at      TEXT NOT NULL
);

-- The newest kept cancel of a bill, for a reprint of its slip.
CREATE INDEX rest_credit_cancel_by_bill ON rest_credit_cancel (bill_key, created_at);
-- The day report's cancels of a shift join on the return.
CREATE INDEX rest_credit_cancel_by_return ON rest_credit_cancel (return_local_id);
)sql";

}  // namespace restaurant_core::store::migrations
