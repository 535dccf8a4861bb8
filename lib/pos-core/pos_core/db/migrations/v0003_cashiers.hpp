// Core migration 3. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0003_cashiers = R"sql(-- Tavelo POS local schema v3: cashiers.
-- Pulled from the server; the people who may sign in at this till with a PIN.

CREATE TABLE cashier (
    user             TEXT PRIMARY KEY,
    full_name        TEXT NOT NULL,
    enabled          INTEGER NOT NULL DEFAULT 1,
    pin_hash         TEXT,
    modified_server  TEXT,
    updated_at       TEXT NOT NULL
);
)sql";

}  // namespace pos_core::db::migrations
