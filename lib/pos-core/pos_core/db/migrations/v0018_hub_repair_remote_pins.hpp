// Core migration 18. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Ties a pairing code to a terminal through for_terminal, NULL on existing codes, and counts
// remote PIN failures. pin_remote_attempt has the same counters as pin_attempt but is keyed by
// caller, so remote failures stay apart from a user's own count.
inline constexpr std::string_view k0018_hub_repair_remote_pins = R"sql(-- Tavelo POS local schema v18. Repair codes for removed tills; wrong manager PINs from paired devices.

ALTER TABLE hub_pairing_code ADD COLUMN for_terminal TEXT;

CREATE TABLE pin_remote_attempt (
    caller           TEXT PRIMARY KEY,
    failures         INTEGER NOT NULL DEFAULT 0,
    lockouts         INTEGER NOT NULL DEFAULT 0,
    locked_until     TEXT,
    lockout_secs     INTEGER NOT NULL DEFAULT 0,
    last_failure_at  TEXT NOT NULL,
    lock_left_ms     INTEGER,
    boot_anchor_ms   INTEGER,
    failure_boot_ms  INTEGER
);
)sql";

}  // namespace pos_core::db::migrations
