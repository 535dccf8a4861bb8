// Migration 1 of the core module set "pos_core_hub_push". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Creates the tables for an event log and for the clients that follow it. AUTOINCREMENT keeps seq
// from reusing a number even after the newest rows are deleted, so a reader that remembers its
// last seq cannot take a later event for one already seen. The index on (ext, seq) serves reading
// one ext in log order, and the one on created_at serves selection by age. Clients are stored with
// a salt and a hash, and codes are keyed by their hash, so no column is meant for the plain value.
inline constexpr std::string_view khub_push_0001_push_channel = R"sql(-- Hub push channel: the event log that screens and paired tills follow, and the screens' sessions.

CREATE TABLE hub_push_event (
    seq         INTEGER PRIMARY KEY AUTOINCREMENT,
    ext         TEXT NOT NULL,
    kind        TEXT NOT NULL,
    topics      TEXT NOT NULL,
    data        TEXT NOT NULL,
    created_at  TEXT NOT NULL
);
CREATE INDEX hub_push_event_ext ON hub_push_event (ext, seq);
CREATE INDEX hub_push_event_created ON hub_push_event (created_at);

CREATE TABLE hub_push_meta (
    key    TEXT PRIMARY KEY,
    value  TEXT NOT NULL
);

CREATE TABLE hub_client (
    client_id     TEXT PRIMARY KEY,
    ext           TEXT NOT NULL,
    kind          TEXT NOT NULL,
    name          TEXT NOT NULL,
    scope         TEXT NOT NULL,
    secret_salt   TEXT NOT NULL,
    secret_hash   TEXT NOT NULL,
    revoked       INTEGER NOT NULL DEFAULT 0,
    created_at    TEXT NOT NULL,
    last_seen_at  TEXT,
    last_peer     TEXT
);

CREATE TABLE hub_client_code (
    code_hash   TEXT PRIMARY KEY,
    ext         TEXT NOT NULL,
    kind        TEXT NOT NULL,
    name        TEXT NOT NULL,
    scope       TEXT NOT NULL,
    expires_at  TEXT NOT NULL,
    attempts    INTEGER NOT NULL DEFAULT 0,
    used_at     TEXT,
    used_by     TEXT,
    created_at  TEXT NOT NULL
);
)sql";

}  // namespace pos_core::db::migrations
