// Core migration 19. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Stores money taken out of a shift, by mode of payment. The CHECK rejects zero and negative
// amounts, so a reversal is the cancelled flag, not a negative row; with 5000 live and 2000
// cancelled, the paid-out total is 5000.
inline constexpr std::string_view k0019_shift_paid_out = R"sql(-- Tavelo POS local schema v19. Paid-outs of a shift.

CREATE TABLE shift_paid_out (
    local_id            TEXT PRIMARY KEY,
    shift_local_id      TEXT NOT NULL REFERENCES shift (local_id),
    mode_of_payment     TEXT NOT NULL,
    amount_minor        INTEGER NOT NULL CHECK (amount_minor > 0),
    currency_precision  INTEGER NOT NULL,
    cancelled           INTEGER NOT NULL DEFAULT 0,
    created_at          TEXT NOT NULL,
    updated_at          TEXT NOT NULL
);
CREATE INDEX idx_shift_paid_out_shift ON shift_paid_out (shift_local_id);
)sql";

}  // namespace pos_core::db::migrations
