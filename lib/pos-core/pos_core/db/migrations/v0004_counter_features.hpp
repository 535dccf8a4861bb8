// Core migration 4. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Adds discount, loyalty and print label columns to existing tables. SQLite accepts an added NOT
// NULL column only with a non-null default, so the amounts default to 0 and older invoices read as
// undiscounted; older print jobs read a NULL label.
inline constexpr std::string_view k0004_counter_features = R"sql(-- Tavelo POS local schema v4: bill discounts, loyalty and print labels.

ALTER TABLE sales_invoice ADD COLUMN bill_discount_minor INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN loyalty_points INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN loyalty_amount_minor INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice_item ADD COLUMN bill_discount_minor INTEGER NOT NULL DEFAULT 0;

ALTER TABLE print_job ADD COLUMN label TEXT;
CREATE INDEX idx_print_job_requested ON print_job (requested_at);
)sql";

}  // namespace pos_core::db::migrations
