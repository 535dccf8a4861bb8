// Core migration 8. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Lets one till act as a hub for others in the same outlet. The role on device_profile selects the
// part a till plays, and existing rows become 'standalone', which satisfies the CHECK. The hub_
// tables hold the hub's own identity, its paired tills, the pairing codes and a log of records to
// relay. The branch_ tables hold the documents of those tills, apart from the till's own shift,
// held_bill and sales_invoice rows. The new sync_outbox columns record the originating device and
// its sequence number, and stay NULL on rows already queued.
inline constexpr std::string_view k0008_branch_hub = R"sql(-- Tavelo POS local schema v8: outlet hub and paired tills.

ALTER TABLE device_profile ADD COLUMN role TEXT NOT NULL DEFAULT 'standalone'
    CHECK (role IN ('standalone', 'hub', 'terminal'));
ALTER TABLE device_profile ADD COLUMN hub_address TEXT;
ALTER TABLE device_profile ADD COLUMN hub_fingerprint TEXT;
ALTER TABLE device_profile ADD COLUMN hub_name TEXT;
ALTER TABLE device_profile ADD COLUMN erp_url TEXT;

CREATE TABLE hub_config (
    id           INTEGER PRIMARY KEY CHECK (id = 1),
    port         INTEGER NOT NULL,
    cert_pem     TEXT NOT NULL,
    key_pem      TEXT NOT NULL,
    fingerprint  TEXT NOT NULL,
    created_at   TEXT NOT NULL,
    updated_at   TEXT NOT NULL
);

CREATE TABLE hub_terminal (
    terminal_id     TEXT PRIMARY KEY,
    name            TEXT NOT NULL,
    secret_salt     TEXT NOT NULL,
    secret_hash     TEXT NOT NULL,
    device_id       TEXT NOT NULL COLLATE NOCASE,
    device_short    TEXT,
    offline_prefix  TEXT,
    pos_profile     TEXT,
    app_version     TEXT,
    platform        TEXT,
    last_seen_at    TEXT,
    last_address    TEXT,
    pending         INTEGER,
    revoked         INTEGER NOT NULL DEFAULT 0,
    revoked_at      TEXT,
    paired_at       TEXT NOT NULL,
    updated_at      TEXT NOT NULL
);
-- A device is paired at most once among the rows not revoked.
CREATE UNIQUE INDEX idx_hub_terminal_device_live ON hub_terminal (device_id COLLATE NOCASE) WHERE revoked = 0;

CREATE TABLE hub_pairing_code (
    code_hash   TEXT PRIMARY KEY,
    expires_at  TEXT NOT NULL,
    used_at     TEXT,
    used_by     TEXT,
    attempts    INTEGER NOT NULL DEFAULT 0,
    created_at  TEXT NOT NULL
);

CREATE TABLE hub_relay_log (
    seq          INTEGER PRIMARY KEY AUTOINCREMENT,
    entity       TEXT NOT NULL,
    name         TEXT NOT NULL,
    record_json  TEXT,
    tombstone    INTEGER NOT NULL DEFAULT 0,
    created_at   TEXT NOT NULL
);
CREATE INDEX idx_hub_relay_entity_seq ON hub_relay_log (entity, seq);

CREATE TABLE branch_event (
    event_id        TEXT PRIMARY KEY,
    device_id       TEXT NOT NULL,
    terminal_id     TEXT,
    aggregate_type  TEXT NOT NULL,
    local_id        TEXT NOT NULL,
    sequence_no     INTEGER NOT NULL,
    payload_hash    TEXT NOT NULL,
    status          TEXT NOT NULL DEFAULT 'at_hub',
    erp_name        TEXT,
    erp_modified    TEXT,
    totals_json     TEXT,
    fawtara_status  TEXT,
    error_code      TEXT,
    error_message   TEXT,
    retryable       INTEGER,
    received_at     TEXT NOT NULL,
    updated_at      TEXT NOT NULL
);
CREATE INDEX idx_branch_event_local ON branch_event (local_id);

CREATE TABLE branch_invoice (
    local_id                 TEXT PRIMARY KEY,
    device_id                TEXT NOT NULL,
    device_short             TEXT,
    event_id                 TEXT,
    offline_number           TEXT NOT NULL,
    erp_name                 TEXT,
    is_return                INTEGER NOT NULL DEFAULT 0,
    return_against_local_id  TEXT,
    return_against_erp       TEXT,
    customer                 TEXT,
    customer_local_id        TEXT,
    customer_name            TEXT,
    cashier                  TEXT,
    shift_local_id           TEXT,
    currency                 TEXT NOT NULL,
    grand_total              TEXT NOT NULL,
    rounded_total            TEXT NOT NULL,
    posting_date             TEXT NOT NULL,
    posting_time             TEXT NOT NULL,
    sync_state               TEXT NOT NULL,
    sync_error               TEXT,
    fawtara_status           TEXT,
    payload_json             TEXT NOT NULL,
    created_at               TEXT NOT NULL,
    updated_at               TEXT NOT NULL
);
CREATE INDEX idx_branch_invoice_created ON branch_invoice (created_at);
CREATE INDEX idx_branch_invoice_offline ON branch_invoice (offline_number);
CREATE INDEX idx_branch_invoice_erp ON branch_invoice (erp_name);
CREATE INDEX idx_branch_invoice_return_local ON branch_invoice (return_against_local_id);
CREATE INDEX idx_branch_invoice_return_erp ON branch_invoice (return_against_erp);

CREATE TABLE branch_stock_line (
    invoice_local_id  TEXT NOT NULL REFERENCES branch_invoice (local_id),
    line_no           INTEGER NOT NULL,
    item_code         TEXT NOT NULL,
    warehouse         TEXT,
    stock_qty         TEXT NOT NULL
);
CREATE INDEX idx_branch_stock_line_item ON branch_stock_line (item_code);

CREATE TABLE branch_shift (
    local_id      TEXT PRIMARY KEY,
    device_id     TEXT NOT NULL,
    device_short  TEXT,
    shift_number  TEXT NOT NULL,
    cashier       TEXT,
    opened_at     TEXT,
    closed_at     TEXT,
    sync_state    TEXT NOT NULL,
    erp_name      TEXT,
    payload_json  TEXT NOT NULL,
    created_at    TEXT NOT NULL,
    updated_at    TEXT NOT NULL
);

CREATE TABLE branch_held_bill (
    local_id           TEXT PRIMARY KEY,
    label              TEXT NOT NULL,
    customer_local_id  TEXT,
    customer_name      TEXT NOT NULL,
    cart_json          TEXT NOT NULL,
    line_count         INTEGER NOT NULL,
    total              TEXT NOT NULL,
    held_at            TEXT NOT NULL,
    held_by_device     TEXT NOT NULL,
    held_by_name       TEXT
);
CREATE INDEX idx_branch_held_bill_held ON branch_held_bill (held_at);

ALTER TABLE sales_invoice ADD COLUMN return_against_branch_id TEXT;
CREATE INDEX idx_sales_invoice_return_branch ON sales_invoice (return_against_branch_id);

ALTER TABLE sync_outbox ADD COLUMN origin_device_id TEXT;
ALTER TABLE sync_outbox ADD COLUMN origin_sequence_no INTEGER;
)sql";

}  // namespace pos_core::db::migrations
