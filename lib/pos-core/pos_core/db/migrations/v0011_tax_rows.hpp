// Core migration 11. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0011_tax_rows = R"sql(-- Tavelo POS local schema v11: tax codes and tax rows.

ALTER TABLE item ADD COLUMN tax_code TEXT;
ALTER TABLE sales_invoice_item ADD COLUMN tax_code TEXT;
ALTER TABLE sales_invoice ADD COLUMN tax_rows_json TEXT;

-- Items stored before this version lack the tax code: pull them again.
DELETE FROM sync_cursor WHERE doctype = 'item';
)sql";

}  // namespace pos_core::db::migrations
