// Core migration 17. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Adds device type columns to paired tills and boot-clock columns to the PIN counters. The new
// columns are nullable, so a lock-out stored before this migration has locked_until but NULL boot
// values, and readers must handle that. pin_device_guard counts for the whole till in the single
// row id = 1; it starts empty, so the first write has to insert that row.
inline constexpr std::string_view k0017_device_access = R"sql(-- Tavelo POS local schema v17. Device types of paired tills, boot-clock lock-outs, the till-wide PIN guard.

ALTER TABLE hub_terminal ADD COLUMN claimed_type TEXT;
ALTER TABLE hub_terminal ADD COLUMN registered_type TEXT;
ALTER TABLE hub_terminal ADD COLUMN confirmed_type TEXT;
ALTER TABLE hub_terminal ADD COLUMN confirmed_by TEXT;
ALTER TABLE hub_terminal ADD COLUMN confirmed_at TEXT;

ALTER TABLE pin_attempt ADD COLUMN lock_left_ms INTEGER;
ALTER TABLE pin_attempt ADD COLUMN boot_anchor_ms INTEGER;
ALTER TABLE pin_attempt ADD COLUMN failure_boot_ms INTEGER;

CREATE TABLE pin_device_guard (
    id               INTEGER PRIMARY KEY CHECK (id = 1),
    failures         INTEGER NOT NULL DEFAULT 0,
    window_at        TEXT,
    window_boot_ms   INTEGER,
    lockouts         INTEGER NOT NULL DEFAULT 0,
    locked_until     TEXT,
    lockout_secs     INTEGER NOT NULL DEFAULT 0,
    lock_left_ms     INTEGER,
    boot_anchor_ms   INTEGER,
    last_failure_at  TEXT,
    failure_boot_ms  INTEGER
);
)sql";

}  // namespace pos_core::db::migrations
