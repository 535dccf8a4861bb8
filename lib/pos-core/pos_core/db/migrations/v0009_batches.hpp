// Core migration 9. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Adds batch tracking to items, invoice lines and the hub's stock lines. Existing items get
// has_batch 0, which looks the same as an item without batches, so only a new pull can tell them
// apart. batch_no alone is the key, so one number cannot serve two items. The partial index leaves
// out lines without a batch yet still serves batch_no = ? lookups.
inline constexpr std::string_view k0009_batches = R"sql(-- Tavelo POS local schema v9: batches.

ALTER TABLE item ADD COLUMN has_batch INTEGER NOT NULL DEFAULT 0;
ALTER TABLE item ADD COLUMN has_expiry INTEGER NOT NULL DEFAULT 0;

CREATE TABLE batch (
    batch_no            TEXT PRIMARY KEY,
    item_code           TEXT NOT NULL,
    expiry_date         TEXT,
    manufacturing_date  TEXT,
    disabled            INTEGER NOT NULL DEFAULT 0,
    qty                 TEXT NOT NULL DEFAULT '0',
    modified_server     TEXT,
    updated_at          TEXT NOT NULL
);
CREATE INDEX idx_batch_item ON batch (item_code);

ALTER TABLE sales_invoice_item ADD COLUMN batch_no TEXT;
ALTER TABLE sales_invoice_item ADD COLUMN batch_expiry TEXT;
CREATE INDEX idx_sales_invoice_item_batch ON sales_invoice_item (batch_no) WHERE batch_no IS NOT NULL;

ALTER TABLE branch_stock_line ADD COLUMN batch_no TEXT;

-- Items stored before this version lack the batch flags: pull them again.
DELETE FROM sync_cursor WHERE doctype = 'item';
)sql";

}  // namespace pos_core::db::migrations
