// Migration 15 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0015_hub_approvals = R"sql(-- Tavelo restaurant local schema v15: the outlet hub's one-use manager approvals for its paired tills.

CREATE TABLE rest_hub_approval (
    token TEXT PRIMARY KEY,
    device_id TEXT NOT NULL,
    approver TEXT NOT NULL,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    used_at TEXT,
    used_for TEXT
);

CREATE INDEX rest_hub_approval_open ON rest_hub_approval (device_id, approver, used_at);
)sql";

}  // namespace restaurant_core::store::migrations
