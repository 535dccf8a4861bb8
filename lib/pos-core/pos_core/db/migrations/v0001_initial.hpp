// Core migration 1. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Lays down the base schema that later core migrations build on. The search table item_fts keeps
// no copy of the item texts, so three triggers mirror each change; removal must pass the old
// column values, because FTS5 needs them to find the index entries to drop. Tables with CHECK (id
// = 1) hold at most one row, and sync_lease gets its row here, so taking the lease can be a plain
// UPDATE. Sales lines, taxes and payments refer to their invoice by local_id, which exists before
// the server has given a name. SQL comments count towards the checksum too.
inline constexpr std::string_view k0001_initial = R"sql(-- Tavelo POS local schema v1.
-- Conventions for every table of this schema:
--   money: INTEGER minor units at the currency precision (the profile's, or the one stored on the row);
--   quantities, rates and percentages: TEXT decimal strings;
--   business dates: TEXT "YYYY-MM-DD"; time stamps: UTC ISO-8601 TEXT "YYYY-MM-DDTHH:MM:SS.mmmZ".

CREATE TABLE settings (
    key         TEXT PRIMARY KEY,
    value       TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);

CREATE TABLE device_profile (
    id              INTEGER PRIMARY KEY CHECK (id = 1),
    device_id       TEXT NOT NULL,
    server_url      TEXT,
    erp_user        TEXT,
    server_version  TEXT,
    fawtara         INTEGER NOT NULL DEFAULT 0,
    device_short    TEXT,
    device_name     TEXT,
    pos_profile     TEXT,
    offline_prefix  TEXT,
    registered_at   TEXT,
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL
);

CREATE TABLE profile_cache (
    id                  INTEGER PRIMARY KEY CHECK (id = 1),
    pos_profile         TEXT NOT NULL,
    company             TEXT NOT NULL,
    warehouse           TEXT NOT NULL,
    price_list          TEXT NOT NULL,
    currency            TEXT NOT NULL,
    currency_precision  INTEGER NOT NULL,
    bootstrap_json      TEXT NOT NULL,
    server_time         TEXT,
    fetched_at          TEXT NOT NULL
);

-- Catalogue ------------------------------------------------------------------

CREATE TABLE item (
    id                 INTEGER PRIMARY KEY,
    item_code          TEXT NOT NULL UNIQUE,
    item_name          TEXT NOT NULL,
    item_name_ar       TEXT,
    item_group         TEXT,
    stock_uom          TEXT NOT NULL,
    is_stock_item      INTEGER NOT NULL DEFAULT 1,
    disabled           INTEGER NOT NULL DEFAULT 0,
    item_tax_template  TEXT,
    modified_server    TEXT,
    updated_at         TEXT NOT NULL
);
CREATE INDEX idx_item_code ON item (item_code);
CREATE INDEX idx_item_name ON item (item_name COLLATE NOCASE);

CREATE VIRTUAL TABLE item_fts USING fts5(
    item_code,
    item_name,
    item_name_ar,
    content = 'item',
    content_rowid = 'id',
    tokenize = 'unicode61 remove_diacritics 2',
    prefix = '1 2 3'
);

CREATE TRIGGER item_fts_ai AFTER INSERT ON item BEGIN
    INSERT INTO item_fts (rowid, item_code, item_name, item_name_ar)
    VALUES (new.id, new.item_code, new.item_name, new.item_name_ar);
END;

CREATE TRIGGER item_fts_ad AFTER DELETE ON item BEGIN
    INSERT INTO item_fts (item_fts, rowid, item_code, item_name, item_name_ar)
    VALUES ('delete', old.id, old.item_code, old.item_name, old.item_name_ar);
END;

CREATE TRIGGER item_fts_au AFTER UPDATE OF item_code, item_name, item_name_ar ON item BEGIN
    INSERT INTO item_fts (item_fts, rowid, item_code, item_name, item_name_ar)
    VALUES ('delete', old.id, old.item_code, old.item_name, old.item_name_ar);
    INSERT INTO item_fts (rowid, item_code, item_name, item_name_ar)
    VALUES (new.id, new.item_code, new.item_name, new.item_name_ar);
END;

CREATE TABLE item_barcode (
    barcode    TEXT PRIMARY KEY,
    item_code  TEXT NOT NULL,
    uom        TEXT
);
CREATE INDEX idx_item_barcode_item ON item_barcode (item_code);

CREATE TABLE item_uom (
    item_code          TEXT NOT NULL,
    uom                TEXT NOT NULL,
    conversion_factor  TEXT NOT NULL,
    PRIMARY KEY (item_code, uom)
);

CREATE TABLE item_price (
    name                   TEXT PRIMARY KEY,
    item_code              TEXT NOT NULL,
    uom                    TEXT,
    price_list_rate_minor  INTEGER NOT NULL,
    currency               TEXT,
    valid_from             TEXT,
    valid_upto             TEXT,
    disabled               INTEGER NOT NULL DEFAULT 0,
    modified_server        TEXT,
    updated_at             TEXT NOT NULL
);
CREATE INDEX idx_item_price_item ON item_price (item_code, uom);

CREATE TABLE stock_snapshot (
    name             TEXT PRIMARY KEY,
    item_code        TEXT NOT NULL,
    warehouse        TEXT NOT NULL,
    actual_qty       TEXT NOT NULL,
    reserved_qty     TEXT NOT NULL DEFAULT '0',
    disabled         INTEGER NOT NULL DEFAULT 0,
    modified_server  TEXT,
    as_of            TEXT NOT NULL
);
CREATE INDEX idx_stock_item ON stock_snapshot (item_code, warehouse);

-- Customers --------------------------------------------------------------------

CREATE TABLE customer (
    local_id          TEXT PRIMARY KEY,
    erp_name          TEXT UNIQUE,
    customer_name     TEXT NOT NULL,
    customer_name_lc  TEXT NOT NULL,
    customer_group    TEXT,
    mobile_no         TEXT,
    email_id          TEXT,
    tax_id            TEXT,
    disabled          INTEGER NOT NULL DEFAULT 0,
    modified_server   TEXT,
    sync_state        TEXT NOT NULL,
    sync_error        TEXT,
    created_at        TEXT NOT NULL,
    updated_at        TEXT NOT NULL
);
CREATE INDEX idx_customer_name_lc ON customer (customer_name_lc);
CREATE INDEX idx_customer_mobile ON customer (mobile_no);

-- Sales --------------------------------------------------------------------------

CREATE TABLE sales_invoice (
    local_id                    TEXT PRIMARY KEY,
    offline_number              TEXT NOT NULL UNIQUE,
    erp_name                    TEXT UNIQUE,
    is_return                   INTEGER NOT NULL DEFAULT 0,
    return_against_local_id     TEXT REFERENCES sales_invoice (local_id),
    return_against_erp          TEXT,
    return_against_display      TEXT,
    pos_profile                 TEXT NOT NULL,
    company                     TEXT NOT NULL,
    customer                    TEXT,
    customer_local_id           TEXT REFERENCES customer (local_id),
    customer_name               TEXT NOT NULL,
    customer_tax_id             TEXT,
    posting_date                TEXT NOT NULL,
    posting_time                TEXT NOT NULL,
    currency                    TEXT NOT NULL,
    currency_precision          INTEGER NOT NULL,
    taxes_and_charges           TEXT,
    total_qty                   TEXT NOT NULL,
    total_minor                 INTEGER NOT NULL,
    net_total_minor             INTEGER NOT NULL,
    total_taxes_minor           INTEGER NOT NULL,
    grand_total_minor           INTEGER NOT NULL,
    rounding_adjustment_minor   INTEGER NOT NULL,
    rounded_total_minor         INTEGER NOT NULL,
    paid_amount_minor           INTEGER NOT NULL,
    change_amount_minor         INTEGER NOT NULL,
    tax_breakdown_json          TEXT NOT NULL,
    cashier                     TEXT NOT NULL,
    remarks                     TEXT,
    sync_state                  TEXT NOT NULL,
    sync_error                  TEXT,
    server_grand_total_minor    INTEGER,
    server_rounded_total_minor  INTEGER,
    server_modified             TEXT,
    fawtara_status              TEXT,
    created_at                  TEXT NOT NULL,
    updated_at                  TEXT NOT NULL
);
CREATE INDEX idx_sales_invoice_created ON sales_invoice (created_at);
CREATE INDEX idx_sales_invoice_return_local ON sales_invoice (return_against_local_id);
CREATE INDEX idx_sales_invoice_return_erp ON sales_invoice (return_against_erp);

CREATE TABLE sales_invoice_item (
    invoice_local_id       TEXT NOT NULL REFERENCES sales_invoice (local_id),
    line_no                INTEGER NOT NULL,
    item_code              TEXT NOT NULL,
    item_name              TEXT NOT NULL,
    item_name_ar           TEXT,
    qty                    TEXT NOT NULL,
    uom                    TEXT NOT NULL,
    conversion_factor      TEXT NOT NULL,
    price_list_rate_minor  INTEGER NOT NULL,
    discount_percentage    TEXT NOT NULL,
    rate_minor             INTEGER NOT NULL,
    amount_minor           INTEGER NOT NULL,
    net_amount_minor       INTEGER NOT NULL,
    tax_amount_minor       INTEGER NOT NULL,
    tax_rate               TEXT NOT NULL,
    item_tax_template      TEXT,
    warehouse              TEXT,
    against_line_no        INTEGER,
    against_row_name       TEXT
);
CREATE INDEX idx_sales_invoice_item_invoice ON sales_invoice_item (invoice_local_id, line_no);

CREATE TABLE sales_invoice_tax (
    invoice_local_id        TEXT NOT NULL REFERENCES sales_invoice (local_id),
    idx                     INTEGER NOT NULL,
    charge_type             TEXT NOT NULL,
    account_head            TEXT NOT NULL,
    description             TEXT NOT NULL,
    rate                    TEXT NOT NULL,
    included_in_print_rate  INTEGER NOT NULL,
    tax_amount_minor        INTEGER NOT NULL,
    PRIMARY KEY (invoice_local_id, idx)
);

CREATE TABLE sales_invoice_payment (
    invoice_local_id  TEXT NOT NULL REFERENCES sales_invoice (local_id),
    idx               INTEGER NOT NULL,
    mode_of_payment   TEXT NOT NULL,
    payment_type      TEXT NOT NULL,
    amount_minor      INTEGER NOT NULL,
    tendered_minor    INTEGER NOT NULL,
    PRIMARY KEY (invoice_local_id, idx)
);

-- Sync ---------------------------------------------------------------------------

-- The row id is the sending order (sequence_no), so the table itself is kept in
-- that order; event_id is the event's key.
CREATE TABLE sync_outbox (
    event_id              TEXT NOT NULL UNIQUE,
    aggregate_type        TEXT NOT NULL,
    aggregate_local_id    TEXT NOT NULL,
    aggregate_erp_name    TEXT,
    operation             TEXT NOT NULL,
    payload_json          TEXT NOT NULL,
    payload_hash          TEXT NOT NULL,
    base_server_modified  TEXT,
    sequence_no           INTEGER PRIMARY KEY,
    depends_on_event_id   TEXT REFERENCES sync_outbox (event_id),
    label                 TEXT NOT NULL,
    state                 TEXT NOT NULL DEFAULT 'pending'
                          CHECK (state IN ('pending', 'leased', 'retry', 'blocked', 'done')),
    attempt_count         INTEGER NOT NULL DEFAULT 0,
    next_attempt_at       TEXT,
    lease_owner           TEXT,
    lease_until           TEXT,
    last_http_status      INTEGER,
    last_error_code       TEXT,
    last_error_text       TEXT,
    created_at            TEXT NOT NULL,
    updated_at            TEXT NOT NULL,
    done_at               TEXT
);
CREATE INDEX idx_outbox_ready ON sync_outbox (state, next_attempt_at, sequence_no);
-- Per-document look-ups; also the rule UNIQUE (aggregate_type, aggregate_local_id, sequence_no).
CREATE UNIQUE INDEX idx_outbox_aggregate ON sync_outbox (aggregate_type, aggregate_local_id, sequence_no);

CREATE TABLE sync_cursor (
    doctype             TEXT PRIMARY KEY,
    cursor              TEXT,
    modified_watermark  TEXT NOT NULL DEFAULT '',
    tie_break_name      TEXT NOT NULL DEFAULT '',
    last_success_at     TEXT,
    last_run_id         TEXT
);

CREATE TABLE sync_lease (
    id           INTEGER PRIMARY KEY CHECK (id = 1),
    owner        TEXT,
    lease_until  TEXT
);
INSERT INTO sync_lease (id, owner, lease_until) VALUES (1, NULL, NULL);

CREATE TABLE erp_identity_map (
    doctype               TEXT NOT NULL,
    local_id              TEXT NOT NULL,
    erp_name              TEXT NOT NULL,
    last_server_modified  TEXT,
    last_pulled_hash      TEXT,
    created_at            TEXT NOT NULL,
    PRIMARY KEY (doctype, local_id),
    UNIQUE (doctype, erp_name)
);

CREATE TABLE sync_conflict (
    conflict_id    TEXT PRIMARY KEY,
    doctype        TEXT NOT NULL,
    local_id       TEXT NOT NULL,
    erp_name       TEXT,
    conflict_type  TEXT NOT NULL,
    local_json     TEXT,
    server_json    TEXT,
    detected_at    TEXT NOT NULL
);

-- Audit, printing, counters ------------------------------------------------------

CREATE TABLE audit_event (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    event_type   TEXT NOT NULL,
    entity_type  TEXT,
    entity_id    TEXT,
    detail_json  TEXT,
    actor        TEXT,
    created_at   TEXT NOT NULL
);
CREATE INDEX idx_audit_entity ON audit_event (entity_type, entity_id);

CREATE TABLE print_job (
    print_job_id        TEXT PRIMARY KEY,
    doctype             TEXT NOT NULL,
    local_document_id   TEXT NOT NULL,
    erp_name            TEXT,
    template_id         TEXT NOT NULL,
    template_version    TEXT NOT NULL,
    printer_profile_id  TEXT NOT NULL,
    output_kind         TEXT NOT NULL,
    copy_number         INTEGER NOT NULL DEFAULT 1,
    is_reprint          INTEGER NOT NULL DEFAULT 0,
    requested_by        TEXT,
    requested_at        TEXT NOT NULL,
    submitted_at        TEXT,
    spooler_job_id      TEXT,
    status              TEXT NOT NULL,
    error_code          TEXT,
    error_text          TEXT
);
CREATE INDEX idx_print_job_document ON print_job (local_document_id);

CREATE TABLE local_counter (
    name   TEXT PRIMARY KEY,
    value  INTEGER NOT NULL
);
)sql";

}  // namespace pos_core::db::migrations
