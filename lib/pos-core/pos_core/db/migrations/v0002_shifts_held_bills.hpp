// Core migration 2. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Creates the tables for cash shifts and parked carts and ties invoices to a shift. The partial
// unique index holds only rows whose status is 'open', so closed shifts pile up freely but a
// second open one is rejected; close the old shift before inserting the next. The CHECK on status
// keeps a misspelt value from slipping past that index. Counted money is one shift_payment row per
// mode of payment, in integer minor units: 12.500 at precision 3 is 12500. A held bill's total is
// text instead. The new invoice column must be nullable, since SQLite, with foreign keys on,
// refuses an added REFERENCES column with a non-null default.
inline constexpr std::string_view k0002_shifts_held_bills = R"sql(-- Tavelo POS local schema v2: shifts and held bills.

CREATE TABLE shift (
    local_id             TEXT PRIMARY KEY,
    shift_number         TEXT NOT NULL UNIQUE,
    pos_profile          TEXT NOT NULL,
    company              TEXT NOT NULL,
    cashier              TEXT NOT NULL,
    status               TEXT NOT NULL CHECK (status IN ('open', 'closed')),
    opened_at            TEXT NOT NULL,
    closed_at            TEXT,
    currency             TEXT NOT NULL,
    currency_precision   INTEGER NOT NULL,
    cash_mode            TEXT NOT NULL,
    opening_float_minor  INTEGER NOT NULL,
    notes                TEXT,
    erp_name             TEXT,
    sync_state           TEXT NOT NULL,
    sync_error           TEXT,
    created_at           TEXT NOT NULL,
    updated_at           TEXT NOT NULL
);
-- At most one open shift per till.
CREATE UNIQUE INDEX idx_shift_one_open ON shift (status) WHERE status = 'open';
CREATE INDEX idx_shift_opened ON shift (opened_at);

CREATE TABLE shift_payment (
    shift_local_id   TEXT NOT NULL REFERENCES shift (local_id),
    idx              INTEGER NOT NULL,
    mode_of_payment  TEXT NOT NULL,
    expected_minor   INTEGER NOT NULL,
    counted_minor    INTEGER NOT NULL,
    PRIMARY KEY (shift_local_id, mode_of_payment)
);

CREATE TABLE held_bill (
    local_id           TEXT PRIMARY KEY,
    label              TEXT NOT NULL,
    customer_local_id  TEXT,
    customer_name      TEXT NOT NULL,
    cart_json          TEXT NOT NULL,
    line_count         INTEGER NOT NULL,
    total              TEXT NOT NULL,
    held_at            TEXT NOT NULL
);
CREATE INDEX idx_held_bill_held ON held_bill (held_at);

ALTER TABLE sales_invoice ADD COLUMN shift_local_id TEXT REFERENCES shift (local_id);
CREATE INDEX idx_sales_invoice_shift ON sales_invoice (shift_local_id);
CREATE INDEX idx_sales_invoice_sync_state ON sales_invoice (sync_state);
)sql";

}  // namespace pos_core::db::migrations
