// Core migration 13. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0013_whole_number_uoms = R"sql(-- Tavelo POS local schema v13: units that must be whole numbers.

CREATE TABLE uom (
    name                  TEXT PRIMARY KEY,
    must_be_whole_number  INTEGER NOT NULL DEFAULT 0,
    modified              TEXT,
    updated_at            TEXT NOT NULL
);
)sql";

}  // namespace pos_core::db::migrations
