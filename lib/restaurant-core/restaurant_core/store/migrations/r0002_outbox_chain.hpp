// Migration 2 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

// Adds bookkeeping for unsent events in two tables that share the event id, without a foreign key
// between them. The order and target indexes end in sequence_no, so the events of one order, or
// those moving to it, can be read in sequence without sorting. The stuck index holds only rows
// with stuck = 1, and SQLite uses it only for queries whose condition implies that.
inline constexpr std::string_view k0002_outbox_chain = R"sql(-- Tavelo restaurant local schema v2: the chain of unsent restaurant events and the server's put-off answers.

-- One row per restaurant event the server asked to try again later.
CREATE TABLE rest_outbox_put_off (
    event_id    TEXT PRIMARY KEY,
    answers     INTEGER NOT NULL,
    first_at    TEXT NOT NULL,
    last_at     TEXT NOT NULL,
    last_error  TEXT
);

-- One row per unsent restaurant event, kept by the outbox triggers: the
-- order it belongs to, the order a merge moves it to, and whether it is
-- stuck (refused, or put off for too long).
CREATE TABLE rest_chain (
    event_id     TEXT PRIMARY KEY,
    sequence_no  INTEGER NOT NULL,
    order_key    TEXT,
    is_change    INTEGER NOT NULL,
    stuck        INTEGER NOT NULL DEFAULT 0,
    target_key   TEXT
);
CREATE INDEX rest_chain_sequence ON rest_chain (sequence_no);
CREATE INDEX rest_chain_order ON rest_chain (order_key, sequence_no);
CREATE INDEX rest_chain_target ON rest_chain (target_key, sequence_no);
-- The few stuck rows, found without reading the whole chain.
CREATE INDEX rest_chain_stuck ON rest_chain (sequence_no) WHERE stuck = 1;
)sql";

}  // namespace restaurant_core::store::migrations
