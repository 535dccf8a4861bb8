// Core migration 40. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Creates the table of signed corrections between drawers. If a sale of 100.00 is stored on till A
// and till B took 40.00 of it, then at precision 2 A's shift holds -4000 and B's holds 4000, so
// the two cancel out across the outlet. Zero is refused, and a repeated share_key fails instead of
// counting a payment twice. The shift must exist on this till when foreign keys are on, but
// invoice_local_id has no reference, since that sale may be stored on another device.
inline constexpr std::string_view k0040_shift_drawer_share = R"sql(-- Tavelo POS local schema v40. Payments whose drawer is not that of the device storing their sale.

-- A bill paid in shares on several devices of an outlet is one invoice,
-- stored on the device that took its last share: the shares the other
-- devices took are payment rows of that invoice, but the money is in the
-- drawers that took them. Each row here moves one such payment from the
-- invoice's drawer to the one that holds it, within a shift of this till:
-- a positive amount is money this drawer took for a sale stored on another
-- device, a negative one a payment of a sale stored here that another
-- drawer took. The key is the writer's, one per payment row.
CREATE TABLE shift_drawer_share (
    share_key           TEXT PRIMARY KEY,
    shift_local_id      TEXT NOT NULL REFERENCES shift (local_id),
    invoice_local_id    TEXT NOT NULL,
    order_local_id      TEXT NOT NULL,
    mode_of_payment     TEXT NOT NULL,
    amount_minor        INTEGER NOT NULL CHECK (amount_minor <> 0),
    currency_precision  INTEGER NOT NULL,
    device_id           TEXT NOT NULL,
    device_name         TEXT NOT NULL,
    created_at          TEXT NOT NULL
);
CREATE INDEX idx_shift_drawer_share_shift ON shift_drawer_share (shift_local_id);
)sql";

}  // namespace pos_core::db::migrations
