// Core migration 25. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Adds three nullable text columns to account_receipt, NULL for receipts already stored, and
// splits a customer's open bills into lines and one head row of totals per customer. The line key
// is the pair (customer_key, key), so the same key may stand under two customers but only once
// under each. No foreign key ties lines to their head, so whoever writes them has to keep the two
// in step.
inline constexpr std::string_view k0025_receipt_invoices = R"sql(-- Tavelo POS local schema v25. Bills a receipt settles; customers' open bills.

ALTER TABLE account_receipt ADD COLUMN invoices TEXT;
ALTER TABLE account_receipt ADD COLUMN planned TEXT;
ALTER TABLE account_receipt ADD COLUMN allocation TEXT;

CREATE TABLE customer_open_invoice (
    customer_key       TEXT NOT NULL,
    key                TEXT NOT NULL,
    name               TEXT,
    local_id           TEXT,
    offline_number     TEXT,
    outlet             TEXT,
    posting_date       TEXT NOT NULL,
    grand_total_minor  INTEGER NOT NULL,
    outstanding_minor  INTEGER NOT NULL,
    fetched_at         TEXT NOT NULL,
    PRIMARY KEY (customer_key, key)
);

CREATE TABLE customer_open_invoice_head (
    customer_key       TEXT PRIMARY KEY,
    outstanding_minor  INTEGER NOT NULL,
    advance_minor      INTEGER NOT NULL,
    more               INTEGER NOT NULL DEFAULT 0,
    as_of              TEXT,
    fetched_at         TEXT NOT NULL
);
)sql";

}  // namespace pos_core::db::migrations
