// Core migration 23. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Gives account_receipt two nullable columns, which read NULL for receipts already stored, and
// creates branch_receipt, where local_id alone is the key and device_id is plain data beside it.
// Both customer columns may be NULL, and the index covers only customer, so a look-up by
// customer_local_id gets no help from it.
inline constexpr std::string_view k0023_receive_payment = R"sql(-- Tavelo POS local schema v23. Receiving payments on account; the hub's copies of paired tills' receipts.

ALTER TABLE account_receipt ADD COLUMN synced_at TEXT;
ALTER TABLE account_receipt ADD COLUMN previous_balance_minor INTEGER;

CREATE TABLE branch_receipt (
    local_id           TEXT PRIMARY KEY,
    device_id          TEXT NOT NULL,
    event_id           TEXT,
    customer           TEXT,
    customer_local_id  TEXT,
    amount_minor       INTEGER NOT NULL,
    sync_state         TEXT NOT NULL,
    created_at         TEXT NOT NULL,
    updated_at         TEXT NOT NULL
);
CREATE INDEX branch_receipt_customer ON branch_receipt (customer);
)sql";

}  // namespace pos_core::db::migrations
