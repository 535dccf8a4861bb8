// Core migration 5. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Stores pricing rules and the item group tree, and records on invoices and their lines which
// promotions applied. A rule keeps its conditions and its reward in one wide row, so columns that
// a given rule does not use stay at their defaults. Money is in integer minor units, while
// quantities and percentages are decimal text. Convert that text before comparing it: as strings,
// '10' sorts before '9'.
inline constexpr std::string_view k0005_promotions = R"sql(-- Tavelo POS local schema v5: promotions.

CREATE TABLE pricing_rule (
    name                          TEXT PRIMARY KEY,
    title                         TEXT,
    disabled                      INTEGER NOT NULL DEFAULT 0,
    priority                      INTEGER NOT NULL DEFAULT 0,
    apply_on                      TEXT NOT NULL DEFAULT '',
    items_json                    TEXT NOT NULL DEFAULT '[]',
    item_groups_json              TEXT NOT NULL DEFAULT '[]',
    brands_json                   TEXT NOT NULL DEFAULT '[]',
    mixed_conditions              INTEGER NOT NULL DEFAULT 0,
    is_cumulative                 INTEGER NOT NULL DEFAULT 0,
    applicable_for                TEXT,
    customer                      TEXT,
    customer_group                TEXT,
    min_qty                       TEXT NOT NULL DEFAULT '0',
    max_qty                       TEXT NOT NULL DEFAULT '0',
    min_amt_minor                 INTEGER NOT NULL DEFAULT 0,
    max_amt_minor                 INTEGER NOT NULL DEFAULT 0,
    valid_from                    TEXT,
    valid_upto                    TEXT,
    price_or_product_discount     TEXT NOT NULL DEFAULT '',
    rate_or_discount              TEXT,
    rate_minor                    INTEGER NOT NULL DEFAULT 0,
    discount_percentage           TEXT NOT NULL DEFAULT '0',
    discount_amount_minor         INTEGER NOT NULL DEFAULT 0,
    apply_discount_on_rate        INTEGER NOT NULL DEFAULT 0,
    apply_multiple_pricing_rules  INTEGER NOT NULL DEFAULT 0,
    for_price_list                TEXT,
    warehouse                     TEXT,
    threshold_percentage          TEXT NOT NULL DEFAULT '0',
    same_item                     INTEGER NOT NULL DEFAULT 0,
    free_item                     TEXT,
    free_qty                      TEXT NOT NULL DEFAULT '0',
    free_item_uom                 TEXT,
    free_item_rate_minor          INTEGER NOT NULL DEFAULT 0,
    round_free_qty                INTEGER NOT NULL DEFAULT 0,
    is_recursive                  INTEGER NOT NULL DEFAULT 0,
    recurse_for                   TEXT NOT NULL DEFAULT '0',
    apply_recursion_over          TEXT NOT NULL DEFAULT '0',
    promotional_scheme            TEXT,
    rule_description              TEXT,
    modified_server               TEXT,
    updated_at                    TEXT NOT NULL
);
CREATE INDEX idx_pricing_rule_active ON pricing_rule (disabled, apply_on);

CREATE TABLE item_group (
    name               TEXT PRIMARY KEY,
    parent_item_group  TEXT,
    lft                INTEGER NOT NULL DEFAULT 0,
    rgt                INTEGER NOT NULL DEFAULT 0,
    modified_server    TEXT,
    updated_at         TEXT NOT NULL
);

ALTER TABLE item ADD COLUMN brand TEXT;
ALTER TABLE sales_invoice_item ADD COLUMN pricing_rules TEXT NOT NULL DEFAULT '[]';
ALTER TABLE sales_invoice_item ADD COLUMN is_free_item INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN promotion_discount_minor INTEGER NOT NULL DEFAULT 0;
)sql";

}  // namespace pos_core::db::migrations
