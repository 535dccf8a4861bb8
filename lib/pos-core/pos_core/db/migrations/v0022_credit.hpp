// Core migration 22. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Adds the credit columns to sales_invoice and customer, and creates the tables for fetched credit
// figures and for receipts on account. Existing invoices take on_account_minor 0, so they stay out
// of the partial index, which serves only queries whose own condition implies on_account_minor >
// 0. Both credit tables hold one row per customer_key, so a refresh has to update or replace that
// row; limit_minor may be NULL while the outstanding amount may not. A receipt of zero or less is
// refused by its CHECK, and a new one starts as 'queued' unless the insert names another state.
inline constexpr std::string_view k0022_credit = R"sql(-- Tavelo POS local schema v22. House accounts: credit figures and receipts on account.

ALTER TABLE sales_invoice ADD COLUMN on_account_minor INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN synced_at TEXT;
ALTER TABLE customer ADD COLUMN credit_limit_minor INTEGER;
ALTER TABLE customer ADD COLUMN credit_limit_updated_at TEXT;

CREATE TABLE customer_credit (
    customer_key       TEXT PRIMARY KEY,
    outstanding_minor  INTEGER NOT NULL,
    limit_minor        INTEGER,
    fetched_at         TEXT NOT NULL,
    local_fetched_at   TEXT NOT NULL
);

CREATE TABLE branch_credit (
    customer_key    TEXT PRIMARY KEY,
    unsynced_minor  INTEGER NOT NULL,
    fetched_at      TEXT NOT NULL
);

CREATE TABLE account_receipt (
    local_id            TEXT PRIMARY KEY,
    shift_local_id      TEXT NOT NULL,
    customer_key        TEXT NOT NULL,
    customer_name       TEXT NOT NULL,
    mode_of_payment     TEXT NOT NULL,
    amount_minor        INTEGER NOT NULL CHECK (amount_minor > 0),
    currency_precision  INTEGER NOT NULL,
    reference           TEXT,
    note                TEXT,
    created_at          TEXT NOT NULL,
    sync_state          TEXT NOT NULL DEFAULT 'queued',
    sync_error          TEXT,
    erp_name            TEXT,
    updated_at          TEXT NOT NULL
);
CREATE INDEX account_receipt_shift ON account_receipt (shift_local_id);
CREATE INDEX account_receipt_customer ON account_receipt (customer_key);

-- The invoices with a part on the customer's account, by customer.
CREATE INDEX sales_invoice_on_account ON sales_invoice (customer, customer_local_id) WHERE on_account_minor > 0;
)sql";

}  // namespace pos_core::db::migrations
