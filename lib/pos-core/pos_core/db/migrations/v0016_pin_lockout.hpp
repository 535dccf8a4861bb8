// Core migration 16. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0016_pin_lockout = R"sql(-- Tavelo POS local schema v16: wrong-PIN counters and lock-outs, kept across restarts.

CREATE TABLE pin_attempt (
    user             TEXT PRIMARY KEY,
    failures         INTEGER NOT NULL DEFAULT 0,
    lockouts         INTEGER NOT NULL DEFAULT 0,
    locked_until     TEXT,
    lockout_secs     INTEGER NOT NULL DEFAULT 0,
    last_failure_at  TEXT NOT NULL
);
)sql";

}  // namespace pos_core::db::migrations
