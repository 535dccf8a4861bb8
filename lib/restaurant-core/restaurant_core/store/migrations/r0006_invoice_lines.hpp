// Migration 6 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0006_invoice_lines = R"sql(-- Tavelo restaurant local schema v6: what a settled bill keeps beside its invoice.

-- One row per invoice that settled a bill part: the order it settled, the
-- receipt's notes and parent links per invoice row, and the House Account
-- block a reprint prints again.
CREATE TABLE rest_invoice_lines (
    invoice_local_id  TEXT PRIMARY KEY,
    order_local_id    TEXT NOT NULL,
    lines_json        TEXT NOT NULL DEFAULT '[]',
    created_at        TEXT NOT NULL,
    credit_json       TEXT
);
CREATE INDEX rest_invoice_lines_order ON rest_invoice_lines (order_local_id, created_at);
)sql";

}  // namespace restaurant_core::store::migrations
