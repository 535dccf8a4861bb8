// Migration 7 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0007_audit_by_type = R"sql(-- Tavelo restaurant local schema v7: audit rows found by kind and time.

-- The day and sales reports read one kind of audit row over a stretch of
-- time (voids, removals, day closes); without this they read the whole
-- audit trail, which only grows.
CREATE INDEX rest_audit_event_type_time ON audit_event (event_type, created_at);
)sql";

}  // namespace restaurant_core::store::migrations
