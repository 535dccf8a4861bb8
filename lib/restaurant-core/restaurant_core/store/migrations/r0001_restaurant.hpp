// Migration 1 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

// Creates the five base tables, which later migrations extend with indexes, triggers and a further
// bill column. Orders keep their full state as JSON, with status and table_name beside it as
// columns so that lookups can use the indexes. A bill shares its order's local id as primary key,
// hence one bill row per order, but no foreign key ties the two. The primary keys on day and key
// are what the upserts of the ticket counter and the meta texts conflict on. Masters are keyed by
// entity and name together, so a table and a station may both be called A.
inline constexpr std::string_view k0001_restaurant = R"sql(-- Tavelo restaurant local schema v1: orders, bill progress, kitchen ticket numbers, meta, pulled masters.

-- The engine state of each order on this device: its own changes applied
-- locally, the server's pulled state otherwise.
CREATE TABLE rest_order (
    local_id        TEXT PRIMARY KEY,
    status          TEXT NOT NULL,
    table_name      TEXT,
    state_json      TEXT NOT NULL,
    sync_state      TEXT NOT NULL DEFAULT 'local',
    sync_error      TEXT,
    erp_name        TEXT,
    server_modified TEXT,
    modified        TEXT NOT NULL,
    updated_at      TEXT NOT NULL
);
CREATE INDEX rest_order_status ON rest_order (status);
CREATE INDEX rest_order_table ON rest_order (table_name, status);

-- Settlement progress of an order's bill: the split in force and the parts
-- already paid, part id to invoice local id.
CREATE TABLE rest_bill (
    order_local_id  TEXT PRIMARY KEY,
    request_json    TEXT NOT NULL,
    paid_json       TEXT NOT NULL DEFAULT '{}',
    paid_amount     TEXT NOT NULL DEFAULT '0',
    payments_json   TEXT NOT NULL DEFAULT '[]',
    updated_at      TEXT NOT NULL
);

-- The device's own kitchen ticket counter per business day.
CREATE TABLE rest_kot_seq (
    day  TEXT PRIMARY KEY,
    seq  INTEGER NOT NULL
);

-- Restaurant flags and cached texts.
CREATE TABLE rest_meta (
    key    TEXT PRIMARY KEY,
    value  TEXT
);

-- Pulled masters of the restaurant app, the server's record as sent.
CREATE TABLE rest_master (
    entity       TEXT NOT NULL,
    name         TEXT NOT NULL,
    record_json  TEXT NOT NULL,
    sort_order   INTEGER NOT NULL DEFAULT 0,
    disabled     INTEGER NOT NULL DEFAULT 0,
    modified     TEXT,
    updated_at   TEXT NOT NULL,
    PRIMARY KEY (entity, name)
);
)sql";

}  // namespace restaurant_core::store::migrations
