// Migration 14 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0014_qr_requests = R"sql(-- Tavelo restaurant local schema v14: guest QR requests beside this device's decisions.

CREATE TABLE rest_qr (
    name TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    status TEXT NOT NULL,
    table_name TEXT,
    record_json TEXT NOT NULL,
    local_status TEXT,
    decision_json TEXT,
    modified TEXT,
    first_seen TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX rest_qr_status ON rest_qr (status, local_status);
CREATE INDEX rest_qr_table ON rest_qr (table_name);
)sql";

}  // namespace restaurant_core::store::migrations
