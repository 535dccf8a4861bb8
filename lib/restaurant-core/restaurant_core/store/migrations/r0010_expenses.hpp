// Migration 10 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

// Creates the expense table, one row per expense with its lines and taxes as JSON. Amounts are
// whole minor units and can only be read together with currency_precision: a total_minor of 1250
// is 12.50 at precision 2 but 1.250 at precision 3. The photo has its own state, attempts and
// error, apart from the expense's sync_state and sync_error, so either can fail or finish without
// the other. The defaults start a row as live, local and without a photo.
inline constexpr std::string_view k0010_expenses = R"sql(-- Tavelo restaurant local schema v10: expenses paid out of the till.

CREATE TABLE rest_expense (
    local_id            TEXT PRIMARY KEY,
    shift_local_id      TEXT NOT NULL,
    business_date       TEXT NOT NULL,
    user                TEXT NOT NULL,
    approved_by         TEXT,
    supplier            TEXT,
    payee_name          TEXT,
    bill_no             TEXT,
    bill_date           TEXT,
    mode_of_payment     TEXT NOT NULL,
    currency            TEXT NOT NULL,
    currency_precision  INTEGER NOT NULL,
    net_minor           INTEGER NOT NULL,
    tax_minor           INTEGER NOT NULL,
    total_minor         INTEGER NOT NULL,
    lines_json          TEXT NOT NULL,
    taxes_json          TEXT NOT NULL,
    notes               TEXT,
    status              TEXT NOT NULL DEFAULT 'live',
    photo_sha256        TEXT,
    photo_state         TEXT NOT NULL DEFAULT 'none',
    photo_sent_at       TEXT,
    photo_attempts      INTEGER NOT NULL DEFAULT 0,
    photo_error         TEXT,
    erp_name            TEXT,
    booking             TEXT,
    booking_error       TEXT,
    last_event_id       TEXT,
    sync_state          TEXT NOT NULL DEFAULT 'local',
    sync_error          TEXT,
    created_at          TEXT NOT NULL,
    updated_at          TEXT NOT NULL
);
CREATE INDEX rest_expense_shift ON rest_expense (shift_local_id);
CREATE INDEX rest_expense_photo ON rest_expense (photo_state);
)sql";

}  // namespace restaurant_core::store::migrations
