// Core migration 12. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Records card terminal charges separately from sales, so a charge can exist before any invoice
// uses it. The link is guarded from both sides: UNIQUE on used_by_invoice lets an invoice be named
// by one charge only, and NULL, which SQLite lets repeat, marks charges not yet used. precision is
// stored beside amount_minor because the integer means nothing without it: 12500 is 12.500 at
// precision 3 but 125.00 at 2. terminal_payment_id has no foreign key, so SQLite does not check
// that the charge exists.
inline constexpr std::string_view k0012_payment_terminals = R"sql(-- Tavelo POS local schema v12: card payment terminals.

CREATE TABLE terminal_payment (
    id                     TEXT PRIMARY KEY,
    terminal               TEXT NOT NULL,
    provider               TEXT NOT NULL,
    mode_of_payment        TEXT NOT NULL,
    currency               TEXT NOT NULL,
    precision              INTEGER NOT NULL,
    amount_minor           INTEGER NOT NULL,
    bill_reference         TEXT NOT NULL,
    state                  TEXT NOT NULL,
    message                TEXT,
    qr_payload             TEXT,
    provider_ref           TEXT,
    reference              TEXT,
    card_last4             TEXT,
    card_scheme            TEXT,
    needs_cashier_confirm  INTEGER NOT NULL DEFAULT 0,
    cashier                TEXT,
    used_by_invoice        TEXT UNIQUE,
    started_at             TEXT NOT NULL,
    updated_at             TEXT NOT NULL
);
CREATE INDEX terminal_payment_open ON terminal_payment (terminal, bill_reference, state);

ALTER TABLE sales_invoice_payment ADD COLUMN reference TEXT;
ALTER TABLE sales_invoice_payment ADD COLUMN card_last4 TEXT;
ALTER TABLE sales_invoice_payment ADD COLUMN terminal_payment_id TEXT;
-- One terminal charge pays at most one sale.
CREATE UNIQUE INDEX sales_invoice_payment_terminal ON sales_invoice_payment (terminal_payment_id)
    WHERE terminal_payment_id IS NOT NULL;
)sql";

}  // namespace pos_core::db::migrations
