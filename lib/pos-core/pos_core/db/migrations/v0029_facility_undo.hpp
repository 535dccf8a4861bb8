// Core migration 29. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0029_facility_undo = R"sql(-- Facility undo: what a customer row held before a manager enabled credit at this till,
-- one row per facility event; local only, never sent.

CREATE TABLE facility_undo (
    event_id               TEXT PRIMARY KEY,
    customer_local_id      TEXT NOT NULL,
    prev_credit_enabled    INTEGER,
    prev_limit_minor       INTEGER,
    prev_limit_updated_at  TEXT,
    applied_updated_at     TEXT
);
)sql";

}  // namespace pos_core::db::migrations
